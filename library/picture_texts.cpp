#include "library/picture_texts.hpp"

#include <libexif/exif-data.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "library/descriptor.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

// Reads past the cached window fetch at least this much, so the next small header (a PNG
// chunk's, a JPEG marker's) usually comes from memory.
constexpr std::size_t min_fetch = 1024;

std::uint32_t be16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) << 8 |
                                      static_cast<unsigned char>(b[at + 1]));
}
std::uint32_t be32(std::string_view b, std::size_t at) {
    return be16(b, at) << 16 | be16(b, at + 2);
}
std::uint32_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t le24(std::string_view b, std::size_t at) {
    return le16(b, at) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16;
}
std::uint32_t le32(std::string_view b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

// Writes `c` as UTF-8 at `out`; the end of what it wrote.
char* put_utf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Whether every byte is below 0x80: eight at a time, with no early exit, so the loop stays a
// plain OR the compiler can widen.
bool is_ascii(std::string_view bytes) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        seen |= word;
    }
    for (; i < bytes.size(); ++i) seen |= static_cast<unsigned char>(bytes[i]);
    return (seen & 0x8080808080808080ULL) == 0;
}

std::string latin1_to_utf8(std::string_view bytes) {
    // Most texts (prompts, graphs) are ASCII, the same in both.
    if (is_ascii(bytes)) return std::string(bytes);
    std::string out;
    out.resize_and_overwrite(bytes.size() * 2, [&](char* begin, std::size_t) {
        char* end = begin;
        for (const char byte : bytes) end = put_utf8(end, static_cast<unsigned char>(byte));
        return static_cast<std::size_t>(end - begin);
    });
    return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    const auto unit = [&](std::size_t i) { return big_endian ? be16(bytes, i) : le16(bytes, i); };
    std::string out;
    // A unit becomes at most three bytes; a pair of them four.
    out.resize_and_overwrite(bytes.size() / 2 * 3, [&](char* begin, std::size_t) {
        char* end = begin;
        // Four ASCII units (eight bytes, the high byte of each zero) at a time: the text of a
        // prompt is mostly ASCII. The mask picks each unit's high byte and its low byte's top
        // bit, wherever the text's byte order puts them in the machine's word.
        const bool same_order = big_endian == (std::endian::native == std::endian::big);
        const std::uint64_t not_ascii = same_order ? 0xFF80FF80FF80FF80ULL : 0x80FF80FF80FF80FFULL;
        const std::size_t low = big_endian ? 1 : 0;
        std::size_t i = 0;
        for (;;) {
            for (; i + 8 <= bytes.size(); i += 8) {
                std::uint64_t word;
                std::memcpy(&word, bytes.data() + i, sizeof word);
                if (word & not_ascii) break;
                for (std::size_t k = 0; k < 4; ++k) *end++ = bytes[i + 2 * k + low];
            }
            if (i + 1 >= bytes.size()) break;
            const std::uint32_t u = unit(i);
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
                const std::uint32_t second = unit(i + 2);
                if (second >= 0xDC00 && second <= 0xDFFF) {
                    end = put_utf8(end, 0x10000 + ((u - 0xD800) << 10) + (second - 0xDC00));
                    i += 4;
                    continue;
                }
            }
            end = put_utf8(end, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
            i += 2;
        }
        return static_cast<std::size_t>(end - begin);
    });
    return out;
}

std::string_view before_nul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

std::string_view without_trailing_nuls(std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return bytes;
}

// zlib data inflated whole, or nothing when it is damaged or inflates beyond the limit.
std::optional<std::string> inflate_text(std::string_view compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    std::array<char, 16384> buffer;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = buffer.size();
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return std::nullopt;
        const std::size_t produced = buffer.size() - stream.avail_out;
        if (out.size() + produced > max_text_bytes) return std::nullopt;
        out.append(buffer.data(), produced);
        if (status == Z_STREAM_END) return out;
        if (produced == 0 && stream.avail_in == 0) return std::nullopt;  // cut short
    }
}

// ---- PNG ----

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

bool chunk_type_is_sound(std::string_view type) {
    return std::ranges::all_of(
        type, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                            reinterpret_cast<const Bytef*>(bytes.data()),
                                            static_cast<uInt>(bytes.size())));
}

