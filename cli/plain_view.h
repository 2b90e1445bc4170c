// The view for logs (output not a terminal): a line when each row starts and one when it ends,
// the long write rows' tenths in between, and the program's own texts where they are the
// message. A whole update stays within a screenful.
#pragma once

#include <cstdio>
#include <string>

#include "cli/run_view.h"

namespace cli {

class PlainView : public RunView {
  public:
    // Each line starts with `prefix`: --all tells its units apart so.
    PlainView(std::FILE* out, std::FILE* err, std::string prefix = "")
        : m_out(out), m_err(err), m_prefix(std::move(prefix)) {}

    void Program(const std::string& imagesLine) override;
    void Devices(const DeviceList& list) override;
    void UnitFound(const UnitPorts& ports) override;
    void NoDevice(const std::vector<std::string>& missing, const std::string& system) override;
    void BeginUpdate(std::uint8_t family, const std::string& status) override;
    void RowStarted(const RowState& row) override;
    void RowProgress(const RowState& row, int tenth) override;
    void RowFinished(const RowState& row) override;
    void Failed(const RowState& row, const std::string& text) override;
    void Completed(const std::string& text) override;
    void Result(const RowState* openRow, rx::RunOutcome outcome, double seconds) override;
    void SimulatedUnit(const std::string& summary) override;

  private:
    void Line(const std::string& text);

    std::FILE* m_out;
    std::FILE* m_err;
    const std::string m_prefix;
};

// What a row's end line says after the step tag when the row stopped short: "at 81920 / 262144
// after 0.12 s" for a write row, "after 3.00 s" otherwise.
std::string StoppedAt(const RowState& row);

}  // namespace cli
