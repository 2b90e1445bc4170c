// Whole MIDI messages handed from one thread to another without a lock or an allocation on the
// sending side, so that JACK's real-time thread may send; the receiving thread sleeps until a
// message lands instead of polling.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wake_signal.h"

namespace platform {

class MessageRing {
  public:
    // `capacity` bytes of messages, each with a 4-byte length; rounded up to a power of two.
    explicit MessageRing(std::size_t capacity);
    ~MessageRing();
    MessageRing(const MessageRing&) = delete;
    MessageRing& operator=(const MessageRing&) = delete;

    // Producer side, one thread at a time; never blocks, never allocates. False when the
    // message does not fit now (it is counted as dropped) or is empty.
    bool Push(const std::uint8_t* data, std::size_t length);
    // Wakes a Next; after one or more Push. Safe on a real-time thread.
    void Wake();
    // Whether a message of `length` bytes would fit now.
    bool Fits(std::size_t length) const;
    std::uint32_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }

    // Consumer side, one thread at a time. Size of the oldest message, 0 when there is none.
    std::size_t FrontSize() const;
    // Takes the oldest message; false when there is none.
    bool Pop(std::vector<std::uint8_t>& message);
    // Takes the oldest message into `out`, which holds at least FrontSize() bytes.
    bool PopInto(std::uint8_t* out, std::size_t capacity);
    // Drops the oldest message.
    void Skip();

    // Blocks until it has taken the oldest message (true) or Interrupt was called (false): an
    // input stream's Next.
    bool Next(std::vector<std::uint8_t>& message);
    // Makes Next return false from now on. Any thread.
    void Interrupt();

    // Whether the wake-up could be made; without it Next cannot sleep.
    bool Valid() const { return m_wake.Valid(); }

  private:
    void CopyOut(std::size_t from, std::uint8_t* out, std::size_t length) const;
    void CopyIn(std::size_t to, const std::uint8_t* data, std::size_t length);
    std::size_t Used() const;

    std::size_t m_size;
    std::size_t m_mask;
    std::unique_ptr<std::uint8_t[]> m_bytes;
    // Free-running byte counters; the difference is what is queued.
    alignas(64) std::atomic<std::size_t> m_head{0};  // written by the consumer
    alignas(64) std::atomic<std::size_t> m_tail{0};  // written by the producer
    std::atomic<std::uint32_t> m_dropped{0};
    std::atomic<bool> m_interrupted{false};
    WakeSignal m_wake;
};

}  // namespace platform
