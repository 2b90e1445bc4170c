// Test images and real units: the decision, the variable that lifts it, and Execute refusing a
// device outside the process before a port opens. The recording platform fake's devices are
// outside the process, as a real unit's are.
#include "engine/image_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "engine_fixture.h"
#include "resources/build_info.h"
#include "tests/support/fake_mmsystem.h"
#include "tests/support/scoped_env.h"

namespace {

using rx::ChosenDevice;
using rx::RunOutcome;
using rxtest::Fn;

// The variable that rx::TestImagesAllowed reads; each case sets or unsets it through a ScopedEnv.
constexpr char kVariable[] = "RX300_ALLOW_TEST_IMAGES";
// Compared whole against the error box's text, so a change to the engine's wording must be made
// here too.
constexpr char kRefusal[] =
    "This program carries test images, not the unit's firmware: it will not update a real unit. "
    "Build it with -DRX300_FIRMWARE_DIR=<folder with 136.bin, 133.bin, 129.bin>, or set "
    "RX300_ALLOW_TEST_IMAGES=1 to update this device with test images.";

// One row of MayUpdate's table: the chosen input and output, whether the build carries test
// images, whether the variable allows them, and the expected answer.
struct DecisionCase {
    ChosenDevice in;
    ChosenDevice out;
    bool carriesTestImages;
    bool allowed;
    bool mayUpdate;
};

TEST(ImageGuard, TestImagesGoOnlyToDevicesInsideTheProcessUnlessAllowed) {
    constexpr auto kNone = ChosenDevice::kNone;
    constexpr auto kIn = ChosenDevice::kInProcess;
    constexpr auto kOut = ChosenDevice::kOutside;
    // Reading the rows: with test images and no permission, an update is allowed only when neither
    // side is kOutside, e.g. {kIn, kNone} gives true and {kNone, kOut} gives false; permission, or
    // a build without test images, allows even {kOut, kOut}.
    const DecisionCase cases[] = {
        {kIn, kIn, true, false, true},     {kOut, kOut, true, false, false},
        {kIn, kOut, true, false, false},   {kOut, kIn, true, false, false},
        {kNone, kNone, true, false, true}, {kNone, kIn, true, false, true},
        {kIn, kNone, true, false, true},   {kNone, kOut, true, false, false},
        {kOut, kNone, true, false, false}, {kOut, kOut, true, true, true},
        {kIn, kOut, true, true, true},     {kOut, kOut, false, false, true},
        {kOut, kIn, false, false, true},   {kIn, kIn, false, true, true},
    };
    for (const auto& c : cases) {
        // The enums are cast to int so that the failure message can print them.
        EXPECT_EQ(rx::MayUpdate(c.in, c.out, c.carriesTestImages, c.allowed), c.mayUpdate)
            << "in " << static_cast<int>(c.in) << ", out " << static_cast<int>(c.out)
            << ", test images " << c.carriesTestImages << ", allowed " << c.allowed;
    }
}

TEST(ImageGuard, OnlyTheValueOneLiftsTheRefusal) {
    // nullptr stands for an unset variable; " 1" and "yes" being refused shows there is no
    // trimming and no reading of other true-like words.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {"1", true}, {"0", false}, {"", false}, {"yes", false}, {" 1", false},
    };
    for (const auto& [value, allowed] : cases) {
        rxtest::ScopedEnv env(kVariable, value);
        EXPECT_EQ(rx::TestImagesAllowed(), allowed) << (value ? value : "(unset)");
    }
}

class OutsideDevices : public ::testing::Test {
  protected:
    // Members are built in declaration order, so m_fake exists before m_guard takes it; the model
    // byte is a global, reset here so that a value left by another test does not carry over.
    OutsideDevices() : m_guard(m_fake) {
        m_fake.SetInputDevices({"TAVO RX Series"});
        m_fake.SetOutputDevices({"TAVO RX Series"});
        rx::g_modelByte.store(rx::kDefaultModelByte);
    }
    void SetUp() override {
        // GTEST_SKIP in SetUp ends each test before its body runs, after the constructor has
        // already installed the fake.
        if (!rx::CarriesTestImages()) {
            GTEST_SKIP() << "this build carries the unit's firmware: nothing is refused";
        }
    }

