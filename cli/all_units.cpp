#include "cli/all_units.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/json_view.h"
#include "cli/live_view.h"
#include "cli/midi_system_text.h"
#include "cli/plain_view.h"
#include "cli/row_text.h"
#include "engine/outcome_table.h"
#include "engine/port_discovery.h"
#include "engine/updater_engine.h"
#include "resources/build_info.h"

namespace cli {

namespace {

constexpr int kInstances = 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::atomic<bool> g_stop{false};

void OnStopSignal(int) {
    g_stop.store(true);
}

double Number(const JsonObject& event, const char* key) {
    const auto it = event.find(key);
    return it != event.end() && it->second.kind == JsonValue::kNumber ? it->second.number : 0;
}

std::string Text(const JsonObject& event, const char* key) {
    const auto it = event.find(key);
    return it != event.end() && it->second.kind == JsonValue::kString ? it->second.text : "";
}

bool Flag(const JsonObject& event, const char* key) {
    const auto it = event.find(key);
    return it != event.end() && it->second.kind == JsonValue::kBool && it->second.flag;
}

RowState RowOf(const JsonObject& event) {
    RowState row;
    row.step = static_cast<int>(Number(event, "row"));
    row.plan.kind = Text(event, "action") == "write" ? rx::kPlanWrite : rx::kPlanErase;
    row.plan.address = static_cast<std::int32_t>(Number(event, "address"));
    row.plan.size = static_cast<std::int32_t>(Number(event, "size"));
    row.plan.imageId = static_cast<std::int32_t>(Number(event, "image"));
    row.total = row.Writes() ? row.plan.size : 10;
    return row;
}

rx::RunOutcome OutcomeNamed(const std::string& name) {
    for (const rx::OutcomeRow& row : rx::OutcomeTable()) {
        if (name == row.name) {
            return row.outcome;
        }
    }
    return rx::RunOutcome::kNone;
}

std::string Ports(const Unit& unit) {
    if (unit.inName == unit.outName) {
        return "\"" + unit.inName + "\"";
    }
    return "\"" + unit.inName + "\" / \"" + unit.outName + "\"";
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// One copy of this program and what it has said so far.
struct Child {
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::string outPending;
    std::string errText;
    bool running = false;
};

std::string SelfPath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "rx300-updater-cli";
    }
    return std::string(path, static_cast<std::size_t>(length));
}

// Starts the copy for `unit`, its stdout and stderr on pipes; false when it could not.
bool Spawn(const std::string& self, const Unit& unit, Child* child) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    // Made before fork: between fork and exec the copy may only make async-signal-safe calls.
    const std::string instance = std::to_string(unit.instance);
    const char* argv[] = {
        self.c_str(),        "--json", "--instance",         instance.c_str(), "--in",
        unit.inName.c_str(), "--out",  unit.outName.c_str(), nullptr};
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A copy whose watcher is gone stops its run as Ctrl-C would, rather than update on
        // unseen.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            _exit(127);
        }
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(self.c_str(), const_cast<char* const*>(argv));
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    child->pid = pid;
    child->outFd = out[0];
    child->errFd = err[0];
    return true;
}

// On a terminal: the units' lines, redrawn in place as a block.
class UnitLines {
  public:
    explicit UnitLines(std::FILE* out) : m_out(out) {
        // A line that wrapped would throw the cursor's way back up off by one.
        winsize size{};
        if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
            m_width = size.ws_col - 1;
        }
    }

    void Draw(const std::vector<UnitProgress>& units, bool now) {
        const auto time = std::chrono::steady_clock::now();
        if (!now && m_drawn > 0 && time - m_last < kRedrawEvery) {
            return;
        }
        m_last = time;
        if (m_drawn > 0) {
            std::fprintf(m_out, "\033[%dA", m_drawn);
        }
        for (const UnitProgress& unit : units) {
            char number[16];
            std::snprintf(number, sizeof number, "unit %2d  ", unit.unit.instance);
            const std::string line = (number + unit.line).substr(0, m_width);
            std::fprintf(m_out, "\r\033[K%s\n", line.c_str());
        }
        m_drawn = static_cast<int>(units.size());
        std::fflush(m_out);
    }

  private:
    std::FILE* m_out;
    std::size_t m_width = 79;
    int m_drawn = 0;
    std::chrono::steady_clock::time_point m_last{};
};

