#include "campaign/recoverability.h"

#include <algorithm>
#include <vector>

#include "campaign/update_shape.h"

namespace campaign {

namespace {

// What a message that reaches the host while it waits for an answer can be taken for.
enum class Looks {
    kSuccess,    // Status 0, or the Identity Reply the host waits for
    kFailure,    // a Status with another code
    kOther,      // told apart by its kind: an Identity Reply where a Status is due, a request
    kMalformed,  // may spoil or hide the answer it comes with
};

Looks LooksOf(sim::Injection message) {
    switch (message) {
        case sim::Injection::kStatus0:
            return Looks::kSuccess;
        case sim::Injection::kStatus1:
        case sim::Injection::kStatus8:
            return Looks::kFailure;
        case sim::Injection::kTruncated:
        case sim::Injection::kOversize:
        case sim::Injection::kNoF0:
            return Looks::kMalformed;
        default:
            return Looks::kOther;
    }
}

std::string MomentText(const sim::Moment& moment) {
    switch (moment.stage) {
        case sim::Stage::kIdentity:
            return "the Identity Request";
        case sim::Stage::kBegin:
            return "Begin Update";
        case sim::Stage::kErase:
            return "erase row " + std::to_string(moment.index);
        case sim::Stage::kWrite:
            return "block " + std::to_string(moment.index);
        case sim::Stage::kEnd:
            return "End Update";
    }
    return {};
}

std::int32_t CountFor(const std::vector<sim::RowFault>& list, std::int32_t index) {
    for (const sim::RowFault& fault : list) {
        if (fault.index == index) return fault.value;
    }
    return 0;
}

class CJudge {
  public:
    CJudge(const sim::Faults& faults, const EngineTimings& timings)
        : m_faults(faults),
          m_timings(timings),
          m_shape(CUpdateShape::Plan()),
          m_failures(m_shape.Count(), 0) {}

    Judgement Run() {
        JudgeUnitFaults();
        for (const sim::RowFault& f : m_faults.drops) Fail(Block(f.index), f.value);
        for (const sim::RowFault& f : m_faults.crcErrors) Fail(Block(f.index), f.value);
        for (const sim::RowFault& f : m_faults.flashErrors) Fail(Block(f.index), f.value);
        for (const sim::RowFault& f : m_faults.losses) Fail(Block(f.index), f.value);
        for (const sim::RowFault& f : m_faults.eraseRefusals) Fail(Row(f.index), f.value);
        for (const sim::RowFault& f : m_faults.lateAcks) JudgeLate(f);
        for (const sim::RowFault& f : m_faults.duplicates) Doubled(Block(f.index), f.value);
        for (const sim::RowFault& f : m_faults.eraseDuplicates) Doubled(Row(f.index), f.value);
        for (const sim::Inject& inject : m_faults.injections) {
            const int at = m_shape.PositionOf(inject.moment);
            if (at < 0) continue;
            Land(at, LooksOf(inject.message), 1);
            // Taken for the answer, it leaves the real one for the next exchange.
            Land(at + 1, AnswerLooks(at), 1);
        }
        for (const sim::Inject& inject : m_faults.injectionsAfter) {
            const int at = m_shape.PositionOf(inject.moment);
            if (at < 0) continue;
            if (Refused(at)) Land(at, LooksOf(inject.message), 1);
            Land(at + 1, LooksOf(inject.message), 1);
        }
        FindBlindSpot();
        FindShiftBlindSpot();
        JudgeLoss();
        for (int i = 0; i < m_shape.Count(); ++i) {
            if (m_failures[i] > kFailureBudget) {
                Refuse(MomentText(m_shape.At(i)) + ": up to " + std::to_string(m_failures[i]) +
                       " of " + std::to_string(kAttempts) + " attempts may fail");
            }
        }
        return m_judgement;
    }

  private:
    void JudgeUnitFaults() {
        if (m_faults.silentFrom) Refuse("silent: the unit stops answering");
        if (!m_faults.slowBlocks.empty()) Refuse("slow: every attempt may be late");
        if (m_faults.family && *m_faults.family != 0x57 && *m_faults.family != 0x58) {
            Refuse("family: not a device the updater accepts");
        }
        if (m_faults.notUpdateMode) Refuse("not-update-mode: the unit refuses Begin Update");
        if (m_faults.beginStatus.value_or(0) != 0) Refuse("begin-status: Begin Update refused");
        if (m_faults.endStatus.value_or(0) != 0) Refuse("end-status: End Update refused");
    }

