#pragma once
// Thumbnails in the desktop's shared thumbnail cache, laid out as freedesktop.org's Thumbnail
// Managing Standard says, so that thumbnails made by a file manager serve the app and
// the app's serve the file manager.
//
// The cache is $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails): `large/` holds 256 px and
// `x-large/` 512 px thumbnails (the longer side; a smaller picture keeps its size), named by
// the MD5 hex of the picture's file:// URI (as g_filename_to_uri writes it) plus ".png"; each
// is a PNG carrying the Thumb::URI, Thumb::MTime (seconds) and Thumb::Size (bytes) texts as
// tEXt chunks, written to a hidden temporary file beside it (mode 0600) and renamed into
// place; missing folders are made 0700. A thumbnail is used only while its URI and MTime match
// the picture, whoever made it; a stale one is replaced. An MTime matches as the picture's
// whole seconds, or with a fraction equal to the picture's to the microsecond (Xfce's
// tumbler writes "1797551922.919725"); this app writes whole seconds. A picture that cannot be thumbnailed
// is recorded as a 1x1 PNG with the same texts under `fail/<maker>/` and not tried again
// until it changes.
//
// Thumbnails are made with libvips (shrink-on-load for JPEG and WebP; the first frame of an
// animation), one libvips thread per thumbnail and no libvips operation cache, so memory stays
// low; the caller decides how many are made at once. Every function is safe to call from any
// thread. The cache folder is looked up once per process (GLib keeps the first answer).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorivane {

enum class ThumbnailSize { large, x_large };

// "large" or "x-large" (the URL's ?thumb= value and the cache folder's name); nothing else.
std::optional<ThumbnailSize> thumbnail_size_named(std::string_view name);

// The longest side of a thumbnail of that size, in pixels: 256 or 512.
int thumbnail_pixels(ThumbnailSize size);

// The name failures are recorded under when the caller gives none: fail/quorivane-dashboard/.
// The window gives the program's name with its version, so that a newer version tries again.
inline constexpr std::string_view default_thumbnail_maker = "quorivane-dashboard";

// The path a thumbnail of the picture at `picture` (absolute) has in the cache, whether or
// not it exists; empty for a path that is not absolute.
std::string thumbnail_path(const std::string& picture, ThumbnailSize size);

// The cache's answer without making anything: the path of a current thumbnail of `picture`,
// or nothing when one has to be made (none yet, or a stale one). Errors: "The path must be
// absolute", "File does not exist", and "Not a readable picture" for something that is not a
// regular file or whose failure is recorded (for this picture as it is now).
std::expected<std::optional<std::string>, std::string> cached_thumbnail(
    const std::string& picture, ThumbnailSize size,
    std::string_view maker = default_thumbnail_maker);

// The path of a current thumbnail of `picture`: the cached one when its URI and MTime match,
// else one made now. The errors of cached_thumbnail; "Not a readable picture" also when libvips
// cannot read the picture (then recorded as failed), and the system's error text when the
// thumbnail cannot be written. Blocks while making.
std::expected<std::string, std::string> current_thumbnail(
    const std::string& picture, ThumbnailSize size,
    std::string_view maker = default_thumbnail_maker);

}  // namespace quorivane
