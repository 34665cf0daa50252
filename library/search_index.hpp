#pragma once
// The search index: a cache of the library's items and pictures in an SQLite database with
// full-text search, so that pictures are found by prompts, seeds, models and file names
// without reading the folder tree or a single picture. (Items are found by the page itself,
// in the library it already holds.)
//
// It is only a cache. Deleting the file loses nothing; a file of another schema version is
// rebuilt; a damaged file is set aside (renamed beside itself) and rebuilt. It never holds an
// item or picture that the folder tree under the last indexed root does not: an update
// removes what is gone, and indexing another root first empties it.
//
// It holds every item (category key, name as the scan shows it, folder name, short prompt,
// linked names) and every picture of every gallery folder (path, item, folder name, size,
// modification time, and the prompt, negative prompt, seed, model and generator that
// read_image_info finds in it; pictures sharing a prompt, negative prompt, model and
// generator share one copy of those). A picture is read again only when its size or
// modification time changed.
//
// The database is in WAL mode: one SearchIndex updates it while others (one per thread)
// search it at the same time. A SearchIndex object is used by one thread at a time.
//
// Its layers, each in a file of its own: sqlite.* (owners of connection, statement and
// transaction), index_schema.* (tables, version, opening), index_query.* (the search grammar),
// index_ranking.* (what a search finds, newest first), index_update.* (bringing it in line with
// the disk through the shared walk of library_walk.hpp).
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quorivane {

// A picture found: its asset URL, absolute path, its item's category key and name (as
// scan_structure answers it), the gallery folder's name as on disk ("Foundation", "Angles",
// "Shots"), the prompt read from the picture (empty when it has none) and its item's folder
// name (as scan_structure answers it: the item is found by it, not by its name).
struct FoundPicture {
    std::string url;
    std::string path;
    std::string category;
    std::string item;
    std::string folder;
    std::string prompt;
    std::string item_folder;

    bool operator==(const FoundPicture&) const = default;
};

// Newest first (by the picture file's modification time).
struct SearchResults {
    std::vector<FoundPicture> pictures;

    bool operator==(const SearchResults&) const = default;
};

inline constexpr std::size_t max_found_pictures = 200;

// $XDG_CACHE_HOME/QuorivaneCharacterDashboard/index.sqlite3, with ~/.cache where
// XDG_CACHE_HOME is unset or not absolute.
std::string index_file_path();

// Told during an update, on the updating thread: pictures read so far and pictures to read
// in this update (only those whose size or modification time changed).
using IndexProgress = std::function<void(std::size_t read, std::size_t to_read)>;

class SearchIndex {
public:
    // Opens the index at `path`, creating it and its folder where missing, rebuilding it
    // where its schema version differs, setting a damaged file aside and starting afresh.
    static std::expected<SearchIndex, std::string> open(const std::string& path);

    SearchIndex(SearchIndex&&) noexcept;
    SearchIndex& operator=(SearchIndex&&) noexcept;
    ~SearchIndex();

    // Brings the whole index in line with the library under `root`: items and pictures
    // that are gone leave it, new and changed ones are read. Stops early, leaving a
    // consistent index, when `stop` is requested.
    std::expected<void, std::string> update(std::string_view root,
                                            const IndexProgress& progress = {},
                                            std::stop_token stop = {});

    // Brings one item in line: `category_key` one of the three keys, `folder_name` the
    // item's folder under its category folder. An item whose folder is gone leaves the index.
    std::expected<void, std::string> update_item(std::string_view root,
                                                 std::string_view category_key,
                                                 std::string_view folder_name);

    // Pictures matching `query` by their prompt, negative prompt, seed, model or file name,
    // the newest max_found_pictures of all that match, newest first (by the file's
    // modification time; see index_ranking.hpp for why). Words separated by spaces must all
    // match, each anywhere in those; the last word also matches as a prefix; text in double
    // quotes matches as a phrase; case and accents do not matter. The query's text is only
    // ever data. A blank query finds nothing.
    // A search sees the index as one update left it: while the index is made or emptied for
    // another root it finds what was there before, or nothing, never an error.
    std::expected<SearchResults, std::string> search(std::string_view query);

private:
    struct Impl;
    explicit SearchIndex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The answer of search_library as compact JSON:
// {"pictures":[{"url","path"}]}: what the page uses of a picture found (the strip shows the
// URL, the lightbox takes the path). The rest of FoundPicture is for the index's own callers.
std::string search_results_json(const SearchResults& results);

}  // namespace quorivane
