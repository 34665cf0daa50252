#pragma once
// The search index's one writer: a thread of its own that owns the index's writing connection
// and runs updates one at a time from a queue. Toolkit-free; part of the live library
// (library_service.hpp).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "desktop/library_monitor.hpp"
#include "library/search_index.hpp"

namespace quorivane {

// A piece of work for the index: the whole library under `root`, or the items named.
struct IndexJob {
    std::string root;
    bool whole = true;
    std::vector<ChangedItem> items;
};

// What the worker tells, on its own thread.
struct IndexWorkerReports {
    // Pictures read so far in a whole update, throttled (progress_throttle.hpp); the last one
    // of an update has read == total, also when the update stopped early or failed, so the
    // page's progress bar always closes.
    std::function<void(std::size_t read, std::size_t total)> progress;
    // An update ran to its end: searches may find more.
    std::function<void()> updated;
};

class IndexWorker {
public:
    IndexWorker(std::string index_path, IndexWorkerReports reports);
    // Drops the jobs queued, stops the one under way and waits for it to end: nothing is
    // reported after this.
    ~IndexWorker();
    IndexWorker(const IndexWorker&) = delete;
    IndexWorker& operator=(const IndexWorker&) = delete;

    // Queues `job`, from any thread. A whole update makes every queued job of its root
    // needless; a job of another root stops the one under way and drops those queued; items
    // join a queued item job of their root.
    void enqueue(IndexJob job);

    // Opens a connection to the index file, from any thread. Openings are taken one at a time:
    // opening may make or remake the file, which another opening at the same moment would
    // find locked.
    std::expected<SearchIndex, std::string> open_connection();

private:
    void run(std::stop_token thread_stop);
    bool run_job(std::optional<SearchIndex>& connection, const IndexJob& job, std::stop_token stop);

    const std::string index_path_;
    const IndexWorkerReports reports_;
    std::mutex open_mutex_;

    std::mutex queue_mutex_;
    std::condition_variable_any queue_changed_;
    std::deque<IndexJob> queue_;
    std::optional<std::string> running_root_;  // the root of the job under way
    std::stop_source running_stop_;            // stops the job under way

    std::jthread thread_;  // last: started once everything above exists
};

}  // namespace quorivane
