#include "platform/terminal.h"

#include <unistd.h>

namespace platform {

bool IsTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Error ? STDERR_FILENO : STDOUT_FILENO) != 0;
}

}  // namespace platform
