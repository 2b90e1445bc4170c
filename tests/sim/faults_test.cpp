/*
 * Tests sim::ParseFaults and sim::FormatFaults, which turn a comma-separated fault text into a
 * Faults value and back. One table of accepted texts is checked both ways: each text parses to the
 * expected Faults, and formatting that Faults parses back to the same value. Canonical texts must
 * survive a parse and a format unchanged, which fixes the order and the number style of the
 * formatted text. A second table of rejected texts checks three things for each failure: a
 * one-line error names the bad item, nothing is written to the Faults passed in, and nothing from
 * earlier valid items is kept.
 */
#include "sim/faults.h"

#include <gtest/gtest.h>

namespace {

using sim::Faults;
using sim::Injection;
using sim::Moment;
using sim::Stage;

// Parses text that must be accepted; a failure is reported with the text and the error, and the
// returned Faults is still compared by the caller.
Faults Parsed(const std::string& text) {
    Faults faults;
    std::string error;
    EXPECT_TRUE(sim::ParseFaults(text, &faults, &error)) << text << ": " << error;
    return faults;
}

// An accepted text and the Faults it must parse to.
struct Accepted {
    const char* text;
    Faults expected;
};

// Builds a Faults from a default one and a captureless lambda, so each table entry sets only the
// fields its text names and every other field must stay at its default.
Faults With(void (*fill)(Faults&)) {
    Faults faults;
    fill(faults);
    return faults;
}

// The entries show the parser's rules. Blank text means no faults, and spaces around items are
// dropped. Numbers may be decimal or 0x hex, so family=88 is 0x58. List items keep the order in
// which they are written.
const Accepted kAccepted[] = {
    {"", {}},
    {"  ", {}},
    {"late-ack=17:1200,crc=40:3", With([](Faults& f) {
         // Each N:K item becomes one pair with N first, here {17, 1200}.
         f.lateAcks = {{17, 1200}};
         f.crcErrors = {{40, 3}};
     })},
    {" family=0x41 , end-status=5", With([](Faults& f) {
         f.family = 0x41;
         f.endStatus = 5;
     })},
    {"family=88", With([](Faults& f) { f.family = 0x58; })},
    {"not-update-mode", With([](Faults& f) { f.notUpdateMode = true; })},
    {"begin-status=0x7F", With([](Faults& f) { f.beginStatus = 0x7F; })},
    {"silent=identity", With([](Faults& f) { f.silentFrom = Moment{Stage::kIdentity}; })},
    {"silent=begin", With([](Faults& f) { f.silentFrom = Moment{Stage::kBegin}; })},
    {"silent=erase:3", With([](Faults& f) {
         // erase:3 counts as 3 and write:0x10 below as 16, while identity, begin and end take no
         // number.
         f.silentFrom = Moment{Stage::kErase, 3};
     })},
    {"silent=write:0x10", With([](Faults& f) {
         f.silentFrom = Moment{Stage::kWrite, 16};
     })},
    {"silent=end", With([](Faults& f) { f.silentFrom = Moment{Stage::kEnd}; })},
    {"drop=2:1,drop=3:6,flash-error=3:2,erase-refuse=1:7", With([](Faults& f) {
         f.drops = {{2, 1}, {3, 6}};
         f.flashErrors = {{3, 2}};
         f.eraseRefusals = {{1, 7}};
     })},
    {"late-ack=0:0", With([](Faults& f) {
         // late-ack takes 0 for both numbers, unlike crc, whose second number must be at least 1.
         f.lateAcks = {{0, 0}};
     })},
    {"inject=identity-request@write:10,inject=no-f0@end,inject=oversize@erase:0",
     With([](Faults& f) {
         // Injections are kept in the order written, and two may share a stage, as write:1 does in
         // the next entry.
         f.injections = {{Injection::kIdentityRequest, {Stage::kWrite, 10}},
                         {Injection::kNoF0, {Stage::kEnd}},
                         {Injection::kOversize, {Stage::kErase, 0}}};
     })},
    {"inject=begin-update@begin,inject=end-update@identity,inject=unknown-command@write:1,"
     "inject=wrong-model@write:1,inject=truncated@write:2",
     With([](Faults& f) {
         f.injections = {{Injection::kBeginUpdate, {Stage::kBegin}},
                         {Injection::kEndUpdate, {Stage::kIdentity}},
                         {Injection::kUnknownCommand, {Stage::kWrite, 1}},
                         {Injection::kWrongModel, {Stage::kWrite, 1}},
                         {Injection::kTruncated, {Stage::kWrite, 2}}};
     })},
    {"lose=3:2,dup=0x10:1,dup-erase=2:6", With([](Faults& f) {
         f.losses = {{3, 2}};
         f.duplicates = {{16, 1}};
         f.eraseDuplicates = {{2, 6}};
     })},
    {"slow=300-310:1200,slow=5-5:0,slow=0x0-0x2:600000", With([](Faults& f) {
         // A slow range includes both ends, so 5-5 is one block and 0x0-0x2 covers 0 to 2; 600000
         // is the largest delay accepted.
         f.slowBlocks = {{300, 310, 1200}, {5, 5, 0}, {0, 2, 600000}};
     })},
    {"inject=status0@write:100,inject=status1@begin,inject=status8@erase:2,"
     "inject=identity-reply@identity",
     With([](Faults& f) {
         f.injections = {{Injection::kStatus0, {Stage::kWrite, 100}},
                         {Injection::kStatus1, {Stage::kBegin}},
                         {Injection::kStatus8, {Stage::kErase, 2}},
                         {Injection::kIdentityReply, {Stage::kIdentity}}};
     })},
    // The same message and stage before and after the answer are two items.
    {"inject-after=status8@write:7,inject=status8@write:7,inject-after=no-f0@end",
     With([](Faults& f) {
         // The same message and stage under inject and under inject-after go to separate lists, so
         // they do not count as given twice.
         f.injections = {{Injection::kStatus8, {Stage::kWrite, 7}}};
         f.injectionsAfter = {{Injection::kStatus8, {Stage::kWrite, 7}},
                              {Injection::kNoF0, {Stage::kEnd}}};
     })},
    {"drop=4:1,crc=4:1,flash-error=4:1,lose=4:1,dup=4:2,late-ack=4:50,slow=3-6:70,"
     "erase-refuse=1:1,dup-erase=1:1,inject-after=identity-reply@erase:1,silent=end",
     With([](Faults& f) {
         // Where an item lands does not depend on its place in the text: silent, written last,
         // fills its single field like any other kind.
         f.silentFrom = Moment{Stage::kEnd};
         f.drops = {{4, 1}};
         f.lateAcks = {{4, 50}};
         f.crcErrors = {{4, 1}};
         f.flashErrors = {{4, 1}};
         f.losses = {{4, 1}};
         f.duplicates = {{4, 2}};
         f.slowBlocks = {{3, 6, 70}};
         f.eraseRefusals = {{1, 1}};
         f.eraseDuplicates = {{1, 1}};
         f.injectionsAfter = {{Injection::kIdentityReply, {Stage::kErase, 1}}};
     })},
};

TEST(FaultsParse, AcceptsEveryKindAndReadsItsNumbers) {
    for (const Accepted& c : kAccepted) {
        EXPECT_EQ(Parsed(c.text), c.expected) << c.text;
    }
}

TEST(FaultsParse, FormattedTextReadsBackToTheSameFaults) {
    for (const Accepted& c : kAccepted) {
        // The formatted text need not match c.text; it only has to parse back to the same Faults.
        const std::string text = sim::FormatFaults(c.expected);
        EXPECT_EQ(Parsed(text), c.expected) << c.text << " -> " << text;
    }
    // Formatting puts items in a fixed order, family then late-ack then crc. It drops the spaces
    // and writes family in 0x hex, whatever order and base the input used.
    EXPECT_EQ(sim::FormatFaults(Parsed(" crc=40:3 ,late-ack=17:1200,family=65")),
              "family=0x41,late-ack=17:1200,crc=40:3");
}

TEST(FaultsParse, CanonicalTextOfTheLinkFaultsIsStable) {
    // Each text is already in formatted order and number style, so formatting its parse must give
    // it back unchanged. The last one fixes the order crc, lose, dup, slow, erase-refuse,
    // dup-erase, inject, inject-after.
    const char* const canonical[] = {
        "lose=3:2",
        "dup=16:1",
        "slow=300-310:1200",
        "dup-erase=2:6",
        "inject=status0@write:100",
        "inject=identity-reply@identity",
        "inject-after=status1@begin",
        "inject-after=status8@erase:3",
        "crc=41:1,lose=40:1,dup=40:2,slow=1-2:3,erase-refuse=0:1,dup-erase=0:1,"
        "inject=status8@write:7,inject-after=status0@end",
    };
    for (const char* text : canonical) EXPECT_EQ(sim::FormatFaults(Parsed(text)), text);
    // Hex numbers come back in decimal for every kind but family, and the items are put back into
    // the fixed order.
    EXPECT_EQ(sim::FormatFaults(Parsed("inject-after=status8@write:0x7, slow=0x1-0x2:3,dup=40:2")),
              "dup=40:2,slow=1-2:3,inject-after=status8@write:7");
}

// A text that must fail, and a piece of text its error message must contain.
struct Rejected {
    const char* text;
    const char* message;
};

// The range cases show the bounds: counts start at 1, delays stop at 600000 and family stops at
// 127. Numbers too large for their field are reported out of range. A slow range's end must be at
// least its start, so 6-5 reports 5 against 6.., and 20-30 overlaps 10-20 because both ends are
// included.
const Rejected kRejected[] = {
    {"foo", "fault \"foo\": unknown fault (expected one of family, not-update-mode"},
    {"crc=1:1,,drop=2:1", "empty fault item"},
    {"crc=1:1,", "empty fault item"},
    {"crc=40", "fault \"crc=40\": expected N:K"},
    {"erase-refuse=4", "expected R:K"},
    {"late-ack=4", "expected N:MS"},
    {"crc=40:0", "\"0\" is out of range 1.."},
    {"crc=x:1", "\"x\" is not a number"},
    {"crc=1:2x", "\"2x\" is not a number"},
    {"crc=-1:2", "\"-1\" is out of range"},
    {"drop=99999999999:1", "is out of range"},
    {"drop=999999999999999999999:1", "is out of range"},
    {"late-ack=1:600001", "\"600001\" is out of range 0..600000"},
    {"family=0x80", "\"0x80\" is out of range 0..127"},
    {"family=0x", "\"0x\" is not a number"},
    {"end-status=", "\"\" is not a number"},
    {"family", "fault \"family\": needs a value"},
    {"not-update-mode=1", "takes no value"},
    {"not-update-mode,not-update-mode", "given twice"},
    {"end-status=1,end-status=2", "fault \"end-status=2\": given twice"},
    {"crc=1:1,crc=1:2", "given twice for 1"},
    {"inject=truncated@end,inject=truncated@end", "given twice"},
    {"not-update-mode,begin-status=3", "conflicts with not-update-mode"},
    {"begin-status=3,not-update-mode", "conflicts with begin-status"},
    {"silent=write", "stage \"write\" needs a number: write:N"},
    {"silent=end:3", "stage \"end\" takes no number"},
    {"silent=later", "unknown stage \"later\" (expected one of identity, begin"},
    {"silent=begin,silent=end", "given twice"},
    {"inject=bogus@end", "unknown message \"bogus\" (expected one of identity-request"},
    {"inject=truncated", "expected MESSAGE@STAGE"},
    {"inject=truncated@write:z", "\"z\" is not a number"},
    {"lose=4", "fault \"lose=4\": expected N:K"},
    {"lose=4:0", "\"0\" is out of range 1.."},
    {"dup=4:1,dup=4:2", "fault \"dup=4:2\": given twice for 4"},
    {"dup-erase=1", "expected R:K"},
    {"slow=5:100", "fault \"slow=5:100\": expected N-M:MS"},
    {"slow=5-6", "expected N-M:MS"},
    {"slow=5-:100", "\"\" is not a number"},
    {"slow=6-5:100", "\"5\" is out of range 6.."},
    {"slow=1-2:600001", "\"600001\" is out of range 0..600000"},
    {"slow=1-2-3:4", "\"2-3\" is not a number"},
    {"slow=10-20:5,slow=20-30:5", "fault \"slow=20-30:5\": overlaps 10-20"},
    {"slow=10-20:5,slow=0-10:5", "overlaps 10-20"},
    {"inject-after=status8", "expected MESSAGE@STAGE"},
    {"inject-after=status2@end", "unknown message \"status2\""},
    {"inject-after=status0@end,inject-after=status0@end", "given twice"},
    {"inject-after=status0@later", "unknown stage \"later\""},
};

TEST(FaultsParse, RejectsBadTextNamingTheItemAndLeavesFaultsAlone) {
    for (const Rejected& c : kRejected) {
        Faults faults;
        // A marker value the parse must leave alone: a failed parse must not write to the Faults
        // it was given.
        faults.endStatus = 42;
        std::string error;
        EXPECT_FALSE(sim::ParseFaults(c.text, &faults, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
        // The error must stay on a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(faults.endStatus, 42) << c.text;
        // Several rejected texts begin with a valid crc item, so this shows that nothing from the
        // items before the bad one was kept.
        EXPECT_TRUE(faults.crcErrors.empty()) << c.text;
    }
}

}  // namespace
