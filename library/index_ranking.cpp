#include "library/index_ranking.hpp"

#include <algorithm>
#include <limits>

#include "library/index_schema.hpp"

namespace quorivane::index {
namespace {

// How well the full-text query matches the current row, lower is better (as FTS5's rank):
// BM25 without the weight of how rare each term is. That weight costs a pass over every row
// holding each term on every search, tens of milliseconds for a word in most of 100,000
// prompts; all terms must match anyway, so it only orders rows that hold them all.
void relevance(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int,
               sqlite3_value**) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    const int phrases = api->xPhraseCount(fts);
    const int columns = api->xColumnCount(fts);
    sqlite3_int64 rows = 0;
    int instances = 0;
    if (api->xRowCount(fts, &rows) != SQLITE_OK || rows <= 0 ||
        api->xInstCount(fts, &instances) != SQLITE_OK) {
        sqlite3_result_double(result, 0);
        return;
    }
    std::vector<int> counts(static_cast<std::size_t>(phrases * columns), 0);
    for (int i = 0; i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        if (api->xInst(fts, i, &phrase, &column, &offset) == SQLITE_OK)
            ++counts[static_cast<std::size_t>(phrase * columns + column)];
    }
    double score = 0;
    for (int column = 0; column < columns; ++column) {
        sqlite3_int64 total = 0;
        int size = 0;
        if (api->xColumnTotalSize(fts, column, &total) != SQLITE_OK ||
            api->xColumnSize(fts, column, &size) != SQLITE_OK)
            continue;
        const double average =
            std::max(1.0, static_cast<double>(total) / static_cast<double>(rows));
        const double norm = k1 * (1 - b + b * size / average);
        for (int phrase = 0; phrase < phrases; ++phrase) {
            const double found = counts[static_cast<std::size_t>(phrase * columns + column)];
            score += found * (k1 + 1) / (found + norm);
        }
    }
    sqlite3_result_double(result, -score);
}

}  // namespace

bool add_relevance(sqlite::Connection& db) {
    fts5_api* api = nullptr;
    {
        sqlite::Statement get(db, "SELECT fts5(?1)");
        if (get.valid()) get.use().bind_pointer(1, &api, "fts5_api_ptr").step();
    }
    return api != nullptr && api->iVersion >= 2 &&
           api->xCreateFunction(api, "relevance", nullptr, relevance, nullptr) == SQLITE_OK;
}

std::expected<std::optional<std::vector<RankedPicture>>, std::string> ranked_pictures(
    sqlite::Connection& db, const std::string& match, std::size_t limit) {
    // Only the first `ranked_matches` matches in row id order (the order indexed) are ranked:
    // the highest row id among them bounds the ranked query. Row ids ascending is the order
    // the full-text index reads fastest.
    sqlite::Statement floor(db,
                            "SELECT rowid FROM picture_text WHERE picture_text MATCH ?1 "
                            "ORDER BY rowid ASC LIMIT 1 OFFSET ?2");
    sqlite::Statement ranked(
        db,
        "SELECT i.category, i.folder, i.name, p.gallery, p.file, t.prompt FROM "
        "(SELECT rowid AS id, relevance(picture_text) AS score FROM picture_text "
        " WHERE picture_text MATCH ?1 AND rowid <= ?3 ORDER BY score LIMIT ?2) AS f "
        "JOIN pictures p ON p.id = f.id JOIN items i ON i.id = p.item_id "
        "JOIN picture_texts t ON t.id = f.id "
        "ORDER BY f.score");
    if (!floor.valid() || !ranked.valid()) return std::unexpected(database_error(db, "searching"));
    std::int64_t last_ranked = std::numeric_limits<std::int64_t>::max();
    {
        auto use = floor.use();
        const int step =
            use.bind(1, match).bind(2, static_cast<std::int64_t>(ranked_matches - 1)).step();
        if (step == SQLITE_ROW)
            last_ranked = use.integer(0);
        else if (step != SQLITE_DONE)
            return std::nullopt;
    }
    std::vector<RankedPicture> pictures;
    auto use = ranked.use();
    use.bind(1, match).bind(2, static_cast<std::int64_t>(limit)).bind(3, last_ranked);
    int step = 0;
    while ((step = use.step()) == SQLITE_ROW)
        pictures.push_back(
            {use.text(0), use.text(1), use.text(2), use.text(3), use.text(4), use.text(5)});
    if (step != SQLITE_DONE) return std::nullopt;
    return pictures;
}

}  // namespace quorivane::index
