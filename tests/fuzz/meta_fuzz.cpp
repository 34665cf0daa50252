// Fuzzes the JSON readers of stored files: the strict _meta.json reader must never crash, and
// whatever it accepts must be written and read back unchanged; the generators' JSON, read by
// simdjson where it can, must be what nlohmann reads of the same text, kind for kind.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/json.hpp"
#include "library/meta.hpp"

namespace {

bool same(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (!a.is_structured()) return a == b;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if ((a.is_object() && i.key() != j.key()) || !same(*i, *j)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto meta = quorivane::parse_meta(text);
    if (meta && quorivane::parse_meta(quorivane::meta_text(*meta)) != meta) std::abort();

    if (const auto quick = quorivane::read_json_document_quickly(text)) {
        const auto thorough = quorivane::read_json_document_thoroughly(text);
        if (!thorough || !same(quick->value, thorough->value) ||
            quick->key_order != thorough->key_order)
            std::abort();
    }
    return 0;
}
