// Whether a standard stream is a terminal that the live progress line can be redrawn on.
#pragma once

namespace platform {

enum class StandardStream { Output, Error };

// On Windows a console qualifies once it takes the terminal's escape sequences, which this
// turns on where the console allows it.
bool IsTerminal(StandardStream stream);

}  // namespace platform
