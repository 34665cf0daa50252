#include "desktop/thumbnails.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "library/atomic_write.hpp"
#include "library/descriptor.hpp"
#include "library/files.hpp"
#include "library/image_info.hpp"

namespace quorivane {
namespace fs = std::filesystem;

namespace {

constexpr const char* not_readable = "Not a readable picture";
// Hidden temporary files beside a thumbnail: "." + its name + this + digits.
constexpr std::string_view temporary_marker = ".tmp-";

// The picture as the cache knows it: its URI and, for a regular file, its mtime (whole
// seconds, and the microseconds within the second) and size.
struct Picture {
    std::string uri;
    std::string md5;
    std::int64_t mtime = 0;
    std::int64_t mtime_microseconds = 0;
    std::int64_t size = 0;
};

std::expected<std::string, std::string> uri_of(const std::string& picture) {
    if (!picture.starts_with('/')) return std::unexpected("The path must be absolute");
    char* uri = g_filename_to_uri(picture.c_str(), nullptr, nullptr);
    if (uri == nullptr) return std::unexpected("The path must be absolute");
    std::string text(uri);
    g_free(uri);
    return text;
}

std::string md5_of(const std::string& text) {
    char* hex = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(),
                                              static_cast<gssize>(text.size()));
    std::string name(hex);
    g_free(hex);
    return name;
}

const fs::path& cache_root() {
    static const fs::path root = fs::path(g_get_user_cache_dir()) / "thumbnails";
    return root;
}

std::string_view folder_name(ThumbnailSize size) {
    return size == ThumbnailSize::large ? "large" : "x-large";
}

fs::path thumbnail_file(const std::string& md5, ThumbnailSize size) {
    return cache_root() / folder_name(size) / (md5 + ".png");
}

fs::path failure_path(const Picture& picture, std::string_view maker) {
    return cache_root() / "fail" / std::string(maker) / (picture.md5 + ".png");
}

// The picture's URI, mtime and size; with `open_file`, the picture is opened there as well,
// to be made from.
std::expected<Picture, std::string> examine(const std::string& path, Fd* open_file = nullptr) {
    auto uri = uri_of(path);
    if (!uri) return std::unexpected(uri.error());
    struct stat info {};
    int status = -1;
    if (open_file == nullptr) {
        status = ::stat(path.c_str(), &info);
    } else {
        *open_file = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (open_file->valid()) status = ::fstat(open_file->get(), &info);
    }
    if (status != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::unexpected("File does not exist");
        return std::unexpected(not_readable);
    }
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_readable);
    return Picture{.uri = *uri,
                   .md5 = md5_of(*uri),
                   .mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec),
                   .mtime_microseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec / 1000),
                   .size = static_cast<std::int64_t>(info.st_size)};
}

bool is_decimal(std::string_view text, std::int64_t expected) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value == expected;
}

// Whether a Thumb::MTime text is the picture's mtime: its whole seconds ("1797551922", as
// GLib and this app write it), or the seconds with a fraction of one to nine digits that is
// the picture's to the microsecond ("1797551922.919725", as Xfce's tumbler writes it; digits
// past the sixth are below a microsecond and do not count).
bool is_mtime_of(std::string_view text, const Picture& picture) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return is_decimal(text, picture.mtime);
    const std::string_view digits = text.substr(dot + 1);
    if (!is_decimal(text.substr(0, dot), picture.mtime) || digits.empty() || digits.size() > 9 ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::int64_t microseconds = 0;
    for (std::size_t i = 0; i < 6; ++i)
        microseconds = microseconds * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    return microseconds == picture.mtime_microseconds;
}

// Whether the file ends with the PNG end chunk: a thumbnail cut short by a crash is not used.
bool ends_whole(const fs::path& path) {
    // The end chunk: no data, "IEND", its CRC.
    static constexpr std::string_view iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(iend.size()))
        return false;
    std::array<char, iend.size()> tail{};
    return read_at(file.get(), tail.data(), tail.size(),
                   info.st_size - static_cast<off_t>(iend.size())) ==
               static_cast<ssize_t>(iend.size()) &&
           std::string_view(tail.data(), tail.size()) == iend;
}

// Whether the PNG at `path` is a whole PNG whose Thumb::URI and Thumb::MTime are the picture's.
bool is_current(const fs::path& path, const Picture& picture) {
    if (!ends_whole(path)) return false;
    const auto info = read_image_info(path.string());
    if (!info || info->format != "png") return false;
    bool uri = false;
    bool mtime = false;
    for (const auto& [key, text] : info->chunks) {
        if (key == "Thumb::URI") uri = text == picture.uri;
        if (key == "Thumb::MTime") mtime = is_mtime_of(text, picture);
    }
    return uri && mtime;
}

// libvips, set up once for the whole process: one thread per thumbnail (the caller runs them
// side by side) and no cache of operations, whose pictures would only cost memory here.
bool vips_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = vips_init("quorivane-dashboard") == 0;
        if (!ready) return;
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_concurrency_set(1);
    });
    return ready;
}

// A PNG's tEXt chunk: keyword, NUL, text (Latin-1; here ASCII), framed and checked.
void append_text_chunk(std::string& out, std::string_view keyword, std::string_view text) {
    std::string body = "tEXt";
    body += keyword;
    body += '\0';
    body += text;
    const auto length = static_cast<std::uint32_t>(body.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xff);
    out += body;
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xff);
}

