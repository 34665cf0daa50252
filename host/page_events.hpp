#pragma once
// Every event the window sends the page, by name, with what its value holds. Known here and
// nowhere else: the build writes the page's module events.js from this table, and the page
// listens by the names it finds there.
#include <array>
#include <string_view>

namespace quorivane {

// Items whose folders or records changed on disk, once per gathering period of the library
// monitor: {"items":[{"category","name"}],"whole":false} (name: the item's folder name), or
// "whole":true when the root or a category folder changed.
inline constexpr std::string_view library_changed_event = "library-changed";
// Pictures read so far in a whole update of the search index, ten a second at most:
// {"read":N,"total":M}; the last one of an update has read == total, also when the update
// stopped early or failed.
inline constexpr std::string_view index_progress_event = "index-progress";
// An update of the search index has ended, so searches may find more: {}.
inline constexpr std::string_view index_updated_event = "index-updated";
// Once per library folder, when the system's watch limit is reached:
// {"reason":"too-many-folders"}.
inline constexpr std::string_view live_updates_off_event = "live-updates-off";
// During export_training_set, ten a second at most and once more at the end:
// {"done":N,"total":M} pictures in the export so far.
inline constexpr std::string_view export_progress_event = "export-progress";
// When a program started for open_folder, reveal_in_finder, open_profile or open_file ends
// with a non-zero status or by a signal, long after the command answered:
// {"path":<the path handed>,"name":<its last component>}. Sent from the default main context,
// so only while the window's loop runs.
inline constexpr std::string_view hand_off_failed_event = "hand-off-failed";

// Not a bridge event but a DOM event dispatched on the page's window at each drop of files on
// the view, with `detail` {files: [{path, name, type}], x, y}: the paths in drop order, the
// media types guessed from the names, and the drop point in CSS pixels of the viewport.
inline constexpr std::string_view files_dropped_event = "quorivane-files-dropped";

// The page's name of each event (events.js) beside the name it travels under.
struct PageEventName {
    std::string_view page_key;
    std::string_view name;
};

inline constexpr std::array<PageEventName, 7> page_event_names = {{
    {"libraryChanged", library_changed_event},
    {"indexProgress", index_progress_event},
    {"indexUpdated", index_updated_event},
    {"liveUpdatesOff", live_updates_off_event},
    {"exportProgress", export_progress_event},
    {"handOffFailed", hand_off_failed_event},
    {"filesDropped", files_dropped_event},
}};

}  // namespace quorivane