// One tEXt, zTXt or iTXt chunk's data as a text, or nothing where it cannot be read.
std::optional<PictureText> png_text(std::string_view type, std::string_view data) {
    const std::size_t nul = data.find('\0');
    if (nul == std::string_view::npos || nul == 0) return std::nullopt;
    PictureText text{latin1_to_utf8(data.substr(0, nul)), {}};
    std::string_view rest = data.substr(nul + 1);
    if (type == "tEXt") {
        text.text = latin1_to_utf8(rest);
    } else if (type == "zTXt") {
        if (rest.empty() || rest[0] != 0) return std::nullopt;
        auto inflated = inflate_text(rest.substr(1));
        if (!inflated) return std::nullopt;
        text.text = latin1_to_utf8(*inflated);
    } else {  // iTXt: flag, method, language NUL, translated keyword NUL, UTF-8 text
        if (rest.size() < 2) return std::nullopt;
        const bool compressed = rest[0] != 0;
        if (compressed && rest[1] != 0) return std::nullopt;
        rest.remove_prefix(2);
        for (int skip = 0; skip < 2; ++skip) {
            const std::size_t end = rest.find('\0');
            if (end == std::string_view::npos) return std::nullopt;
            rest.remove_prefix(end + 1);
        }
        if (compressed) {
            auto inflated = inflate_text(rest);
            if (!inflated) return std::nullopt;
            text.text = std::move(*inflated);
        } else {
            text.text = std::string(rest);
        }
    }
    return text;
}

void read_exif(std::string_view payload, std::vector<PictureText>& texts);

// Where the last chunks of the image data begin, given the first IDAT chunk at `first`, of
// `length` bytes, when they can be told without reading a header for each. Writers split the
// image data into IDAT chunks of one size (libpng 8 KiB, Pillow 64 KiB) but the last, and a
// PNG's IDAT chunks follow each other with nothing between them: so the last whole stride
// before the end that holds an IDAT header (or the one before, when the last chunk is shorter
// and texts follow it) is a header of the same run, and the chunks from there on are read as
// any. Nothing when the image data is not one run of such chunks, or is only one or two.
std::optional<std::uint64_t> last_image_data(ByteSource& source, std::uint64_t first,
                                             std::uint32_t length) {
    const std::uint64_t stride = std::uint64_t{length} + 12;
    if (source.size() < first + 12) return std::nullopt;
    const std::uint64_t strides = (source.size() - 12 - first) / stride;
    if (strides < 2) return std::nullopt;
    for (const std::uint64_t at : {first + strides * stride, first + (strides - 1) * stride}) {
        const std::string_view header = source.read(at, 8);
        if (header.size() == 8 && header.substr(4, 4) == "IDAT" && be32(header, 0) <= 0x7FFFFFFF &&
            at + 12 + be32(header, 0) <= source.size())
            return at;
    }
    return std::nullopt;
}

std::optional<PictureFacts> read_png(ByteSource& source) {
    // Signature, then IHDR: length 13, type, width, height, five bytes, CRC.
    const std::string_view head = source.read(0, 33);
    if (head.size() < 33 || !head.starts_with(png_signature) || be32(head, 8) != 13 ||
        head.substr(12, 4) != "IHDR" || crc_of(head.substr(12, 17)) != be32(head, 29))
        return std::nullopt;
    PictureFacts facts{"png", be32(head, 16), be32(head, 20), {}};
    if (facts.width == 0 || facts.height == 0 || facts.width > 0x7FFFFFFF ||
        facts.height > 0x7FFFFFFF)
        return std::nullopt;

    // Every chunk to the end: texts may follow the image data.
    std::uint64_t offset = 33;
    bool image_data_skipped = false;
    for (;;) {
        // Fewer bytes than the smallest text chunk: IEND, or nothing more to read.
        if (source.size() - offset < 14) break;
        const std::string_view header = source.read(offset, 8);
        if (header.size() < 8) break;
        const std::uint32_t length = be32(header, 0);
        const std::string type(header.substr(4, 4));
        const std::uint64_t end = offset + 12 + length;
        if (length > 0x7FFFFFFF || !chunk_type_is_sound(type) || end > source.size()) break;
        if (type == "IEND") break;
        if (type == "IDAT" && !image_data_skipped) {
            image_data_skipped = true;
            if (const auto last = last_image_data(source, offset, length)) {
                offset = *last;
                continue;
            }
        }
        const bool exif = type == "eXIf";
        if ((exif || type == "tEXt" || type == "zTXt" || type == "iTXt") &&
            length <= max_text_bytes) {
            const std::string_view chunk = source.read(offset + 4, std::size_t{length} + 8);
            if (chunk.size() == std::size_t{length} + 8) {
                const bool sound = crc_of(chunk.substr(0, length + 4)) == be32(chunk, length + 4);
                const std::size_t first = facts.texts.size();
                if (exif) {
                    read_exif(chunk.substr(4, length), facts.texts);
                } else if (auto text = png_text(type, chunk.substr(4, length))) {
                    facts.texts.push_back(std::move(*text));
                }
                for (std::size_t i = first; i < facts.texts.size(); ++i)
                    facts.texts[i].sound = sound;
            }
        }
        offset = end;
    }
    return facts;
}

