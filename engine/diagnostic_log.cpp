/*
 * Writes numbered diagnostic messages as dated lines to a log file. An index selects the message
 * text, and FormatLogLine stamps it with a date and time taken from a broken-down UTC time.
 * WriteLog adds the line only to a file that already exists.
 */
#include "engine/diagnostic_log.h"

#include <cstdio>

#include "platform/log_file.h"

namespace rx {

namespace {

constexpr const char* kLogTexts[] = {
    "Midi out error.",
    "Illegal device connected.",
    "Please use the firmware update mode.",
    "(Erase)Time Out Error.",
    "(CRC)Transfer error occurred.",
    "(Flash Write)Transfer error occurred.",
    "(Write)Time Out Error.",
};

}  // namespace

const char* LogText(int index) {
    // Any index outside the table gives a line with no message text.
    if (index < 0 || index >= static_cast<int>(std::size(kLogTexts))) {
        return "";
    }
    return kLogTexts[index];
}

std::string FormatLogLine(int index, const std::tm& utc) {
    char line[100] = {};
    // The line ends in CR LF, and snprintf cuts anything past 99 characters.
    std::snprintf(line, sizeof line, "%04d/%02d/%02d %02d:%02d:%02d     %s\r\n", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour + 9, utc.tm_min, utc.tm_sec,
                  LogText(index));
    return line;
}

void WriteLog(int index) {
    // The file is only ever added to when someone made it on purpose; see AppendToExistingFile.
    platform::AppendToExistingFile(kLogFileName,
                                   FormatLogLine(index, platform::UtcTime(std::time(nullptr))));
}

}  // namespace rx
