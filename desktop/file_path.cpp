#include "desktop/file_path.hpp"

#include <cstdio>

#include "library/asset_url.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

// Where the first ill-formed UTF-8 sequence starts. Stepping by the shortest valid prefix
// walks exactly one character at a time.
std::size_t first_invalid_index(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t length = 1;
        while (length <= 4 && !is_valid_utf8(bytes.substr(i, length))) ++length;
        if (length > 4) break;
        i += length;
    }
    return i;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Names the offending bytes as the URL wrote them: the first one and the continuation
// bytes after it.
std::string invalid_utf8_error(std::string_view bytes) {
    const std::size_t index = first_invalid_index(bytes);
    std::string shown;
    for (std::size_t k = index; k < bytes.size() && k < index + 4; ++k) {
        if (k > index && !is_continuation(bytes[k])) break;
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(bytes[k]));
        shown += escape;
    }
    return "The path is not valid UTF-8: invalid byte sequence " + shown + " at byte " +
           std::to_string(index);
}

}  // namespace

std::expected<std::string, std::string> get_file_path(std::string_view asset_url) {
    if (!asset_url.starts_with(asset_url_prefix)) return std::string(asset_url);
    std::string path = percent_decode(asset_url.substr(asset_url_prefix.size()));
    if (!is_valid_utf8(path)) return std::unexpected(invalid_utf8_error(path));
    return path;
}

}  // namespace quorivane