// ---- EXIF (JPEG APP1, WebP EXIF chunk, PNG eXIf chunk) ----

constexpr std::uint16_t exif_ifd_pointer = 0x8769, user_comment_tag = 0x9286;

// Whether an entry of this tag and type in that IFD is a text read: ASCII entries of the tags
// that belong there, and the UserComment wherever it stands and however it is typed (some
// writers put it in IFD0 as ASCII).
bool is_exif_text(std::uint16_t tag, std::uint32_t type, ExifIfd ifd) {
    if (tag == user_comment_tag) return true;
    return type == EXIF_FORMAT_ASCII &&
           exif_tag_get_name_in_ifd(static_cast<ExifTag>(tag), ifd) != nullptr;
}

PictureText exif_text(std::uint16_t tag, ExifIfd ifd, std::string_view bytes, bool big_endian) {
    if (tag == user_comment_tag) return {"exif:UserComment", user_comment_text(bytes, big_endian)};
    const char* name = exif_tag_get_name_in_ifd(static_cast<ExifTag>(tag), ifd);
    return {std::string("exif:") + name, std::string(before_nul(bytes))};
}

// The text entries (ASCII, and the UserComment) of IFD0 and the EXIF IFD, read directly from
// the TIFF structure: for blocks beyond the 64 KiB that libexif reads (a WebP's EXIF chunk may
// hold a ComfyUI workflow of megabytes).
void read_large_exif(std::string_view tiff, std::vector<PictureText>& texts) {
    const bool big_endian = tiff.starts_with("MM");
    if (tiff.size() < 8 || !(big_endian || tiff.starts_with("II"))) return;
    const auto u16 = [&](std::uint64_t at) { return big_endian ? be16(tiff, at) : le16(tiff, at); };
    const auto u32 = [&](std::uint64_t at) { return big_endian ? be32(tiff, at) : le32(tiff, at); };
    if (u16(2) != 42) return;
    std::uint64_t ifd = u32(4);
    std::optional<std::uint64_t> exif_ifd;
    for (const ExifIfd which : {EXIF_IFD_0, EXIF_IFD_EXIF}) {
        if (ifd + 2 > tiff.size()) return;
        const std::uint32_t count = u16(ifd);
        for (std::uint32_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= tiff.size(); ++i) {
            const std::uint64_t at = ifd + 2 + 12 * i;
            const std::uint32_t tag = u16(at), type = u16(at + 2), size = u32(at + 4);
            if (which == EXIF_IFD_0 && tag == exif_ifd_pointer) exif_ifd = u32(at + 8);
            if (!is_exif_text(static_cast<std::uint16_t>(tag), type, which)) continue;
            const std::uint64_t data_at = size <= 4 ? at + 8 : u32(at + 8);
            if (data_at + size > tiff.size()) continue;
            texts.push_back(exif_text(static_cast<std::uint16_t>(tag), which,
                                      tiff.substr(data_at, size), big_endian));
        }
        if (!exif_ifd) return;
        ifd = *exif_ifd;
    }
}

void read_exif(std::string_view payload, std::vector<PictureText>& texts) {
    static constexpr std::string_view exif_header("Exif\0\0", 6);
    static constexpr std::size_t libexif_limit = 0xFFFE;
    if (payload.starts_with(exif_header)) payload.remove_prefix(exif_header.size());
    if (payload.size() + exif_header.size() > libexif_limit) return read_large_exif(payload, texts);
    // libexif wants the header in front, as a JPEG's APP1 segment has it.
    const std::string block = std::string(exif_header) + std::string(payload);
    const std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_data_new(), exif_data_unref);
    if (!data) return;
    // Read the entries as stored: no fixing up of missing or odd entries, and tags kept where
    // the standard does not place them (a UserComment in IFD0).
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(block.data()),
                        static_cast<unsigned int>(block.size()));
    const bool big_endian = exif_data_get_byte_order(data.get()) == EXIF_BYTE_ORDER_MOTOROLA;
    for (const ExifIfd ifd : {EXIF_IFD_0, EXIF_IFD_EXIF}) {
        const ExifContent* content = data->ifd[ifd];
        if (content == nullptr) continue;
        for (unsigned int i = 0; i < content->count; ++i) {
            const ExifEntry* entry = content->entries[i];
            if (entry == nullptr || entry->data == nullptr) continue;
            if (!is_exif_text(static_cast<std::uint16_t>(entry->tag), entry->format, ifd)) continue;
            texts.push_back(
                exif_text(entry->tag, ifd,
                          std::string_view(reinterpret_cast<const char*>(entry->data), entry->size),
                          big_endian));
        }
    }
}

