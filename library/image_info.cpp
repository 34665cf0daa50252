#include "library/image_info.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "library/descriptor.hpp"

namespace quorivane {
namespace {

// Read at once: the header and, in most pictures, every text before the image data.
constexpr std::size_t head_bytes = 16 * 1024;

std::expected<ImageInfo, std::string> readable(std::optional<ImageInfo> info) {
    if (!info) return std::unexpected("Not a readable picture");
    return std::move(*info);
}

}  // namespace

std::expected<ImageInfo, std::string> read_image_info(const std::string& path) {
    if (!path.starts_with('/')) return std::unexpected("The path must be absolute");
    if (path.find('\0') != std::string::npos) return std::unexpected("File does not exist");
    // Non-blocking, so that a FIFO at the path cannot hold the call.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP)
            return std::unexpected("File does not exist");
        return std::unexpected("Not a readable picture");
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected("Not a readable picture");
    ByteSource source(fd.get(), static_cast<std::uint64_t>(status.st_size), head_bytes);
    return readable(picture_info(source));
}

std::expected<ImageInfo, std::string> parse_image_info(std::string_view file) {
    ByteSource source(file);
    return readable(picture_info(source));
}

}  // namespace quorivane
