#include "platform/midi/webmidi/webmidi_backend.h"

#include <emscripten.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/midi/webmidi/webmidi_streams.h"

namespace platform {

namespace {

// The page's port lists as lines "i|o TAB id TAB name"; the page keeps tabs and line ends out
// of ids and names.
std::string PortListing() {
    std::vector<char> buffer(4096);
    for (;;) {
        const int needed = MAIN_THREAD_EM_ASM_INT(
            {
                const text = Module.rxMidi ? Module.rxMidi.listPorts() : "";
                const bytes = lengthBytesUTF8(text) + 1;
                if (bytes <= $1) {
                    stringToUTF8(text, $0, $1);
                }
                return bytes;
            },
            buffer.data(), static_cast<int>(buffer.size()));
        if (needed <= static_cast<int>(buffer.size())) {
            return std::string(buffer.data());
        }
        buffer.resize(static_cast<std::size_t>(needed));
    }
}

class WebMidiBackend final : public MidiBackend {
  public:
    PortLists Ports() override {
        PortLists lists;
        const std::string listing = PortListing();
        std::string_view rest = listing;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            const std::size_t tab1 = line.find('\t');
            const std::size_t tab2 =
                tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
            if (tab2 == std::string_view::npos || tab1 != 1) {
                continue;
            }
            PortRef port;
            port.id = std::string(line.substr(tab1 + 1, tab2 - tab1 - 1));
            port.name = std::string(line.substr(tab2 + 1));
            // Web MIDI does not say which ports share a device: each port is a device of its
            // own, and identical names are numbered in list order.
            (line[0] == 'i' ? lists.readable : lists.writable).push_back(std::move(port));
        }
        return lists;
    }

    std::unique_ptr<InputStream> OpenInput(const std::string& id) override {
        return OpenWebMidiInput(id);
    }

    std::unique_ptr<OutputStream> OpenOutput(const std::string& id) override {
        return OpenWebMidiOutput(id);
    }
};

}  // namespace

bool WebMidiGranted() {
    return MAIN_THREAD_EM_ASM_INT({ return Module.rxMidi && Module.rxMidi.access ? 1 : 0; }) != 0;
}

std::unique_ptr<MidiBackend> CreateWebMidiBackend() {
    if (!WebMidiGranted()) {
        return nullptr;
    }
    return std::make_unique<WebMidiBackend>();
}

}  // namespace platform
