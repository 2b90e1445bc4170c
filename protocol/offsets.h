// Where the fields of the SysEx messages sit, counted from the leading F0: the host builds its
// messages and reads the unit's by them, and the simulated unit does the same the other way.
#pragma once

#include <cstddef>

#include "protocol/septets.h"

namespace rx {

constexpr std::size_t kOffsetFamily = 1;          // 52 manufacturer, 7E universal non-real-time
constexpr std::size_t kOffsetDeviceId = 2;        // never examined
constexpr std::size_t kOffsetModel = 3;           // manufacturer messages: the model byte
constexpr std::size_t kOffsetSubId = 3;           // universal messages: 06 general information
constexpr std::size_t kOffsetCommand = 4;         // command, or the general-information sub-id
constexpr std::size_t kOffsetStatusCode = 5;      // a Status's code
constexpr std::size_t kOffsetIdentityFamily = 6;  // an Identity Reply's family code
constexpr std::size_t kOffsetAddress = 5;         // Write Block, Erase Range: encoded number
constexpr std::size_t kOffsetEraseSize = 10;      // Erase Range: encoded number
constexpr std::size_t kOffsetBlockLength = 10;    // Write Block: two septets, low first
constexpr std::size_t kOffsetBlockData = 12;      // Write Block: packed data, then the CRC

// A Write Block's bytes besides its packed data: the header, the encoded CRC and the F7.
constexpr std::size_t kWriteBlockFrame = kOffsetBlockData + kNumberSeptets + 1;

}  // namespace rx
