#include "library/search_index.hpp"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "library/asset_url.hpp"
#include "library/index_query.hpp"
#include "library/index_ranking.hpp"
#include "library/index_schema.hpp"
#include "library/index_update.hpp"
#include "library/layout.hpp"
#include "library/sqlite.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

// A ranked picture as the page gets it: its path and asset URL built again from the indexed
// root and its names on disk, the way the scan builds them.
FoundPicture found_picture(const std::string& root, index::RankedPicture ranked) {
    const Category* category = find_category(ranked.category);
    const std::string folder = join_path(
        join_path(join_path(join_path(root, category ? category->folder : ""), ranked.item_folder),
                  ranked.gallery),
        "");
    FoundPicture picture;
    picture.url = asset_url(to_utf8_lossy(folder));
    append_percent_encoded(picture.url, to_utf8_lossy(ranked.file));
    picture.path = to_utf8_lossy(folder + ranked.file);
    picture.category = std::move(ranked.category);
    picture.item = std::move(ranked.item);
    picture.folder = std::move(ranked.gallery);
    picture.prompt = std::move(ranked.prompt);
    picture.item_folder = to_utf8_lossy(ranked.item_folder);
    return picture;
}

}  // namespace

struct SearchIndex::Impl {
    explicit Impl(sqlite::Connection connection) : db(std::move(connection)), finder(db) {}

    sqlite::Connection db;
    index::PictureFinder finder;
};

std::string index_file_path() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache != nullptr && cache[0] == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : "") + "/.cache";
    }
    return folder + "/QuorivaneCharacterDashboard/index.sqlite3";
}

SearchIndex::SearchIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SearchIndex::SearchIndex(SearchIndex&&) noexcept = default;
SearchIndex& SearchIndex::operator=(SearchIndex&&) noexcept = default;
SearchIndex::~SearchIndex() = default;

std::expected<SearchIndex, std::string> SearchIndex::open(const std::string& path) {
    auto db = index::open_database(path);
    if (!db) return std::unexpected(db.error());
    return SearchIndex(std::make_unique<Impl>(std::move(*db)));
}

std::expected<void, std::string> SearchIndex::update(std::string_view root,
                                                     const IndexProgress& progress,
                                                     std::stop_token stop) {
    return index::update_library(impl_->db, root, progress, stop);
}

std::expected<void, std::string> SearchIndex::update_item(std::string_view root,
                                                          std::string_view category_key,
                                                          std::string_view folder_name) {
    return index::update_item(impl_->db, root, category_key, folder_name);
}

std::expected<SearchResults, std::string> SearchIndex::search(std::string_view query) {
    sqlite::Connection& db = impl_->db;
    // The full-text engine reads its query only up to a NUL: take one for a space.
    std::string text = to_utf8_lossy(query);
    std::ranges::replace(text, '\0', ' ');
    // One snapshot for the root and the pictures: an update for another root in between
    // cannot pair this root with that library.
    sqlite::Transaction reading(db, sqlite::Transaction::Kind::read);
    if (!reading.began()) return std::unexpected(index::database_error(db, "searching"));
    std::optional<std::string> root;
    // The typed query first; where the full-text engine refuses it, its plain words.
    for (const bool plain : {false, true}) {
        const std::vector<index::QueryTerm> terms = index::query_terms(text, plain);
        if (terms.empty()) return SearchResults{};
        if (!root) root = index::indexed_root(db).value_or("");
        auto ranked = impl_->finder.newest(terms, max_found_pictures);
        if (!ranked) return std::unexpected(ranked.error());
        if (!*ranked) continue;
        SearchResults results;
        results.pictures.reserve((*ranked)->size());
        for (index::RankedPicture& picture : **ranked)
            results.pictures.push_back(found_picture(*root, std::move(picture)));
        return results;
    }
    return SearchResults{};
}

std::string search_results_json(const SearchResults& results) {
    nlohmann::ordered_json pictures = nlohmann::ordered_json::array();
    for (const FoundPicture& picture : results.pictures)
        pictures.push_back({{"url", picture.url}, {"path", picture.path}});
    nlohmann::ordered_json answer;
    answer["pictures"] = std::move(pictures);
    // Texts from disk are made valid UTF-8 before they get here; a stray byte still never
    // throws.
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorivane
