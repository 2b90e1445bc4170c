// The program that platform_child_process_test starts; what it does is named by its first
// argument:
//   echo            each stdin line back on stdout, until stdin ends
//   streams         two stdout lines and a last one without a line end, two stderr lines
//   flood NAME N    lines "NAME 0" to "NAME N-1" on stdout and on stderr alike
//   exit CODE       exits with CODE
//   args ...        each further argument as it came, its UTF-8 bytes in hex, one a line
//   watch [FILE]    "watching", then at the end of stdin "stopped" (into FILE first, if given)
//   orphan FILE     starts "watch FILE" and dies without closing its stdin
//   sleep           "sleeping", then sleeps for two minutes whatever comes
//   abandon         starts "sleep", lets its ChildProcess go while it runs, then says "gone"
//   raise SIGNAL    raises SIGNAL (POSIX)
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

int Echo() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << line << '\n' << std::flush;
    }
    return 0;
}

int Streams() {
    std::fputs("out 1\n", stdout);
    std::fflush(stdout);
    std::fputs("err 1\n", stderr);
    std::fputs("out 2\n", stdout);
    std::fflush(stdout);
    std::fputs("err 2\n", stderr);
    std::fputs("tail", stdout);
    return 0;
}

int Flood(const std::string& name, int count) {
    for (int i = 0; i < count; ++i) {
        std::fprintf(stdout, "%s %d\n", name.c_str(), i);
        std::fprintf(stderr, "%s %d\n", name.c_str(), i);
    }
    return 0;
}

int Args(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        for (const char c : arg) {
            std::printf("%02x", static_cast<unsigned char>(c));
        }
        std::printf("\n");
    }
    return 0;
}

// What the stdin watcher tells; never destroyed, as its thread may outlive main.
struct StopSeen {
    std::mutex lock;
    std::condition_variable closed;
    bool stopped = false;
};
StopSeen* g_stop = nullptr;

int Watch(const std::string& file) {
    g_stop = new StopSeen;
    if (!platform::WatchStdinForClose([] {
            std::lock_guard held(g_stop->lock);
            g_stop->stopped = true;
            g_stop->closed.notify_all();
        })) {
        return 2;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    std::unique_lock held(g_stop->lock);
    // A test that failed to stop it leaves nothing running for long.
    if (!g_stop->closed.wait_for(held, std::chrono::minutes(2), [] { return g_stop->stopped; })) {
        return 3;
    }
    if (!file.empty()) {
        std::FILE* out = std::fopen(file.c_str(), "w");
        if (out == nullptr) {
            return 4;
        }
        std::fputs("stopped\n", out);
        std::fclose(out);
    }
    std::printf("stopped\n");
    return 0;
}

int Orphan(const std::string& file) {
    // Never destroyed: the child's pipe ends close only as this process dies.
    static auto* signal = new platform::ChildOutputSignal;
    static auto* child = new platform::ChildProcess(*signal);
    std::string error;
    if (!child->Start(platform::SelfPath(), {"watch", file}, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    for (int waits = 0; waits < 1200; ++waits) {
        signal->WaitForOutput(std::chrono::milliseconds(100));
        for (const std::string& line : child->TakeLines()) {
            if (line == "watching") {
                std::printf("started\n");
                std::fflush(stdout);
                std::_Exit(0);
            }
        }
    }
    return 3;
}

int Abandon() {
    {
        platform::ChildOutputSignal signal;
        platform::ChildProcess child(signal);
        std::string error;
        if (!child.Start(platform::SelfPath(), {"sleep"}, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        bool sleeping = false;
        for (int waits = 0; waits < 1200 && !sleeping; ++waits) {
            signal.WaitForOutput(std::chrono::milliseconds(100));
            for (const std::string& line : child.TakeLines()) {
                sleeping = sleeping || line == "sleeping";
            }
        }
        if (!sleeping) {
            return 3;
        }
    }
    std::printf("gone\n");
    return 0;
}

int Run(const std::vector<std::string>& args) {
    const std::string mode = args.empty() ? "" : args[0];
    const std::string first = args.size() > 1 ? args[1] : "";
    if (mode == "echo") {
        return Echo();
    }
    if (mode == "streams") {
        return Streams();
    }
    if (mode == "flood" && args.size() == 3) {
        return Flood(first, std::atoi(args[2].c_str()));
    }
    if (mode == "exit" && args.size() == 2) {
        return std::atoi(first.c_str());
    }
    if (mode == "args") {
        return Args({args.begin() + 1, args.end()});
    }
    if (mode == "watch") {
        return Watch(first);
    }
    if (mode == "orphan" && args.size() == 2) {
        return Orphan(first);
    }
    if (mode == "sleep") {
        std::printf("sleeping\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 0;
    }
    if (mode == "abandon") {
        return Abandon();
    }
    if (mode == "raise" && args.size() == 2) {
        std::raise(std::atoi(first.c_str()));
        return 5;
    }
    std::fprintf(stderr, "child_helper: unknown use\n");
    return 64;
}

}  // namespace

#ifdef _WIN32
// Wide, so that arguments come as the parent sent them rather than through the code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(arg);
    }
    return Run(args);
}
#else
int main(int argc, char** argv) {
    return Run({argv + 1, argv + argc});
}
#endif
