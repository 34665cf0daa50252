#pragma once
// The live library of one window: it follows the library's folder tree on disk
// (desktop/library_monitor.hpp), keeps the search index (library/search_index.hpp) up to
// date through its index worker (index_worker.hpp), and tells the page through the events of
// host/page_events.hpp.
//
// The index is written on the worker's thread, one update at a time: a whole update after
// each scan, the items a report names after each report of the monitor. Events are sent on
// the main thread (main_thread.hpp), in the order sent, never after the service is destroyed.
//
// Toolkit-free (GLib only). Created and destroyed on the main thread, whose main context runs
// the monitor and the events; `library_scanned`, `search` and `send_event` may be called from
// any thread while the service lives. Destroying it stops the update under way and waits for
// it to end.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/page_events.hpp"
#include "library/search_index.hpp"

namespace quorivane {

// Sends the page one event: its name and its value as JSON text. Called on the main thread.
using SendPageEvent = std::function<void(std::string_view name, std::string json)>;

class LibraryService {
public:
    // `index_path`: the search index's file (index_file_path() in the app).
    LibraryService(std::string index_path, SendPageEvent send);
    ~LibraryService();
    LibraryService(const LibraryService&) = delete;
    LibraryService& operator=(const LibraryService&) = delete;

    // After a whole scan of `root_folder`, from any thread: follows that tree (moving the
    // watches when the root changed) and brings the whole index up to date in the
    // background.
    void library_scanned(const std::string& root_folder);

    // Searches the index as it stands, without waiting for an update in progress: each
    // thread searching at the same time has a read connection of its own, opened when first
    // needed and kept for the next search.
    std::expected<SearchResults, std::string> search(std::string_view query);

    // Sends the page an event of another part of the window (a command's progress), from any
    // thread: on the main thread, in order with the service's own events.
    void send_event(std::string_view name, std::string json);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Searching without a window, where no service keeps the index current: brings the index at
// index_file_path() up to date with the disk (reading only what changed), then searches it.
std::expected<SearchResults, std::string> search_after_update(std::string_view query);

}  // namespace quorivane
