/*
 * Draws progress as one terminal line that each row call rewrites in place, and ends that line
 * only when whole lines must be printed. Draw throttles rewrites and marks the line open; EndLine
 * closes an open line, and each method that prints whole lines calls it first, so text never lands
 * in the middle of the bar. TimeLeft keeps the time and byte offset of the first write row it sees
 * across later rows.
 */
#include "cli/live_view.h"

#include "cli/row_text.h"

namespace cli {

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);

// Bytes of the write rows among the first rowsBefore plan rows; rx::kPlanRows gives every image
// byte.
std::int64_t ImageBytes(int rowsBefore) {
    std::int64_t total = 0;
    for (int i = 0; i < rowsBefore && i < rx::kPlanRows; ++i) {
        if (rx::kFlashPlan[i].kind == rx::kPlanWrite) {
            total += rx::kFlashPlan[i].size;
        }
    }
    return total;
}

}  // namespace

std::string LiveView::RowLine(const RowState& row) {
    std::string line = StepTag(row.step) + " " + Activity(row);
    // Rounds to the nearest cell: done 512 of 1024 gives (512 * 24 + 512) / 1024 = 12 cells; a
    // zero total draws an empty bar.
    const int filled =
        row.total > 0
            ? static_cast<int>((std::int64_t(row.done) * kBarWidth + row.total / 2) / row.total)
            : 0;
    line += "  [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
    char percent[16];
    std::snprintf(percent, sizeof percent, " %3d%%", row.Percent());
    return line + percent;
}

std::string LiveView::TimeLeft(const RowState& row) {
    if (!row.Writes()) {
        return "";
    }
    // Erase rows get no time left. The first write row seen fixes the start time and the image
    // bytes before it, so written counts only bytes since then. E.g. 1000 bytes in 10 s with 3000
    // left gives 30 s, shown as ETA 0:30; nothing is shown within the first half second or before
    // any byte.
    const auto now = m_now();
    const std::int64_t before = ImageBytes(row.step - 1);
    if (m_writeStart == Clock::time_point{}) {
        m_writeStart = now;
        m_bytesAtStart = before;
    }
    const std::int64_t written = before + row.done - m_bytesAtStart;
    const double seconds = std::chrono::duration<double>(now - m_writeStart).count();
    if (written <= 0 || seconds <= 0.5) {
        return "";
    }
    const std::int64_t left = ImageBytes(rx::kPlanRows) - before - row.done;
    const int eta = static_cast<int>(seconds * double(left) / double(written) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "  ETA %d:%02d", eta / 60, eta % 60);
    return text;
}

void LiveView::Draw(const std::string& line, bool now) {
    const auto time = m_now();
    // The first draw after EndLine is never throttled, since m_lineOpen is false.
    if (!now && m_lineOpen && time - m_lastDraw < kRedrawEvery) {
        return;
    }
    m_lastDraw = time;
    // \r returns to the start of the line and \033[K erases the old text to its end.
    std::fprintf(m_out, "\r\033[K%s", line.c_str());
    std::fflush(m_out);
    m_lineOpen = true;
}

void LiveView::EndLine() {
    if (m_lineOpen) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_lineOpen = false;
    }
}

void LiveView::Program(const std::string& imagesLine) {
    std::fprintf(m_out, "%s\n", imagesLine.c_str());
    std::fflush(m_out);
}

void LiveView::Devices(const DeviceList& list) {
    EndLine();
    std::fputs(DeviceListText(list).c_str(), m_out);
    std::fflush(m_out);
}

void LiveView::NoDevice(const std::vector<std::string>& missing, const std::string& system) {
    EndLine();
    std::fputs(NoDeviceText(missing, system).c_str(), m_err);
    std::fflush(m_err);
}

void LiveView::BeginUpdate(std::uint8_t, const std::string& status) {
    m_step = 0;
    Draw(StepTag(0) + " " + status, true);
}

void LiveView::RowStarted(const RowState& row) {
    m_step = row.step;
    Draw(RowLine(row) + TimeLeft(row), true);
}

void LiveView::RowProgress(const RowState& row, int) {
    // Forced once the row reaches its total, so the full bar is always drawn.
    Draw(RowLine(row) + TimeLeft(row), row.done == row.total);
}

void LiveView::RowFinished(const RowState& row) {
    Draw(RowLine(row), true);
}

void LiveView::Failed(const RowState&, const std::string& text) {
    EndLine();
    std::fprintf(m_err, "Error: %s\n", text.c_str());
    std::fflush(m_err);
}

void LiveView::Completed(const std::string& text) {
    Draw(StepTag(m_step) + " " + text, true);
    EndLine();
}

void LiveView::Result(const RowState*, rx::RunOutcome, double) {
    EndLine();
}

void LiveView::SimulatedUnit(const std::string& summary) {
    EndLine();
    for (const std::string& line : SimulatedUnitLines(summary)) {
        std::fprintf(m_out, "%s\n", line.c_str());
    }
    std::fflush(m_out);
}

}  // namespace cli