    // A Status 0 sent with or right after the previous exchange's answer, a copy of that answer,
    // or one sent in place of the block's dropped first send, reaches a host that waits for the
    // dropped block exactly as its acknowledgement would.
    void FindBlindSpot() {
        for (const sim::RowFault& drop : m_faults.drops) {
            const int at = Block(drop.index);
            if (at < 1) continue;
            const sim::Moment& self = m_shape.At(at);
            const sim::Moment& before = m_shape.At(at - 1);
            auto statusZero = [](const std::vector<sim::Inject>& list, const sim::Moment& m) {
                for (const sim::Inject& inject : list) {
                    if (inject.message == sim::Injection::kStatus0 && inject.moment == m) {
                        return true;
                    }
                }
                return false;
            };
            std::string why;
            if (statusZero(m_faults.injections, self) ||
                statusZero(m_faults.injectionsAfter, self)) {
                why = "a Status 0 in place of its answer";
            } else if (statusZero(m_faults.injectionsAfter, before)) {
                why = "a Status 0 after the previous answer";
            } else if (!Refused(at - 1) &&
                       CountFor(before.stage == sim::Stage::kWrite ? m_faults.duplicates
                                                                   : m_faults.eraseDuplicates,
                                before.index) > 0 &&
                       (before.stage == sim::Stage::kWrite || before.stage == sim::Stage::kErase)) {
                why = "a copy of the previous answer";
            }
            if (!why.empty() && m_judgement.blindSpot.empty()) {
                m_judgement.blindSpot = MomentText(self) + " is dropped and " + why + " may pass " +
                                        "for its acknowledgement";
            }
        }
    }

    // The region (0, 1, 2) of block `index`, or of the blocks that erase row `row` precedes.
    static int RegionOfBlock(std::int32_t index) { return index < 128 ? 0 : index < 134 ? 1 : 2; }
    static int RegionOfEraseRow(std::int32_t row) { return row <= 1 ? 0 : row == 2 ? 1 : 2; }

    // Where a message may be taken for an answer and push the real one onto the next send: a
    // Status of the unit's own, or a copy of an answer. The region it lands in, and its first
    // block (-1 for an erase row before the region).
    std::vector<std::pair<int, std::int32_t>> Strays(bool successOnly) const {
        std::vector<std::pair<int, std::int32_t>> found;
        auto add = [&](const sim::Moment& m) {
            if (m.stage == sim::Stage::kWrite) found.emplace_back(RegionOfBlock(m.index), m.index);
            if (m.stage == sim::Stage::kErase) found.emplace_back(RegionOfEraseRow(m.index), -1);
        };
        for (const auto* list : {&m_faults.injections, &m_faults.injectionsAfter}) {
            for (const sim::Inject& inject : *list) {
                const bool status = inject.message == sim::Injection::kStatus0 ||
                                    (!successOnly && (inject.message == sim::Injection::kStatus1 ||
                                                      inject.message == sim::Injection::kStatus8));
                if (status) add(inject.moment);
            }
        }
        for (const sim::RowFault& f : m_faults.duplicates) {
            if (!successOnly || !Refused(Block(f.index))) add({sim::Stage::kWrite, f.index});
        }
        for (const sim::RowFault& f : m_faults.eraseDuplicates) {
            if (!successOnly || !Refused(Row(f.index))) add({sim::Stage::kErase, f.index});
        }
        return found;
    }