// ---- JPEG ----

std::optional<PictureFacts> read_jpeg(ByteSource& source) {
    if (source.read(0, 2) != "\xFF\xD8") return std::nullopt;
    PictureFacts facts{"jpeg", 0, 0, {}};
    bool sized = false, exif_read = false;
    std::uint64_t offset = 2;
    for (;;) {
        const std::string_view marker = source.read(offset, 4);
        if (marker.size() < 2 || marker[0] != '\xFF') break;
        const auto code = static_cast<unsigned char>(marker[1]);
        if (code == 0xFF) {  // fill byte
            ++offset;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) break;  // end of image, start of scan: no more header
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            offset += 2;
            continue;
        }
        if (marker.size() < 4) break;
        const std::uint32_t length = be16(marker, 2);
        if (length < 2 || offset + 2 + length > source.size()) break;
        const std::uint64_t payload_at = offset + 4;
        const std::size_t payload_size = length - 2;
        const bool frame =
            code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame && !sized) {
            const std::string_view frame_header = source.read(payload_at, 5);
            if (frame_header.size() == 5) {
                facts.height = be16(frame_header, 1);
                facts.width = be16(frame_header, 3);
                sized = true;
            }
        } else if (code == 0xE1 && !exif_read) {
            const std::string_view payload = source.read(payload_at, payload_size);
            if (payload.starts_with(std::string_view("Exif\0\0", 6))) {
                exif_read = true;
                read_exif(payload, facts.texts);
            }
        } else if (code == 0xFE) {
            facts.texts.push_back({"comment", std::string(without_trailing_nuls(
                                                  source.read(payload_at, payload_size)))});
        }
        offset = payload_at + payload_size;
    }
    if (!sized) return std::nullopt;
    return facts;
}

// ---- WebP ----

std::optional<PictureFacts> read_webp(ByteSource& source) {
    const std::string_view head = source.read(0, 12);
    if (head.size() < 12 || !head.starts_with("RIFF") || head.substr(8, 4) != "WEBP")
        return std::nullopt;
    const std::uint64_t riff_end =
        std::min<std::uint64_t>(8 + std::uint64_t{le32(head, 4)}, source.size());
    PictureFacts facts{"webp", 0, 0, {}};
    bool sized = false, canvas = false, exif_read = false;
    std::uint64_t offset = 12;
    while (offset + 8 <= riff_end) {
        const std::string_view header = source.read(offset, 8);
        if (header.size() < 8) break;
        const std::string fourcc(header.substr(0, 4));
        const std::uint32_t size = le32(header, 4);
        const std::uint64_t data_at = offset + 8;
        if (data_at + size > riff_end) break;
        if (fourcc == "VP8X") {
            const std::string_view d = source.read(data_at, 10);
            if (d.size() == 10) {
                facts.width = le24(d, 4) + 1;
                facts.height = le24(d, 7) + 1;
                sized = canvas = true;
            }
        } else if (fourcc == "VP8 " && !canvas && !sized) {
            const std::string_view d = source.read(data_at, 10);
            if (d.size() == 10 && d.substr(3, 3) == "\x9D\x01\x2A") {
                facts.width = le16(d, 6) & 0x3FFF;
                facts.height = le16(d, 8) & 0x3FFF;
                sized = true;
            }
        } else if (fourcc == "VP8L" && !canvas && !sized) {
            const std::string_view d = source.read(data_at, 5);
            if (d.size() == 5 && d[0] == '\x2F') {
                const std::uint32_t bits = le32(d, 1);
                facts.width = (bits & 0x3FFF) + 1;
                facts.height = ((bits >> 14) & 0x3FFF) + 1;
                sized = true;
            }
        } else if (fourcc == "EXIF" && !exif_read && size <= max_text_bytes) {
            exif_read = true;
            read_exif(source.read(data_at, size), facts.texts);
        }
        offset = data_at + size + (size & 1);
    }
    if (!sized) return std::nullopt;
    return facts;
}

