/*
 * Splits a search text into terms in one pass from left to right, then quotes them in a second
 * pass, once it is known which term is last. For example, red "blue sky" ca gives "red", "blue
 * sky" and "ca" *.
 */
#include "library/index_query.hpp"

#include <vector>

namespace quorivane::index {
namespace {

// Quoted for the full-text query: inner quotes doubled, so that no text is syntax.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::vector<QueryTerm> query_terms(std::string_view query, bool plain) {
    struct Term {
        std::string text;
        bool phrase;
    };
    std::vector<Term> terms;
    std::size_t at = 0;
    while (at < query.size()) {
        if (is_space(query[at])) {
            ++at;
            continue;
        }
        // A quote opens a phrase only at the start of a term and with a closing quote ahead.
        // Otherwise it stays in the word as data: a lone "red becomes """red" *.
        if (!plain && query[at] == '"') {
            const std::size_t end = query.find('"', at + 1);
            if (end != std::string_view::npos) {
                terms.push_back({std::string(query.substr(at + 1, end - at - 1)), true});
                at = end + 1;
                continue;
            }
        }
        std::size_t end = at;
        while (end < query.size() && !is_space(query[end])) ++end;
        std::string word(query.substr(at, end - at));
        if (plain) std::erase(word, '"');
        terms.push_back({std::move(word), false});
        at = end;
    }
    std::vector<QueryTerm> out;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (terms[i].text.empty()) continue;
        std::string match;
        append_quoted(match, terms[i].text);
        // Empty terms, though dropped, still count for the position: in cat "" the word cat is not
        // last and gets no prefix match.
        if (i + 1 == terms.size() && !terms[i].phrase) match += " *";
        out.push_back({std::move(terms[i].text), std::move(match)});
    }
    return out;
}

}  // namespace quorivane::index
