/*
 * Gives the program's arguments in UTF-8 by reparsing the wide command line. It falls back to argv
 * as given only when that parse fails.
 */
#include "platform/command_line.h"

#include <windows.h>

// After <windows.h>, which it needs.
#include <shellapi.h>

namespace platform {

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminator, so 1 means an empty string and 0 means failure; both give
    // "".
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    // Drops the terminator: for "ab" the size is 3, and 2 characters are kept.
    utf8.resize(static_cast<std::size_t>(size) - 1);
    return utf8;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

}  // namespace platform
