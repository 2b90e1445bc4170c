/*
 * Draws a run's fault mix from its seed. CDrawer turns weighted picks from kKinds and kMessages
 * into fault items in the text form that sim::ParseFaults reads. DrawMix decides how many items to
 * want, joins them with commas and keeps only lists that parse. Every block index drawn is
 * remembered, so later items can land on or next to it. The item count comes from a second stream
 * seeded from the same seed.
 */
#include "campaign/fault_draw.h"

#include <algorithm>
#include <vector>

#include "campaign/random.h"
#include "campaign/update_shape.h"

namespace campaign {

namespace {

// A name and its relative weight: the name's chance is its weight over the table's total, so "dup"
// is drawn 12 times in 113 from kKinds.
struct Weighted {
    const char* name;
    std::int32_t weight;
};

// Link faults dominate; faults no host gets through stay a minority.
constexpr Weighted kKinds[] = {
    {"drop", 9},          {"crc", 9},        {"flash-error", 5},
    {"lose", 9},          {"dup", 12},       {"late-ack", 8},
    {"erase-refuse", 4},  {"dup-erase", 4},  {"inject", 14},
    {"inject-after", 14}, {"slow", 2},       {"silent", 2},
    {"family", 2},        {"end-status", 1}, {"not-update-mode", 1},
    {"begin-status", 1},  {"loss", 6},       {"stray-late", 10},
};

// Messages the inject kinds place on the link; their weights total 19.
constexpr Weighted kMessages[] = {
    {"status0", 3},         {"status1", 2},          {"status8", 3},      {"identity-reply", 3},
    {"wrong-model", 1},     {"identity-request", 1}, {"begin-update", 1}, {"end-update", 1},
    {"unknown-command", 1}, {"truncated", 1},        {"oversize", 1},     {"no-f0", 1},
};

// Subtracts each weight from a draw below the total until the draw fits inside one entry. With
// kMessages, a draw of 7 passes status0 (3) and status1 (2), leaving 2, which falls inside
// status8's 3.
template <std::size_t N>
const char* Pick(CRandom& random, const Weighted (&table)[N]) {
    std::int32_t total = 0;
    for (const Weighted& entry : table) total += entry.weight;
    std::int32_t draw = random.Below(total);
    for (const Weighted& entry : table) {
        if (draw < entry.weight) return entry.name;
        draw -= entry.weight;
    }
    // Reached only if the draw is not below the total; the first entry is then the answer.
    return table[0].name;
}

// Holds the random stream, the write time-out and every block index drawn so far; each call to
// Item advances the stream, so the order of calls shapes every later item.
class CDrawer {
  public:
    // The write time-out is raised to at least 1 ms, so the delays are always drawn against a
    // positive base.
    CDrawer(std::uint64_t seed, std::int32_t writeTimeoutMs)
        : m_random(seed), m_writeMs(std::max(1, writeTimeoutMs)) {}

    std::string Item() {
        const std::string kind = Pick(m_random, kKinds);
        // These four kinds share the form block:count, for example "drop=17:2".
        if (kind == "drop" || kind == "crc" || kind == "flash-error" || kind == "lose") {
            return kind + "=" + Num(BlockIndex()) + ":" + Num(Count());
        }
        if (kind == "dup")
            return kind + "=" + Num(BlockIndex()) + ":" + Num(m_random.Between(1, 3));
        if (kind == "late-ack") return kind + "=" + Num(BlockIndex()) + ":" + Num(Delay());
        if (kind == "erase-refuse") return kind + "=" + Num(RowIndex()) + ":" + Num(Count());
        if (kind == "dup-erase") {
            return kind + "=" + Num(RowIndex()) + ":" + Num(m_random.Between(1, 2));
        }
        if (kind == "inject" || kind == "inject-after") {
            // For example "inject=status8@write:120": a message from kMessages placed at a stage
            // from Stage().
            return kind + "=" + Pick(m_random, kMessages) + "@" + Stage();
        }
        if (kind == "slow") {
            const std::int32_t first = BlockIndex();
            // A run of up to eight consecutive blocks, cut off at the last block: with 486 blocks,
            // a first block of 483 plus 7 gives a last block of 485.
            const std::int32_t last =
                std::min(first + m_random.Between(0, 7), Shape().Blocks() - 1);
            return kind + "=" + Num(first) + "-" + Num(last) + ":" + Num(LateDelay());
        }
        if (kind == "silent") return kind + "=" + Stage();
        if (kind == "loss") return Loss();
        if (kind == "stray-late") {
            // A stray (or a copy of the previous answer) lands before a block's own answer,
            // which comes later but inside the time-out, and is often a refusal.
            const std::int32_t block = BlockIndex();
            std::string items = "late-ack=" + Num(block) + ":" + Num(InsideDelay());
            // Block 0 has no earlier block whose answer could be copied, so it always gets an
            // injected stray instead.
            if (block > 0 && m_random.Chance(250)) {
                items += ",dup=" + Num(block - 1) + ":1";
            } else {
                // status0 is listed twice, so it is drawn twice as often as each of the other two.
                static constexpr const char* kStrays[] = {"status0", "status0", "status1",
                                                          "status8"};
                items +=
                    ",inject=" + std::string(kStrays[m_random.Below(4)]) + "@write:" + Num(block);
            }
            if (m_random.Chance(600)) items += ",crc=" + Num(block) + ":1";
            return items;
        }
        if (kind == "family") return m_random.Chance(500) ? "family=0x58" : "family=0x41";
        if (kind == "end-status") return kind + "=" + Num(OneOf({1, 3, 8}));
        if (kind == "begin-status") return kind + "=" + Num(OneOf({1, 3, 8, 11}));
        // Of the kinds in kKinds, only "not-update-mode" reaches this line, and it takes no
        // parameter.
        return kind;
    }

