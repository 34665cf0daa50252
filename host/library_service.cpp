#include "host/library_service.hpp"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/library_monitor.hpp"

namespace quorivane {
namespace {

using Clock = std::chrono::steady_clock;

// Progress events at most this often; the last of an update is always sent.
constexpr auto progress_interval = std::chrono::milliseconds(100);

// A piece of work for the index thread: the whole library under `root`, or the items named.
struct IndexJob {
    std::string root;
    bool whole = true;
    std::vector<ChangedItem> items;
};

std::string library_changed_json(const LibraryChange& change) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const ChangedItem& item : change.items)
        items.push_back({{"category", item.category}, {"name", item.name}});
    return nlohmann::ordered_json{{"items", std::move(items)}, {"whole", change.whole}}.dump();
}

std::string progress_json(std::size_t read, std::size_t total) {
    return nlohmann::ordered_json{{"read", read}, {"total", total}}.dump();
}

// Shared between the service (main thread), the index thread and the callers of `search`.
// Work for the main thread waits in the inbox, handed over under its mutex, and runs from a
// source of the main context; the service destroys that source when it ends, so nothing
// waiting runs after it.
struct LiveLibrary {
    std::string index_path;
    SendPageEvent send;
    GSource* inbox_source = nullptr;

    // Main thread only.
    std::unique_ptr<LibraryMonitor> monitor;
    std::set<std::string> roots_told_not_live;

    std::mutex inbox_mutex;
    std::vector<std::function<void(LiveLibrary&)>> inbox;

    // The index thread's queue.
    std::mutex queue_mutex;
    std::condition_variable_any queue_changed;
    std::deque<IndexJob> queue;
    std::optional<std::string> running_root;  // the root of the job under way
    std::stop_source running_stop;            // stops the job under way

    // Connections for `search`, one per thread searching at the same time.
    std::mutex readers_mutex;
    std::vector<SearchIndex> readers;
    // Held while a connection is opened: opening may make or remake the file, which
    // connections opening at the same moment would find locked.
    std::mutex open_mutex;

    std::jthread index_thread;
};

std::expected<SearchIndex, std::string> open_index(LiveLibrary& state) {
    const std::lock_guard lock(state.open_mutex);
    return SearchIndex::open(state.index_path);
}

// Runs the work waiting in the inbox, in the order it came.
gboolean drain_inbox(gpointer data) {
    auto& state = *static_cast<LiveLibrary*>(data);
    std::vector<std::function<void(LiveLibrary&)>> work;
    {
        const std::lock_guard lock(state.inbox_mutex);
        work.swap(state.inbox);
    }
    for (auto& each : work) each(state);
    return G_SOURCE_CONTINUE;
}

// The inbox's source: ready when woken (its ready time set to now, from any thread), then not
// again until woken again.
gboolean dispatch_inbox(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_ready_time(source, -1);
    return callback(data);
}

GSourceFuncs inbox_functions{nullptr, nullptr, dispatch_inbox, nullptr, nullptr, nullptr};

// Runs `work` with the state on the main context, in the order asked, unless the service has
// ended by then. From any thread.
void on_main(LiveLibrary& state, std::function<void(LiveLibrary&)> work) {
    {
        const std::lock_guard lock(state.inbox_mutex);
        state.inbox.push_back(std::move(work));
    }
    g_source_set_ready_time(state.inbox_source, 0);
}

// Sends an event from any thread: on the main context, in the order posted.
void post_event(LiveLibrary& state, std::string_view name, std::string json) {
    on_main(state, [name, json = std::move(json)](LiveLibrary& live) { live.send(name, json); });
}

// Adds a job to the queue. A whole update makes every queued job of its root needless; a
// job of another root stops the one under way and drops those queued. Items join a queued
// item job of their root.
void enqueue(LiveLibrary& state, IndexJob job) {
    {
        const std::lock_guard lock(state.queue_mutex);
        if (state.running_root && *state.running_root != job.root)
            state.running_stop.request_stop();
        std::erase_if(state.queue,
                      [&](const IndexJob& queued) { return queued.root != job.root || job.whole; });
        if (!job.whole) {
            const bool covered = std::ranges::any_of(
                state.queue, [](const IndexJob& queued) { return queued.whole; });
            if (covered) return;
            if (!state.queue.empty()) {
                auto& items = state.queue.back().items;
                for (ChangedItem& item : job.items)
                    if (std::ranges::find(items, item) == items.end())
                        items.push_back(std::move(item));
                return;
            }
        }
        state.queue.push_back(std::move(job));
    }
    state.queue_changed.notify_one();
}

