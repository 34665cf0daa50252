#pragma once
// Bringing the search index in line with the library on disk: the whole library, or one item.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "library/search_index.hpp"
#include "library/sqlite.hpp"

namespace quorivane::index {

// As SearchIndex::update.
std::expected<void, std::string> update_library(sqlite::Connection& db, std::string_view root,
                                                const IndexProgress& progress,
                                                std::stop_token stop);

// As SearchIndex::update_item.
std::expected<void, std::string> update_item(sqlite::Connection& db, std::string_view root,
                                             std::string_view category_key,
                                             std::string_view folder_name);

}  // namespace quorivane::index
