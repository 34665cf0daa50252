#pragma once
// Thumbnails in the desktop's shared thumbnail cache, laid out as the freedesktop.org
// thumbnail specification says, so that thumbnails made by a file manager serve the app and
// the app's serve the file manager.
//
// The cache is $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails): `large/` holds 256 px and
// `x-large/` 512 px thumbnails, named by the MD5 hex of the picture's file:// URI plus
// ".png"; each is a PNG carrying the Thumb::URI, Thumb::MTime and Thumb::Size texts, written
// to a temporary file and renamed into place, folders 0700 and files 0600. A thumbnail is
// used only while its URI and MTime match the picture. A picture that cannot be thumbnailed
// is recorded under `fail/` and not tried again until it changes.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorivane {

enum class ThumbnailSize { large, x_large };

// "large" or "x-large" (the URL's ?thumb= value and the cache folder's name); nothing else.
std::optional<ThumbnailSize> thumbnail_size_named(std::string_view name);

// The path a thumbnail of the picture at `picture` (absolute) has in the cache, whether or
// not it exists.
std::string thumbnail_path(const std::string& picture, ThumbnailSize size);

// The path of a current thumbnail of `picture`: the cached one when its URI and MTime match,
// else one made now (libvips, shrink-on-load; the first frame of an animation). The error
// text when the picture is gone or cannot be thumbnailed (then recorded as failed). Safe to
// call from any thread; blocks while making.
std::expected<std::string, std::string> current_thumbnail(const std::string& picture,
                                                          ThumbnailSize size);

}  // namespace quorivane
