// How a backend's port names become the device names the ports show: the product name alone,
// numbered when a device repeats it, the extra ports of a device named as Windows names them,
// cut to fit szPname.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// szPname holds 31 bytes and a terminator.
constexpr std::size_t kDeviceNameBytes = 31;

// RtMidi names an ALSA port "client:port C:P"; the numbers are ALSA's client and port numbers.
struct AlsaPortName {
    std::string client;
    std::string port;
    int clientNumber;
    int portNumber;
};
std::optional<AlsaPortName> ParseAlsaPortName(const std::string& full);

// A JACK port is "client:port"; the part after the first colon is its short name.
std::string JackShortName(const std::string& full);
std::string JackClientName(const std::string& full);
// The device a JACK port belongs to: its client, except for the clients that carry the ports of
// every device of the machine (JACK's own hardware ports, the ALSA bridge), where each port is
// a device of its own.
std::string JackDeviceKey(const std::string& full);

// At most `maxBytes` bytes of `text`, never ending inside a UTF-8 character.
std::string TruncateUtf8(const std::string& text, std::size_t maxBytes);

enum class DeviceKind { Input, Output };

struct ListedPort {
    // Ports with the same key belong to one device, in list order; an empty key makes the port a
    // device of its own.
    std::string device;
    // Product name, as the backend gives it.
    std::string name;
};

// Final names of one list, in list order. A device's first port carries its product name cut to
// kDeviceNameBytes; the second and later devices whose first port carries the same name become
// "NAME (2)", "NAME (3)", in the order of their first ports. A device's second port is
// "MIDIIN2 (NAME)" in the input list or "MIDIOUT2 (NAME)" in the output list, its third
// "MIDIIN3 (NAME)", and so on, NAME being that port's product name with the device's number, so
// that "NAME (2)" only ever means a second device. Suffixes and parentheses are always kept
// whole; the product name is cut to make room for them.
std::vector<std::string> DeviceNames(const std::vector<ListedPort>& ports, DeviceKind kind);

// DeviceNames for ports that are each a device of their own.
std::vector<std::string> NumberDuplicateNames(const std::vector<std::string>& names);

}  // namespace platform
