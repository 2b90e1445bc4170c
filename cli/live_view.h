// The view on a terminal: one line, redrawn in place, with the step, what the row does, a bar,
// the bytes and the time left. Each redraw is made from one row's state alone.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>

#include "cli/run_view.h"

namespace cli {

class LiveView : public RunView {
  public:
    using Clock = std::chrono::steady_clock;

    LiveView(std::FILE* out, std::FILE* err, std::function<Clock::time_point()> now = Clock::now)
        : m_out(out), m_err(err), m_now(std::move(now)) {}

    void Program(const std::string& imagesLine) override;
    void Devices(const DeviceList& list) override;
    void UnitFound(const UnitPorts&) override {}
    void NoDevice(const std::vector<std::string>& missing, const std::string& system) override;
    void BeginUpdate(std::uint8_t family, const std::string& status) override;
    void RowStarted(const RowState& row) override;
    void RowProgress(const RowState& row, int tenth) override;
    void RowFinished(const RowState& row) override;
    void Failed(const RowState& row, const std::string& text) override;
    void Completed(const std::string& text) override;
    void Result(const RowState* openRow, rx::RunOutcome outcome, double seconds) override;
    void SimulatedUnit(const std::string& summary) override;

    // The line for `row` as it is drawn, without the time left.
    static std::string RowLine(const RowState& row);

  private:
    // Redraws at most every 50 ms unless `now`: a terminal needs no more, and a row's first and
    // last state are always drawn.
    void Draw(const std::string& line, bool now);
    void EndLine();
    std::string TimeLeft(const RowState& row);

    std::FILE* m_out;
    std::FILE* m_err;
    const std::function<Clock::time_point()> m_now;

    bool m_lineOpen = false;
    int m_step = 0;
    Clock::time_point m_lastDraw{};
    // For the time left: when the first write row started, and the image bytes before it.
    Clock::time_point m_writeStart{};
    std::int64_t m_bytesAtStart = 0;
};

}  // namespace cli
