/*
 * Starts child processes and gathers their output. Two reader threads per child fill a line list
 * and a stderr string under m_lock, and each read wakes the shared ChildOutputSignal. The parent
 * takes the output with TakeLines and TakeStderr, and learns of the end from OutputEnded and
 * WaitForEnd. The per-system parts are used in a fixed order: spawn, then start the readers; on
 * teardown, close stdin, kill the child if it still runs, reap it, join the readers, release the
 * process.
 */
#include "platform/child_process.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace platform {

bool ChildOutputSignal::WaitForOutput(std::chrono::milliseconds timeout) {
    // A year stands for longer: the clock's arithmetic would overflow on the longest waits.
    const auto limit = std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(24 * 365));
    std::unique_lock held(m_lock);
    // A counter is used rather than a flag: news that came before the wait still counts, and
    // several notifications collapse into one true.
    const bool news = m_changed.wait_for(held, limit, [this] { return m_news != m_seen; });
    m_seen = m_news;
    return news;
}

void ChildOutputSignal::Notify() {
    {
        std::lock_guard held(m_lock);
        ++m_news;
    }
    m_changed.notify_all();
}

ChildProcess::ChildProcess(ChildOutputSignal& signal) : m_signal(signal) {}

ChildProcess::~ChildProcess() {
    CloseStdin();
    if (m_process != 0 && !m_end) {
        KillProcess();
        WaitForEnd(std::chrono::milliseconds::max());
    }
    // With the child gone its pipes reach their end, unless a child of its own still holds them.
    if (m_outReader.joinable()) {
        m_outReader.join();
    }
    if (m_errReader.joinable()) {
        m_errReader.join();
    }
    if (m_process != 0) {
        ReleaseProcess();
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string* error) {
    std::string ignored;
    error = error != nullptr ? error : &ignored;
    if (m_started) {
        *error = "this child was started already";
        return false;
    }
    // The flag is set before spawning, so a failed Start cannot be retried on the same object.
    m_started = true;
    PipeEnd out = kNoPipe;
    PipeEnd err = kNoPipe;
    if (!Spawn(program, args, &m_stdin, &out, &err, error)) {
        std::lock_guard held(m_lock);
        // Marking both streams ended lets OutputEnded report true for a child that never ran.
        m_outEnded = true;
        m_errEnded = true;
        return false;
    }
    const bool outRead = StartReader(&m_outReader, out, true, error);
    if (!outRead) {
        // Without a stdout reader no stderr reader is started either, so the stderr pipe end is
        // closed here.
        ClosePipe(err);
    }
    if (!outRead || !StartReader(&m_errReader, err, false, error)) {
        // A child whose output nobody reads could stall on a full pipe: it goes.
        CloseStdin();
        KillProcess();
        WaitForEnd(std::chrono::milliseconds::max());
        std::lock_guard held(m_lock);
        m_outEnded = true;
        m_errEnded = true;
        return false;
    }
    return true;
}

bool ChildProcess::StartReader(std::thread* reader, PipeEnd pipe, bool isStdout,
                               std::string* error) {
    try {
        *reader = std::thread(&ChildProcess::Read, this, pipe, isStdout);
        return true;
    } catch (const std::system_error& e) {
        ClosePipe(pipe);
        *error = std::string("cannot start a thread to read the child: ") + e.what();
        return false;
    }
}

void ChildProcess::Read(PipeEnd pipe, bool isStdout) {
    char buffer[4096];
    for (;;) {
        const std::size_t got = ReadPipe(pipe, buffer, sizeof buffer);
        {
            std::lock_guard held(m_lock);
            if (!isStdout) {
                m_stderr.append(buffer, got);
                m_errEnded = got == 0;
            } else {
                m_partialLine.append(buffer, got);
                std::size_t start = 0;
                // The search starts at the bytes just read, since the rest held before has no line
                // end. With "ab" held and "c", CR, LF, "d" read, it finds the LF at 4, pushes
                // "abc" and keeps "d".
                for (std::size_t end = m_partialLine.find('\n', m_partialLine.size() - got);
                     end != std::string::npos; end = m_partialLine.find('\n', start)) {
                    // A CR right before the LF is dropped, but only when the line has at least one
                    // other byte.
                    const std::size_t length = end > start && m_partialLine[end - 1] == '\r'
                                                   ? end - start - 1
                                                   : end - start;
                    m_lines.push_back(m_partialLine.substr(start, length));
                    start = end + 1;
                }
                m_partialLine.erase(0, start);
                if (got == 0) {
                    if (!m_partialLine.empty()) {
                        m_lines.push_back(std::move(m_partialLine));
                        m_partialLine.clear();
                    }
                    m_outEnded = true;
                }
            }
        }
        // Notify runs after every read, including the final empty one, so the parent also wakes
        // for the end.
        m_signal.Notify();
        if (got == 0) {
            break;
        }
    }
    ClosePipe(pipe);
}

bool ChildProcess::WriteStdin(std::string_view text) {
    return m_stdin != kNoPipe && WritePipe(m_stdin, text.data(), text.size());
}

void ChildProcess::CloseStdin() {
    if (m_stdin != kNoPipe) {
        ClosePipe(m_stdin);
        m_stdin = kNoPipe;
    }
}

std::vector<std::string> ChildProcess::TakeLines() {
    std::lock_guard held(m_lock);
    return std::exchange(m_lines, {});
}

std::string ChildProcess::TakeStderr() {
    std::lock_guard held(m_lock);
    return std::exchange(m_stderr, {});
}

bool ChildProcess::OutputEnded() const {
    std::lock_guard held(m_lock);
    return m_outEnded && m_errEnded && m_lines.empty() && m_stderr.empty();
}

std::optional<ChildEnd> ChildProcess::WaitForEnd(std::chrono::milliseconds timeout) {
    if (!m_end && m_process != 0) {
        // The first answer from Reap is kept, so later calls return it without asking the system
        // again.
        m_end = Reap(timeout);
    }
    return m_end;
}

void ChildProcess::Kill() {
    if (m_process != 0 && !m_end) {
        KillProcess();
    }
}

bool WatchStdinForClose(std::function<void()> onClose) {
    try {
        std::thread([onClose = std::move(onClose)] {
            char buffer[256];
            // Whatever arrives on stdin is read and discarded; only the end of stdin or a failed
            // read gets past the loop.
            while (ChildProcess::ReadPipe(ChildProcess::OwnStdin(), buffer, sizeof buffer) > 0) {
            }
            onClose();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace platform
