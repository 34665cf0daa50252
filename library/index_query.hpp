#pragma once
// The search grammar: what the user typed, turned into terms, each a full-text (FTS5) MATCH
// expression of its own in which the typed text is only ever quoted data, never syntax.
#include <string>
#include <string_view>
#include <vector>

namespace quorivane::index {

// One thing a picture must hold: `text` as typed (without quotes), `match` the expression
// that finds it in a full-text table.
struct QueryTerm {
    std::string text;
    std::string match;

    bool operator==(const QueryTerm&) const = default;
};

// Each word (separated by spaces) and each "quoted phrase" a term, all of which must match;
// the last word also matches as a prefix. Case and accents are the tokenizer's to ignore.
// With `plain`, double quotes are not phrases but nothing, and words are only words: the
// fallback for a query the full-text engine refused. Empty when nothing is left to find.
std::vector<QueryTerm> query_terms(std::string_view query, bool plain);

}  // namespace quorivane::index
