#pragma once
// Ranking the pictures a full-text query matches: a relevance function made known to each
// connection, and the ranked query over the index's tables.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "library/sqlite.hpp"

namespace quorivane::index {

// Matches ranked by a search, at most: ranking costs time for every match, and a common word
// matches most of a library, so only the first this many in the order indexed are ranked.
inline constexpr std::size_t ranked_matches = 500;

// Makes relevance() known to the connection's full-text tables; false when it cannot.
bool add_relevance(sqlite::Connection& db);

// A picture matched, as the index holds it: its item's category key, folder (bytes as listed)
// and name, its gallery folder, file name (bytes as listed) and prompt.
struct RankedPicture {
    std::string category;
    std::string item_folder;
    std::string item;
    std::string gallery;
    std::string file;
    std::string prompt;
};

// The best `limit` pictures matching the full-text query `match`, best first; nothing when
// the full-text engine refused the query; an error text when the tables cannot be read.
std::expected<std::optional<std::vector<RankedPicture>>, std::string> ranked_pictures(
    sqlite::Connection& db, const std::string& match, std::size_t limit);

}  // namespace quorivane::index
