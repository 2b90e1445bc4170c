// In a browser each page is a program of its own with its own unit, and pages cannot see each
// other's locks synchronously: the names are held per page, which is all a slot needs there.
#include "platform/instance_slot.h"

#include <mutex>
#include <new>
#include <set>
#include <string>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

std::mutex g_namesMutex;
std::set<std::string> g_held;

struct SlotLock {
    std::string name;
    bool holds;
};

}  // namespace

HANDLE CreateMutexA(void*, BOOL, const char* name) {
    const std::string key = name != nullptr ? name : "";
    std::lock_guard lock(g_namesMutex);
    const bool taken = !g_held.insert(key).second;
    auto* slot = new (std::nothrow) SlotLock{key, !taken};
    if (slot == nullptr) {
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
    if (slot->holds) {
        std::lock_guard lock(g_namesMutex);
        g_held.erase(slot->name);
    }
    delete slot;
    return 1;
}
