// The little JSON that --json needs: one flat object per line (strings, numbers, true, false,
// null), written with proper escaping and read back by --all and by the tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// `text` as a JSON string, quotes included. Control characters, quotes and backslashes are
// escaped; bytes that are not UTF-8 (a device name cut in the middle of a character) become
// U+FFFD, so that every line stays valid JSON.
std::string JsonString(std::string_view text);

// One event: {"event":"NAME", ...}.
class JsonLine {
  public:
    explicit JsonLine(std::string_view event);

    JsonLine& Str(std::string_view key, std::string_view value);
    JsonLine& Int(std::string_view key, std::int64_t value);
    // Three decimals: seconds to the millisecond.
    JsonLine& Num(std::string_view key, double value);
    JsonLine& Bool(std::string_view key, bool value);
    JsonLine& Null(std::string_view key);

    std::string Text() const { return m_text + "}"; }

  private:
    JsonLine& Key(std::string_view key);

    std::string m_text;
};

struct JsonValue {
    enum Kind { kString, kNumber, kBool, kNull } kind = kNull;
    std::string text;  // a string's value, or a number as written
    double number = 0;
    bool flag = false;
};

using JsonObject = std::map<std::string, JsonValue, std::less<>>;

// A line holding one flat object, as JsonLine writes them; nullopt for anything else (nested
// values, trailing text, a key given twice, bad escapes).
std::optional<JsonObject> ParseJsonObject(std::string_view line);

}  // namespace cli
