// Input: the page's listener copies each message into a buffer of the stream's in our heap and
// calls rx_webmidi_input on the page's main thread, which only parses and queues; the engine's
// reader waits on the ring on a thread of its own. Output: each send is carried to the main
// thread, which hands the browser a copy, as send() refuses a view of a shared heap.
#include "platform/midi/webmidi/webmidi_streams.h"

#include <emscripten.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/message_ring.h"
#include "platform/sysex_assembler.h"

namespace platform {

namespace {

constexpr std::size_t kInputRingBytes = 256 * 1024;
// A SysEx larger than this is dropped whole rather than delivered cut.
constexpr std::size_t kLongestMessage = 64 * 1024;
// What the page copies in at a time; a longer message comes in pieces, which the assembler
// joins (Firefox may split a SysEx anyway).
constexpr std::size_t kTransferBytes = 16 * 1024;

struct WebInput {
    WebInput()
        : ring(kInputRingBytes),
          assembler(kLongestMessage, &WebInput::Deliver, this),
          transfer(kTransferBytes) {}
    MessageRing ring;
    SysExAssembler assembler;
    std::vector<std::uint8_t> transfer;

    static void Deliver(void* self, const std::uint8_t* data, std::size_t size) {
        static_cast<WebInput*>(self)->ring.Push(data, size);
    }
};

std::mutex g_inputsMutex;
std::map<int, std::shared_ptr<WebInput>> g_inputs;
int g_nextInput = 1;

std::shared_ptr<WebInput> FindInput(int handle) {
    std::lock_guard lock(g_inputsMutex);
    const auto it = g_inputs.find(handle);
    return it != g_inputs.end() ? it->second : nullptr;
}

class WebMidiInputStream final : public InputStream {
  public:
    WebMidiInputStream(int handle, std::shared_ptr<WebInput> input)
        : m_handle(handle), m_input(std::move(input)) {}

    ~WebMidiInputStream() override {
        // Once the page has dropped its listener no further message can arrive for us.
        MAIN_THREAD_EM_ASM({ Module.rxMidi.closeInput($0); }, m_handle);
        std::lock_guard lock(g_inputsMutex);
        g_inputs.erase(m_handle);
    }

    bool Next(std::vector<std::uint8_t>& message) override { return m_input->ring.Next(message); }

    void Interrupt() override { m_input->ring.Interrupt(); }

  private:
    int m_handle;
    std::shared_ptr<WebInput> m_input;
};

class WebMidiOutputStream final : public OutputStream {
  public:
    explicit WebMidiOutputStream(int handle) : m_handle(handle) {}

    ~WebMidiOutputStream() override {
        MAIN_THREAD_EM_ASM({ Module.rxMidi.closeOutput($0); }, m_handle);
    }

    // The browser takes the copy and queues it: it never says when the bytes left, and a port
    // that is gone throws, which is the refusal.
    MMRESULT Send(const std::uint8_t* data, std::size_t length) override {
        const int sent =
            MAIN_THREAD_EM_ASM_INT({ return Module.rxMidi.send($0, HEAPU8.slice($1, $1 + $2)); },
                                   m_handle, data, static_cast<int>(length));
        return sent != 0 ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }

  private:
    int m_handle;
};

}  // namespace

std::unique_ptr<InputStream> OpenWebMidiInput(const std::string& id) {
    auto input = std::make_shared<WebInput>();
    if (!input->ring.Valid()) {
        return nullptr;
    }
    int handle = 0;
    {
        std::lock_guard lock(g_inputsMutex);
        handle = g_nextInput++;
        g_inputs.emplace(handle, input);
    }
    // The page's listener gets a function that copies a message into the transfer buffer, a
    // piece at a time, and hands each piece over.
    const int opened = MAIN_THREAD_EM_ASM_INT(
        {
            const handle = $1;
            const at = $2;
            const room = $3;
            return Module.rxMidi.openInput(
                UTF8ToString($0), handle, function(data) {
                    for (let from = 0; from < data.length; from += room) {
                        const piece = data.subarray(from, Math.min(from + room, data.length));
                        HEAPU8.set(piece, at);
                        Module._rx_webmidi_input(handle, piece.length);
                    }
                });
        },
        id.c_str(), handle, input->transfer.data(), static_cast<int>(input->transfer.size()));
    if (opened == 0) {
        std::lock_guard lock(g_inputsMutex);
        g_inputs.erase(handle);
        return nullptr;
    }
    return std::make_unique<WebMidiInputStream>(handle, std::move(input));
}

std::unique_ptr<OutputStream> OpenWebMidiOutput(const std::string& id) {
    const int handle =
        MAIN_THREAD_EM_ASM_INT({ return Module.rxMidi.openOutput(UTF8ToString($0)); }, id.c_str());
    if (handle == 0) {
        return nullptr;
    }
    return std::make_unique<WebMidiOutputStream>(handle);
}

}  // namespace platform

// Called by the page, on its main thread, with `length` bytes that it copied into the input's
// transfer buffer.
extern "C" EMSCRIPTEN_KEEPALIVE void rx_webmidi_input(int handle, int length) {
    const auto input = platform::FindInput(handle);
    if (!input || length <= 0 || static_cast<std::size_t>(length) > input->transfer.size()) {
        return;
    }
    input->assembler.Take(input->transfer.data(), static_cast<std::size_t>(length));
    input->ring.Wake();
}

// The page saw the port's connection break: a message under way is lost.
extern "C" EMSCRIPTEN_KEEPALIVE void rx_webmidi_input_broken(int handle) {
    if (const auto input = platform::FindInput(handle)) {
        input->assembler.Reset();
    }
}
