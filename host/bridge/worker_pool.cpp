/*
 * Runs submitted functions on GLib pool threads: submit moves each one to the heap and pushes its
 * pointer, and run_task calls it and then deletes it.
 */
#include "host/bridge/worker_pool.hpp"

#include <stdexcept>

#include "host/hand_over.hpp"

namespace quorivane {
namespace {

void run_task(gpointer data, gpointer) {
    auto* task = static_cast<std::function<void()>*>(data);
    announce_take_over(task);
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
    // Must come before the push: a worker may run and delete the task as soon as it is queued.
    announce_hand_over(handed);
    g_thread_pool_push(pool_, handed, nullptr);
}

}  // namespace quorivane
