/*
 * Returns the calling process's id, as getpid gives it.
 */
#include "platform/process_info.h"

#include <unistd.h>

namespace platform {

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

}  // namespace platform
