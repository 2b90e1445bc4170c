/*
 * Tests ChildProcess by starting the helper program, found in this test's own folder, in one of
 * its modes and checking what it says and how it ends. All the children of a test share the
 * fixture's ChildOutputSignal, which the polling helpers wait on between drains of TakeLines and
 * TakeStderr. Every wait is capped by kBound, so a hang fails the test instead of stalling it.
 * Children are owned by m_children and live until the fixture goes.
 */
#include "platform/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/process_info.h"

namespace {

using platform::ChildEnd;
using platform::ChildOutputSignal;
using platform::ChildProcess;
using ::testing::Contains;
using ::testing::HasSubstr;

// Long enough for a loaded machine under Wine or a sanitizer; only a hang reaches it.
constexpr auto kBound = std::chrono::seconds(60);

// The helper program, built beside this test.
std::string HelperDir() {
    const std::string self = platform::SelfPath();
    // Keeps everything up to and including the last slash or backslash. With neither present, npos
    // + 1 wraps to 0 and the result is empty.
    return self.substr(0, self.find_last_of("/\\") + 1);
}

// Stderr is compared as raw text, so carriage returns that a platform adds at line ends are
// dropped before comparing.
std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Lowercase, two digits a byte, the same form the helper's args mode prints. For example, "A\n"
// becomes "410a", so blanks, newlines and UTF-8 compare exactly.
std::string Hex(const std::string& text) {
    std::ostringstream hex;
    for (const char c : text) {
        static const char kDigits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(c);
        hex << kDigits[byte >> 4] << kDigits[byte & 15];
    }
    return hex.str();
}

// What a child said until its output ended.
struct Said {
    std::vector<std::string> lines;
    std::string errors;
};

class ChildProcessTest : public ::testing::Test {
  protected:
    // The new child shares m_signal with all the others. A failed start is recorded as a test
    // failure, but the reference is still returned.
    ChildProcess& Start(const std::vector<std::string>& args) {
        m_children.push_back(std::make_unique<ChildProcess>(m_signal));
        std::string error;
        EXPECT_TRUE(m_children.back()->Start(HelperDir() + CHILD_HELPER_NAME, args, &error))
            << error;
        return *m_children.back();
    }

    // Drains every child on each round so that none stalls on a full pipe while another is read.
    // It stops when all report OutputEnded, or at the deadline, and then returns what was gathered
    // along with a failure.
    std::vector<Said> GatherAll(const std::vector<ChildProcess*>& children) {
        std::vector<Said> said(children.size());
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        for (;;) {
            bool ended = true;
            for (std::size_t i = 0; i < children.size(); ++i) {
                for (std::string& line : children[i]->TakeLines()) {
                    said[i].lines.push_back(std::move(line));
                }
                said[i].errors += children[i]->TakeStderr();
                ended = ended && children[i]->OutputEnded();
            }
            if (ended || std::chrono::steady_clock::now() > deadline) {
                EXPECT_TRUE(ended) << "output still open";
                return said;
            }
            // Wakes on new output from any child, or after 100 ms at most.
            m_signal.WaitForOutput(std::chrono::milliseconds(100));
        }
    }

    Said Gather(ChildProcess& child) { return GatherAll({&child})[0]; }

    // Reads `child`'s lines until one is `wanted`.
    bool WaitForLine(ChildProcess& child, const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            // Lines are consumed as they are read, so any lines before the wanted one are lost to
            // later reads.
            const std::vector<std::string> lines = child.TakeLines();
            if (std::find(lines.begin(), lines.end(), wanted) != lines.end()) {
                return true;
            }
            m_signal.WaitForOutput(std::chrono::milliseconds(100));
        }
        return false;
    }

    ChildEnd End(ChildProcess& child) {
        const std::optional<ChildEnd> end = child.WaitForEnd(kBound);
        EXPECT_TRUE(end.has_value()) << "still running";
        // On a timeout, a default ChildEnd lets the test go on to report its other expectations.
        return end.value_or(ChildEnd{});
    }

    ChildOutputSignal m_signal;
    std::vector<std::unique_ptr<ChildProcess>> m_children;
};

TEST_F(ChildProcessTest, ArgumentsArriveAsSent) {
    // Port names hold blanks and quotes; Windows rebuilds the list from one command line.
    const std::vector<std::string> sent = {
        "plain",
        "two words",
        "",
        "MIDI \"IN\" 2",
        "\"",
        "\\",
        "trailing\\",
        "C:\\dir with space\\",
        "back\\\\\"slash",
        "\\\\server\\share",
        "\\\"\\\\\"",
        "tab\there",
        "new\nline",
        "  ",
        "--in=\"RX 300\" 1",
        "ünïcødé 日本語 🎹",
    };
    std::vector<std::string> args = {"args"};
    args.insert(args.end(), sent.begin(), sent.end());
    ChildProcess& child = Start(args);

    std::vector<std::string> expected;
    for (const std::string& arg : sent) {
        expected.push_back(Hex(arg));
    }
    // Each stdout line from the helper is the hex of one argument, in order.
    EXPECT_EQ(Gather(child).lines, expected);
    EXPECT_EQ(End(child).exitCode, 0);
}

