#include "host/library_service.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "desktop/library_monitor.hpp"
#include "host/index_worker.hpp"
#include "host/main_thread.hpp"
#include "host/page_events.hpp"
#include "library/folders.hpp"
#include "library/settings.hpp"

namespace quorivane {
namespace {

std::string library_changed_json(const LibraryChange& change) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const ChangedItem& item : change.items)
        items.push_back({{"category", item.category}, {"name", item.name}});
    return nlohmann::ordered_json{{"items", std::move(items)}, {"whole", change.whole}}.dump();
}

std::string progress_json(std::size_t read, std::size_t total) {
    return nlohmann::ordered_json{{"read", read}, {"total", total}}.dump();
}

}  // namespace

// Shared between the service (main thread), the index worker's thread and the callers of
// `search`. Work for the main thread holds it weakly and runs only while it lives; it ends on
// the main thread too, so a piece of work finds it whole or gone.
struct LibraryService::State : std::enable_shared_from_this<State> {
    SendPageEvent send;

    // Main thread only.
    std::unique_ptr<LibraryMonitor> monitor;
    std::set<std::string> roots_told_not_live;

    // Connections for `search`, one per thread searching at the same time.
    std::mutex readers_mutex;
    std::vector<SearchIndex> readers;

    std::optional<IndexWorker> index;

    // Runs `work` on the main thread, in the order asked, unless the service has ended by
    // then. From any thread.
    void on_main(std::function<void(State&)> work) {
        run_on_main_thread([alive = weak_from_this(), work = std::move(work)] {
            if (const auto state = alive.lock()) work(*state);
        });
    }

    void post_event(std::string_view name, std::string json) {
        on_main([name = std::string(name), json = std::move(json)](State& state) {
            state.send(name, json);
        });
    }

    // The monitor lives and reports on the main thread, and ends before the state.
    LibraryMonitorEvents monitor_events(const std::string& root) {
        return {
            .changed =
                [this, root](const LibraryChange& change) {
                    send(library_changed_event, library_changed_json(change));
                    index->enqueue(
                        IndexJob{root, change.whole,
                                 change.whole ? std::vector<ChangedItem>{} : change.items});
                },
            .too_many_folders =
                [this, root] {
                    if (!roots_told_not_live.insert(root).second) return;
                    send(live_updates_off_event, R"({"reason":"too-many-folders"})");
                },
        };
    }
};

LibraryService::LibraryService(std::string index_path, SendPageEvent send)
    : state_(std::make_shared<State>()) {
    state_->send = std::move(send);
    // The worker reports on its thread and ends before the state: a plain reference will do.
    State& state = *state_;
    state_->index.emplace(std::move(index_path),
                          IndexWorkerReports{
                              .progress =
                                  [&state](std::size_t read, std::size_t total) {
                                      state.post_event(index_progress_event,
                                                       progress_json(read, total));
                                  },
                              .updated = [&state] { state.post_event(index_updated_event, "{}"); },
                          });
}

LibraryService::~LibraryService() {
    state_->monitor.reset();
    state_->index.reset();
}

void LibraryService::library_scanned(const std::string& root_folder) {
    state_->on_main([root_folder](State& state) {
        if (!state.monitor || state.monitor->root() != root_folder) {
            state.monitor.reset();
            state.monitor = watch_library(root_folder, state.monitor_events(root_folder));
        }
        state.index->enqueue(IndexJob{root_folder, true, {}});
    });
}

void LibraryService::send_event(std::string_view name, std::string json) {
    state_->post_event(name, std::move(json));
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
        auto opened = state_->index->open_connection();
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

std::expected<SearchResults, std::string> search_after_update(std::string_view query) {
    if (query.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos) return SearchResults{};
    const auto root_folder = library_root_folder();
    if (!root_folder) return std::unexpected(root_folder.error());
    auto index = SearchIndex::open(index_file_path());
    if (!index) return std::unexpected(std::move(index.error()));
    if (auto updated = index->update(*root_folder); !updated)
        return std::unexpected(std::move(updated.error()));
    return index->search(query);
}

}  // namespace quorivane
