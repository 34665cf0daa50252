#include "desktop/thumbnails.hpp"

namespace quorivane {

std::optional<ThumbnailSize> thumbnail_size_named(std::string_view name) {
    if (name == "large") return ThumbnailSize::large;
    if (name == "x-large") return ThumbnailSize::x_large;
    return std::nullopt;
}

std::string thumbnail_path(const std::string&, ThumbnailSize) { return {}; }

std::expected<std::string, std::string> current_thumbnail(const std::string&, ThumbnailSize) {
    return std::unexpected("Not a readable picture");
}

}  // namespace quorivane
