#include "library/search_index.hpp"

// Placeholder until the index is written: an index that holds nothing.

#include <cstdlib>

#include "library/records.hpp"

namespace quorivane {

struct SearchIndex::Impl {
    std::string path;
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
    return SearchIndex(std::make_unique<Impl>(Impl{path}));
}

std::expected<void, std::string> SearchIndex::update(std::string_view, const IndexProgress&,
                                                     std::stop_token) {
    return {};
}

std::expected<void, std::string> SearchIndex::update_item(std::string_view, std::string_view,
                                                          std::string_view) {
    return {};
}

std::expected<SearchResults, std::string> SearchIndex::search(std::string_view) {
    return SearchResults{};
}

std::string search_results_json(const SearchResults& results) {
    std::string out = R"({"items":[)";
    for (std::size_t i = 0; i < results.items.size(); ++i) {
        if (i > 0) out += ',';
        out += R"({"category":)";
        append_json_string(out, results.items[i].category);
        out += R"(,"name":)";
        append_json_string(out, results.items[i].name);
        out += '}';
    }
    out += R"(],"pictures":[)";
    for (std::size_t i = 0; i < results.pictures.size(); ++i) {
        const FoundPicture& picture = results.pictures[i];
        if (i > 0) out += ',';
        out += R"({"url":)";
        append_json_string(out, picture.url);
        out += R"(,"path":)";
        append_json_string(out, picture.path);
        out += R"(,"category":)";
        append_json_string(out, picture.category);
        out += R"(,"item":)";
        append_json_string(out, picture.item);
        out += R"(,"folder":)";
        append_json_string(out, picture.folder);
        out += R"(,"prompt":)";
        append_json_string(out, picture.prompt);
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace quorivane
