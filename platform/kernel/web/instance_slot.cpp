// In a browser the page holds its slot's Web Lock (page_slot.h): only that name is granted.
#include "platform/instance_slot.h"

#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "platform/kernel/web/page_slot.h"

namespace {

// Kept per thread, as Windows keeps its last error, so one thread's CreateMutexA cannot change
// what another thread's GetLastError reports.
thread_local DWORD t_lastError = ERROR_SUCCESS;

std::mutex g_namesMutex;
// Names granted within this page whose handles are still open.
std::set<std::string> g_held;
std::optional<std::string> g_pageSlot;

struct SlotLock {
    std::string name;
    bool holds;
};

}  // namespace

void platform::SetPageSlot(const std::string& name) {
    std::lock_guard lock(g_namesMutex);
    g_pageSlot = name;
}

HANDLE CreateMutexA(void*, BOOL, const char* name) {
    const std::string key = name != nullptr ? name : "";
    std::lock_guard lock(g_namesMutex);
    // Another page holds every name but ours.
    const bool ours = !g_pageSlot || (!g_pageSlot->empty() && key == *g_pageSlot);
    // With no page slot set, every name is ours; with an empty slot, none is. Example: slot "a":
    // the first "a" is granted, a second "a" fails the insert and is taken, and "b" is taken.
    const bool taken = !ours || !g_held.insert(key).second;
    auto* slot = new (std::nothrow) SlotLock{key, !taken};
    if (slot == nullptr) {
        // Undoes the insert so that a name nobody holds is not left marked as held.
        if (!taken) {
            g_held.erase(key);
        }
        t_lastError = 5;  // access denied
        return nullptr;
    }
    t_lastError = taken ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return slot;
}

DWORD GetLastError() {
    return t_lastError;
}

BOOL CloseHandle(HANDLE handle) {
    auto* slot = static_cast<SlotLock*>(handle);
    if (slot == nullptr) {
        return 0;
    }
    // Only a handle that got the name releases it, so closing a taken handle leaves the holder's
    // name in place.
    if (slot->holds) {
        std::lock_guard lock(g_namesMutex);
        g_held.erase(slot->name);
    }
    delete slot;
    return 1;
}
