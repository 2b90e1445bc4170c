/*
 * Splits RtMidi's ALSA port names and JACK "client:port" names into their parts, cuts text to a
 * byte limit without splitting UTF-8 characters, and turns one port list into final device names.
 * DeviceNames groups ports by device key, numbers devices that share a product name, and gives
 * later ports of a device a MIDIIN/MIDIOUT name; NumberDuplicateNames runs it with every port
 * keyless.
 */
#include "platform/device_names.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

namespace platform {

namespace {

// Succeeds only when from_chars reads all of [begin, end); an empty range, trailing text or an
// out-of-range value gives nullopt.
std::optional<int> ParseNumber(const std::string& text, std::size_t begin, std::size_t end) {
    if (begin >= end) {
        return std::nullopt;
    }
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
    if (ec != std::errc() || ptr != text.data() + end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The numbers follow the last blank: "foo:bar 20:0" gives client number 20, port number 0, client
// "foo" and port "bar".
std::optional<AlsaPortName> ParseAlsaPortName(const std::string& full) {
    const std::size_t blank = full.rfind(' ');
    if (blank == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t colon = full.find(':', blank);
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const auto client = ParseNumber(full, blank + 1, colon);
    const auto port = ParseNumber(full, colon + 1, full.size());
    if (!client || !port) {
        return std::nullopt;
    }
    const std::string names = full.substr(0, blank);
    // Client names may hold a colon more often than port names do ("a2j:..." bridges name
    // ports, not clients), but neither is forbidden; the caller asks ALSA when it can.
    const std::size_t split = names.find(':');
    AlsaPortName result;
    result.client = split == std::string::npos ? names : names.substr(0, split);
    result.port = split == std::string::npos ? std::string() : names.substr(split + 1);
    result.clientNumber = *client;
    result.portNumber = *port;
    return result;
}

std::string JackShortName(const std::string& full) {
    const std::size_t colon = full.find(':');
    return colon == std::string::npos ? full : full.substr(colon + 1);
}

std::string JackClientName(const std::string& full) {
    const std::size_t colon = full.find(':');
    return colon == std::string::npos ? std::string() : full.substr(0, colon);
}

// "system:capture_1" stays whole, while "synth:out" becomes "synth".
std::string JackDeviceKey(const std::string& full) {
    const std::string client = JackClientName(full);
    return client == "system" || client == "a2j" ? full : client;
}

std::string TruncateUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t cut = maxBytes;
    // Backs up over continuation bytes, so a character cut at the limit is dropped whole: "aé"
    // with maxBytes 2 gives "a".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

std::vector<std::string> DeviceNames(const std::vector<ListedPort>& ports, DeviceKind kind) {
    struct Device {
        int number;  // 1 for the first device of its name
        int ports;   // ports seen so far
    };
    std::unordered_map<std::string, Device> devices;
    std::map<std::string, int> devicesNamed;
    std::vector<std::string> result;
    result.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const ListedPort& port = ports[i];
        // Keyless ports are told apart by position, in keys no backend key can equal.
        const std::string key = port.device.empty() ? "#" + std::to_string(i) : "=" + port.device;
        const std::string name = TruncateUtf8(port.name, kDeviceNameBytes);
        // A device gets its number from its first port's cut name: the count of earlier devices
        // with that name, plus one.
        auto [device, isNew] = devices.try_emplace(key, Device{0, 0});
        if (isNew) {
            device->second.number = ++devicesNamed[name];
        }
        const int portNumber = ++device->second.ports;
        const int number = device->second.number;
        // A 31-byte name on a second device keeps 27 bytes, then " (2)".
        const std::string numbered = number == 1 ? "" : " (" + std::to_string(number) + ")";
        if (portNumber == 1) {
            result.push_back(TruncateUtf8(name, kDeviceNameBytes - numbered.size()) + numbered);
            continue;
        }
        const std::string prefix = std::string(kind == DeviceKind::Input ? "MIDIIN" : "MIDIOUT") +
                                   std::to_string(portNumber) + " (";
        const std::string suffix = numbered + ")";
        // Capping the frame keeps the subtraction from wrapping; for the third port of a second
        // input device, "MIDIIN3 (" and " (2))" take 14 bytes, leaving 17 for the name.
        const std::size_t frame = prefix.size() + suffix.size();
        result.push_back(prefix +
                         TruncateUtf8(name, kDeviceNameBytes - std::min(frame, kDeviceNameBytes)) +
                         suffix);
    }
    return result;
}

std::vector<std::string> NumberDuplicateNames(const std::vector<std::string>& names) {
    std::vector<ListedPort> ports;
    ports.reserve(names.size());
    for (const auto& name : names) {
        // Empty keys make every name its own device, so no port is ever a second port and the kind
        // changes nothing.
        ports.push_back({{}, name});
    }
    return DeviceNames(ports, DeviceKind::Input);
}

}  // namespace platform
