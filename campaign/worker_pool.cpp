/*
 * Forks one child per job. Each child runs its share of the seeds and writes one tab-separated
 * line per result into its own pipe. The parent polls every open pipe, decodes each complete line
 * as it arrives and hands it to onResult. When all pipes have closed, the parent reaps the
 * children. Any seed that had no decoded line is then reported lost, whether its child ended early
 * or never started.
 */
#include "campaign/worker_pool.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace campaign {

namespace {

// One line per result; the error text is the only free text and carries no tab or line end.
std::string Encode(std::uint64_t seed, const RunResult& r) {
    // Tabs and line ends become spaces, so the error text can neither split a field nor end the
    // line early.
    std::string error = r.error;
    for (char& c : error) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    std::ostringstream line;
    // The flags stream as 0 and 1 and the outcome as its integer, which is how Decode reads them
    // back.
    line << seed << '\t' << static_cast<int>(r.outcome) << '\t' << r.hung << '\t' << r.saidCompleted
         << '\t' << r.flashEqual << '\t' << r.firstDifference << '\t' << r.elapsedMs << '\t'
         << r.writeBlocksSent << '\t' << r.lostMessages << '\t' << r.lossesRecoverable << '\t'
         << error << '\n';
    return line.str();
}

bool Decode(const std::string& line, std::uint64_t* seed, RunResult* r) {
    std::istringstream in(line);
    int outcome = 0;
    in >> *seed >> outcome >> r->hung >> r->saidCompleted >> r->flashEqual >> r->firstDifference >>
        r->elapsedMs >> r->writeBlocksSent >> r->lostMessages >> r->lossesRecoverable;
    // Fails when any of the ten leading fields is missing or unreadable; the error text is
    // optional.
    if (!in) return false;
    r->outcome = static_cast<rx::RunOutcome>(outcome);
    // Consumes the tab after the last number, so getline takes the remaining text with its inner
    // spaces. A line without that tab leaves the error empty.
    if (in.get() == '\t') std::getline(in, r->error);
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write cut short by a signal is retried; a write of zero bytes or any other failure
        // gives up.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// `pending` holds a partial line between reads until its line end arrives.
struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
};

// Runs only in the forked child. It leaves by _exit, which skips the atexit handlers and stdio
// flushing inherited from the parent. Exit status 3 means a result could not be written, and
// status 0 means every seed was reported.
[[noreturn]] void ServeAsChild(const std::vector<std::uint64_t>& seeds, int first, int jobs,
                               const RunFunction& run, int fd) {
    for (std::size_t i = static_cast<std::size_t>(first); i < seeds.size();
         i += static_cast<std::size_t>(jobs)) {
        if (!WriteAll(fd, Encode(seeds[i], run(seeds[i])))) _exit(3);
    }
    close(fd);
    _exit(0);
}

// Takes what the child has written, closing the pipe once the child has closed its end.
void ReadFrom(Child& child, std::set<std::uint64_t>& reported, const ResultFunction& onResult) {
    char buffer[4096];
    const ssize_t n = read(child.fd, buffer, sizeof buffer);
    // An interrupted read keeps the pipe open for the next poll.
    if (n < 0 && errno == EINTR) return;
    // End of file or a read failure closes the pipe, which removes this child from later polls.
    if (n <= 0) {
        close(child.fd);
        child.fd = -1;
        return;
    }
    child.pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = child.pending.find('\n'); end != std::string::npos;
         end = child.pending.find('\n')) {
        std::uint64_t seed = 0;
        RunResult result;
        // A line that fails to decode is dropped, so its seed is not marked reported and counts as
        // lost at the end.
        if (Decode(child.pending.substr(0, end), &seed, &result)) {
            reported.insert(seed);
            onResult(seed, result);
        }
        child.pending.erase(0, end + 1);
    }
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

bool RunInChildren(const std::vector<std::uint64_t>& seeds, int jobs, const RunFunction& run,
                   const ResultFunction& onResult, std::vector<std::uint64_t>* lost,
                   std::string* error) {
    // Flushed first, so that output still buffered is not written again by each child.
    std::fflush(nullptr);
    std::vector<Child> children;
    for (int j = 0; j < jobs; ++j) {
        int ends[2];
        if (pipe(ends) != 0) {
            *error = std::string("pipe: ") + std::strerror(errno);
            // Stops starting children; those already running are still read, and the seeds of the
            // missing ones are counted as lost below.
            break;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            // The child closes the read ends it inherited and keeps only its own write end.
            for (const Child& other : children) close(other.fd);
            ServeAsChild(seeds, j, jobs, run, ends[1]);
        }
        // The parent holds no write end, so a read returns end of file once the child has closed
        // or exited.
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            *error = std::string("fork: ") + std::strerror(errno);
            break;
        }
        children.push_back({pid, ends[0], {}});
    }

    std::set<std::uint64_t> reported;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        for (const Child& child : children) {
            if (child.fd >= 0) fds.push_back({child.fd, POLLIN, 0});
        }
        if (fds.empty()) break;
        // Waits with no time limit until some pipe is readable or has closed.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            *error = std::string("poll: ") + std::strerror(errno);
            break;
        }
        for (const pollfd& ready : fds) {
            if (ready.revents == 0) continue;
            for (Child& child : children) {
                if (child.fd == ready.fd) ReadFrom(child, reported, onResult);
            }
        }
    }
    for (Child& child : children) {
        if (child.fd >= 0) close(child.fd);
    }

    // The run is whole so far only if no pipe, fork or poll call failed.
    bool whole = error->empty();
    for (std::size_t j = 0; j < children.size(); ++j) {
        int status = 0;
        while (waitpid(children[j].pid, &status, 0) < 0 && errno == EINTR) {
        }
        bool first = true;
        // Child j owned positions j, j + jobs, and so on; with 3 jobs, the child at j = 1 had
        // positions 1, 4 and 7. The error names only the first of its unreported seeds, but every
        // unreported seed goes to `lost`.
        for (std::size_t i = j; i < seeds.size(); i += static_cast<std::size_t>(jobs)) {
            if (reported.count(seeds[i]) != 0) continue;
            if (first) {
                *error += (error->empty() ? "" : "; ") + std::string("child ") +
                          std::to_string(j + 1) + " " + HowItEnded(status) +
                          " before reporting seed " + std::to_string(seeds[i]);
            }
            first = false;
            whole = false;
            lost->push_back(seeds[i]);
        }
    }
    // The seeds of children that could not be started.
    for (std::size_t j = children.size(); j < static_cast<std::size_t>(jobs); ++j) {
        for (std::size_t i = j; i < seeds.size(); i += static_cast<std::size_t>(jobs)) {
            lost->push_back(seeds[i]);
            whole = false;
        }
    }
    return whole;
}

}  // namespace campaign