    // A message taken for an answer (a stray Status, a copy; a refusal too, as the resend it
    // causes brings one answer more) shifts every later answer of its row by one; a message
    // lost later in the same row shifts them back, and no count of answers can tell that the
    // block between was never acknowledged. Nor can any host that waits for answers up to their
    // time-out see a block's own answer that comes after it, behind a stray: it lands on the
    // next message, across the row's proof.
    void FindShiftBlindSpot() {
        if (!m_judgement.blindSpot.empty()) return;
        FindLateBlindSpot();
        if (!m_judgement.blindSpot.empty()) return;
        const auto strays = Strays(false);
        if (strays.empty()) return;
        if (m_faults.lossPpm != 0) {
            m_judgement.blindSpot = "a lossy link and a message that may pass for an answer";
            return;
        }
        const auto successes = Strays(true);
        for (const auto& stray : strays) {
            const auto [region, first] = stray;
            // A success stands in for the answer of a send dropped at its own block; a refusal
            // there only costs a resend. An answer lost at its own block leaves a written block.
            const bool success =
                std::find(successes.begin(), successes.end(), stray) != successes.end();
            auto after = [&](std::int32_t index, bool sameBlockCounts) {
                return RegionOfBlock(index) == region &&
                       (index > first || (sameBlockCounts && index == first));
            };
            for (const sim::RowFault& f : m_faults.drops) {
                if (after(f.index, success)) {
                    m_judgement.blindSpot = "block " + std::to_string(f.index) +
                                            " loses a message after a stray answer in its row";
                    return;
                }
            }
            for (const sim::RowFault& f : m_faults.losses) {
                if (after(f.index, false)) {
                    m_judgement.blindSpot = "block " + std::to_string(f.index) +
                                            " loses a message after a stray answer in its row";
                    return;
                }
            }
        }
        const std::int64_t writeMs = m_timings.writeTimeoutMs;
        for (const auto& [region, first] : Strays(false)) {
            if (first < 0) continue;
            bool late = false;
            for (const sim::RowFault& f : m_faults.lateAcks) {
                late = late || (f.index == first && f.value >= writeMs);
            }
            for (const sim::RangeFault& f : m_faults.slowBlocks) {
                late = late || (f.first <= first && first <= f.last && f.value >= writeMs);
            }
            if (late) {
                m_judgement.blindSpot = "block " + std::to_string(first) +
                                        " answers after its time-out, behind a stray answer";
                return;
            }
        }
    }

    // An answer that comes after its block's time-out, and after every wait a host makes for it,
    // lands on a later block of the row; if that block's own send was dropped or refused, it
    // passes for its acknowledgement. The unit promises its answers within the time-out; no host
    // can wait for one that breaks the promise without end.
    void FindLateBlindSpot() {
        const std::int64_t writeMs = m_timings.writeTimeoutMs;
        std::vector<std::int32_t> late;
        for (const sim::RowFault& f : m_faults.lateAcks) {
            if (f.value >= writeMs) late.push_back(f.index);
        }
        for (const sim::RangeFault& f : m_faults.slowBlocks) {
            if (f.value >= writeMs) {
                for (std::int32_t b = f.first; b <= f.last; ++b) late.push_back(b);
            }
        }
        for (const std::int32_t block : late) {
            for (const auto* list : {&m_faults.drops, &m_faults.crcErrors, &m_faults.flashErrors}) {
                for (const sim::RowFault& f : *list) {
                    if (f.index > block && RegionOfBlock(f.index) == RegionOfBlock(block)) {
                        m_judgement.blindSpot = "block " + std::to_string(block) +
                                                " answers after its time-out, and block " +
                                                std::to_string(f.index) + " is dropped or refused";
                        return;
                    }
                }
            }
        }
    }

    // A lossy link alone is judged by what it lost (CheckLossInvariant); beside other faults
    // the run need not complete.
    void JudgeLoss() {
        if (m_faults.lossPpm == 0) return;
        sim::Faults others = m_faults;
        others.lossPpm = 0;
        others.lossSeed = 1;
        if (!(others == sim::Faults{})) Refuse("loss: a lossy link beside other faults");
    }

    // A late answer makes the first send, and each resend it overtakes, time out; those resends'
    // answers then reach the next exchange.
    void JudgeLate(const sim::RowFault& fault) {
        const std::int64_t writeMs = std::max<std::int64_t>(1, m_timings.writeTimeoutMs);
        const std::int64_t shortest = std::min(
            {m_timings.identityTimeoutMs, m_timings.eraseTimeoutMs, m_timings.endTimeoutMs});
        if (2 * static_cast<std::int64_t>(fault.value) >= shortest) {
            Refuse("late-ack: as long as the erase or end time-out");
            return;
        }
        const int overtaken = static_cast<int>((fault.value + writeMs - 1) / writeMs);
        const int at = Block(fault.index);
        if (at < 0) return;
        Fail(at, overtaken);
        Land(at + 1, AnswerLooks(at), overtaken);
    }

