#include "cli/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

// The length of the UTF-8 sequence at `at`, 0 when it is not one (overlong forms, surrogates
// and values past U+10FFFF included).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // The lead byte gives the length and its payload bits, each continuation byte must match
    // 10xxxxxx and adds six bits, and the result must be in range for its length. E.g. C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so 2; C0 80 decodes to 0, below kLeast[2], and is
    // refused as overlong.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before any continuation byte is read,
    // so the loop never indexes past the view.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest value each length may encode, indexed by length; entries 0 and 1 are never
    // used.
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// The callers shown pass only checked values (at most 0x10FFFF, no surrogate), written as one to
// four bytes; e.g. 0xE9 becomes C3 A9.
void AppendUtf8(std::uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A forward-only cursor over one line: each method consumes what it recognises or returns false,
// and on false the position may already have moved, so a caller gives up on the whole line.
class Reader {
  public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // Only spaces and tabs are skipped, so a newline or carriage return left in the line makes the
    // parse fail.
    void SkipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t')) {
            ++m_at;
        }
    }
    bool Take(char c) {
        SkipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Unlike Take, skips no spaces; Value calls Peek first, which does.
    bool TakeWord(std::string_view word) {
        if (m_text.substr(m_at, word.size()) == word) {
            m_at += word.size();
            return true;
        }
        return false;
    }
    bool AtEnd() {
        SkipSpace();
        return m_at == m_text.size();
    }
    char Peek() {
        SkipSpace();
        return m_at < m_text.size() ? m_text[m_at] : '\0';
    }

    // Exactly four hex digits of either case, e.g. 00e9 gives 0xE9; fails when fewer than four
    // characters remain.
    bool Hex4(std::uint32_t* value) {
        if (m_at + 4 > m_text.size()) {
            return false;
        }
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            *value = *value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // Appends the unescaped contents to `out`. Raw bytes below 0x20 are refused, multi-byte
    // characters are copied whole once Utf8Length accepts them, and reaching the end without a
    // closing quote fails.
    bool String(std::string* out) {
        if (!Take('"')) {
            return false;
        }
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                const std::size_t length = Utf8Length(m_text, m_at - 1);
                if (length == 0) {
                    return false;
                }
                out->append(m_text.substr(m_at - 1, length));
                // m_at is already past the lead byte, so only the other length - 1 bytes are
                // skipped.
                m_at += length - 1;
                continue;
            }
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (m_at == m_text.size()) {
                return false;
            }
            const char escape = m_text[m_at++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out->push_back(escape);
                    break;
                case 'b':
                    out->push_back('\b');
                    break;
                case 'f':
                    out->push_back('\f');
                    break;
                case 'n':
                    out->push_back('\n');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!Hex4(&code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!TakeWord("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                            return false;
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return false;
                    }
                    AppendUtf8(code, out);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    // Follows the JSON number grammar: optional minus, an integer part without leading zeros (0
    // and 0.5 pass, 01 fails), then an optional fraction and exponent, each needing a digit. The
    // text as written is kept beside the strtod value.
    bool Number(JsonValue* value) {
        SkipSpace();
        const std::size_t start = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '-') {
            ++m_at;
        }
        const auto digits = [this] {
            const std::size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
                ++m_at;
            }
            return m_at - from;
        };
        const std::size_t intStart = m_at;
        const std::size_t intDigits = digits();
        if (intDigits == 0 || (intDigits > 1 && m_text[intStart] == '0')) {
            return false;
        }
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            if (digits() == 0) {
                return false;
            }
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) {
                ++m_at;
            }
            if (digits() == 0) {
                return false;
            }
        }
        value->kind = JsonValue::kNumber;
        value->text = std::string(m_text.substr(start, m_at - start));
        value->number = std::strtod(value->text.c_str(), nullptr);
        return true;
    }

    // Dispatches on the first non-space character; anything else goes to Number, which also
    // refuses '{' and '[', so nested values fail here.
    bool Value(JsonValue* value) {
        const char c = Peek();
        if (c == '"') {
            value->kind = JsonValue::kString;
            return String(&value->text);
        }
        if (TakeWord("true")) {
            value->kind = JsonValue::kBool;
            value->flag = true;
            return true;
        }
        if (TakeWord("false")) {
            value->kind = JsonValue::kBool;
            // flag keeps its default, false.
            return true;
        }
        if (TakeWord("null")) {
            value->kind = JsonValue::kNull;
            return true;
        }
        return Number(value);
    }

  private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, at);
            if (length == 0) {
                out += "\\ufffd";
                ++at;
                continue;
            }
            out.append(text.substr(at, length));
            at += length;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++at;
    }
    return out + "\"";
}

// The closing brace is added only by Text(), so fields can keep being appended after a Text()
// call.
JsonLine::JsonLine(std::string_view event) : m_text("{\"event\":" + JsonString(event)) {}

// Writes comma, key and colon for the setter that follows; keys are not checked for repeats.
JsonLine& JsonLine::Key(std::string_view key) {
    m_text += "," + JsonString(key) + ":";
    return *this;
}

JsonLine& JsonLine::Str(std::string_view key, std::string_view value) {
    Key(key).m_text += JsonString(value);
    return *this;
}

JsonLine& JsonLine::Int(std::string_view key, std::int64_t value) {
    Key(key).m_text += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Num(std::string_view key, double value) {
    char text[48];
    // NaN and infinities are not JSON numbers, so they are written as 0.000; 1.23456 becomes
    // 1.235.
    std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) ? value : 0.0);
    Key(key).m_text += text;
    return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
    Key(key).m_text += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::Null(std::string_view key) {
    Key(key).m_text += "null";
    return *this;
}

// Accepts {} or comma-separated pairs, then nothing but spaces. emplace refuses a key already
// present, so {"a":1,"a":2} gives nullopt.
std::optional<JsonObject> ParseJsonObject(std::string_view line) {
    Reader reader(line);
    JsonObject object;
    if (!reader.Take('{')) {
        return std::nullopt;
    }
    if (!reader.Take('}')) {
        do {
            std::string key;
            JsonValue value;
            if (!reader.String(&key) || !reader.Take(':') || !reader.Value(&value) ||
                !object.emplace(std::move(key), std::move(value)).second) {
                return std::nullopt;
            }
        } while (reader.Take(','));
        if (!reader.Take('}')) {
            return std::nullopt;
        }
    }
    if (!reader.AtEnd()) {
        return std::nullopt;
    }
    return object;
}

}  // namespace cli
