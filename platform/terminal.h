// Whether a standard stream is a terminal that the live progress lines can be redrawn on, and
// how wide it is.
#pragma once

namespace platform {

enum class StandardStream { Output, Error };

// On Windows a console qualifies once it takes the terminal's escape sequences, which this
// turns on where the console allows it.
bool IsTerminal(StandardStream stream);

// The terminal's width in columns; 0 when the stream is not a terminal or it does not say.
int TerminalColumns(StandardStream stream);

}  // namespace platform