    // Copies of refusals may answer the exchange's own resends; any copy may reach the next one.
    void Doubled(int at, int count) {
        if (at < 0) return;
        if (Refused(at)) Fail(at, count);
        Land(at + 1, AnswerLooks(at), count);
    }

    // `count` messages that look like `looks` reach the host while exchange `at` waits.
    void Land(int at, Looks looks, int count) {
        if (at < 0 || at >= m_shape.Count() || count == 0) return;
        const sim::Moment& moment = m_shape.At(at);
        switch (moment.stage) {
            case sim::Stage::kWrite:
                Fail(at, count);
                return;
            case sim::Stage::kErase:
                // An erase that times out is not sent again.
                if (looks == Looks::kMalformed) {
                    Refuse("a malformed message may hide the answer to " + MomentText(moment));
                }
                // Taken for the confirmation of an erase that the unit refuses, it leaves the
                // range unerased, and the erase is not sent again once its blocks go out.
                if (looks == Looks::kSuccess && Refused(at)) {
                    Refuse("a Status 0 may confirm " + MomentText(moment) +
                           ", which the unit refuses");
                }
                Fail(at, count);
                return;
            case sim::Stage::kIdentity:
                if (looks == Looks::kMalformed) {
                    Refuse("a malformed message may hide the answer to " + MomentText(moment));
                }
                return;
            case sim::Stage::kBegin:
            case sim::Stage::kEnd:
                // Neither is sent again: whatever may pass for a refusal ends the run.
                if (looks == Looks::kFailure || looks == Looks::kMalformed) {
                    Refuse("a refusal or malformed message may answer " + MomentText(moment));
                }
                return;
        }
    }

    // What the answers of exchange `at` look like to a host that takes them for another's.
    Looks AnswerLooks(int at) const {
        if (at < 0 || at >= m_shape.Count()) return Looks::kOther;
        switch (m_shape.At(at).stage) {
            case sim::Stage::kIdentity:
                return Looks::kOther;
            case sim::Stage::kErase:
            case sim::Stage::kWrite:
                return Refused(at) ? Looks::kFailure : Looks::kSuccess;
            default:
                return Looks::kSuccess;
        }
    }

    // Whether some send of exchange `at` is answered with a refusal.
    bool Refused(int at) const {
        if (at < 0 || at >= m_shape.Count()) return false;
        const sim::Moment& moment = m_shape.At(at);
        if (moment.stage == sim::Stage::kWrite) {
            return CountFor(m_faults.crcErrors, moment.index) +
                       CountFor(m_faults.flashErrors, moment.index) >
                   0;
        }
        if (moment.stage == sim::Stage::kErase) {
            return CountFor(m_faults.eraseRefusals, moment.index) > 0;
        }
        return false;
    }

    int Block(std::int32_t index) const { return m_shape.PositionOf({sim::Stage::kWrite, index}); }
    int Row(std::int32_t index) const { return m_shape.PositionOf({sim::Stage::kErase, index}); }

    void Fail(int at, int count) {
        if (at >= 0 && at < m_shape.Count()) m_failures[at] += count;
    }

    void Refuse(const std::string& why) {
        if (m_judgement.recoverable) m_judgement.reason = why;
        m_judgement.recoverable = false;
    }

    const sim::Faults& m_faults;
    const EngineTimings& m_timings;
    const CUpdateShape& m_shape;
    std::vector<int> m_failures;
    Judgement m_judgement;
};

}  // namespace

bool LossOnly(const sim::Faults& faults) {
    sim::Faults others = faults;
    others.lossPpm = 0;
    others.lossSeed = 1;
    return faults.lossPpm != 0 && others == sim::Faults{};
}

Judgement Judge(const sim::Faults& faults, const EngineTimings& timings) {
    return CJudge(faults, timings).Run();
}

}  // namespace campaign
