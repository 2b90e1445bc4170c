// The reply dispatcher, seen from the far end of the cable: what the host answers to the
// messages a unit sends, and which answers end the identity wait.
#include <algorithm>

#include "engine_fixture.h"
#include "scripted_unit.h"

namespace {

using Bytes = ScriptedUnit::Bytes;
using rx::RunOutcome;

class DispatcherTest : public EngineTest {
  protected:
    void StartScripted(ScriptedUnit::Script script, EngineTimings timings = FastTimings()) {
        m_unit = std::make_unique<ScriptedUnit>("TAVO RX Series", std::move(script));
        CreateEngine(timings);
        ASSERT_EQ(Execute("TAVO RX Series"), RunOutcome::kStarted);
    }
    // Messages the host sent after its Identity Request, once at least `count` of them have
    // arrived and the latest is `last`.
    std::vector<Bytes> AnswersUntil(std::size_t count, const Bytes& last) {
        for (int i = 0; i < 12000; ++i) {
            auto received = m_unit->Received();
            if (received.size() > count && received.back() == last) {
                received.erase(received.begin());  // the Identity Request
                return received;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the host never sent the expected answer";
        return {};
    }
    void TearDown() override {
        EngineTest::TearDown();
        m_unit.reset();
    }
    std::unique_ptr<ScriptedUnit> m_unit;
};

TEST_F(DispatcherTest, AnswersTheUnitsRequestsAndDropsTheRest) {
    StartScripted([](const Bytes&) { return std::vector<Bytes>{}; }, EngineTimings{});
    for (int i = 0; i < 12000 && m_unit->Received().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Bytes status0 = {0xF0, 0x52, 0x00, 0x57, 0x00, 0x00, 0xF7};
    const Bytes status1 = {0xF0, 0x52, 0x00, 0x57, 0x00, 0x01, 0xF7};
    const Bytes identityReply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x00, 0x00,
                                 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7};
    Bytes oversize = {0xF0, 0x52, 0x00, 0x57, 0x05};
    oversize.resize(9000, 0x00);
    oversize.push_back(0xF7);
    struct Case {
        Bytes fromUnit;
        std::optional<Bytes> answer;
    };
    const Case cases[] = {
        {{0xF0, 0x52, 0x00, 0x57, 0x05, 0xF7}, status0},
        {{0xF0, 0x52, 0x00, 0x57, 0x01, 0xF7}, status0},
        {{0xF0, 0x52, 0x00, 0x57, 0x04, 0xF7}, status0},
        {{0xF0, 0x52, 0x00, 0x57, 0x0A, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0xF7}, status1},
        {{0xF0, 0x52, 0x00, 0x57, 0xFF, 0xF7}, status1},
        {{0xF0, 0x52, 0x00, 0x57, 0x03, 0xF7}, std::nullopt},
        {{0xF0, 0x52, 0x00, 0x58, 0x05, 0xF7}, std::nullopt},   // another family
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, identityReply},  // device ID not examined
        {{0xF0, 0x7E, 0x00, 0x06, 0x03, 0xF7}, status1},
        {{0xF0, 0x7E, 0x00, 0x08, 0x02, 0xF7}, std::nullopt},
        {{0xF0, 0x52, 0x00, 0xF7}, std::nullopt},        // too short to classify
        {{0xF0, 0x52, 0x00, 0x57, 0x05}, std::nullopt},  // no end
        {oversize, std::nullopt},                        // cut at the receive buffer
    };
    std::vector<Bytes> expected;
    for (const auto& c : cases) {
        m_unit->SendToHost(c.fromUnit);
        if (c.answer) {
            expected.push_back(*c.answer);
        }
    }
    const Bytes marker = {0xF0, 0x52, 0x00, 0x57, 0x05, 0xF7};
    m_unit->SendToHost(marker);
    expected.push_back(status0);
    EXPECT_EQ(AnswersUntil(expected.size(), status0 /* the marker's */), expected);
    // None of it was taken for the answer to the Identity Request.
    EXPECT_TRUE(m_window.Errors().empty());
}

struct IdentityCase {
    const char* name;
    Bytes answer;
    RunOutcome outcome;
};

class IdentityAnswer : public DispatcherTest, public ::testing::WithParamInterface<IdentityCase> {
  protected:
    // A completed run first, so that the family byte and the model byte hold what a real unit
    // left in them (0x57): a host that took any reply for the identity answer would go on.
    void CompleteARun() {
        sim::CVirtualSimUnit warmUp("Warm Up Unit");
        CreateEngine();
        ASSERT_EQ(Execute("Warm Up Unit"), RunOutcome::kStarted);
        ASSERT_EQ(Finish(), RunOutcome::kCompleted);
    }
};

TEST_P(IdentityAnswer, OnlyAnIdentityReplyAnswersTheIdentityRequest) {
    CompleteARun();
    const Bytes answer = GetParam().answer;
    m_unit = std::make_unique<ScriptedUnit>("TAVO RX Series", [answer](const Bytes& received) {
        if (received == Bytes{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}) {
            return std::vector<Bytes>{answer};
        }
        return std::vector<Bytes>{};
    });
    ASSERT_EQ(Execute("TAVO RX Series"), RunOutcome::kStarted);
    if (GetParam().outcome == RunOutcome::kStarted) {
        // Accepted: the run went on to Begin Update (and waits there, unanswered).
        const Bytes begin = {0xF0, 0x52, 0x00, 0x58, 0x01, 0xF7};
        EXPECT_EQ(AnswersUntil(1, begin), std::vector<Bytes>{begin});
        return;
    }
    EXPECT_EQ(Finish(), GetParam().outcome);
    // Nothing but the Identity Request went to the unit.
    EXPECT_EQ(m_unit->Received().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, IdentityAnswer,
    ::testing::Values(
        // Whatever manufacturer byte the reply carries, offset 6 is the family.
        IdentityCase{"reply",
                     {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x41, 0x58, 0, 0, 0, 1, 2, 3, 4, 0xF7},
                     RunOutcome::kStarted},
        IdentityCase{"illegal",
                     {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x41, 0, 0, 0, 1, 2, 3, 4, 0xF7},
                     RunOutcome::kIllegalDevice},
        // A Status or a block acknowledgement cannot answer the request: the wait goes on
        // and ends in its time-out.
        IdentityCase{
            "status0", {0xF0, 0x52, 0x00, 0x57, 0x00, 0x00, 0xF7}, RunOutcome::kIdentityTimeout},
        IdentityCase{
            "status1", {0xF0, 0x52, 0x00, 0x57, 0x00, 0x01, 0xF7}, RunOutcome::kIdentityTimeout},
        IdentityCase{
            "writeack", {0xF0, 0x52, 0x7F, 0x57, 0x02, 0xF7}, RunOutcome::kIdentityTimeout},
        // Too short to carry a family: not an answer at all.
        IdentityCase{"short", {0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}, RunOutcome::kIdentityTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, ExtraStatusIsNotTakenForTheNextAnswer) {
    // A unit that answers once too often: its extra Status must not end a later wait.
    EngineTimings timings = FastTimings();
    timings.afterBeginPauseMs = 300;  // the extra Status arrives well before the first erase
    StartScripted(
        [](const Bytes& received) {
            if (received.size() == 6 && received[1] == 0x7E) {
                return std::vector<Bytes>{
                    {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x57, 0, 0, 0, 1, 2, 3, 4, 0xF7}};
            }
            return std::vector<Bytes>{};
        },
        timings);
    ASSERT_TRUE(m_window.WaitFor("status:Erasing Flash memory."));
    m_unit->SendToHost({0xF0, 0x52, 0x00, 0x57, 0x00, 0x00, 0xF7});  // answers Begin Update
    m_unit->SendToHost({0xF0, 0x52, 0x00, 0x57, 0x00, 0x00, 0xF7});  // unsolicited
    ASSERT_TRUE(m_window.WaitFor("step:1/7"));
    // The unsolicited Status must not confirm the first erase; the erase waits for its own
    // answer and times out, and no second Erase Range ever goes out.
    EXPECT_EQ(Finish(), RunOutcome::kEraseTimeout);
    EXPECT_EQ(m_window.LastStep(), "1/7");
    const auto received = m_unit->Received();
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const Bytes& m) { return m.size() > 4 && m[4] == 0x0A; }),
              1);
    EXPECT_GE(m_engine->Book().Anomalies(), 1u);
}

// Every answer the description accepts: any message of command 02 is a success answer to Begin
// Update, Erase Range, Write Block and End Update, and End Update ends on any reply.
struct AcceptedAnswer {
    const char* name;
    Bytes begin;  // the answer to Begin Update
    Bytes erase;  // ... to each Erase Range
    Bytes write;  // ... to each Write Block
    Bytes end;    // ... to End Update
};

void PrintTo(const AcceptedAnswer& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedAnswers : public DispatcherTest,
                        public ::testing::WithParamInterface<AcceptedAnswer> {};

const Bytes kStatus0 = {0xF0, 0x52, 0x00, 0x57, 0x00, 0x00, 0xF7};
const Bytes kStatus3 = {0xF0, 0x52, 0x00, 0x57, 0x00, 0x03, 0xF7};
const Bytes kCommand02 = {0xF0, 0x52, 0x00, 0x57, 0x02, 0xF7};
const Bytes kIdentityReply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x57, 0, 0, 0, 1, 2, 3, 4, 0xF7};

TEST_P(AcceptedAnswers, CompleteTheUpdate) {
    const AcceptedAnswer& c = GetParam();
    // One erase and one short write row keep the run short.
    static constexpr rx::PlanRow kPlan[] = {{rx::kPlanErase, 0x3FD000, 0x3000, 0},
                                            {rx::kPlanWrite, 0x3FD000, 0x3000, 133}};
    m_unit = std::make_unique<ScriptedUnit>("TAVO RX Series", [c](const Bytes& received) {
        if (received.size() == 6 && received[1] == 0x7E) {
            return std::vector<Bytes>{kIdentityReply};
        }
        switch (received.size() > 4 ? received[4] : 0) {
            case 0x01:
                return std::vector<Bytes>{c.begin};
            case 0x02:
                return std::vector<Bytes>{c.write};
            case 0x04:
                return std::vector<Bytes>{c.end};
            case 0x0A:
                return std::vector<Bytes>{c.erase};
            default:
                return std::vector<Bytes>{};
        }
    });
    CreateEngine();
    m_engine->SetFlashPlanForTesting(kPlan);
    ASSERT_EQ(Execute("TAVO RX Series"), RunOutcome::kStarted);
    EXPECT_EQ(Finish(), RunOutcome::kCompleted);
    EXPECT_EQ(m_window.LastStatus(), "Version update completed.");
    const auto received = m_unit->Received();
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const Bytes& m) { return m.size() > 4 && m[4] == 0x02; }),
              6);
    EXPECT_EQ(m_engine->Book().Anomalies(), 0u);
}

