#pragma once
// The live library of one window: it follows the library's folder tree on disk
// (desktop/library_monitor.hpp), keeps the search index (library/search_index.hpp) up to
// date on one thread of its own, and tells the page through events:
//
//   "library-changed"   {"items":[{"category","name"}],"whole":false}  items whose folders or
//                       records changed (name: the item's folder name), or "whole":true when
//                       the root or a category folder changed; sent once per gathering period
//   "index-progress"    {"read":N,"total":M}  pictures read so far in an update that reads
//                       pictures; the last one has read == total
//   "index-updated"     {}  an update of the index has finished: searches may find more
//   "live-updates-off"  {"reason":"too-many-folders"}  once per root, when the system's
//                       watch limit is reached
//
// Toolkit-free (GLib only). Created, used for `library_scanned` and destroyed on the main
// thread's context; `search` may be called from any thread.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "library/search_index.hpp"

namespace quorivane {

inline constexpr std::string_view library_changed_event = "library-changed";
inline constexpr std::string_view index_progress_event = "index-progress";
inline constexpr std::string_view index_updated_event = "index-updated";
inline constexpr std::string_view live_updates_off_event = "live-updates-off";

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

    // Searches the index as it stands, without waiting for an update in progress.
    std::expected<SearchResults, std::string> search(std::string_view query);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quorivane
