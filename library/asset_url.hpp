#pragma once
// Asset URLs: the form in which the page receives local pictures,
// "asset://localhost/" + the percent-encoded full path.
#include <string>
#include <string_view>

namespace quorivane {

inline constexpr std::string_view asset_url_prefix = "asset://localhost/";

// Every byte but the RFC 3986 unreserved ones becomes %XX (upper-case), "/" included.
std::string asset_url(std::string_view path);

// The same encoding of `bytes`, appended to `out`. Encoding goes byte by byte, so a picture's
// URL is its folder's URL (with the "/") followed by the encoded file name.
void append_percent_encoded(std::string& out, std::string_view bytes);

// Each "%" with two hex digits (either case) becomes that byte; everything else, "+" and a
// stray "%" included, stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace quorivane
