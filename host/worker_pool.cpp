/*
 * Runs submitted closures on a GLib thread pool, each carried as a heap copy that the worker
 * deletes after calling it.
 */
#include "host/worker_pool.hpp"

#include <stdexcept>

namespace quorivane {
namespace {

void run_task(gpointer data, gpointer) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    delete task;
}

}  // namespace

// FALSE makes the pool non-exclusive: threads start on demand.
WorkerPool::WorkerPool(int max_threads)
    : pool_(g_thread_pool_new(run_task, nullptr, max_threads, FALSE, nullptr)) {
    if (pool_ == nullptr) throw std::runtime_error("cannot create the worker pool");
}

WorkerPool::~WorkerPool() { g_thread_pool_free(pool_, TRUE, FALSE); }

void WorkerPool::submit(std::function<void()> task) {
    g_thread_pool_push(pool_, new std::function<void()>(std::move(task)), nullptr);
}

}  // namespace quorivane