    // Polls once a millisecond, at most 60000 times (about a minute), because the engine sends
    // from its own thread.
    bool WaitForSends(std::size_t count) {
        for (int i = 0; i < 60000; ++i) {
            if (m_fake.SentLong().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    ScopedLogDir m_log;
    rxtest::FakeMmSystem m_fake;
    rxtest::ScopedMmSystem m_guard;
    FakeWindow m_window;
};

TEST_F(OutsideDevices, ExecuteIsRefusedUnlessTheVariableIsOne) {
    const std::pair<const char*, bool> cases[] = {
        {nullptr, true},
        {"0", true},
        {"", true},
        {"1", false},
    };
    for (const auto& [value, refused] : cases) {
        const std::string name = value ? value : "(unset)";
        rxtest::ScopedEnv env(kVariable, value);
        // A fresh window and engine per case, so Events() holds only that case's calls.
        FakeWindow window;
        CUpdaterEngine engine(window.Observer());
        engine.Initialise();
        const RunOutcome outcome = engine.Execute(0, 0);
        if (refused) {
            EXPECT_EQ(outcome, RunOutcome::kTestImagesRefused) << name;
            // A refusal shows exactly one box and nothing else: no disable, no status and no
            // restore.
            EXPECT_EQ(window.Events(), std::vector<std::string>{std::string("error:") + kRefusal})
                << name;
            EXPECT_FALSE(engine.IsBusy()) << name;
        } else {
            EXPECT_EQ(outcome, RunOutcome::kStarted) << name;
            EXPECT_TRUE(window.Errors().empty()) << name;
        }
        engine.Shutdown();
    }
    EXPECT_TRUE(m_log.Texts().empty());
}

TEST_F(OutsideDevices, RefusalOpensAndSendsNothingAndTheSameEngineGoesOnOnceAllowed) {
    rxtest::ScopedEnv env(kVariable, nullptr);
    CUpdaterEngine engine(m_window.Observer());
    engine.Initialise();
    ASSERT_EQ(engine.Execute(0, 0), RunOutcome::kTestImagesRefused);
    // None of the calls that open a port or send a message reached the fake.
    for (Fn fn : {Fn::midiOutOpen, Fn::midiOutLongMsg, Fn::midiOutShortMsg, Fn::midiInOpen,
                  Fn::midiInStart}) {
        EXPECT_EQ(m_fake.CountOf(fn), 0) << fn;
    }
    EXPECT_TRUE(m_fake.SentLong().empty());
    EXPECT_EQ(m_window.Errors(), std::vector<std::string>{kRefusal});
    EXPECT_TRUE(m_log.Texts().empty());

    // Same ScopedEnv and same engine, with no second Initialise, so the refusal must have left the
    // engine ready to run.
    env.Set("1");
    ASSERT_EQ(engine.Execute(0, 0), RunOutcome::kStarted);
    ASSERT_TRUE(WaitForSends(1)) << "the Identity Request did not go out";
    // The first long message out is the Identity Request, byte for byte.
    EXPECT_EQ(m_fake.SentLong().front(), rxtest::Bytes(std::begin(rx::kIdentityRequestImage),
                                                       std::end(rx::kIdentityRequestImage)));
    engine.Shutdown();
}

// The simulated unit inside the process needs no variable.
TEST_F(EngineTest, InProcessUnitIsUpdatedWithoutTheVariable) {
    rxtest::ScopedEnv env(kVariable, nullptr);
    StartRun("");
    EXPECT_EQ(Finish(), RunOutcome::kCompleted);
    EXPECT_TRUE(m_window.Errors().empty());
}

}  // namespace