// Appends what is there to read on `*fd`; closes it at its end and sets it to -1.
void Drain(int* fd, std::string* into) {
    char buffer[4096];
    const ssize_t got = ::read(*fd, buffer, sizeof buffer);
    if (got > 0) {
        into->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(*fd);
        *fd = -1;
    }
}

}  // namespace

std::vector<Unit> FindUnits(const std::vector<std::string>& inputs,
                            const std::vector<std::string>& outputs) {
    std::vector<Unit> units;
    for (int instance = 1; instance <= kInstances; ++instance) {
        const int in = rx::PreselectedDevice(inputs, instance);
        const int out = rx::PreselectedDevice(outputs, instance);
        if (in >= 0 && out >= 0) {
            units.push_back({instance, in, inputs[in], out, outputs[out]});
        }
    }
    return units;
}

void ApplyEvent(const JsonObject& event, UnitProgress* progress, RunView* view) {
    const std::string kind = Text(event, "event");
    if (kind == "unit") {
        progress->found = true;
    } else if (kind == "begin-update") {
        progress->begun = true;
        const std::string status = Text(event, "status");
        progress->line = StepTag(0) + " " + status;
        if (view != nullptr) {
            const auto family = std::strtoul(Text(event, "family").c_str(), nullptr, 16);
            view->BeginUpdate(static_cast<std::uint8_t>(family), status);
        }
    } else if (kind == "row-started") {
        progress->row = RowOf(event);
        progress->rowOpen = true;
        progress->line = LiveView::RowLine(progress->row);
        if (view != nullptr) {
            view->RowStarted(progress->row);
        }
    } else if (kind == "progress") {
        progress->row.done = static_cast<std::int32_t>(Number(event, "done"));
        progress->row.total = static_cast<std::int32_t>(Number(event, "size"));
        progress->line = LiveView::RowLine(progress->row);
        if (view != nullptr) {
            view->RowProgress(progress->row, static_cast<int>(Number(event, "percent")) / 10);
        }
    } else if (kind == "row-finished") {
        RowState& row = progress->row;
        row = RowOf(event);
        row.done = row.Writes() ? static_cast<std::int32_t>(Number(event, "done")) : row.total;
        row.seconds = Number(event, "seconds");
        progress->rowOpen = false;
        const std::string text = Text(event, "text");
        if (Flag(event, "ok")) {
            progress->line = LiveView::RowLine(row);
            if (view != nullptr) {
                view->RowFinished(row);
            }
        } else if (!text.empty()) {
            progress->failureShown = true;
            progress->line = StepTag(row.step) + " failed " + StoppedAt(row) + ": " + text;
            if (view != nullptr) {
                view->Failed(row, text);
            }
        } else if (view != nullptr) {
            // Stopped, not failed: the result says how.
            view->Result(&row, rx::RunOutcome::kClosed, row.seconds);
        }
    } else if (kind == "result") {
        progress->ended = true;
        progress->outcome = Text(event, "outcome");
        progress->text = Text(event, "text");
        progress->exitStatus = static_cast<int>(Number(event, "exit"));
        progress->seconds = Number(event, "seconds");
        const rx::RunOutcome outcome = OutcomeNamed(progress->outcome);
        if (outcome == rx::RunOutcome::kCompleted) {
            progress->line = StepTag(rx::kPlanRows) + " " + progress->text;
            if (view != nullptr) {
                view->Completed(progress->text);
            }
        } else {
            progress->line = (progress->text.empty() ? progress->outcome : progress->text) +
                             " (exit " + std::to_string(progress->exitStatus) + ")";
            if (view != nullptr && !progress->failureShown && !progress->text.empty()) {
                RowState before;
                before.step = progress->begun ? 0 : -1;
                before.seconds = progress->seconds;
                view->Failed(before, progress->text);
            }
        }
    }
}

void ApplyEnd(int waitStatus, UnitProgress* progress) {
    int status = 1;
    std::string how;
    if (WIFEXITED(waitStatus)) {
        status = WEXITSTATUS(waitStatus);
        how = "exit status " + std::to_string(status);
    } else if (WIFSIGNALED(waitStatus)) {
        status = 128 + WTERMSIG(waitStatus);
        how = "killed by signal " + std::to_string(WTERMSIG(waitStatus));
    }
    if (progress->ended) {
        // The copy's own status rules: it is what it returned to its caller.
        progress->exitStatus = status;
        return;
    }
    progress->ended = true;
    progress->exitStatus = status != 0 ? status : rx::kExitOtherFailure;
    progress->outcome = "none";
    progress->text = "no result (" + how + ")";
    progress->line = progress->text;
}

