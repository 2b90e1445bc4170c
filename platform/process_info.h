// The running process's id, as the system numbers processes.
#pragma once

namespace platform {

unsigned long ProcessId();

}  // namespace platform
