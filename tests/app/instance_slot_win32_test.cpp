// The named mutexes behind the instance slots on Windows: within one process, and held by
// another process until that process ends, however it ends.
#include <gtest/gtest.h>
#include <process.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/instance_slot.h"

namespace {

namespace fs = std::filesystem;

// The spawned copy gets the mutex name and a scratch folder through these two environment
// variables, which it inherits because they are set with _putenv before _spawnl.
constexpr char kHoldVariable[] = "RX300_TEST_HOLD_SLOT";
constexpr char kFolderVariable[] = "RX300_TEST_HOLD_FOLDER";

// Polls every 10 ms, about 3000 times (i goes 0, 10, … 29990), so it gives up after roughly 30
// seconds; the final exists() check is the result whether the loop ended by finding the file or by
// running out.
bool WaitForFile(const fs::path& path) {
    for (int i = 0; i < 30000 && !fs::exists(path); i += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(path);
}

// The copy of this test program that another test starts: it takes the slot, says so with a
// file, and ends without giving the handle back once told to.
const bool g_holder = [] {
    // This initializer runs during static initialization, before the test runner starts, so in the
    // spawned copy the slot is taken and the process ends before any test runs; in the parent the
    // hold variable is unset and g_holder is false.
    const char* name = std::getenv(kHoldVariable);
    const char* folder = std::getenv(kFolderVariable);
    if (name == nullptr || folder == nullptr || *name == '\0') {
        return false;
    }
    // GetLastError is ERROR_SUCCESS only when this call created the mutex, so "held" means the
    // child owns a new slot and "refused" means the name was already taken.
    HANDLE slot = CreateMutexA(nullptr, 1, name);
    std::ofstream(fs::path(folder) /
                  (slot != nullptr && GetLastError() == ERROR_SUCCESS ? "held" : "refused"));
    WaitForFile(fs::path(folder) / "release");
    // _Exit ends the process without destructors and without CloseHandle, so the system alone
    // releases the mutex; the second test relies on that.
    std::_Exit(0);
}();

// A random suffix keeps runs, and mutexes left by other runs, from sharing a name.
std::string UniqueName(const char* what) {
    std::random_device random;
    return std::string("rx300 slot test ") + what + " " + std::to_string(random());
}

TEST(InstanceSlotTest, SecondCreateFindsTheMutexUntilEveryHandleIsClosed) {
    const std::string name = UniqueName("same process");
    HANDLE first = CreateMutexA(nullptr, 1, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    HANDLE second = CreateMutexA(nullptr, 1, name.c_str());
    ASSERT_NE(second, nullptr);
    // The name already exists, so the call hands back another handle to the same mutex.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(second));

    HANDLE other = CreateMutexA(nullptr, 1, (name + " (2)").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "another name is another slot";
    EXPECT_TRUE(CloseHandle(other));

    EXPECT_TRUE(CloseHandle(first));
    // With every handle closed the named mutex is gone, so this create is new again.
    HANDLE again = CreateMutexA(nullptr, 1, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(again));
}

TEST(InstanceSlotTest, AnotherProcessHoldsTheSlotUntilItEnds) {
    ASSERT_FALSE(g_holder);
    const std::string name = UniqueName("other process");
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("rx300-slot-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(::_putenv((std::string(kHoldVariable) + "=" + name).c_str()), 0);
    ASSERT_EQ(::_putenv((std::string(kFolderVariable) + "=" + folder.string()).c_str()), 0);
    // The child is this same program; --gtest_list_tests makes it list tests instead of running
    // them if the holder branch ever falls through.
    const intptr_t child = ::_spawnl(_P_NOWAIT, _pgmptr, _pgmptr, "--gtest_list_tests", nullptr);
    ::_putenv((std::string(kHoldVariable) + "=").c_str());
    ASSERT_NE(child, -1);

    ASSERT_TRUE(WaitForFile(folder / "held")) << "the other copy never took the slot";
    HANDLE mine = CreateMutexA(nullptr, 1, name.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(mine));

    std::ofstream(folder / "release");
    int status = -1;
    // _cwait blocks until the child has ended, so the create below sees the slot freed by process
    // exit.
    ASSERT_EQ(::_cwait(&status, child, 0), child);
    mine = CreateMutexA(nullptr, 1, name.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the slot went with the process that held it";
    EXPECT_TRUE(CloseHandle(mine));
    fs::remove_all(folder);
}

}  // namespace