std::string SummaryTable(const std::vector<UnitProgress>& units) {
    std::size_t portsWidth = 5;
    std::size_t resultWidth = 6;
    for (const UnitProgress& u : units) {
        portsWidth = std::max(portsWidth, Ports(u.unit).size());
        const std::string result = u.text.empty() ? u.outcome : u.text;
        resultWidth = std::max(resultWidth, result.size());
    }
    std::string table = "unit  " + Padded("ports", portsWidth) + "  " +
                        Padded("result", resultWidth) + "  exit  time\n";
    for (const UnitProgress& u : units) {
        char number[16];
        std::snprintf(number, sizeof number, "%4d  ", u.unit.instance);
        char status[16];
        std::snprintf(status, sizeof status, "%4d  ", u.exitStatus);
        const std::string result = u.text.empty() ? u.outcome : u.text;
        table += number + Padded(Ports(u.unit), portsWidth) + "  " + Padded(result, resultWidth) +
                 "  " + status + Seconds(u.seconds) + "\n";
    }
    return table;
}

int AllExitStatus(const std::vector<UnitProgress>& units) {
    int status = kExitCompleted;
    for (const UnitProgress& u : units) {
        status = std::max(status, u.exitStatus);
    }
    return status;
}

namespace {

// The copies of one --all and what they have said: started one after the other, read side by
// side, stopped together.
class CopyWatch {
  public:
    CopyWatch(const Options& options, const std::vector<Unit>& found, bool live)
        : m_options(options),
          m_live(live),
          m_self(SelfPath()),
          m_units(found.size()),
          m_children(found.size()),
          m_views(found.size()),
          m_lines(stdout) {
        for (std::size_t i = 0; i < found.size(); ++i) {
            m_units[i].unit = found[i];
            if (!live && !options.json) {
                m_views[i] = std::make_unique<PlainView>(
                    stdout, stderr, "unit " + std::to_string(found[i].instance) + ": ");
            }
        }
    }

    // Until every copy has ended; the exit status.
    int Run() {
        StartNext();
        if (m_live) {
            m_lines.Draw(m_units, true);
        }
        for (;;) {
            if (g_stop.load() && !m_stopSent) {
                StopAll();
            }
            // One copy after the other, each once it has found its unit: copies that all look
            // at the MIDI system at the same moment may wait out its bounds on a loaded machine
            // and find nothing. The runs themselves go side by side.
            const UnitProgress& last = m_units[m_started - 1];
            if (m_started < m_units.size() && (last.found || last.ended)) {
                StartNext();
                continue;
            }
            if (!Poll()) {
                break;
            }
            Reap();
            if (m_live) {
                m_lines.Draw(m_units, false);
            }
        }
        if (m_live) {
            m_lines.Draw(m_units, true);
        }
        Report();
        return AllExitStatus(m_units);
    }

  private:
    void StartNext() {
        const std::size_t i = m_started++;
        UnitProgress& unit = m_units[i];
        if (g_stop.load()) {
            unit.ended = true;
            unit.exitStatus = rx::OutcomeOf(rx::RunOutcome::kClosed).exitStatus;
            unit.outcome = rx::OutcomeOf(rx::RunOutcome::kClosed).name;
            unit.text = "not started";
        } else if (Spawn(m_self, unit.unit, &m_children[i])) {
            m_children[i].running = true;
            return;
        } else {
            unit.ended = true;
            unit.exitStatus = rx::kExitOtherFailure;
            unit.outcome = "none";
            unit.text = "could not start a copy of the program";
        }
        unit.line = unit.text;
    }

    void StopAll() {
        // Each copy ends its run as Ctrl-C ends one, whether or not the signal reached it.
        for (const Child& child : m_children) {
            if (child.running) {
                ::kill(child.pid, SIGINT);
            }
        }
        m_stopSent = true;
    }

