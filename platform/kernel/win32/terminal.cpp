/*
 * Maps the error stream to 2 and any other stream to 1 before asking the console.
 */
#include "platform/terminal.h"

#include "platform/kernel/win32/win32_calls.h"

namespace platform {

bool IsTerminal(StandardStream stream) {
    return win32::IsEscapeCapableConsole(stream == StandardStream::Error ? 2 : 1);
}

int TerminalColumns(StandardStream stream) {
    return win32::ConsoleColumns(stream == StandardStream::Error ? 2 : 1);
}

}  // namespace platform
