#include "host/bridge/worker_pool.hpp"

#include <stdexcept>

// GLib hands a task over through its own futex-based queue, which ThreadSanitizer cannot see;
// in such builds the hand-over is announced so that TSan knows what happened before it.
#if defined(__SANITIZE_THREAD__)
#define QUORIVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORIVANE_TSAN 1
#endif
#endif
#ifdef QUORIVANE_TSAN
#include <sanitizer/tsan_interface.h>
#define QUORIVANE_HAND_OVER(task) __tsan_release(task)
#define QUORIVANE_TAKE_OVER(task) __tsan_acquire(task)
#else
#define QUORIVANE_HAND_OVER(task)
#define QUORIVANE_TAKE_OVER(task)
#endif

namespace quorivane {
namespace {

void run_task(gpointer data, gpointer) {
    auto* task = static_cast<std::function<void()>*>(data);
    QUORIVANE_TAKE_OVER(task);
    (*task)();
    delete task;
}

}  // namespace

WorkerPool::WorkerPool(int max_threads)
    : pool_(g_thread_pool_new(run_task, nullptr, max_threads, FALSE, nullptr)) {
    if (pool_ == nullptr) throw std::runtime_error("cannot create the worker pool");
}

WorkerPool::~WorkerPool() { g_thread_pool_free(pool_, TRUE, FALSE); }

void WorkerPool::submit(std::function<void()> task) {
    auto* handed = new std::function<void()>(std::move(task));
    QUORIVANE_HAND_OVER(handed);
    g_thread_pool_push(pool_, handed, nullptr);
}

}  // namespace quorivane
