// Instance slots in a web page. A page cannot see other pages' locks synchronously, so the page
// takes its slot itself before the program starts: it asks the browser's Web Locks, which every
// tab of the site shares, for the first free slot name and holds it for its life. The program
// is then told that name; CreateMutexA grants it alone and finds every other name taken.
#pragma once

#include <string>

namespace platform {

// The slot name the page holds; empty when it could get none (all taken). Before any
// CreateMutexA. Without a call, each name is granted once within the page.
void SetPageSlot(const std::string& name);

}  // namespace platform
