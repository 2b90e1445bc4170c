// The log's refusals that only a POSIX file system can stage: a FIFO and a symbolic link where
// the log file should be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/diagnostic_log.h"
#include "log_dir.h"

namespace {

// A FIFO with no reader would block a plain open for writing, and with it the run; a link in a
// shared folder could send the line into any file the user can write.
TEST(DiagnosticLog, FifoDoesNotHoldUpTheRunAndLinkIsNotFollowed) {
    ScopedLogDir dir(false);
    const auto log = dir.Path() / "TEST_LOG.txt";
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    rx::WriteLog(rx::kLogMidiOutError);  // returns: no reader, nothing written
    std::filesystem::remove(log);

    const auto target = dir.Path() / "elsewhere.txt";
    { std::ofstream(target) << ""; }
    std::filesystem::create_symlink(target, log);
    rx::WriteLog(rx::kLogMidiOutError);
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

}  // namespace
