// --json: the run's events as newline-delimited JSON on stdout, for scripts and test benches.
// Every line is one flat object whose "event" says what it is; errors still go to stderr as
// "Error: TEXT" for the person watching.
#pragma once

#include <cstdio>

#include "cli/json_text.h"
#include "cli/run_view.h"

namespace cli {

class JsonView : public RunView {
  public:
    // `instance` other than 0 goes first in every line: --all tells its units apart so. Without
    // `err`, failures are told in the lines alone.
    JsonView(std::FILE* out, std::FILE* err, int instance = 0)
        : m_out(out), m_err(err), m_instance(instance) {}

    void Program(const std::string& imagesLine) override;
    void Devices(const DeviceList& list) override;
    void UnitFound(const UnitPorts& ports) override;
    void NoDevice(const std::vector<std::string>& missing, const std::string& system) override;
    void BeginUpdate(std::uint8_t family, const std::string& status) override;
    void RowStarted(const RowState& row) override;
    void RowProgress(const RowState& row, int tenth) override;
    void RowFinished(const RowState& row) override;
    void Failed(const RowState& row, const std::string& text) override;
    void Completed(const std::string&) override {}
    void Result(const RowState* openRow, rx::RunOutcome outcome, double seconds) override;
    void SimulatedUnit(const std::string& summary) override;

  private:
    JsonLine Event(const char* name) const;
    void Emit(const JsonLine& line);

    std::FILE* m_out;
    std::FILE* m_err;
    const int m_instance;
};

}  // namespace cli
