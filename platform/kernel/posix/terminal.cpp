/*
 * Tells whether standard output or error is a terminal, and its width in columns, 0 when
 * unreadable.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

bool IsTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Error ? STDERR_FILENO : STDOUT_FILENO) != 0;
}

int TerminalColumns(StandardStream stream) {
    winsize size{};
    const int fd = stream == StandardStream::Error ? STDERR_FILENO : STDOUT_FILENO;
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace platform
