#pragma once
// Following the library's folder tree on disk: the root folder, the category folders, every
// item folder (and so its "_meta.json") and every picture folder of an item are watched.
// Reports name the items whose folders or records changed; a change to the root or a category folder itself (an item created,
// renamed or removed, a category folder made or gone) is reported as a change of the whole
// library. Watches follow the tree: an item folder or picture folder made, renamed or removed
// is watched or dropped at once.
//
// Only what the scan can see counts: in an item folder its "_meta.json" and its picture
// folders, in a picture folder the entries with a picture extension (a video extension in
// "Videos"); hidden temporaries that a writer renames into place count when the rename lands,
// and a picture file written in place counts when its writer closes it, not while it is
// being written. Hidden entries of the root and the category folders are skipped as the scan
// skips them. Events lost by the system (its queue overflowed) are reported as the whole.
//
// The first change after a quiet while is reported at once, alone (a picture written into
// the gallery the user looks at shows without waiting); it opens a period of `gathering`,
// and the changes that follow in it are gathered into one report when it ends, which opens
// the next period. So a burst (a generator writing hundreds of pictures, a folder copied in)
// is its first change and then one report per period; a period that ends with nothing to
// report ends the burst.
//
// The monitor lives on the thread-default main context of the thread that starts it, reports
// there, and must be destroyed there.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorivane {

// An item whose folder or record changed: its category key ("personen", "orte",
// "projekte") and its folder's name in that category's folder.
struct ChangedItem {
    std::string category;
    std::string name;

    bool operator==(const ChangedItem&) const = default;
    auto operator<=>(const ChangedItem&) const = default;
};

// One report: the items changed, each once, or `whole` when the root or a category folder
// changed (then `items` may be empty; the whole library is to be read again).
struct LibraryChange {
    std::vector<ChangedItem> items;
    bool whole = false;
};

struct LibraryMonitorEvents {
    // The first change of a burst alone, then the changes gathered in each period.
    std::function<void(const LibraryChange&)> changed;
    // The system's limit of watches was reached: live updates are off for this tree. Told
    // once per monitor.
    std::function<void()> too_many_folders;
};

class LibraryMonitor {
public:
    virtual ~LibraryMonitor() = default;
    // The root folder watched.
    virtual const std::string& root() const = 0;
    // Whether every folder is watched (false once the watch limit was reached).
    virtual bool live() const = 0;
};

inline constexpr std::chrono::milliseconds library_change_gathering{250};

// Starts watching the library under `root_folder`. A root that cannot be watched reports
// nothing.
std::unique_ptr<LibraryMonitor> watch_library(
    std::string root_folder, LibraryMonitorEvents events,
    std::chrono::milliseconds gathering = library_change_gathering);

}  // namespace quorivane
