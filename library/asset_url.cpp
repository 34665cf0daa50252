/*
 * Turns paths into asset URLs and percent-encoded text back into bytes. Encoding looks at one byte
 * at a time; decoding copies malformed escapes through unchanged.
 */
#include "library/asset_url.hpp"

namespace quorivane {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        // A plain char may be negative and would index digits out of range; as unsigned, byte 0xE9
        // gives 14 and 9, so "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            const char escape[] = {'%', digits[c >> 4], digits[c & 0xF]};
            out.append(escape, 3);
        }
    }
}

std::string asset_url(std::string_view path) {
    std::string url(asset_url_prefix);
    url.reserve(url.size() + path.size() * 3);
    append_percent_encoded(url, path);
    return url;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" has size 3 and i + 2 is 2, so it becomes 4 *
        // 16 + 1 = 65, "A"; "%4" stays.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace quorivane
