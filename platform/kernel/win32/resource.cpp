/*
 * Finds a resource in the running executable by type and numeric ID, and refuses a null type.
 */
#include "platform/resource.h"

#include "platform/kernel/win32/win32_calls.h"

bool ModuleResourceBytes(LPCSTR type, int id, const void** data, DWORD* size) {
    std::uint32_t bytes = 0;
    if (type == nullptr || !platform::win32::ModuleResource(type, id, data, &bytes)) {
        return false;
    }
    *size = bytes;
    return true;
}
