#pragma once
// The task runner for command calls: a pool of worker threads, one task per call.
#include <glib.h>

#include <functional>

namespace quorivane {

class WorkerPool {
public:
    explicit WorkerPool(int max_threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Drops the tasks still queued and does not wait for running ones: a call under way when
    // the window closes ends with the process (a folder picker may never answer).
    ~WorkerPool();

    void submit(std::function<void()> task);

private:
    GThreadPool* pool_;
};

}  // namespace quorivane
