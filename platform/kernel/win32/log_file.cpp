/*
 * Appends text to a file that must already exist, and converts a time_t to UTC calendar fields.
 */
#include "platform/log_file.h"

#include "platform/kernel/win32/win32_calls.h"

namespace platform {

bool AppendToExistingFile(const char* name, const std::string& text) {
    return win32::AppendToExistingFile(name, text.data(), text.size());
}

std::tm UtcTime(std::time_t when) {
    std::tm utc{};
    ::gmtime_s(&utc, &when);
    return utc;
}

}  // namespace platform
