/*
 * Builds, once, the numbered list of exchanges a full update makes. The list runs identity, begin,
 * one erase per erase row, one write per block of every written row, then end. For each written
 * row it also records the numbers of that row's first and last block.
 */
#include "campaign/update_shape.h"

#include "engine/flash_plan.h"

namespace campaign {

// Built on the first call and shared by every later caller.
const CUpdateShape& CUpdateShape::Plan() {
    static const CUpdateShape shape;
    return shape;
}

CUpdateShape::CUpdateShape() {
    m_exchanges.push_back({sim::Stage::kIdentity});
    m_exchanges.push_back({sim::Stage::kBegin});
    for (const rx::PlanRow& row : rx::kFlashPlan) {
        if (row.kind == rx::kPlanErase) {
            m_exchanges.push_back({sim::Stage::kErase, m_rows++});
            continue;
        }
        // Rounds up, so a part-filled last block still counts; with a block size of 128, a
        // 300-byte row takes 3 blocks.
        const std::int32_t blocks = (row.size + rx::kBlockSize - 1) / rx::kBlockSize;
        m_edges.push_back(m_blocks);
        for (std::int32_t i = 0; i < blocks; ++i) {
            m_exchanges.push_back({sim::Stage::kWrite, m_blocks++});
        }
        // A one-block row records the same block number as both its first and last edge.
        m_edges.push_back(m_blocks - 1);
    }
    m_exchanges.push_back({sim::Stage::kEnd});
}

// A linear scan that returns the first equal exchange.
int CUpdateShape::PositionOf(const sim::Moment& moment) const {
    for (int i = 0; i < Count(); ++i) {
        if (m_exchanges[i] == moment) return i;
    }
    return -1;
}

}  // namespace campaign
