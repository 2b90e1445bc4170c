// The program's arguments in UTF-8 on every system: Windows hands main() its arguments in the
// ANSI code page, which cannot carry every device name a copy of the program is given.
#pragma once

#include <string>
#include <vector>

namespace platform {

// argv[0] first, as main() received them but in UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace platform