    // Waits a moment for output and takes it in; false once no copy has a pipe left open.
    bool Poll() {
        std::vector<pollfd> fds;
        std::vector<std::pair<std::size_t, bool>> owners;  // the unit, and whether stdout
        for (std::size_t i = 0; i < m_children.size(); ++i) {
            for (const bool out : {true, false}) {
                const int fd = out ? m_children[i].outFd : m_children[i].errFd;
                if (fd >= 0) {
                    fds.push_back({fd, POLLIN, 0});
                    owners.push_back({i, out});
                }
            }
        }
        if (fds.empty()) {
            return false;
        }
        if (::poll(fds.data(), fds.size(), 100) < 0) {
            return errno == EINTR;
        }
        for (std::size_t f = 0; f < fds.size(); ++f) {
            if (fds[f].revents != 0) {
                const auto [i, out] = owners[f];
                if (out) {
                    Drain(&m_children[i].outFd, &m_children[i].outPending);
                    TakeEvents(i);
                } else {
                    Drain(&m_children[i].errFd, &m_children[i].errText);
                }
            }
        }
        return true;
    }

    void TakeEvents(std::size_t i) {
        std::string& pending = m_children[i].outPending;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const auto event = ParseJsonObject(line);
            if (!event) {
                continue;
            }
            if (m_options.json) {
                // Its events as they came, told apart by the unit's number.
                std::printf("{\"instance\":%d,%s\n", m_units[i].unit.instance, line.c_str() + 1);
                std::fflush(stdout);
            }
            ApplyEvent(*event, &m_units[i], m_views[i].get());
        }
    }

    // Copies whose pipes have both closed have ended or are about to.
    void Reap() {
        for (std::size_t i = 0; i < m_children.size(); ++i) {
            Child& child = m_children[i];
            if (child.running && child.outFd < 0 && child.errFd < 0) {
                int status = 0;
                while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
                }
                child.running = false;
                ApplyEnd(status, &m_units[i]);
            }
        }
    }

    void Report() {
        if (m_options.json) {
            int completed = 0;
            for (const UnitProgress& u : m_units) {
                completed += u.exitStatus == 0 ? 1 : 0;
            }
            std::printf("%s\n", JsonLine("all-result")
                                    .Int("units", static_cast<std::int64_t>(m_units.size()))
                                    .Int("completed", completed)
                                    .Int("exit", AllExitStatus(m_units))
                                    .Text()
                                    .c_str());
        } else {
            std::printf("%s", SummaryTable(m_units).c_str());
        }
        std::fflush(stdout);
        // What a copy said beside its events and their "Error: " lines: why it found no
        // device, a crash, a refusal of its command line.
        for (std::size_t i = 0; i < m_units.size(); ++i) {
            std::istringstream said(m_children[i].errText);
            std::string line;
            while (std::getline(said, line)) {
                if (line.rfind("Error: ", 0) != 0) {
                    std::fprintf(stderr, "unit %d: %s\n", m_units[i].unit.instance, line.c_str());
                }
            }
        }
        if (m_stopSent) {
            std::fprintf(stderr,
                         "rx300-updater-cli: interrupted; a unit whose update did not complete "
                         "has its flash not fully written, run the update again\n");
        }
    }

    const Options& m_options;
    const bool m_live;
    const std::string m_self;
    std::vector<UnitProgress> m_units;
    std::vector<Child> m_children;
    std::vector<std::unique_ptr<PlainView>> m_views;
    UnitLines m_lines;
    std::size_t m_started = 0;
    bool m_stopSent = false;
};

}  // namespace

int RunAll(const Options& options) {
    DeviceList devices;
    {
        NullWindowOps window;
        CUpdaterEngine engine(window);
        devices.inputs = engine.DeviceNames(true);
        devices.outputs = engine.DeviceNames(false);
    }
    devices.system = DescribeMidiSystem(GatherMidiSystemFacts(false));
    const std::vector<Unit> found = FindUnits(devices.inputs, devices.outputs);

    std::unique_ptr<RunView> header;
    if (options.json) {
        header = std::make_unique<JsonView>(stdout, stderr);
    } else {
        header = std::make_unique<PlainView>(stdout, stderr);
    }
    if (found.empty()) {
        header->Devices(devices);
        header->NoDevice({"no unit found for instances 1 to " + std::to_string(kInstances)},
                         devices.system);
        return kExitNoDevice;
    }
    if (!options.json) {
        header->Program(rx::FirmwareImagesLine());
        for (const Unit& unit : found) {
            std::printf("unit %d: MIDI IN %d \"%s\", MIDI OUT %d \"%s\"\n", unit.instance, unit.in,
                        unit.inName.c_str(), unit.out, unit.outName.c_str());
        }
        std::fflush(stdout);
    }

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    CopyWatch watch(options, found, !options.json && isatty(STDOUT_FILENO) != 0);
    return watch.Run();
}

}  // namespace cli
