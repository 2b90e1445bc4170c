/*
 * Keeps a queue of length-prefixed messages in a power-of-two byte array, addressed by two
 * free-running counters. The producer advances m_tail only after both the 4-byte length and the
 * body are copied, and the consumer advances m_head only after copying out, so each side sees the
 * other's bytes through the release/acquire pair. Positions are masked into the array, and copies
 * that cross its end split in two. Next loops over Pop, sleeping on the wake signal while the ring
 * is empty, until Interrupt sets its flag.
 */
#include "platform/message_ring.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);

// Starts at 64 and doubles, so a capacity of 100 gives 128 and 0 gives 64; a power of two lets
// m_mask reduce a position without a modulo.
std::size_t PowerOfTwoAtLeast(std::size_t value) {
    std::size_t size = 64;
    while (size < value) {
        size <<= 1;
    }
    return size;
}

}  // namespace

MessageRing::MessageRing(std::size_t capacity)
    : m_size(PowerOfTwoAtLeast(capacity)), m_mask(m_size - 1), m_bytes(new std::uint8_t[m_size]) {}

MessageRing::~MessageRing() = default;

std::size_t MessageRing::Used() const {
    // The counters only grow, so the unsigned difference stays right even after they wrap around.
    return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
}

bool MessageRing::Fits(std::size_t length) const {
    return length + kLengthBytes <= m_size - Used();
}

void MessageRing::CopyIn(std::size_t to, const std::uint8_t* data, std::size_t length) {
    // With m_size 64, a 10-byte copy to position 60 writes 4 bytes at the end and the other 6 at
    // the start; when nothing wraps, the second memcpy copies 0 bytes.
    const std::size_t at = to & m_mask;
    const std::size_t first = std::min(length, m_size - at);
    std::memcpy(m_bytes.get() + at, data, first);
    std::memcpy(m_bytes.get(), data + first, length - first);
}

void MessageRing::CopyOut(std::size_t from, std::uint8_t* out, std::size_t length) const {
    const std::size_t at = from & m_mask;
    const std::size_t first = std::min(length, m_size - at);
    std::memcpy(out, m_bytes.get() + at, first);
    std::memcpy(out + first, m_bytes.get(), length - first);
}

bool MessageRing::Push(const std::uint8_t* data, std::size_t length) {
    // Zero is refused because FrontSize uses 0 to mean empty, and the length must fit the 4-byte
    // prefix.
    if (length == 0 || length > UINT32_MAX) {
        return false;
    }
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t head = m_head.load(std::memory_order_acquire);
    if (length + kLengthBytes > m_size - (tail - head)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const auto size = static_cast<std::uint32_t>(length);
    std::uint8_t prefix[kLengthBytes];
    std::memcpy(prefix, &size, kLengthBytes);
    CopyIn(tail, prefix, kLengthBytes);
    CopyIn(tail + kLengthBytes, data, length);
    // Published last with release, so a consumer that acquires the new tail finds the prefix and
    // body already in place.
    m_tail.store(tail + kLengthBytes + length, std::memory_order_release);
    return true;
}

void MessageRing::Wake() {
    m_wake.Wake();
}

std::size_t MessageRing::FrontSize() const {
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    if (m_tail.load(std::memory_order_acquire) == head) {
        return 0;
    }
    std::uint32_t size = 0;
    std::uint8_t prefix[kLengthBytes];
    CopyOut(head, prefix, kLengthBytes);
    std::memcpy(&size, prefix, kLengthBytes);
    return size;
}

bool MessageRing::PopInto(std::uint8_t* out, std::size_t capacity) {
    const std::size_t size = FrontSize();
    // A message longer than `capacity` stays queued; the caller must Skip it or it blocks
    // everything behind it.
    if (size == 0 || size > capacity) {
        return false;
    }
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    CopyOut(head + kLengthBytes, out, size);
    m_head.store(head + kLengthBytes + size, std::memory_order_release);
    return true;
}

bool MessageRing::Pop(std::vector<std::uint8_t>& message) {
    const std::size_t size = FrontSize();
    if (size == 0) {
        return false;
    }
    message.resize(size);
    return PopInto(message.data(), size);
}

void MessageRing::Skip() {
    const std::size_t size = FrontSize();
    if (size != 0) {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        m_head.store(head + kLengthBytes + size, std::memory_order_release);
    }
}

bool MessageRing::Next(std::vector<std::uint8_t>& message) {
    for (;;) {
        if (m_interrupted.load(std::memory_order_acquire)) {
            return false;
        }
        if (Pop(message)) {
            return true;
        }
        // A failed wait ends the stream just as an interrupt does.
        if (!m_wake.Wait()) {
            return false;
        }
    }
}

void MessageRing::Interrupt() {
    // The flag is set before the wake, so the woken Next sees it on its next check.
    m_interrupted.store(true, std::memory_order_release);
    Wake();
}

}  // namespace platform
