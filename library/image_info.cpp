#include "library/image_info.hpp"

namespace quorivane {

std::expected<ImageInfo, std::string> read_image_info(const std::string&) {
    return std::unexpected("Not a readable picture");
}

std::expected<ImageInfo, std::string> parse_image_info(std::string_view) {
    return std::unexpected("Not a readable picture");
}

std::string image_info_json(const ImageInfo&) { return "{}"; }

}  // namespace quorivane
