/*
 * Serves module resources by type name and numeric id. Two lists share one mutex: entries
 * registered at run time, searched first, and a cache of the executable's own resources, filled on
 * first lookup through ModuleResourceBytes. An HRSRC points at a list entry, and LoadResource
 * returns its data pointer, which LockResource hands back, so the bytes are never copied here.
 */
#include "platform/resource.h"

#include <cstring>
#include <list>
#include <mutex>
#include <string>

// The type string is an owned copy; the data is not owned and must outlive the entry.
struct ResourceEntry {
    std::string type;
    int id;
    const void* data;
    DWORD size;
};

namespace {

// A list, so that an HRSRC stays valid while other resources are registered.
std::mutex g_resourcesMutex;
std::list<ResourceEntry> g_resources;
// The executable's own resources (Windows'), once looked up; apart from the registered ones,
// which tests may replace and remove.
std::list<ResourceEntry> g_moduleResources;

// Matches the type by string contents, so two different pointers to "BIN" find the same entry.
ResourceEntry* Find(std::list<ResourceEntry>& list, LPCSTR type, int id) {
    for (auto& entry : list) {
        if (entry.id == id && entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
    auto id = reinterpret_cast<std::uintptr_t>(name);
    // MAKEINTRESOURCEA keeps the id in the pointer's low 16 bits, so 0xFFFF is the largest id
    // accepted; MAKEINTRESOURCEA(7) becomes 7.
    if (type == nullptr || id > 0xFFFF) {
        return nullptr;  // resources are looked up by numeric id only
    }
    std::lock_guard lock(g_resourcesMutex);
    // Registered entries shadow the module's, so a test can replace an embedded image.
    if (const ResourceEntry* known = Find(g_resources, type, static_cast<int>(id))) {
        return known;
    }
    if (const ResourceEntry* known = Find(g_moduleResources, type, static_cast<int>(id))) {
        return known;
    }
    const void* data = nullptr;
    DWORD size = 0;
    // A miss is not cached, so each later lookup asks the module again.
    if (!ModuleResourceBytes(type, static_cast<int>(id), &data, &size)) {
        return nullptr;
    }
    return &g_moduleResources.emplace_back(ResourceEntry{type, static_cast<int>(id), data, size});
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (resource == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(g_resourcesMutex);
    // Read under the lock because RegisterResource may rewrite the entry at the same time.
    return resource->data;
}

const void* LockResource(HGLOBAL loaded) {
    return loaded;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (resource == nullptr) {
        return 0;
    }
    std::lock_guard lock(g_resourcesMutex);
    return resource->size;
}

void RegisterResource(LPCSTR type, int id, const void* data, DWORD size) {
    std::lock_guard lock(g_resourcesMutex);
    // An entry that is already registered is updated in place, so HRSRCs handed out earlier see
    // the new data.
    if (auto* entry = Find(g_resources, type, id)) {
        entry->data = data;
        entry->size = size;
        return;
    }
    g_resources.push_back({type, id, data, size});
}

void UnregisterResource(LPCSTR type, int id) {
    std::lock_guard lock(g_resourcesMutex);
    g_resources.remove_if([&](const ResourceEntry& e) { return e.id == id && e.type == type; });
}
