/*
 * Drives a raw MIDI device node with two or three threads. The reader polls the device and a wake
 * pipe, feeds the bytes to a SysExAssembler and hands each whole message to the caller's handler.
 * Paced sends write 16-byte chunks straight to the device under m_sendLock, and CWirePace sets the
 * rate. Unpaced sends only append to m_frame; the framer thread then writes whatever gathered over
 * 1 ms in one call. Close sets m_closing and joins the framer, then wakes the reader through the
 * pipe, joins it and closes the descriptors.
 */
#include "sim-app/raw_midi_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/sysex_assembler.h"

namespace {

// Far beyond any message of the unit's protocol: a longer SysEx is junk and is dropped whole.
constexpr std::size_t kLongestMessage = 64 * 1024;
// A DIN wire's bytes go out in small groups, so a paced message still trickles.
constexpr std::size_t kPacedChunk = 16;
constexpr std::chrono::milliseconds kUsbFrame{1};

// Retries after EINTR and after short writes, so true means every byte went out.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

CRawMidiPort::~CRawMidiPort() {
    Close();
}

bool CRawMidiPort::Open(const std::string& device, bool paced, MessageHandler onMessage,
                        std::string* error) {
    Close();
    m_fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        *error = device + ": " + std::strerror(errno);
        return false;
    }
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        Close();
        return false;
    }
    m_paced = paced;
    // Reset because a previous Close leaves m_closing set, which would make a new framer exit at
    // once.
    m_closing = false;
    m_writeFailed = false;
    try {
        m_reader = std::thread([this, handler = std::move(onMessage)] { Read(handler); });
        if (!paced) {
            m_framer = std::thread([this] { SendFrames(); });
        }
    } catch (...) {
        *error = "cannot start the MIDI input thread";
        Close();
        return false;
    }
    return true;
}

// Can run any number of times: only joinable threads are joined and only open descriptors are
// closed. m_closing is set under the lock so the framer's wait predicate cannot miss it.
void CRawMidiPort::Close() {
    {
        std::lock_guard lock(m_sendLock);
        m_closing = true;
    }
    m_queued.notify_all();
    if (m_framer.joinable()) {
        m_framer.join();
    }
    // A byte on the pipe makes the reader's poll return, and the reader leaves as soon as it sees
    // the pipe readable.
    if (m_wake[1] >= 0) {
        const char stop = 0;
        (void)!::write(m_wake[1], &stop, 1);
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    for (int* fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void CRawMidiPort::Read(MessageHandler onMessage) {
    platform::SysExAssembler assembler(
        kLongestMessage,
        [](void* context, const std::uint8_t* data, std::size_t size) {
            (*static_cast<MessageHandler*>(context))(data, size);
        },
        &onMessage);
    std::vector<std::uint8_t> buffer(4096);
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake pipe wins over pending device data, so Close never waits for input to drain.
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return;
        }
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the device reached its end. The reader then stops, and no further host
        // messages reach the handler.
        if (got <= 0) {
            return;
        }
        assembler.Take(buffer.data(), static_cast<std::size_t>(got));
    }
}

// Unpaced, the result only reports whether an earlier frame failed to write. These bytes leave
// later, on the framer thread.
bool CRawMidiPort::Send(const std::uint8_t* data, std::size_t length) {
    if (m_fd < 0 || data == nullptr || length == 0) {
        return false;
    }
    std::unique_lock lock(m_sendLock);
    if (!m_paced) {
        m_frame.insert(m_frame.end(), data, data + length);
        m_queued.notify_all();
        return !m_writeFailed;
    }
    // For example, 40 bytes go out as 16, 16 and 8, each followed by a wait sized to its own byte
    // count.
    for (std::size_t sent = 0; sent < length; sent += kPacedChunk) {
        const std::size_t chunk = std::min(kPacedChunk, length - sent);
        if (!WriteAll(m_fd, data + sent, chunk)) {
            return false;
        }
        m_pace.Pace(chunk);
    }
    return true;
}

void CRawMidiPort::SendFrames() {
    std::vector<std::uint8_t> frame;
    std::unique_lock lock(m_sendLock);
    for (;;) {
        m_queued.wait(lock, [this] { return m_closing || !m_frame.empty(); });
        // Empty here only when closing. Bytes still queued at Close are written before the framer
        // exits, because the predicate passes while m_frame holds data.
        if (m_frame.empty()) {
            return;
        }
        // The frame fills until its end, then leaves in one transfer.
        lock.unlock();
        // Unlocked while sleeping so that Send can keep appending during the frame.
        std::this_thread::sleep_for(kUsbFrame);
        lock.lock();
        // swap empties m_frame, which lets the write happen outside the lock.
        frame.swap(m_frame);
        lock.unlock();
        const bool written = WriteAll(m_fd, frame.data(), frame.size());
        frame.clear();
        lock.lock();
        // Sticky: one failed frame makes every later unpaced Send return false.
        m_writeFailed = m_writeFailed || !written;
    }
}