// ---- GIF ----

// Size, and the comments that come before the first image (where writers put them).
std::optional<PictureFacts> read_gif(ByteSource& source) {
    std::string_view head = source.read(0, 13);
    if (head.size() < 13 || !(head.starts_with("GIF87a") || head.starts_with("GIF89a")))
        return std::nullopt;
    PictureFacts facts{"gif", le16(head, 6), le16(head, 8), {}};
    const auto flags = static_cast<unsigned char>(head[10]);
    std::uint64_t offset = 13;
    if (flags & 0x80) offset += 3 * (std::uint64_t{2} << (flags & 7));
    for (;;) {
        const std::string_view block = source.read(offset, 2);
        if (block.size() < 2 || block[0] != '\x21') break;  // an image, the trailer or damage
        const bool comment = block[1] == '\xFE';
        std::string text;
        bool too_long = false;
        offset += 2;
        for (;;) {  // sub-blocks, each led by its length, up to an empty one
            const std::string_view length_byte = source.read(offset, 1);
            if (length_byte.empty()) return facts;
            const auto length = static_cast<unsigned char>(length_byte[0]);
            ++offset;
            if (length == 0) break;
            if (comment && !too_long) {
                text += source.read(offset, length);
                too_long = text.size() > max_text_bytes;
            }
            offset += length;
        }
        if (comment && !too_long) facts.texts.push_back({"comment", std::move(text)});
    }
    return facts;
}

}  // namespace

ByteSource::ByteSource(int fd, std::uint64_t size, std::size_t head) : fd_(fd), size_(size) {
    read(0, head);
}

std::string_view ByteSource::read(std::uint64_t offset, std::size_t length) {
    if (offset >= size_) return {};
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    if (fd_ < 0) return whole_.substr(offset, length);
    if (offset >= window_at_ && offset + length <= window_at_ + window_.size())
        return std::string_view(window_).substr(offset - window_at_, length);
    const auto fetch = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(length, min_fetch), size_ - offset));
    window_.resize_and_overwrite(fetch, [&](char* buffer, std::size_t size) {
        const ssize_t got = read_at(fd_, buffer, size, static_cast<off_t>(offset));
        return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
    });
    window_at_ = offset;
    return std::string_view(window_).substr(0, std::min(length, window_.size()));
}

std::optional<PictureFacts> read_picture_facts(ByteSource& source) {
    const std::string_view magic = source.read(0, 4);
    if (magic.starts_with("\x89PNG")) return read_png(source);
    if (magic.starts_with("\xFF\xD8")) return read_jpeg(source);
    if (magic.starts_with("RIFF")) return read_webp(source);
    if (magic.starts_with("GIF8")) return read_gif(source);
    return std::nullopt;
}

std::string user_comment_text(std::string_view bytes, bool big_endian) {
    static constexpr std::string_view unicode("UNICODE\0", 8), ascii("ASCII\0\0\0", 8),
        jis("JIS\0\0\0\0\0", 8), undefined("\0\0\0\0\0\0\0\0", 8);
    if (bytes.starts_with(unicode)) {
        std::string_view text = bytes.substr(8);
        if (text.size() % 2) text.remove_suffix(1);
        while (text.size() >= 2 && text.substr(text.size() - 2) == std::string_view("\0\0", 2))
            text.remove_suffix(2);
        if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) {
            big_endian = text[0] == '\xFE';
            text.remove_prefix(2);
        } else {
            // No byte-order mark, and the EXIF's own order may not be the text's: Latin
            // characters have their zero byte first in big-endian text, second in little
            // (the first 512 characters tell).
            std::size_t zero_first = 0, zero_second = 0;
            for (std::size_t i = 0; i + 1 < std::min<std::size_t>(text.size(), 1024); i += 2) {
                zero_first += text[i] == '\0' && text[i + 1] != '\0';
                zero_second += text[i] != '\0' && text[i + 1] == '\0';
            }
            if (zero_first != zero_second) big_endian = zero_first > zero_second;
        }
        return utf16_to_utf8(text, big_endian);
    }
    // ASCII, JIS, undefined or no character code at all (some writers store plain UTF-8):
    // read as UTF-8, invalid bytes replaced.
    if (bytes.starts_with(ascii) || bytes.starts_with(jis) || bytes.starts_with(undefined))
        bytes.remove_prefix(8);
    bytes = without_trailing_nuls(bytes);
    if (is_ascii(bytes)) return std::string(bytes);
    return to_utf8_lossy(bytes);
}

}  // namespace quorivane
