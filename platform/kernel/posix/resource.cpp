#include "platform/resource.h"

// An ELF executable carries no resources: resources/ registers the embedded images instead.
bool ModuleResourceBytes(LPCSTR, int, const void**, DWORD*) {
    return false;
}
