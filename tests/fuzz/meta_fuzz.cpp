// Fuzzes the strict _meta.json reader: it must never crash, and whatever it accepts must be
// written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/meta.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto meta = quorivane::parse_meta(text);
    if (meta && quorivane::parse_meta(quorivane::meta_text(*meta)) != meta) std::abort();
    return 0;
}