// A unit that answers every Write Block twice never lets a row be proved: the run ends as a
// block refused seven times would, after a bounded number of rewrites, and never completes.
TEST_F(DispatcherTest, LineThatNeverComesInStepEndsTheRun) {
    static constexpr rx::PlanRow kPlan[] = {{rx::kPlanErase, 0x3FD000, 0x3000, 0},
                                            {rx::kPlanWrite, 0x3FD000, 0x3000, 133}};
    m_unit = std::make_unique<ScriptedUnit>("TAVO RX Series", [](const Bytes& received) {
        if (received.size() == 6 && received[1] == 0x7E) {
            return std::vector<Bytes>{kIdentityReply};
        }
        if (received.size() > 4 && received[4] == 0x02) {
            return std::vector<Bytes>{kStatus0, kStatus0};
        }
        return std::vector<Bytes>{kStatus0};
    });
    EngineTimings timings = FastTimings();
    timings.writeTimeoutMs = 100;
    CreateEngine(timings);
    m_engine->SetFlashPlanForTesting(kPlan);
    ASSERT_EQ(Execute("TAVO RX Series"), RunOutcome::kStarted);
    EXPECT_EQ(Finish(), RunOutcome::kWriteRefused);
    EXPECT_EQ(m_window.Errors(), std::vector<std::string>{"Transfer error occurred."});
    const auto received = m_unit->Received();
    // The row once, then rewritten six times; End Update never goes out.
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const Bytes& m) { return m.size() > 4 && m[4] == 0x02; }),
              7 * 6);
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const Bytes& m) { return m.size() > 4 && m[4] == 0x04; }),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AcceptedAnswers,
    ::testing::Values(AcceptedAnswer{"command02", kCommand02, kCommand02, kCommand02, kCommand02},
                      AcceptedAnswer{"end_by_identity_reply", kStatus0, kStatus0, kStatus0,
                                     kIdentityReply},
                      AcceptedAnswer{"end_by_refusal", kStatus0, kStatus0, kCommand02, kStatus3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
