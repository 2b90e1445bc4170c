// What the diagnostic log needs from the system: appending a line to a file that someone made
// on purpose, and the time of day in UTC.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// Appends `text` to the regular file `name` when it exists. Never creates the file, never follows
// a link in its place, never waits on a pipe or device there. False when nothing was written.
bool AppendToExistingFile(const char* name, const std::string& text);

// `when` broken down in UTC.
std::tm UtcTime(std::time_t when);

}  // namespace platform
