#pragma once
// UTF-8 checks for text that comes from the disk: file names and stored files may hold
// any bytes, while everything handed to the page must be valid UTF-8.
#include <string>
#include <string_view>

namespace quorivane {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal ill-formed subpart (the usual rule).
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace quorivane
