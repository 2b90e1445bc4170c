// Programs this one starts, each with its stdin, stdout and stderr on pipes. Their output is read
// on threads of their own, so that one child that says nothing holds up none of the others, and
// one wake-up tells the parent that any of them has something. A child is asked to stop by
// closing its stdin: the same on every system, and its parent's death closes it too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// Wakes the parent when any of the children that tell it has output, or its output ended.
class ChildOutputSignal {
  public:
    // True once a child had news since the last call; false after `timeout` without any.
    bool WaitForOutput(std::chrono::milliseconds timeout);
    // Called by the children's readers.
    void Notify();

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint64_t m_news = 0;
    std::uint64_t m_seen = 0;
};

// How a child ended: it exited with `exitCode`, or (POSIX) a signal, `signal`, killed it.
struct ChildEnd {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// The exit code that Kill leaves to a Windows child: what a shell reports for a SIGKILL.
inline constexpr int kKilledExitCode = 137;

// One child. Driven from one thread; its readers are its own.
class ChildProcess {
  public:
    // `signal` outlives this and hears of the child's output.
    explicit ChildProcess(ChildOutputSignal& signal);
    // A child still running is killed and waited for: none outlives its ChildProcess.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs `program` (an absolute path, UTF-8) with `args` after its own name. False, with
    // `error` set, when it could not be started (no such program among them); once only.
    [[nodiscard]] bool Start(const std::string& program, const std::vector<std::string>& args,
                             std::string* error);

    // All of `text` to the child's stdin; false once it is closed or the child no longer reads.
    bool WriteStdin(std::string_view text);
    // Asks the child to stop: it reads the end of its stdin.
    void CloseStdin();

    // The whole stdout lines that came since the last call, without their line ends (\n or
    // \r\n); at the end of stdout, what follows the last line end is a line too.
    std::vector<std::string> TakeLines();
    // The stderr bytes that came since the last call.
    std::string TakeStderr();
    // True once stdout and stderr both reached their end and all they carried was taken.
    bool OutputEnded() const;

    // How the child ended; nullopt while it is still running after `timeout`.
    std::optional<ChildEnd> WaitForEnd(std::chrono::milliseconds timeout);
    // Ends the child at once, with no chance to clean up: the last resort.
    void Kill();

  private:
    // A file descriptor, or a Windows HANDLE.
    using PipeEnd = std::intptr_t;
    static constexpr PipeEnd kNoPipe = -1;

    friend bool WatchStdinForClose(std::function<void()> onClose);

    void Read(PipeEnd pipe, bool isStdout);
    bool StartReader(std::thread* reader, PipeEnd pipe, bool isStdout, std::string* error);

    // Per system, in kernel/<system>/child_process.cpp. Spawn sets m_process and the parent's
    // ends of the three pipes.
    bool Spawn(const std::string& program, const std::vector<std::string>& args, PipeEnd* stdinEnd,
               PipeEnd* stdoutEnd, PipeEnd* stderrEnd, std::string* error);
    std::optional<ChildEnd> Reap(std::chrono::milliseconds timeout);
    void KillProcess();
    void ReleaseProcess();
    // Bytes read, 0 at the end of the pipe or when it cannot be read.
    static std::size_t ReadPipe(PipeEnd pipe, char* into, std::size_t size);
    static bool WritePipe(PipeEnd pipe, const char* data, std::size_t size);
    static void ClosePipe(PipeEnd pipe);
    static PipeEnd OwnStdin();

    ChildOutputSignal& m_signal;
    // A process id, or a Windows process HANDLE; 0 before Start.
    std::intptr_t m_process = 0;
    bool m_started = false;
    PipeEnd m_stdin = kNoPipe;
    std::optional<ChildEnd> m_end;
    std::thread m_outReader;
    std::thread m_errReader;

    // Guards what the readers gather.
    mutable std::mutex m_lock;
    std::string m_partialLine;
    std::vector<std::string> m_lines;
    std::string m_stderr;
    bool m_outEnded = false;
    bool m_errEnded = false;
};

// The running program's own path, in UTF-8; empty when the system does not tell.
std::string SelfPath();

// For a program started as a ChildProcess: runs `onClose` on a thread of its own once stdin
// reaches its end (the parent closed it, or died) or cannot be read; what comes before is
// discarded. The thread never holds up the program's exit, so `onClose` may touch only what
// lives as long as the program. False when the thread could not be started.
bool WatchStdinForClose(std::function<void()> onClose);

}  // namespace platform