// One update of the index. Whether it finished (not stopped, no failure). After a failure the
// connection is closed, so the next update opens the file afresh (setting a damaged one aside).
bool run_job(LiveLibrary& state, std::optional<SearchIndex>& connection, const IndexJob& job,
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
    // Progress at most every progress_interval; the last one of the update has read == total,
    // also when the update stopped early, so the page's progress bar always closes.
    Clock::time_point last_sent{};
    std::optional<std::pair<std::size_t, std::size_t>> sent;
    std::optional<std::size_t> total;
    const auto send = [&](std::size_t read, std::size_t of) {
        post_event(state, index_progress_event, progress_json(read, of));
        sent = {read, of};
    };
    const auto progress = [&](std::size_t read, std::size_t of) {
        total = of;
        const auto now = Clock::now();
        if (read >= of || now - last_sent >= progress_interval) {
            send(read, of);
            last_sent = now;
        }
    };
    const auto updated = index.update(job.root, progress, stop);
    if (total && (!sent || sent->first != sent->second || sent->second != *total))
        send(*total, *total);
    if (!updated) {
        g_warning("The search index could not be brought up to date: %s", updated.error().c_str());
        connection.reset();
        return false;
    }
    return !stop.stop_requested();
}

void index_loop(std::stop_token thread_stop, LiveLibrary& state) {
    std::optional<SearchIndex> index;
    for (;;) {
        IndexJob job;
        std::stop_source job_stop;
        {
            std::unique_lock lock(state.queue_mutex);
            if (!state.queue_changed.wait(lock, thread_stop, [&] { return !state.queue.empty(); }))
                return;
            job = std::move(state.queue.front());
            state.queue.pop_front();
            state.running_root = job.root;
            state.running_stop = job_stop;
        }
        const std::stop_callback end_with_thread(thread_stop,
                                                 [job_stop]() mutable { job_stop.request_stop(); });
        if (!index) {
            auto opened = open_index(state);
            if (opened)
                index.emplace(std::move(*opened));
            else
                g_warning("The search index could not be opened: %s", opened.error().c_str());
        }
        const bool finished = index && run_job(state, index, job, job_stop.get_token());
        {
            const std::lock_guard lock(state.queue_mutex);
            state.running_root.reset();
        }
        if (finished) post_event(state, index_updated_event, "{}");
    }
}

// The monitor lives and reports on the main thread, and ends before the state.
LibraryMonitorEvents monitor_events(LiveLibrary& state, const std::string& root) {
    return {
        .changed =
            [&state, root](const LibraryChange& change) {
                state.send(library_changed_event, library_changed_json(change));
                enqueue(state, IndexJob{root, change.whole,
                                        change.whole ? std::vector<ChangedItem>{} : change.items});
            },
        .too_many_folders =
            [&state, root] {
                if (!state.roots_told_not_live.insert(root).second) return;
                state.send(live_updates_off_event, R"({"reason":"too-many-folders"})");
            },
    };
}

}  // namespace

struct LibraryService::State : LiveLibrary {};

LibraryService::LibraryService(std::string index_path, SendPageEvent send)
    : state_(std::make_shared<State>()) {
    LiveLibrary& live = *state_;
    live.index_path = std::move(index_path);
    live.send = std::move(send);
    live.inbox_source = g_source_new(&inbox_functions, sizeof(GSource));
    g_source_set_callback(live.inbox_source, drain_inbox, &live, nullptr);
    g_source_set_ready_time(live.inbox_source, -1);
    g_source_attach(live.inbox_source, g_main_context_get_thread_default());
    live.index_thread = std::jthread([&live](std::stop_token stop) { index_loop(stop, live); });
}

LibraryService::~LibraryService() {
    state_->monitor.reset();
    {
        const std::lock_guard lock(state_->queue_mutex);
        state_->queue.clear();
        state_->running_stop.request_stop();
    }
    state_->index_thread.request_stop();
    state_->index_thread.join();
    // Nothing waiting in the inbox runs, and so no event is sent, after this.
    g_source_destroy(state_->inbox_source);
    g_source_unref(state_->inbox_source);
}

void LibraryService::library_scanned(const std::string& root_folder) {
    on_main(*state_, [root_folder](LiveLibrary& live) {
        if (!live.monitor || live.monitor->root() != root_folder) {
            live.monitor.reset();
            live.monitor = watch_library(root_folder, monitor_events(live, root_folder));
        }
        enqueue(live, IndexJob{root_folder, true, {}});
    });
}

void LibraryService::send_event(std::string_view name, std::string json) {
    on_main(*state_, [name = std::string(name), json = std::move(json)](LiveLibrary& live) {
        live.send(name, json);
    });
}

std::expected<SearchResults, std::string> LibraryService::search(std::string_view query) {
    std::optional<SearchIndex> reader;
    {
        const std::lock_guard lock(state_->readers_mutex);
        if (!state_->readers.empty()) {
            reader.emplace(std::move(state_->readers.back()));
            state_->readers.pop_back();
        }
    }
    if (!reader) {
        auto opened = open_index(*state_);
        if (!opened) return std::unexpected(opened.error());
        reader.emplace(std::move(*opened));
    }
    auto found = reader->search(query);
    // A connection that failed is not used again: the next search opens the file afresh.
    if (found) {
        const std::lock_guard lock(state_->readers_mutex);
        state_->readers.push_back(std::move(*reader));
    }
    return found;
}

}  // namespace quorivane
