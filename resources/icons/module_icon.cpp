// Icon 128 where the window layer loads it itself: on Windows an "ICON" resource of the
// executable, in a web page the page's own image file.
#include "resources/icons/app_icon.h"

namespace rx {

void RegisterIconResources() {}

}  // namespace rx