TEST_F(ChildProcessTest, StdoutLinesAndStderrStayApart) {
    ChildProcess& child = Start({"streams"});
    const Said said = Gather(child);
    EXPECT_EQ(said.lines, (std::vector<std::string>{"out 1", "out 2", "tail"}));
    EXPECT_EQ(WithoutCarriageReturns(said.errors), "err 1\nerr 2\n");
    EXPECT_EQ(End(child).exitCode, 0);
}

TEST_F(ChildProcessTest, ManyChildrenAreReadSideBySide) {
    // One child that says nothing until told, and others that fill more than a pipe holds on
    // both their streams: none may wait for another.
    ChildProcess& quiet = Start({"echo"});
    constexpr int kFloods = 6;
    constexpr int kLines = 8000;
    std::vector<ChildProcess*> floods;
    for (int i = 0; i < kFloods; ++i) {
        floods.push_back(&Start({"flood", "child" + std::to_string(i), std::to_string(kLines)}));
    }
    // The quiet child is left out of the gathering, so the floods must finish while it still holds
    // its pipes open.
    const std::vector<Said> said = GatherAll(floods);

    for (int i = 0; i < kFloods; ++i) {
        SCOPED_TRACE("child " + std::to_string(i));
        std::vector<std::string> expected;
        std::string errors;
        for (int n = 0; n < kLines; ++n) {
            expected.push_back("child" + std::to_string(i) + " " + std::to_string(n));
            errors += expected.back() + "\n";
        }
        EXPECT_TRUE(said[i].lines == expected) << said[i].lines.size() << " lines";
        EXPECT_TRUE(WithoutCarriageReturns(said[i].errors) == errors)
            << said[i].errors.size() << " bytes of stderr";
        EXPECT_EQ(End(*floods[i]).exitCode, 0);
    }
    EXPECT_TRUE(quiet.TakeLines().empty());
    // A zero timeout only polls: no value means the child is still running.
    EXPECT_FALSE(quiet.WaitForEnd(std::chrono::milliseconds(0)).has_value());
    EXPECT_TRUE(quiet.WriteStdin("still here\n"));
    EXPECT_TRUE(WaitForLine(quiet, "still here"));
    quiet.CloseStdin();
    EXPECT_EQ(End(quiet).exitCode, 0);
}

TEST_F(ChildProcessTest, ChildrenStartedTogetherHoldNoneOfEachOthersPipes) {
    // A sibling holding a copy of another child's pipe would keep that child's output open past
    // its end, or its stdin open past its parent's close.
    constexpr int kEach = 5;
    std::vector<ChildProcess*> quick;
    std::vector<ChildProcess*> watchers;
    std::vector<std::pair<ChildProcess*, std::vector<std::string>>> starts;
    // Ten children, one quick and one watcher per round, each started from its own thread.
    for (int i = 0; i < kEach; ++i) {
        for (const bool watcher : {false, true}) {
            m_children.push_back(std::make_unique<ChildProcess>(m_signal));
            (watcher ? watchers : quick).push_back(m_children.back().get());
            starts.push_back(
                {m_children.back().get(), watcher ? std::vector<std::string>{"watch"}
                                                  : std::vector<std::string>{"exit", "0"}});
        }
    }
    std::atomic<bool> go{false};
    std::atomic<int> started{0};
    std::vector<std::thread> starters;
    for (const auto& [child, args] : starts) {
        // child and args are copied, because the loop's structured bindings cannot be captured
        // directly.
        starters.emplace_back([&, child = child, args = args] {
            // Every thread spins until go is set, so the starts overlap as closely as possible.
            while (!go.load()) {
                std::this_thread::yield();
            }
            std::string error;
            started += child->Start(HelperDir() + CHILD_HELPER_NAME, args, &error) ? 1 : 0;
        });
    }
    go.store(true);
    for (std::thread& starter : starters) {
        starter.join();
    }
    ASSERT_EQ(started.load(), 2 * kEach);

    // The watchers run until told: the quick ones' output must end without them.
    GatherAll(quick);
    for (ChildProcess* child : watchers) {
        // Each watcher must still be running here, and closing its stdin is what lets it stop.
        EXPECT_FALSE(child->WaitForEnd(std::chrono::milliseconds(0)).has_value());
        child->CloseStdin();
    }
    for (const Said& said : GatherAll(watchers)) {
        EXPECT_THAT(said.lines, Contains("stopped"));
    }
    for (ChildProcess* child : watchers) {
        EXPECT_EQ(End(*child).exitCode, 0);
    }
}

