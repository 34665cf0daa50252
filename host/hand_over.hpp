#pragma once
// GLib hands data between threads through its own futex-based locks and queues, which
// ThreadSanitizer cannot see; in such builds each hand-over is announced, so that TSan knows
// what the sending thread did before it. Elsewhere these cost nothing.
#if defined(__SANITIZE_THREAD__)
#define QUORIVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORIVANE_TSAN 1
#endif
#endif

#ifdef QUORIVANE_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace quorivane {

// On the sending thread, just before `data` goes to GLib.
inline void announce_hand_over([[maybe_unused]] void* data) {
#ifdef QUORIVANE_TSAN
    __tsan_release(data);
#endif
}

// On the receiving thread, before `data` is used.
inline void announce_take_over([[maybe_unused]] void* data) {
#ifdef QUORIVANE_TSAN
    __tsan_acquire(data);
#endif
}

}  // namespace quorivane
