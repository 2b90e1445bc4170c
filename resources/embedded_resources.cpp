/*
 * Exposes the three firmware images linked into the program as spans, and registers each one once
 * as a "BIN" resource under its id. The image bounds come from symbols emitted at build time: a
 * start plus a length under Emscripten, and start and end labels otherwise.
 */
#include "resources/embedded_resources.h"

#include <mutex>

#include "platform/resource.h"

extern "C" {
#if defined(__EMSCRIPTEN__)
// embed_images.cmake: arrays with their lengths.
extern const std::uint8_t rx300_image_136[], rx300_image_133[], rx300_image_129[];
extern const unsigned long rx300_image_136_size, rx300_image_133_size, rx300_image_129_size;
// Both forms yield an end pointer, so EmbeddedImage builds each span from a start and an end.
#define RX300_IMAGE_END(id) (rx300_image_##id + rx300_image_##id##_size)
#else
// firmware_images.S: a label at each image's start and end.
extern const std::uint8_t rx300_image_136[], rx300_image_136_end[];
extern const std::uint8_t rx300_image_133[], rx300_image_133_end[];
extern const std::uint8_t rx300_image_129[], rx300_image_129_end[];
#define RX300_IMAGE_END(id) (rx300_image_##id##_end)
#endif
}

namespace rx {

std::span<const std::uint8_t> EmbeddedImage(int id) {
    switch (id) {
        case kImageMain:
            return {rx300_image_136, RX300_IMAGE_END(136)};
        case kImageSettings:
            return {rx300_image_133, RX300_IMAGE_END(133)};
        case kImageData:
            return {rx300_image_129, RX300_IMAGE_END(129)};
        default:
            return {};
    }
}

void RegisterEmbeddedResources() {
    // With call_once, repeated calls, even from several threads, register the images only once.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int id : {kImageMain, kImageSettings, kImageData}) {
            auto image = EmbeddedImage(id);
            RegisterResource("BIN", id, image.data(), static_cast<DWORD>(image.size()));
        }
    });
}

}  // namespace rx
