#pragma once
// The picture file formats as containers: format, size in pixels and every text a PNG, JPEG,
// WebP or GIF file carries, found by walking its chunks, markers or blocks. Image data is
// skipped by its length and never read (a PNG's run of IDAT chunks of one size, as writers
// split it, skipped whole: two headers read, not one a chunk); a file is read through a
// `ByteSource`, which reads only the ranges asked for.
//
// Texts come out in file order as UTF-8 (PNG tEXt and zTXt from Latin-1; EXIF UserComment
// from UTF-16 in either byte order, else as UTF-8 with invalid bytes replaced) with their
// keyword; EXIF texts are named "exif:" and the tag's name ("exif:UserComment", "exif:Make"),
// from a JPEG's APP1, a WebP's EXIF chunk or a PNG's eXIf chunk. The UserComment is read in
// IFD0 too, whatever its type, as some writers put it there. A text whose chunk failed its CRC is kept but marked
// unsound; a text over `max_text_bytes` (stored or inflated), or whose compressed data is
// damaged, is left out.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorivane {

inline constexpr std::size_t max_text_bytes = std::size_t{16} << 20;

// Bytes of a whole file in memory, or of an open file read on demand with pread.
class ByteSource {
public:
    explicit ByteSource(std::string_view whole) : whole_(whole), size_(whole.size()) {}
    // `fd` stays owned by the caller; the first `head` bytes are read at once.
    ByteSource(int fd, std::uint64_t size, std::size_t head);

    std::uint64_t size() const { return size_; }
    // Up to `length` bytes at `offset`: fewer only at the end of the file or on a read error.
    // The view is valid until the next read.
    std::string_view read(std::uint64_t offset, std::size_t length);

private:
    std::string_view whole_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string window_;
    std::uint64_t window_at_ = 0;
};

struct PictureText {
    std::string keyword;
    std::string text;
    bool sound = true;  // false: the chunk failed its check; its text is not to be trusted
};

struct PictureFacts {
    std::string format;  // "png", "jpeg", "webp", "gif"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<PictureText> texts;  // in file order
};

// Nothing when the bytes are no picture of these formats or their header is damaged.
std::optional<PictureFacts> read_picture_facts(ByteSource& source);

// The text of an EXIF UserComment's bytes (its 8-byte character code first, or none at all);
// `big_endian` is the EXIF's byte order, used for UTF-16 only when the content does not tell.
std::string user_comment_text(std::string_view bytes, bool big_endian);

}  // namespace quorivane
