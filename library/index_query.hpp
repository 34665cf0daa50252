#pragma once
// The search grammar: what the user typed, turned into a full-text (FTS5) MATCH expression in
// which the typed text is only ever quoted data, never syntax.
#include <string>
#include <string_view>

namespace quorivane::index {

// Each word (separated by spaces) and each "quoted phrase" a quoted phrase of its own, all of
// which must match; the last word also matches as a prefix. Case and accents are the
// tokenizer's to ignore. With `plain`, double quotes are not phrases but nothing, and words
// are only words: the fallback for a query the full-text engine refused. Empty when nothing
// is left to find.
std::string full_text_query(std::string_view query, bool plain);

}  // namespace quorivane::index
