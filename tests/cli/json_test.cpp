// --json's lines: strings escaped so that any device name or text stays one valid line, and the
// reader that --all and the tests use takes back exactly what was written and nothing else.
#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Escape {
    std::string text;
    std::string json;
};

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsUtf8) {
    const Escape cases[] = {
        {"TAVO RX Series", "\"TAVO RX Series\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        // The unit's Japanese name, as the MIDI layer reports it.
        {"USB \xE3\x82\xAA\xE3\x83\xBC", "\"USB \xE3\x82\xAA\xE3\x83\xBC\""},
        {"\xF0\x9F\x8E\xB9", "\"\xF0\x9F\x8E\xB9\""},
        // Cut in the middle of a character, a stray continuation byte, an overlong '/', a
        // surrogate: not UTF-8.
        {"USB \xE3\x82", "\"USB \\ufffd\\ufffd\""},
        {"\x80x", "\"\\ufffdx\""},
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Escape& c : cases) {
        EXPECT_EQ(cli::JsonString(c.text), c.json) << c.json;
    }
}

TEST(JsonLine, ReadsBackAsWritten) {
    const std::string name = std::string("odd \"name\"\\\n\x02 \xE3\x82\xAA", 17);
    const std::string line = cli::JsonLine("unit")
                                 .Str("name", name)
                                 .Int("in", -3)
                                 .Num("seconds", 1.23456)
                                 .Bool("ok", false)
                                 .Null("text")
                                 .Text();
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const auto object = cli::ParseJsonObject(line);
    ASSERT_TRUE(object) << line;
    EXPECT_EQ(object->size(), 6u);
    EXPECT_EQ(object->at("event").text, "unit");
    EXPECT_EQ(object->at("name").kind, cli::JsonValue::kString);
    EXPECT_EQ(object->at("name").text, name);
    EXPECT_EQ(object->at("in").number, -3);
    EXPECT_EQ(object->at("seconds").text, "1.235");
    EXPECT_EQ(object->at("ok").kind, cli::JsonValue::kBool);
    EXPECT_FALSE(object->at("ok").flag);
    EXPECT_EQ(object->at("text").kind, cli::JsonValue::kNull);
}

TEST(ParseJsonObject, TakesEscapesAndRefusesWhatIsNotOneFlatObject) {
    const auto escaped = cli::ParseJsonObject(R"({"a":"\u00e9\ud83c\udfb9\/"} )");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->at("a").text, "\xC3\xA9\xF0\x9F\x8E\xB9/");
    EXPECT_TRUE(cli::ParseJsonObject("{}"));

    for (const char* bad : {
             "",
             "{",
             R"({"a":1,})",
             R"({"a":1} x)",
             R"({"a":{"b":1}})",
             R"({"a":[1]})",
             R"({"a":1,"a":2})",
             R"({"a":"\x"})",
             R"({"a":"\ud83c"})",
             R"({"a":01})",
             R"({"a":1.})",
             R"({"a":tru})",
             "{\"a\":\"\x01\"}",
             "{\"a\":\"\xE3\x82\"}",
             R"({a:1})",
         }) {
        EXPECT_FALSE(cli::ParseJsonObject(bad)) << bad;
    }
}

}  // namespace
