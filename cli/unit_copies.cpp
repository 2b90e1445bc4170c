#include "cli/unit_copies.h"

#include <chrono>
#include <sstream>

#include "engine/outcome_table.h"

namespace cli {

namespace {

constexpr auto kLook = std::chrono::milliseconds(100);
// A copy whose output has ended but which goes on this long is ended by force.
constexpr auto kEndWait = std::chrono::seconds(10);

}  // namespace

UnitCopies::UnitCopies(std::vector<std::unique_ptr<UnitAccount>> units,
                       std::vector<std::string> extraArgs)
    : m_units(std::move(units)),
      m_extraArgs(std::move(extraArgs)),
      m_self(platform::SelfPath()),
      m_stderr(m_units.size()),
      m_running(m_units.size(), false) {
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        m_copies.push_back(std::make_unique<platform::ChildProcess>(m_signal));
    }
}

std::vector<const UnitAccount*> UnitCopies::Units() const {
    std::vector<const UnitAccount*> units;
    for (const auto& unit : m_units) {
        units.push_back(unit.get());
    }
    return units;
}

void UnitCopies::StartNext(bool stopping) {
    const std::size_t i = m_started++;
    UnitAccount& unit = *m_units[i];
    if (stopping) {
        unit.EndWithout("not started", rx::RunOutcome::kClosed);
        return;
    }
    std::vector<std::string> args = {"--events",
                                     "--instance",
                                     std::to_string(unit.Ports().instance),
                                     "--in",
                                     unit.Ports().inName,
                                     "--out",
                                     unit.Ports().outName};
    args.insert(args.end(), m_extraArgs.begin(), m_extraArgs.end());
    std::string error;
    if (m_self.empty() || !m_copies[i]->Start(m_self, args, &error)) {
        unit.EndWithout("could not start a copy of the program" +
                            (error.empty() ? std::string() : ": " + error),
                        rx::RunOutcome::kNone);
        return;
    }
    m_running[i] = true;
}

void UnitCopies::StopAll() {
    // Each copy ends its run as Ctrl-C ends one, whether or not a signal reached it.
    for (std::size_t i = 0; i < m_copies.size(); ++i) {
        if (m_running[i]) {
            m_copies[i]->CloseStdin();
        }
    }
    m_stopSent = true;
}

void UnitCopies::TakeOutput() {
    for (std::size_t i = 0; i < m_copies.size(); ++i) {
        if (!m_running[i]) {
            continue;
        }
        for (const std::string& line : m_copies[i]->TakeLines()) {
            m_units[i]->TakeLine(line);
        }
        m_stderr[i] += m_copies[i]->TakeStderr();
    }
}

void UnitCopies::Reap() {
    for (std::size_t i = 0; i < m_copies.size(); ++i) {
        if (m_running[i] && m_copies[i]->OutputEnded()) {
            // Its output has ended: it has ended or is about to.
            std::optional<platform::ChildEnd> end = m_copies[i]->WaitForEnd(kEndWait);
            if (!end) {
                m_copies[i]->Kill();
                end = m_copies[i]->WaitForEnd(kEndWait);
            }
            m_running[i] = false;
            m_units[i]->TakeEnd(end.value_or(platform::ChildEnd{}));
        }
    }
}

void UnitCopies::Run(const std::atomic<bool>& stop, const std::function<void(bool)>& redraw) {
    if (m_units.empty()) {
        return;
    }
    StartNext(stop.load());
    redraw(true);
    for (;;) {
        if (stop.load() && !m_stopSent) {
            StopAll();
        }
        // One copy after the other, each once it has found its unit: copies that all look at
        // the MIDI system at the same moment may wait out its bounds on a loaded machine and
        // find nothing. The runs themselves go side by side.
        if (m_started < m_units.size() && m_units[m_started - 1]->FoundOrEnded()) {
            StartNext(stop.load());
            continue;
        }
        bool running = false;
        for (const bool r : m_running) {
            running = running || r;
        }
        if (!running && m_started == m_units.size()) {
            break;
        }
        m_signal.WaitForOutput(kLook);
        TakeOutput();
        Reap();
        redraw(false);
    }
    redraw(true);
}

std::vector<std::string> UnitCopies::OtherSaid() const {
    std::vector<std::string> said;
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        std::istringstream text(m_stderr[i]);
        std::string line;
        while (std::getline(text, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.rfind("Error: ", 0) != 0) {
                said.push_back("unit " + std::to_string(m_units[i]->Ports().instance) + ": " +
                               line);
            }
        }
    }
    return said;
}

}  // namespace cli
