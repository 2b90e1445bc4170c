/*
 * Reads a sequencer port on a thread of its own and hands whole messages to the consumer through a
 * MessageRing. Open makes a non-blocking input client with an enlarged pool and read buffer, a
 * port connected from the source, and a pipe whose read end the reader polls beside the
 * sequencer's descriptors. The reader drains every ready event, passes SysEx pieces and decoded
 * short messages to the assembler, whose Deliver pushes each complete message into the ring, and
 * then wakes Next once per batch. The destructor writes to the pipe so that the reader returns
 * before anything it uses is freed.
 */
#include "platform/midi/rtmidi/alsa_input.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/device_names.h"
#include "platform/message_ring.h"
#include "platform/midi_system.h"
#include "platform/sysex_assembler.h"

namespace platform {

namespace {

constexpr std::size_t kInputRingBytes = 256 * 1024;
// A SysEx larger than this is dropped whole rather than delivered cut.
constexpr std::size_t kLongestMessage = 64 * 1024;
// The kernel's ceiling for a client's input pool (SNDRV_SEQ_MAX_CLIENT_EVENTS): some 56 KB of
// events waiting to be read.
constexpr std::size_t kInputPoolCells = 2000;
// alsa-lib's read buffer must hold the largest single event an application may send.
constexpr std::size_t kReadBufferBytes = kLongestMessage + 4096;

class AlsaInputStream final : public InputStream {
  public:
    AlsaInputStream() : m_ring(kInputRingBytes), m_assembler(kLongestMessage, &Deliver, this) {}

    // Stops the reader first, with one byte on the pipe to end its poll, and joins it, so the
    // descriptors, decoder and client are closed only after it has returned.
    ~AlsaInputStream() override {
        if (m_wake[1] >= 0) {
            const char stop = 0;
            (void)!::write(m_wake[1], &stop, 1);
        }
        if (m_reader.joinable()) {
            m_reader.join();
        }
        for (int fd : m_wake) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (m_decoder != nullptr) {
            snd_midi_event_free(m_decoder);
        }
        if (m_seq != nullptr) {
            snd_seq_close(m_seq);
        }
    }

    bool Open(const std::string& portId) {
        const auto source = ParseAlsaPortName(portId);
        // Every early return leaves what was already made to the destructor; the reader is not yet
        // running then.
        if (!source || !m_ring.Valid() || ::pipe2(m_wake, O_CLOEXEC) != 0) {
            return false;
        }
        if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
            // Cleared so that the destructor does not close a client that was never opened.
            m_seq = nullptr;
            return false;
        }
        snd_seq_set_client_name(m_seq, NextOwnClientName().c_str());
        // Smaller pools are taken when the kernel grants less: the stream still works.
        snd_seq_set_client_pool_input(m_seq, kInputPoolCells);
        if (snd_seq_set_input_buffer_size(m_seq, kReadBufferBytes) < 0 ||
            snd_midi_event_new(0, &m_decoder) < 0) {
            return false;
        }
        // Turns off running status, so each decoded message carries its own status byte.
        snd_midi_event_no_status(m_decoder, 1);
        m_port = snd_seq_create_simple_port(
            m_seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // Connects the source port to ours, so its events are queued for this client.
        if (m_port < 0 ||
            snd_seq_connect_from(m_seq, m_port, source->clientNumber, source->portNumber) < 0) {
            return false;
        }
        // Started last, once the client and decoder exist; a thread that cannot start makes Open
        // fail instead of throwing.
        try {
            m_reader = std::thread([this] { Read(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    bool Next(std::vector<std::uint8_t>& message) override { return m_ring.Next(message); }

    void Interrupt() override { m_ring.Interrupt(); }

  private:
    // Called by the assembler for each whole message; one that does not fit is counted in the
    // ring's Dropped and lost.
    static void Deliver(void* self, const std::uint8_t* data, std::size_t size) {
        static_cast<AlsaInputStream*>(self)->m_ring.Push(data, size);
    }

    void Read() {
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        // One extra slot, at the end, for the pipe's read end.
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(m_seq, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds.back() = {m_wake[0], POLLIN, 0};
        for (;;) {
            // Waits without a limit; an interrupted poll simply repeats, and any other failure
            // ends the reader.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                return;
            }
            // Any event on the pipe, such as the destructor's byte, ends the reader before it
            // touches the client again.
            if (fds.back().revents != 0) {
                return;
            }
            bool took = false;
            // Drains until the non-blocking client reports -EAGAIN, so one wake-up of poll takes a
            // whole burst.
            for (;;) {
                snd_seq_event_t* event = nullptr;
                const int result = snd_seq_event_input(m_seq, &event);
                if (result == -EAGAIN) {
                    break;
                }
                if (result == -ENOSPC) {
                    // The kernel emptied our queue: a message under way lost its rest.
                    m_assembler.Reset();
                    continue;
                }
                if (result < 0 || event == nullptr) {
                    break;
                }
                Take(*event);
                took = true;
            }
            // One Wake per batch rather than one per message.
            if (took) {
                m_ring.Wake();
            }
        }
    }

    void Take(const snd_seq_event_t& event) {
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            // A SysEx comes in pieces (256 bytes from a kernel port) that the assembler joins.
            m_assembler.Take(static_cast<const std::uint8_t*>(event.data.ext.ptr),
                             event.data.ext.len);
            return;
        }
        // Every other event is a short message of at most three bytes.
        std::uint8_t bytes[3];
        // A result of zero or less, an event with no MIDI bytes or an error, is ignored.
        const long size = snd_midi_event_decode(m_decoder, bytes, sizeof bytes, &event);
        if (size > 0) {
            m_assembler.Take(bytes, static_cast<std::size_t>(size));
        }
    }

    MessageRing m_ring;
    SysExAssembler m_assembler;
    snd_seq_t* m_seq = nullptr;
    snd_midi_event_t* m_decoder = nullptr;
    int m_port = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_reader;
};

}  // namespace

// On any failure in Open, destroying the half-made stream releases what it had made.
std::unique_ptr<InputStream> OpenAlsaInput(const std::string& portId) {
    auto stream = std::make_unique<AlsaInputStream>();
    if (!stream->Open(portId)) {
        return nullptr;
    }
    return stream;
}

}  // namespace platform