// `image` as a PNG without any of the source's metadata, carrying the picture's texts right
// after the header, where every reader finds them before the image data.
std::optional<std::string> encode(VipsImage* image, const Picture& picture) {
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_pngsave_buffer(image, &buffer, &length, "strip", TRUE, "bitdepth", 8, nullptr) != 0)
        return std::nullopt;
    const std::string_view png(static_cast<const char*>(buffer), length);
    // Signature (8 bytes), then the header chunk: length, "IHDR", 13 bytes, CRC.
    constexpr std::size_t header_end = 8 + 4 + 4 + 13 + 4;
    std::optional<std::string> out;
    if (png.size() > header_end && png.substr(12, 4) == "IHDR") {
        out.emplace(png.substr(0, header_end));
        append_text_chunk(*out, "Thumb::URI", picture.uri);
        append_text_chunk(*out, "Thumb::MTime", std::to_string(picture.mtime));
        append_text_chunk(*out, "Thumb::Size", std::to_string(picture.size));
        *out += png.substr(header_end);
    }
    g_free(buffer);
    return out;
}

bool is_thumbnail_temporary(std::string_view name) {
    return name.starts_with('.') &&
           name.find(".png" + std::string(temporary_marker)) != std::string_view::npos;
}

// Makes the folder (and those above it) 0700 where missing. Removes, once per folder and
// process, the temporary files that writers killed half-way left there.
std::expected<void, std::string> prepare_folder(const fs::path& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return std::unexpected(system_error_text(errno));
    static std::mutex mutex;
    static std::vector<fs::path> cleaned;
    {
        const std::scoped_lock lock(mutex);
        if (std::ranges::find(cleaned, folder) != cleaned.end()) return {};
        cleaned.push_back(folder);
    }
    remove_leftovers(folder, is_thumbnail_temporary);
    return {};
}

// Writes `bytes` to `path` through a locked hidden temporary file (0600) renamed into place.
// Not flushed to disk: a cache entry a crash cuts short is no longer whole and is made again.
std::expected<void, std::string> store(const fs::path& path, std::string_view bytes) {
    if (auto ready = prepare_folder(path.parent_path()); !ready) return ready;
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp =
            path.parent_path() / ("." + path.filename().string() + std::string(temporary_marker) +
                                  std::to_string(random() % 1000000000000ULL));
        const auto created = create_locked_temporary(temp, 0600);
        if (!created) {
            if (created.error() == EEXIST) continue;
            return std::unexpected(system_error_text(created.error()));
        }
        const Fd file(*created);
        int error = 0;
        if (!write_all(file.get(), bytes)) error = errno;
        if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
        if (error == 0) return {};
        ::unlink(temp.c_str());
        return std::unexpected(system_error_text(error));
    }
    return std::unexpected(system_error_text(EEXIST));
}

// Records that the picture, as it is now, cannot be thumbnailed: a 1x1 PNG with its texts.
void record_failure(const Picture& picture, std::string_view maker) {
    VipsImage* dot = nullptr;
    if (vips_black(&dot, 1, 1, nullptr) != 0) {
        vips_error_clear();
        return;
    }
    if (const auto png = encode(dot, picture)) (void)store(failure_path(picture, maker), *png);
    g_object_unref(dot);
    vips_error_clear();
}

std::expected<std::string, std::string> make(const std::string& path, ThumbnailSize size,
                                             std::string_view maker) {
    if (!vips_ready()) return std::unexpected(not_readable);
    Fd file;
    const auto picture = examine(path, &file);
    if (!picture) return std::unexpected(picture.error());
    // From the descriptor that was examined, so the texts tell the picture that was read; and
    // a name is never taken for libvips' "name[options]".
    VipsSource* source = vips_source_new_from_descriptor(file.get());
    VipsImage* image = nullptr;
    const int pixels = thumbnail_pixels(size);
    const bool made =
        source != nullptr && vips_thumbnail_source(source, &image, pixels, "height", pixels, "size",
                                                   VIPS_SIZE_DOWN, nullptr) == 0;
    std::optional<std::string> png;
    if (made) png = encode(image, *picture);
    if (image != nullptr) g_object_unref(image);
    if (source != nullptr) g_object_unref(source);
    vips_error_clear();
    if (!png) {
        record_failure(*picture, maker);
        return std::unexpected(not_readable);
    }
    const fs::path target = thumbnail_file(picture->md5, size);
    if (auto stored = store(target, *png); !stored) return std::unexpected(stored.error());
    return target.string();
}

}  // namespace

std::optional<ThumbnailSize> thumbnail_size_named(std::string_view name) {
    if (name == "large") return ThumbnailSize::large;
    if (name == "x-large") return ThumbnailSize::x_large;
    return std::nullopt;
}

int thumbnail_pixels(ThumbnailSize size) { return size == ThumbnailSize::large ? 256 : 512; }

std::string thumbnail_path(const std::string& picture, ThumbnailSize size) {
    const auto uri = uri_of(picture);
    if (!uri) return {};
    return thumbnail_file(md5_of(*uri), size).string();
}

std::expected<std::optional<std::string>, std::string> cached_thumbnail(const std::string& picture,
                                                                        ThumbnailSize size,
                                                                        std::string_view maker) {
    const auto examined = examine(picture);
    if (!examined) return std::unexpected(examined.error());
    const fs::path thumbnail = thumbnail_file(examined->md5, size);
    if (is_current(thumbnail, *examined)) return thumbnail.string();
    if (is_current(failure_path(*examined, maker), *examined)) return std::unexpected(not_readable);
    return std::nullopt;
}

std::expected<std::string, std::string> current_thumbnail(const std::string& picture,
                                                          ThumbnailSize size,
                                                          std::string_view maker) {
    auto cached = cached_thumbnail(picture, size, maker);
    if (!cached) return std::unexpected(cached.error());
    if (*cached) return std::move(**cached);
    return make(picture, size, maker);
}

}  // namespace quorivane
