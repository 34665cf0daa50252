/*
 * Runs index updates on one thread that takes jobs from a queue, while enqueue trims that queue so
 * that it never holds more than one job. queue_mutex_ guards the queue together with the root and
 * stop source of the job under way, and is released while a job runs. Each job has its own stop
 * source, so a change of root ends one job without ending the thread.
 */
#include "host/index_worker.hpp"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "host/progress_throttle.hpp"

namespace quorivane {

IndexWorker::IndexWorker(std::string index_path, IndexWorkerReports reports)
    : index_path_(std::move(index_path)),
      reports_(std::move(reports)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

IndexWorker::~IndexWorker() {
    {
        const std::lock_guard lock(queue_mutex_);
        // Clearing comes before the thread's stop: the wait in run returns true while a job is
        // queued, even after a stop, and the worker would take up that job first.
        queue_.clear();
        running_stop_.request_stop();
    }
    thread_.request_stop();
    thread_.join();
}

std::expected<SearchIndex, std::string> IndexWorker::open_connection() {
    const std::lock_guard lock(open_mutex_);
    return SearchIndex::open(index_path_);
}

void IndexWorker::enqueue(IndexJob job) {
    {
        const std::lock_guard lock(queue_mutex_);
        // A running job of the same root goes on, and the new job waits behind it, since the
        // running one may already have passed the changed item.
        if (running_root_ && *running_root_ != job.root) running_stop_.request_stop();
        // Leaves only jobs of the same root, or none for a whole update. With items {a} queued,
        // {a, b} merges to {a, b}; a whole update then replaces them, and a later {c} is dropped
        // as covered.
        std::erase_if(queue_,
                      [&](const IndexJob& queued) { return queued.root != job.root || job.whole; });
        if (!job.whole) {
            const bool covered =
                std::ranges::any_of(queue_, [](const IndexJob& queued) { return queued.whole; });
            if (covered) return;
            if (!queue_.empty()) {
                auto& items = queue_.back().items;
                for (ChangedItem& item : job.items)
                    if (std::ranges::find(items, item) == items.end())
                        items.push_back(std::move(item));
                return;
            }
        }
        queue_.push_back(std::move(job));
    }
    queue_changed_.notify_one();
}

// One update of the index. Whether it finished (not stopped, no failure). After a failure the
// connection is closed, so the next update opens the file afresh (setting a damaged one aside).
bool IndexWorker::run_job(std::optional<SearchIndex>& connection, const IndexJob& job,
                          std::stop_token stop) {
    SearchIndex& index = *connection;
    if (!job.whole) {
        for (const ChangedItem& item : job.items) {
            if (stop.stop_requested()) return false;
            const auto updated = index.update_item(job.root, item.category, item.name);
            if (!updated) {
                g_warning("The search index could not take in %s/%s: %s", item.category.c_str(),
                          item.name.c_str(), updated.error().c_str());
                connection.reset();
                return false;
            }
        }
        return true;
    }
    ProgressThrottle throttle;
    std::optional<std::pair<std::size_t, std::size_t>> sent;
    std::optional<std::size_t> total;
    const auto send = [&](std::size_t read, std::size_t of) {
        reports_.progress(read, of);
        sent = {read, of};
    };
    const auto progress = [&](std::size_t read, std::size_t of) {
        total = of;
        if (throttle.pass(read, of)) send(read, of);
    };
    const auto updated = index.update(job.root, progress, stop);
    // Closes the progress by the last pair sent. If the throttle let 100 of 120 through and the
    // update stopped, 120 of 120 follows; after 120 of 120 nothing more is sent unless the total
    // has changed since. An update that reported no progress sends nothing.
    if (total && (!sent || sent->first != sent->second || sent->second != *total))
        send(*total, *total);
    if (!updated) {
        g_warning("The search index could not be brought up to date: %s", updated.error().c_str());
        connection.reset();
        return false;
    }
    // A stop during the update counts as unfinished even when no error came back.
    return !stop.stop_requested();
}

void IndexWorker::run(std::stop_token thread_stop) {
    std::optional<SearchIndex> index;
    for (;;) {
        IndexJob job;
        std::stop_source job_stop;
        {
            std::unique_lock lock(queue_mutex_);
            // False means that a stop was requested and the queue is empty.
            if (!queue_changed_.wait(lock, thread_stop, [&] { return !queue_.empty(); })) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            running_root_ = job.root;
            running_stop_ = job_stop;
        }
        // Passes the thread's stop on to this job, at once if it has already been requested.
        const std::stop_callback end_with_thread(thread_stop,
                                                 [job_stop]() mutable { job_stop.request_stop(); });
        if (!index) {
            auto opened = open_connection();
            if (opened)
                index.emplace(std::move(*opened));
            else
                g_warning("The search index could not be opened: %s", opened.error().c_str());
        }
        // When opening failed the job is dropped, and the next one tries to open again.
        const bool finished = index && run_job(index, job, job_stop.get_token());
        {
            const std::lock_guard lock(queue_mutex_);
            running_root_.reset();
        }
        // Reported outside the lock, so the callback may call enqueue without a deadlock.
        if (finished) reports_.updated();
    }
}

}  // namespace quorivane
