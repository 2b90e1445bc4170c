// What --all shows of its units: a line per unit redrawn in place on a terminal, and the table
// and exit status it ends with.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/unit_account.h"

namespace cli {

// On a terminal: the units' lines, redrawn in place as a block.
class UnitLines {
  public:
    explicit UnitLines(std::FILE* out, int columns);

    // Redraws at most every 100 ms unless `now`.
    void Draw(const std::vector<const UnitAccount*>& units, bool now);

  private:
    std::FILE* m_out;
    std::size_t m_width = 79;
    int m_drawn = 0;
    std::chrono::steady_clock::time_point m_last{};
};

// The table at the end: the unit's number, its ports, the result's text, the exit status, the
// time.
std::string SummaryTable(const std::vector<const UnitAccount*>& units);

// 0 when every unit completed, else the highest status among them.
int AllExitStatus(const std::vector<const UnitAccount*>& units);

}  // namespace cli
