// Icon 128 on Windows: an "ICON" resource of the executable, which the window layer loads
// itself.
#include "resources/icons/app_icon.h"

namespace rx {

void RegisterIconResources() {}

}  // namespace rx