  private:
    static const CUpdateShape& Shape() { return CUpdateShape::Plan(); }
    static std::string Num(std::int32_t value) { return std::to_string(value); }

    std::int32_t OneOf(std::initializer_list<std::int32_t> values) {
        // Uniform pick by position: for {1, 3, 8}, a draw of 2 gives 8.
        return *(values.begin() + m_random.Below(static_cast<std::int32_t>(values.size())));
    }

    // Near an earlier fault's block half of the time, at a region's edge now and then.
    std::int32_t BlockIndex() {
        const std::int32_t blocks = Shape().Blocks();
        std::int32_t index = 0;
        if (!m_blocks.empty() && m_random.Chance(500)) {
            const std::int32_t near =
                m_blocks[m_random.Below(static_cast<std::int32_t>(m_blocks.size()))];
            // The clamp keeps a neighbour of block 0 or of the last block inside the plan.
            index = std::clamp(near + m_random.Between(-1, 1), 0, blocks - 1);
        } else if (m_random.Chance(300)) {
            const auto& edges = Shape().EdgeBlocks();
            index = edges[m_random.Below(static_cast<std::int32_t>(edges.size()))];
        } else {
            index = m_random.Below(blocks);
        }
        // Every index is recorded here, whichever branch chose it, so an edge block or a random
        // block can also attract later faults.
        m_blocks.push_back(index);
        return index;
    }

    std::int32_t RowIndex() { return m_random.Below(Shape().Rows()); }

    // Mostly one to three sends, now and then up to all seven attempts.
    std::int32_t Count() {
        // Of 100 equal draws, 40 give 1, 25 give 2, 15 give 3, 15 give 4 to 6, and 5 give 7.
        const std::int32_t draw = m_random.Below(100);
        if (draw < 40) return 1;
        if (draw < 65) return 2;
        if (draw < 80) return 3;
        if (draw < 95) return m_random.Between(4, 6);
        return 7;
    }

    // The multiplication comes before the integer division: with the campaign's 40 ms write
    // time-out, a factor of 105 to 160 gives 42 to 64 ms.
    std::int32_t LateDelay() { return m_writeMs * m_random.Between(105, 160) / 100; }

    // Anywhere inside the time-out.
    std::int32_t InsideDelay() { return m_writeMs * m_random.Between(5, 99) / 100; }

    std::int32_t Delay() { return m_random.Chance(600) ? LateDelay() : InsideDelay(); }

  public:
    // Public so that DrawMix can draw a loss-only mix from the same drawer; the item has the form
    // "loss=" plus a listed chance, then a number from 1 to 1000000.
    std::string Loss() {
        static constexpr const char* kChances[] = {"0.002", "0.005", "0.01", "0.02", "0.03"};
        return std::string("loss=") + kChances[m_random.Below(5)] + ":" +
               Num(m_random.Between(1, 1000000));
    }

  private:
    std::string Stage() {
        // Of 100 draws, 70 give a block write, 12 a row erase, and 6 each give identity, begin and
        // end.
        const std::int32_t draw = m_random.Below(100);
        if (draw < 70) return "write:" + Num(BlockIndex());
        if (draw < 82) return "erase:" + Num(RowIndex());
        if (draw < 88) return "identity";
        if (draw < 94) return "begin";
        return "end";
    }

    CRandom m_random;
    std::int32_t m_writeMs;
    std::vector<std::int32_t> m_blocks;
};

}  // namespace

Mix DrawMix(std::uint64_t seed, std::int32_t writeTimeoutMs) {
    CDrawer drawer(seed, writeTimeoutMs);
    // A separate stream decides the counts, so drawing them does not shift the drawer's sequence
    // of items.
    CRandom counts(seed ^ 0xC0FFEE5EED5EEDull);
    const std::int32_t draw = counts.Below(100);
    // For example, a draw of 50 is not below 40 but is below 65, so two items are wanted.
    const int wanted = draw < 15 ? 0 : draw < 40 ? 1 : draw < 65 ? 2 : draw < 85 ? 3 : 4;

    std::string text;
    Mix mix;
    std::string error;
    // One run in five: a lossy link and nothing else, which must complete within its budget.
    if (counts.Below(100) < 20) {
        const std::string loss = drawer.Loss();
        // If the loss item does not parse, the run falls through to the ordinary draw below.
        if (sim::ParseFaults(loss, &mix.faults, &error)) {
            mix.text = sim::FormatFaults(mix.faults);
            return mix;
        }
    }
    for (int n = 0; n < wanted; ++n) {
        // A clash with an earlier item (the same block and kind twice, two silent stages...)
        // is drawn again; the drawer's state moves on, so the result stays a function of seed.
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Each candidate is the accepted text plus one new item, so an item is kept only if
            // the whole list still parses. After ten rejected attempts the item is given up,
            // leaving fewer faults than wanted.
            const std::string candidate = text + (text.empty() ? "" : ",") + drawer.Item();
            sim::Faults faults;
            if (sim::ParseFaults(candidate, &faults, &error)) {
                text = candidate;
                mix.faults = std::move(faults);
                break;
            }
        }
    }
    // The text is rebuilt from the parsed faults rather than taken from the joined items.
    mix.text = sim::FormatFaults(mix.faults);
    return mix;
}

}  // namespace campaign
