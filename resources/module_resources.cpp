// The firmware images on Windows: "BIN" resources of the executable itself (windows/), which
// FindResourceA finds without being told of them.
#include "platform/resource.h"
#include "resources/embedded_resources.h"

namespace rx {

// The executable's own bytes, not what a test may have registered over them.
std::span<const std::uint8_t> EmbeddedImage(int id) {
    if (id != kImageMain && id != kImageSettings && id != kImageData) {
        return {};
    }
    const void* data = nullptr;
    DWORD size = 0;
    if (!ModuleResourceBytes("BIN", id, &data, &size)) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(data), size};
}

void RegisterEmbeddedResources() {}

}  // namespace rx
