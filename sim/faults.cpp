/*
 * Turns the --faults text into a sim::Faults and back. ParseFaults splits the text at commas,
 * trims each item and gives it to one CItemParser. The parser dispatches on the key before the
 * first '=' and fills a scratch Faults, so the caller's Faults changes only when every item
 * parses. FormatFaults writes a Faults back as comma-separated items, in a fixed order that the
 * parser accepts again. Both use the tables kFaultNames and kInjectionNames.
 */
#include "sim/faults.h"

#include <charconv>
#include <cstdio>

namespace sim {

namespace {

// Fits std::int32_t, so indices and counts can be narrowed to it after their range checks.
constexpr std::int64_t kMaxIndex = 0x7FFFFFFF;
// Ten minutes: longer than any wait of the host, short enough to notice a typo.
constexpr std::int64_t kMaxDelayMs = 600000;

// Lists every key that Parse handles. A key absent here is reported as unknown before any
// dispatch.
constexpr std::string_view kFaultNames[] = {
    "family",    "not-update-mode", "begin-status", "end-status", "silent", "drop", "late-ack",
    "crc",       "flash-error",     "erase-refuse", "inject",     "lose",   "dup",  "slow",
    "dup-erase", "inject-after",    "loss"};
constexpr std::string_view kStageNames = "identity, begin, erase:R, write:N, end";

struct InjectionName {
    Injection message;
    std::string_view name;
};
// Maps between Injection values and their names, both when parsing inject items and when writing
// them back.
constexpr InjectionName kInjectionNames[] = {
    {Injection::kIdentityRequest, "identity-request"},
    {Injection::kBeginUpdate, "begin-update"},
    {Injection::kEndUpdate, "end-update"},
    {Injection::kUnknownCommand, "unknown-command"},
    {Injection::kWrongModel, "wrong-model"},
    {Injection::kTruncated, "truncated"},
    {Injection::kOversize, "oversize"},
    {Injection::kNoF0, "no-f0"},
    {Injection::kStatus0, "status0"},
    {Injection::kStatus1, "status1"},
    {Injection::kStatus8, "status8"},
    {Injection::kIdentityReply, "identity-reply"},
    {Injection::kNote, "note"},
    {Injection::kClock, "clock"},
};

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string Quote(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Parses one item; on failure sets `error` to what is wrong with it, without the item itself.
class CItemParser {
  public:
    CItemParser(Faults& faults, std::string& error) : m_faults(faults), m_error(error) {}

    // The key is everything before the first '=', and the value is everything after it.
    bool Parse(std::string_view item) {
        const auto eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        const bool hasValue = eq != std::string_view::npos;
        const std::string_view value = hasValue ? item.substr(eq + 1) : std::string_view{};

        // Handled before the known-name check because it is the only fault that takes no value.
        if (key == "not-update-mode") {
            if (hasValue) return Fail("takes no value");
            if (m_faults.notUpdateMode) return Fail("given twice");
            if (m_faults.beginStatus) return Fail("conflicts with begin-status");
            m_faults.notUpdateMode = true;
            return true;
        }
        // An item with no '=' and an unknown key fails here. A known key without a value gets the
        // "needs a value" message below.
        if (!IsKnown(key)) return Fail("unknown fault (expected one of " + KnownNames() + ")");
        if (!hasValue) return Fail("needs a value: " + std::string(key) + "=...");
        if (key == "family") return ParseByte(value, 0x7F, m_faults.family);
        // begin-status and not-update-mode exclude each other, whichever of the two comes first.
        if (key == "begin-status") {
            if (m_faults.notUpdateMode) return Fail("conflicts with not-update-mode");
            return ParseByte(value, 0x7F, m_faults.beginStatus);
        }
        if (key == "end-status") return ParseByte(value, 0x7F, m_faults.endStatus);
        if (key == "silent") {
            if (m_faults.silentFrom) return Fail("given twice");
            Moment moment;
            if (!ParseMoment(value, moment)) return false;
            m_faults.silentFrom = moment;
            return true;
        }
        // The K of drop, crc, flash-error, lose, dup, erase-refuse and dup-erase must be at least
        // 1. late-ack alone allows 0 ms, and it caps at kMaxDelayMs.
        if (key == "drop") return ParseRowFault(value, "N:K", 1, kMaxIndex, m_faults.drops);
        if (key == "late-ack") {
            return ParseRowFault(value, "N:MS", 0, kMaxDelayMs, m_faults.lateAcks);
        }
        if (key == "crc") return ParseRowFault(value, "N:K", 1, kMaxIndex, m_faults.crcErrors);
        if (key == "flash-error") {
            return ParseRowFault(value, "N:K", 1, kMaxIndex, m_faults.flashErrors);
        }
        if (key == "erase-refuse") {
            return ParseRowFault(value, "R:K", 1, kMaxIndex, m_faults.eraseRefusals);
        }
        if (key == "lose") return ParseRowFault(value, "N:K", 1, kMaxIndex, m_faults.losses);
        if (key == "dup") return ParseRowFault(value, "N:K", 1, kMaxIndex, m_faults.duplicates);
        if (key == "dup-erase") {
            return ParseRowFault(value, "R:K", 1, kMaxIndex, m_faults.eraseDuplicates);
        }
        if (key == "slow") return ParseRangeFault(value);
        if (key == "loss") return ParseLoss(value);
        if (key == "inject-after") return ParseInject(value, m_faults.injectionsAfter);
        // Only the key "inject" still reaches here, since every other name in kFaultNames has been
        // handled above.
        return ParseInject(value, m_faults.injections);
    }

  private:
    // P as a decimal fraction, at most 0.5 and six decimals; then an optional :SEED.
    bool ParseLoss(std::string_view value) {
        // lossPpm stays 0 until a loss item sets it, and parsing refuses 0, so a nonzero value
        // means loss was already given.
        if (m_faults.lossPpm != 0) return Fail("given twice");
        const auto colon = value.find(':');
        const std::string_view p = value.substr(0, colon);
        const auto dot = p.find('.');
        const std::string_view whole = p.substr(0, dot);
        const std::string_view fraction =
            dot == std::string_view::npos ? std::string_view{} : p.substr(dot + 1);
        const auto digits = [](std::string_view d) {
            for (char c : d) {
                if (c < '0' || c > '9') return false;
            }
            return true;
        };
        // The whole part must be a single digit, and a dot needs digits after it. ".5", "0.",
        // "00.1" and "0.1234567" are all refused.
        if (whole.empty() || !digits(whole) || !digits(fraction) || fraction.size() > 6 ||
            (dot != std::string_view::npos && fraction.empty()) || whole.size() > 1) {
            return Fail("expects P:SEED with P a fraction such as 0.01 (at most six decimals)");
        }
        // Fixed point to parts per million. "0.01" gives 0 + 0*100000 + 1*10000 = 10000, and "0.5"
        // gives 500000.
        std::int64_t ppm = (whole[0] - '0') * 1000000;
        std::int64_t scale = 100000;
        for (char c : fraction) {
            ppm += (c - '0') * scale;
            scale /= 10;
        }
        // A whole part of 1 gives 1000000 and is refused here. So are "0" and "0.000000".
        if (ppm <= 0 || ppm > 500000) return Fail("expects P above 0 and at most 0.5");
        // Without :SEED, the seed is 1.
        std::int64_t seed = 1;
        if (colon != std::string_view::npos &&
            !ParseNumber(value.substr(colon + 1), 0, 0xFFFFFFFF, seed)) {
            return false;
        }
        m_faults.lossPpm = static_cast<std::int32_t>(ppm);
        m_faults.lossSeed = static_cast<std::uint32_t>(seed);
        return true;
    }

    static bool IsKnown(std::string_view key) {
        for (std::string_view name : kFaultNames) {
            if (name == key) return true;
        }
        return false;
    }

    static std::string KnownNames() {
        std::string names;
        for (std::string_view name : kFaultNames) {
            names += (names.empty() ? "" : ", ") + std::string(name);
        }
        return names;
    }

    bool Fail(std::string what) {
        m_error = std::move(what);
        return false;
    }

    // Accepts decimal or 0x-hex, as ParseFamily does. A value too large for std::int64_t still has
    // all its digits consumed, so it is reported as out of range rather than as not a number.
    bool ParseNumber(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& out) {
        std::string_view digits = text;
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits.remove_prefix(2);
            base = 16;
        }
        std::int64_t value = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (digits.empty() || ec == std::errc::invalid_argument ||
            end != digits.data() + digits.size()) {
            return Fail(Quote(text) + " is not a number");
        }
        // For example, "drop=5:0" reaches here with min 1 and fails as out of range 1..2147483647.
        if (ec == std::errc::result_out_of_range || value < min || value > max) {
            return Fail(Quote(text) + " is out of range " + std::to_string(min) + ".." +
                        std::to_string(max));
        }
        out = value;
        return true;
    }

    // Each byte field may be given once; an optional that is already set counts as a repeat.
    bool ParseByte(std::string_view value, std::int64_t max, std::optional<std::uint8_t>& out) {
        if (out) return Fail("given twice");
        std::int64_t number = 0;
        if (!ParseNumber(value, 0, max, number)) return false;
        out = static_cast<std::uint8_t>(number);
        return true;
    }

    bool ParseMoment(std::string_view value, Moment& moment) {
        const auto colon = value.find(':');
        const std::string_view name = value.substr(0, colon);
        const bool indexed = name == "erase" || name == "write";
        if (name == "identity")
            moment.stage = Stage::kIdentity;
        else if (name == "begin")
            moment.stage = Stage::kBegin;
        else if (name == "erase")
            moment.stage = Stage::kErase;
        else if (name == "write")
            moment.stage = Stage::kWrite;
        else if (name == "end")
            moment.stage = Stage::kEnd;
        else
            return Fail("unknown stage " + Quote(name) + " (expected one of " +
                        std::string(kStageNames) + ")");
        // erase and write must carry ":N" and the other stages must not. "erase:3" passes, while
        // "begin:2" and "write" fail.
        if (indexed != (colon != std::string_view::npos)) {
            return Fail(indexed ? "stage " + Quote(name) + " needs a number: " + std::string(name) +
                                      ":N"
                                : "stage " + Quote(name) + " takes no number");
        }
        if (!indexed) return true;
        std::int64_t index = 0;
        if (!ParseNumber(value.substr(colon + 1), 0, kMaxIndex, index)) return false;
        moment.index = static_cast<std::int32_t>(index);
        return true;
    }

    bool ParseRowFault(std::string_view value, std::string_view shape, std::int64_t minValue,
                       std::int64_t maxValue, std::vector<RowFault>& list) {
        const auto colon = value.find(':');
        // For example, "crc=40:3" gives index 40 and count 3. Each list allows one entry per
        // index.
        if (colon == std::string_view::npos) return Fail("expected " + std::string(shape));
        std::int64_t index = 0;
        std::int64_t second = 0;
        if (!ParseNumber(value.substr(0, colon), 0, kMaxIndex, index)) return false;
        if (!ParseNumber(value.substr(colon + 1), minValue, maxValue, second)) return false;
        for (const RowFault& fault : list) {
            if (fault.index == index) return Fail("given twice for " + std::to_string(index));
        }
        list.push_back({static_cast<std::int32_t>(index), static_cast<std::int32_t>(second)});
        return true;
    }

    bool ParseRangeFault(std::string_view value) {
        const auto colon = value.find(':');
        // The dash is searched only before the colon, so "3-10:500" slows blocks 3 to 10 by 500
        // ms.
        const auto dash = value.substr(0, colon).find('-');
        if (colon == std::string_view::npos || dash == std::string_view::npos) {
            return Fail("expected N-M:MS");
        }
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int64_t delay = 0;
        if (!ParseNumber(value.substr(0, dash), 0, kMaxIndex, first)) return false;
        // The minimum passed in is `first`, so a last block below the first, as in "10-3", fails.
        if (!ParseNumber(value.substr(dash + 1, colon - dash - 1), first, kMaxIndex, last)) {
            return false;
        }
        if (!ParseNumber(value.substr(colon + 1), 0, kMaxDelayMs, delay)) return false;
        for (const RangeFault& fault : m_faults.slowBlocks) {
            // The ranges are inclusive. An existing 3-10 and a new 10-12 overlap because 10 <= 10
            // and 3 <= 12.
            if (first <= fault.last && fault.first <= last) {
                return Fail("overlaps " + std::to_string(fault.first) + "-" +
                            std::to_string(fault.last));
            }
        }
        m_faults.slowBlocks.push_back({static_cast<std::int32_t>(first),
                                       static_cast<std::int32_t>(last),
                                       static_cast<std::int32_t>(delay)});
        return true;
    }

    bool ParseInject(std::string_view value, std::vector<Inject>& list) {
        const auto at = value.find('@');
        if (at == std::string_view::npos) return Fail("expected MESSAGE@STAGE");
        const std::string_view name = value.substr(0, at);
        Inject inject;
        bool known = false;
        // The loop does not stop at a match, but the table's names are distinct, so at most one
        // entry matches.
        for (const InjectionName& entry : kInjectionNames) {
            if (entry.name == name) {
                inject.message = entry.message;
                known = true;
            }
        }
        if (!known) {
            std::string names;
            for (const InjectionName& entry : kInjectionNames) {
                names += (names.empty() ? "" : ", ") + std::string(entry.name);
            }
            return Fail("unknown message " + Quote(name) + " (expected one of " + names + ")");
        }
        if (!ParseMoment(value.substr(at + 1), inject.moment)) return false;
        for (const Inject& other : list) {
            // Duplicates are judged by Inject's operator==.
            if (other == inject) return Fail("given twice");
        }
        list.push_back(inject);
        return true;
    }

    Faults& m_faults;
    std::string& m_error;
};

std::string Hex(std::uint8_t value) {
    char text[8];
    // "0x" and two hex digits need 5 of the 8 bytes.
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string MomentText(const Moment& moment) {
    switch (moment.stage) {
        case Stage::kIdentity:
            return "identity";
        case Stage::kBegin:
            return "begin";
        case Stage::kErase:
            return "erase:" + std::to_string(moment.index);
        case Stage::kWrite:
            return "write:" + std::to_string(moment.index);
        case Stage::kEnd:
            return "end";
    }
    // Reached only for a stage value outside the five cases.
    return {};
}

}  // namespace

bool ParseFaults(std::string_view text, Faults* faults, std::string* error) {
    Faults parsed;
    std::string why;
    CItemParser parser(parsed, why);
    // An empty or blank text gives a default Faults with no items.
    if (!Trim(text).empty()) {
        for (std::string_view rest = text;;) {
            const auto comma = rest.find(',');
            const std::string_view item = Trim(rest.substr(0, comma));
            // An empty item fails the whole text, as in "a,,b", a leading comma or a trailing
            // "drop=1:1,".
            if (item.empty()) {
                *error = "empty fault item in " + Quote(text);
                return false;
            }
            if (!parser.Parse(item)) {
                *error = "fault " + Quote(item) + ": " + why;
                return false;
            }
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    }
    *faults = std::move(parsed);
    return true;
}

std::string FormatFaults(const Faults& faults) {
    std::string text;
    auto add = [&text](const std::string& item) { text += (text.empty() ? "" : ",") + item; };
    auto addRows = [&add](const char* key, const std::vector<RowFault>& list) {
        for (const RowFault& f : list) {
            add(std::string(key) + "=" + std::to_string(f.index) + ":" + std::to_string(f.value));
        }
    };
    auto addInjections = [&add](const char* key, const std::vector<Inject>& list) {
        for (const Inject& inject : list) {
            for (const InjectionName& entry : kInjectionNames) {
                if (entry.message == inject.message) {
                    add(std::string(key) + "=" + std::string(entry.name) + "@" +
                        MomentText(inject.moment));
                }
            }
        }
    };
    // family is written in hex and the statuses in decimal; ParseNumber reads both forms.
    if (faults.family) add("family=" + Hex(*faults.family));
    if (faults.notUpdateMode) add("not-update-mode");
    if (faults.beginStatus) add("begin-status=" + std::to_string(*faults.beginStatus));
    if (faults.endStatus) add("end-status=" + std::to_string(*faults.endStatus));
    if (faults.silentFrom) add("silent=" + MomentText(*faults.silentFrom));
    addRows("drop", faults.drops);
    addRows("late-ack", faults.lateAcks);
    addRows("crc", faults.crcErrors);
    addRows("flash-error", faults.flashErrors);
    addRows("lose", faults.losses);
    addRows("dup", faults.duplicates);
    for (const RangeFault& f : faults.slowBlocks) {
        add("slow=" + std::to_string(f.first) + "-" + std::to_string(f.last) + ":" +
            std::to_string(f.value));
    }
    addRows("erase-refuse", faults.eraseRefusals);
    addRows("dup-erase", faults.eraseDuplicates);
    addInjections("inject", faults.injections);
    addInjections("inject-after", faults.injectionsAfter);
    if (faults.lossPpm != 0) {
        char p[16];
        // For example, 10000 gives "0.010000", which becomes "0.01" once the trailing zeros are
        // removed; 500000 gives "0.5".
        std::snprintf(p, sizeof p, "0.%06d", static_cast<int>(faults.lossPpm));
        std::string fraction(p);
        // A value of 1000000 or more would not fit six digits after "0.", so it is written as "1".
        if (faults.lossPpm >= 1000000) fraction = "1";
        while (fraction.back() == '0') fraction.pop_back();
        add("loss=" + fraction + ":" + std::to_string(faults.lossSeed));
    }
    return text;
}

}  // namespace sim
