// The command line's JSON lines, over nlohmann's library: one object per line, keys in the order
// they were set, and reading that never throws, whatever a line holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace cli {

using JsonLine = nlohmann::ordered_json;

// One line, without its newline. Bytes that are not UTF-8 (a device name cut in the middle of a
// character) become U+FFFD, so that every line stays valid JSON.
inline std::string JsonText(const JsonLine& line) {
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Seconds to the millisecond.
inline double JsonSeconds(double seconds) {
    return std::isfinite(seconds) ? std::round(seconds * 1000) / 1000 : 0.0;
}

// An object parsed from `text`; a discarded value for anything that is not one.
inline nlohmann::json ParseJsonLine(const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return value;
}

// A field of an object, or `fallback` when it is missing or of another type.
inline std::string JsonString(const nlohmann::json& object, const char* key,
                              const std::string& fallback = "") {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}
inline std::int64_t JsonInt(const nlohmann::json& object, const char* key,
                            std::int64_t fallback = 0) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}
inline double JsonNumber(const nlohmann::json& object, const char* key, double fallback = 0) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}
inline bool JsonBool(const nlohmann::json& object, const char* key, bool fallback = false) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace cli
