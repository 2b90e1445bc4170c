// The exchanges of one whole update in the order a host following the flash plan sends them,
// numbered as the simulated unit counts them: identity, begin, each erase row and block, end.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/faults.h"

namespace campaign {

class CUpdateShape {
  public:
    // The shape of the fixed flash plan.
    static const CUpdateShape& Plan();

    int Count() const { return static_cast<int>(m_exchanges.size()); }
    const sim::Moment& At(int position) const { return m_exchanges[position]; }
    // Position of the exchange `moment` names; -1 when the update has none.
    int PositionOf(const sim::Moment& moment) const;
    std::int32_t Blocks() const { return m_blocks; }
    std::int32_t Rows() const { return m_rows; }
    // The first and last block of each written region: their neighbours are erases or the end.
    const std::vector<std::int32_t>& EdgeBlocks() const { return m_edges; }

  private:
    CUpdateShape();

    std::vector<sim::Moment> m_exchanges;
    std::vector<std::int32_t> m_edges;
    std::int32_t m_blocks = 0;
    std::int32_t m_rows = 0;
};

}  // namespace campaign