TEST_F(ChildProcessTest, ExitCodesAreReported) {
    for (const int code : {0, 1, 3, 42, 255}) {
        SCOPED_TRACE("exit " + std::to_string(code));
        ChildProcess& child = Start({"exit", std::to_string(code)});
        Gather(child);
        const ChildEnd end = End(child);
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.exitCode, code);
        EXPECT_EQ(end.signal, 0);
    }
}

TEST_F(ChildProcessTest, ClosingStdinStopsTheChild) {
    ChildProcess& child = Start({"watch"});
    ASSERT_TRUE(WaitForLine(child, "watching"));
    child.CloseStdin();
    EXPECT_THAT(Gather(child).lines, Contains("stopped"));
    EXPECT_EQ(End(child).exitCode, 0);
    EXPECT_FALSE(child.WriteStdin("too late\n"));
}

TEST_F(ChildProcessTest, AChildWhoseParentDiesIsToldToStop) {
    // Named with this process's id so that concurrent runs use different files; it is removed
    // before and after.
    const std::filesystem::path mark =
        std::filesystem::temp_directory_path() /
        ("rx300_child_process_test_" + std::to_string(platform::ProcessId()));
    std::filesystem::remove(mark);
    // The helper starts a watching child of its own and dies without a word to it.
    ChildProcess& parent = Start({"orphan", mark.string()});
    EXPECT_THAT(Gather(parent).lines, Contains("started"));
    EXPECT_EQ(End(parent).exitCode, 0);

    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    // Polls until the orphaned watcher writes its first line. The shared signal serves only as a
    // pause of up to 100 ms between reads.
    while (text.empty() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(mark);
        std::getline(in, text);
        if (text.empty()) {
            m_signal.WaitForOutput(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(WithoutCarriageReturns(text), "stopped");
    std::filesystem::remove(mark);
}

TEST_F(ChildProcessTest, AChildStillRunningGoesWithItsChildProcess) {
    // The helper lets a ChildProcess go while its child sleeps on, deaf to its stdin: the child
    // must be ended, not waited for.
    ChildProcess& child = Start({"abandon"});
    // The abandoned child sleeps for two minutes, longer than kBound. If destroying its
    // ChildProcess waited for it, "gone" would come too late for Gather.
    EXPECT_EQ(Gather(child).lines, std::vector<std::string>{"gone"});
    EXPECT_EQ(End(child).exitCode, 0);
}

TEST_F(ChildProcessTest, WritingToAChildThatEndedFailsQuietly) {
    ChildProcess& child = Start({"exit", "0"});
    Gather(child);
    End(child);
    // Reaching here says the parent survived the write.
    EXPECT_FALSE(child.WriteStdin("anyone there?\n"));
}

TEST_F(ChildProcessTest, AProgramThatDoesNotExistIsAFailure) {
    // A failed start must leave the object ended: output closed, no end status, and writes
    // refused.
    ChildProcess child(m_signal);
    std::string error;
    EXPECT_FALSE(child.Start(HelperDir() + "no_such_program", {"echo"}, &error));
    EXPECT_THAT(error, HasSubstr("no_such_program"));
    EXPECT_TRUE(child.OutputEnded());
    EXPECT_FALSE(child.WaitForEnd(std::chrono::milliseconds(0)).has_value());
    EXPECT_FALSE(child.WriteStdin("x\n"));
}

TEST_F(ChildProcessTest, KillEndsAChildThatWasNotAskedToStop) {
    ChildProcess& child = Start({"watch"});
    ASSERT_TRUE(WaitForLine(child, "watching"));
    child.Kill();
    const ChildEnd end = End(child);
#ifdef _WIN32
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, platform::kKilledExitCode);
#else
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, SIGKILL);
#endif
}

#ifndef _WIN32
TEST_F(ChildProcessTest, ASignalThatEndsTheChildIsReported) {
    // The helper returns 5 if raise comes back, so a non-fatal signal shows up as exited rather
    // than as the signal.
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        ChildProcess& child = Start({"raise", std::to_string(signal)});
        Gather(child);
        const ChildEnd end = End(child);
        EXPECT_FALSE(end.exited);
        EXPECT_EQ(end.signal, signal);
    }
}
#endif

TEST_F(ChildProcessTest, SelfPathNamesTheRunningProgram) {
    const std::filesystem::path self = platform::SelfPath();
    // HelperDir builds the helper's path from this one, so it must be absolute and name this test
    // program.
    EXPECT_TRUE(self.is_absolute()) << self.string();
    EXPECT_EQ(self.filename().string(), CHILD_PROCESS_TEST_NAME);
}

}  // namespace
