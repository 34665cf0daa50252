#pragma once
// Asset URLs back to the paths they were made from.
#include <expected>
#include <string>
#include <string_view>

namespace quorivane {

// The path inside an asset URL, percent-decoded; text without the asset prefix is taken as a
// path already and answered unchanged. Fails when the decoded bytes are not UTF-8.
std::expected<std::string, std::string> get_file_path(std::string_view asset_url);

}  // namespace quorivane
