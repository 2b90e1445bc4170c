// How the fuzz targets cut one input into messages: a message ends after an F7 or just before
// the next F0, so a concatenation of well-formed messages splits back into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rxfuzz {

inline std::vector<std::span<const std::uint8_t>> SplitMessages(const std::uint8_t* data,
                                                                std::size_t size) {
    std::vector<std::span<const std::uint8_t>> messages;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xF0 && i > start) {
            messages.emplace_back(data + start, i - start);
            start = i;
        }
        if (data[i] == 0xF7) {
            messages.emplace_back(data + start, i + 1 - start);
            start = i + 1;
        }
    }
    if (start < size) {
        messages.emplace_back(data + start, size - start);
    }
    return messages;
}

}  // namespace rxfuzz
