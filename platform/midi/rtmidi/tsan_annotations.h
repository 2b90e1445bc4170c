// Hand-overs that ThreadSanitizer cannot see, made visible to it; nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define RX300_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RX300_TSAN 1
#endif
#endif

#ifdef RX300_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace platform {

// JACK passes a period's MIDI buffer between the client that fills it and the clients that
// read it through its own wake-ups between their threads: each use of the buffer begins after
// the one before it ended.
inline void BeginBufferUse([[maybe_unused]] void* buffer) {
#ifdef RX300_TSAN
    __tsan_acquire(buffer);
#endif
}

inline void EndBufferUse([[maybe_unused]] void* buffer) {
#ifdef RX300_TSAN
    __tsan_release(buffer);
#endif
}

}  // namespace platform
