#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

void CloseAll(std::initializer_list<int> fds) {
    for (const int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// In the child between fork and exec: async-signal-safe calls only. Puts `fd` on `target`
// without its close-on-exec flag.
bool MoveTo(int fd, int target) {
    if (fd == target) {
        return ::fcntl(fd, F_SETFD, 0) == 0;
    }
    return ::dup2(fd, target) == target;
}

}  // namespace

bool ChildProcess::Spawn(const std::string& program, const std::vector<std::string>& args,
                         PipeEnd* stdinEnd, PipeEnd* stdoutEnd, PipeEnd* stderrEnd,
                         std::string* error) {
    // Made before fork: after it, the child may only make async-signal-safe calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    // in, out, err, and one that tells the parent why exec failed: it reaches its end unread
    // when exec succeeds.
    int pipes[4][2];
    for (int i = 0; i < 4; ++i) {
        if (::pipe2(pipes[i], O_CLOEXEC) != 0) {
            *error = SystemError("cannot make a pipe", errno);
            for (int j = 0; j < i; ++j) {
                CloseAll({pipes[j][0], pipes[j][1]});
            }
            return false;
        }
    }
    int childIn = pipes[0][0];
    int childOut = pipes[1][1];
    int childErr = pipes[2][1];
    const int execStatus = pipes[3][1];
    const pid_t pid = ::fork();
    if (pid == 0) {
        // No signal blocked by the thread that forked stays blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // A pipe on 0, 1 or 2 (this process had closed its own) must not be overwritten before
        // it has been moved.
        for (int* fd : {&childIn, &childOut, &childErr}) {
            if (*fd <= STDERR_FILENO) {
                *fd = ::fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            }
        }
        if (childIn >= 0 && childOut >= 0 && childErr >= 0 && MoveTo(childIn, STDIN_FILENO) &&
            MoveTo(childOut, STDOUT_FILENO) && MoveTo(childErr, STDERR_FILENO)) {
            ::execv(argv[0], argv.data());
        }
        const int failure = errno;
        [[maybe_unused]] const ssize_t told = ::write(execStatus, &failure, sizeof failure);
        ::_exit(127);
    }
    const int forkError = errno;
    CloseAll({pipes[0][0], pipes[1][1], pipes[2][1], pipes[3][1]});
    if (pid < 0) {
        CloseAll({pipes[0][1], pipes[1][0], pipes[2][0], pipes[3][0]});
        *error = SystemError("cannot start " + program, forkError);
        return false;
    }
    int failure = 0;
    ssize_t told;
    while ((told = ::read(pipes[3][0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(pipes[3][0]);
    if (told > 0) {
        CloseAll({pipes[0][1], pipes[1][0], pipes[2][0]});
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        *error = SystemError("cannot run " + program, failure);
        return false;
    }
    m_process = pid;
    *stdinEnd = pipes[0][1];
    *stdoutEnd = pipes[1][0];
    *stderrEnd = pipes[2][0];
    return true;
}

std::optional<ChildEnd> ChildProcess::Reap(std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(static_cast<pid_t>(m_process), &status, WNOHANG);
        if (reaped == static_cast<pid_t>(m_process)) {
            ChildEnd end;
            end.exited = WIFEXITED(status);
            end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
            end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return end;
        }
        if (reaped < 0 && errno != EINTR) {
            // Reaped elsewhere (a SIGCHLD set to be ignored): how it ended is lost.
            return ChildEnd{};
        }
        // In milliseconds, as `timeout` may be as long as they go.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (waited >= timeout) {
            return std::nullopt;
        }
        // Polled, not blocked on: a bounded wait needs no thread and no signal handler.
        const auto nap = std::min({pause, timeout - waited, std::chrono::milliseconds(20)});
        const timespec request{0, static_cast<long>(nap.count()) * 1000000L};
        ::nanosleep(&request, nullptr);
        pause *= 2;
    }
}

void ChildProcess::KillProcess() {
    ::kill(static_cast<pid_t>(m_process), SIGKILL);
}

void ChildProcess::ReleaseProcess() {}

std::size_t ChildProcess::ReadPipe(PipeEnd pipe, char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(pipe), into, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

bool ChildProcess::WritePipe(PipeEnd pipe, const char* data, std::size_t size) {
    // A child that stopped reading must not kill its parent with SIGPIPE: the signal is blocked
    // on this thread while it writes, and one that this write raised is taken back.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    sigset_t pending;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    bool written = true;
    while (size > 0) {
        const ssize_t put = ::write(static_cast<int>(pipe), data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            written = false;
            if (errno == EPIPE && !pendingBefore) {
                const timespec now{0, 0};
                while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
                }
            }
            break;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

void ChildProcess::ClosePipe(PipeEnd pipe) {
    ::close(static_cast<int>(pipe));
}

ChildProcess::PipeEnd ChildProcess::OwnStdin() {
    return STDIN_FILENO;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
        return "";
    }
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace platform
