// The picture reader: containers (PNG chunks, JPEG markers, WebP chunks, GIF blocks) written
// byte for byte here, each generator's texts as it writes them, damaged files, the JSON the
// page gets, and the real pictures of /work/shared/real-pictures where that folder exists.
#include "library/image_info.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write;

// ---- writing pictures ----

std::string be32(std::uint32_t v) {
    // Each cast keeps the low eight bits of its shifted value, so the most significant byte comes
    // first: 1000 (0x3E8) gives 00 00 03 E8. PNG stores lengths, picture sizes and CRCs in this
    // order.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
// The mirror of be32, least significant byte first, as RIFF sizes and WebP fields need it: 18
// gives 12 00 00 00. Callers that need a 24-bit field take the first three bytes of the result.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
// Takes 32 bits so that callers can pass sizes and counts without a cast of their own, but just
// the low 16 bits are written. 42 gives 00 2A in big-endian order and 2A 00 in little-endian
// order. The braces matter: they build a string of these two characters, where parentheses would
// mean a count and a fill character.
std::string u16(std::uint32_t v, bool big_endian) {
    return big_endian ? std::string{static_cast<char>(v >> 8), static_cast<char>(v)}
                      : std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string u32(std::uint32_t v, bool big_endian) { return big_endian ? be32(v) : le32(v); }

// Gives a complete zlib stream: header, deflate data and checksum. The buffer starts at
// compressBound, the largest size the result can have. compress2 then sets size to what it wrote,
// and the resize drops the unused tail, which would otherwise follow the stream as stray NULs.
std::string zlib(std::string_view text) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), Z_BEST_SPEED);
    out.resize(size);
    return out;
}

// Frames data as a PNG chunk, 12 bytes longer than the data itself. The length field counts the
// data alone, while the CRC covers type and data together, so both are computed here from
// different ranges. A type that PNG does not allow still gets a matching CRC, which lets a test
// single out the type as what is wrong.
std::string chunk(std::string_view type, std::string_view data) {
    const std::string body = std::string(type) + std::string(data);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc));
}

// A string holding one NUL byte. A "\0" literal would not do in its place, since conversion from a
// C string stops at the first NUL and gives an empty string.
const std::string nul(1, '\0');

// Keyword, NUL, then the text with no terminator: its end is the chunk's end. The caller passes
// raw Latin-1 bytes, so "caf\xE9" here has to come back from the reader as the UTF-8
// "caf\xC3\xA9".
std::string text_chunk(std::string_view key, std::string_view latin1) {
    return chunk("tEXt", std::string(key) + nul + std::string(latin1));
}
// The first NUL ends the keyword and the second is the compression method, where 0 means deflate.
// The text is compressed as Latin-1 bytes, so the reader has to inflate first and convert
// afterwards.
std::string ztxt_chunk(std::string_view key, std::string_view latin1) {
    return chunk("zTXt", std::string(key) + nul + nul + zlib(latin1));
}
// After the keyword's NUL come the compression flag, the compression method, a language tag and a
// translated keyword, the last two each ended by a NUL. Neither is left empty, so a reader that
// takes the text to start right after the two flag bytes gets a wrong result. The text is UTF-8 in
// both forms.
std::string itxt_chunk(std::string_view key, std::string_view utf8, bool compressed) {
    return chunk("iTXt", std::string(key) + nul + (compressed ? "\x01" : nul) + nul + "ja" + nul +
                             "Schl\xC3\xBC"
                             "ssel" +
                             nul + (compressed ? zlib(utf8) : std::string(utf8)));
}
// A valid zlib stream of 64 zero bytes, not the pixels of any particular picture: 3 by 2 pixels of
// 8-bit RGB would take 20 bytes. It serves as image data for the reader to get past.
std::string idat() { return chunk("IDAT", zlib(std::string(64, '\0'))); }

// Signature, IHDR, the first group of chunks, one IDAT, the second group, IEND. The signature
// takes 8 bytes and IHDR 25, so chunks_before starts at offset 33, a number that the damaged-file
// tests count on. The five bytes after the size are bit depth 8, colour type 2 and three zeros,
// and need their explicit length because of those NULs.
std::string png(std::string_view chunks_before, std::string_view chunks_after = {},
                std::uint32_t width = 3, std::uint32_t height = 2) {
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
           std::string(chunks_before) + idat() + std::string(chunks_after) + chunk("IEND", "");
}

// A PNG holding plain tEXt chunks, as NovelAI and ComfyUI write them.
std::string png_texts(std::initializer_list<std::pair<std::string_view, std::string_view>> texts) {
    std::string chunks;
    for (const auto& [key, text] : texts) chunks += text_chunk(key, text);
    return png(chunks);
}

// TIFF-structured EXIF: IFD0 (with the EXIF IFD's pointer) and the EXIF IFD.
struct Tag {
    std::uint16_t tag;
    std::uint16_t type;  // 2 ASCII, 4 LONG, 7 UNDEFINED
    // The value's bytes as they go into the file, so a number must already be in the byte order
    // that is passed to tiff(). A LONG needs a multiple of four bytes here, because the entry's
    // count is derived from this size.
    std::string data;
};

// Lays out the header, IFD0, the EXIF IFD and then one shared area for the longer values. Offsets
// count from the first byte of this result, so it can be put behind any container header
// unchanged. ifd0 is taken by value because the pointer entry is added to it.
std::string tiff(bool big_endian, std::vector<Tag> ifd0, const std::vector<Tag>& exif) {
    // An IFD is a two-byte entry count, twelve bytes per entry and a four-byte offset of the next
    // IFD: 18 bytes for one entry, 30 for two.
    const auto ifd_size = [](std::size_t n) { return 2 + 12 * n + 4; };
    // The pointer to the EXIF IFD goes in before any size is computed, as it is an entry of IFD0
    // itself and moves everything behind it by twelve bytes. Its value stays empty until exif_at
    // is known.
    ifd0.push_back({0x8769, 4, {}});
    // IFD0 starts at 8, right after the header. With no tags from the caller it has just the
    // pointer entry and takes 18 bytes, so the EXIF IFD starts at 26; with one tag in that, the
    // value area starts at 44.
    const std::uint32_t exif_at = 8 + static_cast<std::uint32_t>(ifd_size(ifd0.size()));
    std::uint32_t data_at = exif_at + static_cast<std::uint32_t>(ifd_size(exif.size()));
    // Back-fills the pointer. It must hold its four bytes before the loop below runs, since count
    // and inline value are both taken from data: an empty one would be written with count 0.
    ifd0.back().data = u32(exif_at, big_endian);
    // The byte order mark, the TIFF number 42 and the offset of IFD0. From here on each number
    // follows big_endian, whatever order the texts inside the values use; several tests mix the
    // two on purpose.
    std::string out =
        std::string(big_endian ? "MM" : "II") + u16(42, big_endian) + u32(8, big_endian);
    std::string data;
    // The order of this array has to match the offsets above, which place IFD0 first and the EXIF
    // IFD directly behind it. An empty exif still gives an IFD, one of zero entries.
    const std::vector<Tag>* ifds[] = {&ifd0, &exif};
    for (const auto* ifd : ifds) {
        out += u16(static_cast<std::uint32_t>(ifd->size()), big_endian);
        for (const Tag& t : *ifd) {
            // TIFF counts values, not bytes: a LONG takes four bytes, ASCII and UNDEFINED one
            // each. The pointer's four bytes so give a count of 1, and "m" with its NUL a count of
            // 2.
            const std::size_t count = t.type == 4 ? t.data.size() / 4 : t.data.size();
            out += u16(t.tag, big_endian) + u16(t.type, big_endian) +
                   u32(static_cast<std::uint32_t>(count), big_endian);
            // A value of up to four bytes sits in the entry itself, padded to fill the field, and
            // a longer one is replaced by its offset. "x" with its NUL is therefore inline, while
            // a 70,000-byte text goes to the shared area.
            if (t.data.size() <= 4) {
                out += t.data + std::string(4 - t.data.size(), '\0');
            } else {
                // The offset is taken before the value is appended, when data.size() is still the
                // place where the value will begin.
                out += u32(data_at + static_cast<std::uint32_t>(data.size()), big_endian);
                data += t.data;
                // Keeps each value on an even offset. The sizes of both IFDs are even, so data_at
                // is too, and padding odd values is enough to hold that for the ones that follow.
                // The entry's count leaves the padding out.
                if (data.size() % 2) data += '\0';
            }
        }
        // Offset 0 says that no further IFD follows. The EXIF IFD is reached by its pointer entry
        // and not through this chain.
        out += u32(0, big_endian);
    }
    return out + data;
}

// Writes the code units as they are, with no byte order mark and no check of surrogate pairs. Lone
// surrogates pass through, which the tests need, and the reader gets no mark to tell the order by.
std::string utf16(std::u16string_view text, bool big_endian) {
    std::string out;
    for (const char16_t c : text) out += u16(c, big_endian);
    return out;
}

// EXIF puts eight bytes naming the character code ahead of the text, with type 7 because the whole
// is not plain ASCII. The code is joined on unchecked: one test passes none, which leaves a value
// of seven bytes, shorter than a code alone.
Tag user_comment(std::string_view code, std::string_view bytes) {
    return {0x9286, 7, std::string(code) + std::string(bytes)};
}
// The terminating NUL is part of the value and of its count, as TIFF wants for ASCII. Texts
// expected from the reader are written without it, so the reader has to drop it.
Tag ascii(std::uint16_t tag, std::string_view text) { return {tag, 2, std::string(text) + nul}; }
// user_comment_tag is the same number that user_comment() writes. It is named here for the tests
// that store the comment through ascii(), typed as ASCII, in IFD0 and without a character code.
constexpr std::uint16_t image_description = 0x010E, make = 0x010F, model = 0x0110,
                        software = 0x0131, maker_note = 0x927C, user_comment_tag = 0x9286;
// Both codes are exactly eight bytes and hold NULs, so the length is given explicitly; from the
// bare literals they would be cut to seven and five bytes, and the text behind them would shift.
const std::string unicode("UNICODE\0", 8), ascii_code("ASCII\0\0\0", 8);

// The segments in order: JFIF, EXIF if there is any, frame header, scan, end marker. With no EXIF
// the frame header starts at byte 20: two for the start marker and 18 for the JFIF segment.
std::string jpeg(std::string_view exif, std::uint16_t width = 640, std::uint16_t height = 480) {
    // The length field counts its own two bytes, hence the + 2, and is big-endian whatever the
    // EXIF inside uses. Being 16 bits wide it allows at most 65,533 bytes of payload, so the tests
    // with longer EXIF use WebP.
    const auto segment = [](char marker, std::string_view payload) {
        return std::string{'\xFF', marker} +
               u16(static_cast<std::uint32_t>(payload.size() + 2), true) + std::string(payload);
    };
    std::string out = "\xFF\xD8";
    out += segment('\xE0', std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    if (!exif.empty()) out += segment('\xE1', std::string("Exif\0\0", 6) + std::string(exif));
    // The frame header gives the height before the width, the reverse of this function's
    // parameters. The byte ahead of them is the sample precision, 8 bits, and the four behind
    // describe a single component.
    out += segment('\xC0', std::string("\x08", 1) + u16(height, true) + u16(width, true) +
                               std::string("\x01\x01\x11\0", 4));
    out += segment('\xDA', std::string("\x01\x01\0\0\x3F\0", 6));
    // Scan data has no length field, so its end is found by looking for a marker. FF 00 in the
    // middle stands for a plain FF byte and must not be taken for one; the real end is FF D9.
    return out + std::string("\x12\x34\xFF\x00\x56", 5) + "\xFF\xD9";
}

// Chunks start on even offsets, so data of odd length gets one more NUL. The size field leaves
// that byte out, and a reader that steps by the size alone would land one byte too early.
std::string riff_chunk(std::string_view fourcc, std::string_view data) {
    std::string out =
        std::string(fourcc) + le32(static_cast<std::uint32_t>(data.size())) + std::string(data);
    if (data.size() % 2) out += '\0';
    return out;
}

// VP8X canvas, lossless image data, then the EXIF chunk (where A1111 puts it).
std::string webp(std::string_view exif, std::uint32_t width = 300, std::uint32_t height = 200) {
    // Four bytes of flags, then width and height less one in three bytes each: 300 is stored as
    // 299, which is 2B 01 00.
    const std::string canvas =
        le32(0x08).substr(0, 4) + le32(width - 1).substr(0, 3) + le32(height - 1).substr(0, 3);
    // The lossless header packs both sizes less one into 14 bits each, width in the low ones. The
    // shift binds tighter than the |, so just the height is moved. The same size stands in the
    // canvas chunk, so the two agree.
    const std::uint32_t bits = (width - 1) | (height - 1) << 14;
    std::string body = "WEBP" + riff_chunk("VP8X", canvas) +
                       riff_chunk("VP8L", "\x2F" + le32(bits) + std::string(7, '\0'));
    if (!exif.empty()) body += riff_chunk("EXIF", exif);
    // RIFF's size counts what follows it, "WEBP" and the chunks with their padding, but not the
    // eight bytes of "RIFF" and the size itself.
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string gif(std::string_view comment) {
    std::string out = "GIF89a" + u16(5, false) + u16(4, false) + std::string("\x80\0\0", 3) +
                      std::string(6, '\0');  // a global colour table of two colours
    out += "\x21\xFE";
    // A comment is stored in blocks of at most 255 bytes, each behind a one-byte length, so 300
    // characters become blocks of 255 and 45 that the reader has to join. An empty comment gives
    // no block at all.
    for (std::size_t at = 0; at < comment.size(); at += 255) {
        const std::string_view part = comment.substr(at, 255);
        out += static_cast<char>(part.size()) + std::string(part);
    }
    // A block of length 0 ends the comment. Without it the image descriptor's first byte, 2C,
    // would be read as the length of a further block.
    out += nul;
    // The image descriptor: left and top at 0, then the same 5 by 4 as the screen, and no colour
    // table of its own. One small block of image data and the trailer 3B complete the file.
    out += "\x2C" + std::string(4, '\0') + u16(5, false) + u16(4, false) + nul;
    return out + "\x02\x02\x44\x01" + nul + "\x3B";
}

// For pictures that must be readable. On failure it records the error and hands back an empty
// ImageInfo, so the caller's comparisons go on and show more; ASSERT_TRUE cannot be used in a
// function that returns a value. GoogleTest evaluates what is streamed just when the check fails,
// so error() is not called on a result that holds a value.
ImageInfo parsed(std::string_view file) {
    auto info = parse_image_info(file);
    EXPECT_TRUE(info.has_value()) << info.error();
    return info.value_or(ImageInfo{});
}

// ---- containers ----

struct ContainerCase {
    const char* what;
    std::string file;
    std::string format;
    std::uint32_t width, height;
    // The texts expected, in file order and as UTF-8. EXIF fields carry the prefix "exif:" and a
    // GIF's comment has the key "comment".
    TextPairs chunks;
};

// The list of texts is compared whole, so a text too many, read twice or out of order fails just
// as a lost one does. This also shows that an iTXt's language tag and translated keyword are not
// reported.
TEST(ImageInfo, ReadsSizeAndEveryTextOfEachContainer) {
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
    const std::string japanese = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";             // テスト
    const std::u16string_view utf16_text = u"a photo, テスト";
    const std::string utf8_text = "a photo, " + japanese;
    // Odd lengths of ASCII between the others, so each falls at another place in a word.
    const std::u16string long_utf16_text = u"a photo of a cat \U0001F600, caf\u00E9 " +
                                           std::u16string(1, char16_t{0xD800}) + u"x, 7 " +
                                           std::u16string(1, char16_t{0xDC00}) + u"end";
    // What the reader has to make of the UTF-16 above: the surrogate pair becomes one four-byte
    // character, and each lone surrogate the replacement character EF BF BD. The last literal is
    // split before "end" because e is a hex digit and would be taken into the \xBD escape.
    const std::string long_utf8_text =
        "a photo of a cat \xF0\x9F\x98\x80, caf\xC3\xA9 \xEF\xBF\xBDx, 7 \xEF\xBF\xBD" "end";
    // The UserComment cases cross the EXIF's byte order with the text's and expect the same
    // result, so the order must be told from the text; without Latin letters the EXIF's order
    // decides. Two WebP files are written out by hand. In the lossless one the size 18 is "WEBP",
    // an 8-byte chunk header, 5 bytes of data and one of padding, and 9 | 4 << 14 means 10 by 5.
    // In the lossy one 22 is 4 + 8 + 10, with the size stored directly.
    const ContainerCase cases[] = {
        {"PNG tEXt in Latin-1",
         png(text_chunk("Title", "caf\xE9")),
         "png",
         3,
         2,
         {{"Title", "caf\xC3\xA9"}}},
        {"PNG tEXt with a Latin-1 keyword",
         png(text_chunk("Ma\xDF", "x")),
         "png",
         3,
         2,
         {{"Ma\xC3\x9F", "x"}}},
        {"PNG zTXt",
         png(ztxt_chunk("parameters", "a\ncaf\xE9")),
         "png",
         3,
         2,
         {{"parameters", "a\ncaf\xC3\xA9"}}},
        {"PNG iTXt, plain and compressed",
         png(itxt_chunk("a", japanese, false) + itxt_chunk("b", russian, true)),
         "png",
         3,
         2,
         {{"a", japanese}, {"b", russian}}},
        {"PNG text after the image data, in file order",
         png(text_chunk("before", "1"), ztxt_chunk("after", "2") + text_chunk("last", "3"), 1024,
             768),
         "png",
         1024,
         768,
         {{"before", "1"}, {"after", "2"}, {"last", "3"}}},
        {"PNG eXIf chunk",
         png(chunk("eXIf", tiff(false, {ascii(model, "m")}, {}))),
         "png",
         3,
         2,
         {{"exif:Model", "m"}}},
        {"PNG text over several image data chunks",
         png(idat() + idat(), text_chunk("k", "v")),
         "png",
         3,
         2,
         {{"k", "v"}}},
        {"JPEG: big-endian EXIF, UTF-16BE UserComment without BOM",
         jpeg(tiff(true, {}, {user_comment(unicode, utf16(utf16_text, true))})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", utf8_text}}},
        {"JPEG: little-endian EXIF holding UTF-16BE text",
         jpeg(tiff(false, {}, {user_comment(unicode, utf16(utf16_text, true))})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", utf8_text}}},
        {"JPEG: big-endian EXIF holding UTF-16LE text",
         jpeg(tiff(true, {}, {user_comment(unicode, utf16(utf16_text, false))})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", utf8_text}}},
        {"JPEG: UTF-16LE runs of ASCII between a pair, a lone surrogate and Latin-1",
         jpeg(tiff(false, {}, {user_comment(unicode, utf16(long_utf16_text, false))})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", long_utf8_text}}},
        {"JPEG: the same in UTF-16BE",
         jpeg(tiff(true, {}, {user_comment(unicode, utf16(long_utf16_text, true))})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", long_utf8_text}}},
        {"JPEG: UTF-16 text of no Latin letters follows the EXIF's order",
         jpeg(tiff(false, {}, {user_comment(unicode, utf16(u"テスト", false))})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", japanese}}},
        {"JPEG: ASCII UserComment, trailing NULs dropped",
         jpeg(tiff(false, {}, {user_comment(ascii_code, "Steps: 5" + nul + nul)})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", "Steps: 5"}}},
        {"JPEG: UserComment of no character code as UTF-8",
         jpeg(tiff(false, {}, {user_comment(std::string(8, '\0'), utf8_text)})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", utf8_text}}},
        {"JPEG: UserComment in IFD0, typed ASCII, of plain UTF-8",
         jpeg(tiff(false, {ascii(user_comment_tag, utf8_text)}, {})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", utf8_text}}},
        {"JPEG: UserComment of no character code, invalid bytes replaced",
         jpeg(tiff(true, {}, {user_comment("", "caf\xE9 \xC3\xA9")})),
         "jpeg",
         640,
         480,
         {{"exif:UserComment", "caf\xEF\xBF\xBD \xC3\xA9"}}},
        {"JPEG: EXIF text fields in IFD order",
         jpeg(tiff(false, {ascii(image_description, "Workflow: {}"), ascii(make, "prompt:{}")},
                   {user_comment(ascii_code, "c")}),
              4000, 3000),
         "jpeg",
         4000,
         3000,
         {{"exif:ImageDescription", "Workflow: {}"},
          {"exif:Make", "prompt:{}"},
          {"exif:UserComment", "c"}}},
        {"JPEG without EXIF", jpeg(""), "jpeg", 640, 480, {}},
        {"WebP with EXIF after the image data",
         webp(tiff(false, {}, {user_comment(unicode, utf16(utf16_text, false))})),
         "webp",
         300,
         200,
         {{"exif:UserComment", utf8_text}}},
        {"WebP whose EXIF is beyond 64 KiB",
         webp(tiff(false, {ascii(make, std::string(70000, 'm')), ascii(model, "x")},
                   {user_comment(unicode, utf16(utf16_text, true))})),
         "webp",
         300,
         200,
         {{"exif:Make", std::string(70000, 'm')},
          {"exif:Model", "x"},
          {"exif:UserComment", utf8_text}}},
        {"WebP whose EXIF is beyond 64 KiB, UserComment in IFD0",
         webp(tiff(true, {ascii(make, std::string(70000, 'm')), ascii(user_comment_tag, "x")}, {})),
         "webp",
         300,
         200,
         {{"exif:Make", std::string(70000, 'm')}, {"exif:UserComment", "x"}}},
        {"WebP whose EXIF keeps its \"Exif\" header",
         webp(std::string("Exif\0\0", 6) + tiff(true, {ascii(model, "m")}, {})),
         "webp",
         300,
         200,
         {{"exif:Model", "m"}}},
        {"WebP, lossless without a canvas chunk",
         "RIFF" + le32(18) + "WEBPVP8L" + le32(5) + "\x2F" + le32(9 | 4 << 14) + nul,
         "webp",
         10,
         5,
         {}},
        {"WebP, lossy",
         "RIFF" + le32(22) + "WEBPVP8 " + le32(10) + std::string("\0\0\0\x9D\x01\x2A", 6) +
             u16(16, false) + u16(9, false),
         "webp",
         16,
         9,
         {}},
        {"GIF with a comment",
         gif(std::string(300, 'c')),
         "gif",
         5,
         4,
         {{"comment", std::string(300, 'c')}}},
    };
    for (const auto& c : cases) {
        // Adds the case's name to failures in this round of the loop, those inside parsed()
        // included.
        SCOPED_TRACE(c.what);
        const ImageInfo info = parsed(c.file);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        // The size reported is that of the whole file, image data and padding included, not of the
        // part that the reader had to look at.
        EXPECT_EQ(info.bytes, c.file.size());
        EXPECT_EQ(info.chunks, c.chunks);
    }
}

// ---- damaged files ----

TEST(ImageInfo, RefusesWhatIsNoPictureOrHasADamagedHeader) {
    std::string bad_ihdr = png("");
    // The signature takes 8 bytes, IHDR's length and type 8 more and its data 13, so the CRC
    // starts at offset 29. One flipped bit there leaves the size itself readable, and still the
    // file has to be refused.
    bad_ihdr[29] ^= 1;  // IHDR's CRC
    // png() computes the CRC over the zero width, so the checksum matches and the value alone is
    // the reason to refuse.
    std::string zero_width = png("", "", 0, 5);
    // The cuts are placed by offset. 20 bytes of PNG reach the width but not the height. 24 bytes
    // of JPEG end after the frame header's marker and length, before its size. 12 bytes of WebP
    // are the RIFF header alone, and 9 bytes of GIF end halfway through the height.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "hello, this is no picture"},
        {"PNG signature only", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"PNG cut inside IHDR", png("").substr(0, 20)},
        {"PNG whose IHDR fails its CRC", bad_ihdr},
        {"PNG of width 0", zero_width},
        {"PNG that starts with another chunk",
         std::string("\x89PNG\r\n\x1a\n", 8) + text_chunk("a", "b")},
        {"JPEG cut before its frame header", jpeg("").substr(0, 24)},
        {"JPEG without a frame header", "\xFF\xD8\xFF\xDA" + u16(8, true) + std::string(6, '\0')},
        {"RIFF that is no WebP", "RIFF" + le32(4) + "WAVE"},
        {"WebP without image data", webp("").substr(0, 12)},
        {"GIF cut in its header", gif("").substr(0, 9)},
    };
    for (const auto& [what, file] : cases) {
        SCOPED_TRACE(what);
        const auto info = parse_image_info(file);
        // ASSERT and not EXPECT, because error() below may be called just when there is an error.
        // It leaves the test at the first file that is accepted, so the cases after it do not run.
        ASSERT_FALSE(info.has_value());
        // The same message for each kind of damage; the file-reading tests further down expect it
        // too for text files, folders and pipes.
        EXPECT_EQ(info.error(), "Not a readable picture");
    }
}

// Separates two uses of a text: one with a bad checksum may still be shown among the chunks, but
// prompt, seed and settings must not be filled from it.
TEST(ImageInfo, LeavesDamagedTextsOutOfTheGenerationData) {
    // Intact, this text would be recognised, as it has a prompt and four settings. The empty
    // results expected below therefore come from the damage and not from the text.
    const std::string a1111 = "a cat\nSteps: 20, Sampler: Euler a, CFG scale: 7, Seed: 5";
    // The last byte of the chunk is the last of its CRC, so the keyword and text stay whole and
    // can still be listed.
    std::string bad_crc = text_chunk("parameters", a1111);
    bad_crc.back() ^= 1;
    std::string bad_zlib = ztxt_chunk("parameters", a1111);
    // Counted from the end, four bytes are the chunk's CRC and the four before them the zlib
    // checksum, so this is the last byte of deflate data. The CRC is not computed anew, so it no
    // longer matches either.
    bad_zlib[bad_zlib.size() - 9] ^= 0x55;  // inside the deflate stream's end and checksum
    // The length claims 1000 bytes where a few follow. The reader has to compare it with what is
    // left of the file before using it.
    const std::string beyond_end = be32(1000) + "tEXtkey" + nul + "cut short";
    // 16 MiB of text and one byte more, in a few KiB: inflating stops at the limit.
    const std::string full = std::string(16 << 20, 'a');
    const std::string huge = itxt_chunk("k", full + "a", true);
    // The stream is cut before chunk() frames it, so length and CRC are right and just the
    // inflating can find that the end is lacking.
    const std::string cut_zlib =
        chunk("zTXt", "parameters" + nul + nul + zlib(a1111).substr(0, 20));

    struct Case {
        const char* what;
        std::string file;
        TextPairs chunks;
    };
    // In the case of a length beyond the end, 33 + 19 keeps the signature and IHDR (33 bytes) and
    // the Title chunk: 12 bytes of framing and 7 of "Title", NUL and "t". Several cases put an
    // intact Title after the damaged text, which shows that reading goes on past it. The two that
    // end the walk are a length beyond the file and a type that is not four letters; what follows
    // t3Xt must not be found.
    const Case cases[] = {
        {"bad CRC: the text stays in chunks",
         png(text_chunk("Title", "t") + bad_crc),
         {{"Title", "t"}, {"parameters", a1111}}},
        {"bad compressed data: nothing to show",
         png(text_chunk("Title", "t") + bad_zlib),
         {{"Title", "t"}}},
        {"compressed data cut short", png(cut_zlib + text_chunk("Title", "t")), {{"Title", "t"}}},
        {"a length beyond the end of the file ends the walk",
         std::string(png(text_chunk("Title", "t")), 0, 33 + 19) + beyond_end,
         {{"Title", "t"}}},
        {"a text inflating beyond 16 MiB is not read",
         png(huge, text_chunk("Title", "t")),
         {{"Title", "t"}}},
        {"a text of 16 MiB is", png(ztxt_chunk("Title", full)), {{"Title", full}}},
        {"a text without keyword",
         png(chunk("tEXt", nul + "x") + text_chunk("Title", "t")),
         {{"Title", "t"}}},
        {"an iTXt cut before its text", png(chunk("iTXt", "k" + nul + nul + nul + "en")), {}},
        {"a chunk type of no letters ends the walk",
         png(text_chunk("Title", "t") + chunk("t3Xt", "x") + text_chunk("parameters", a1111)),
         {{"Title", "t"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageInfo info = parsed(c.file);
        EXPECT_EQ(info.chunks, c.chunks);
        // These hold for all the cases, also for the first, where the whole text of a recognisable
        // generator stands among the chunks.
        EXPECT_EQ(info.generator, std::nullopt);
        EXPECT_EQ(info.prompt, std::nullopt);
        EXPECT_EQ(info.seed, std::nullopt);
        EXPECT_TRUE(info.settings.empty());
    }
}

// ---- generators ----

struct Expected {
    // The seed is text and not a number, because generators write seeds that no 64-bit integer
    // holds and their digits have to survive. A value left out means that the reader must give
    // none.
    std::optional<std::string> generator, prompt, negative, seed, model, sampler;
    std::optional<std::int64_t> steps;
    std::optional<double> cfg;
};

// Compares all eight fields, the empty ones too, so a value found where none is expected fails. An
// Expected of {} so states that nobody's data was recognised.
void expect_generation(const ImageInfo& info, const Expected& e) {
    EXPECT_EQ(info.generator, e.generator);
    EXPECT_EQ(info.prompt, e.prompt);
    EXPECT_EQ(info.negative_prompt, e.negative);
    EXPECT_EQ(info.seed, e.seed);
    EXPECT_EQ(info.model, e.model);
    EXPECT_EQ(info.sampler, e.sampler);
    EXPECT_EQ(info.steps, e.steps);
    EXPECT_EQ(info.cfg_scale, e.cfg);
}

struct GeneratorCase {
    const char* what;
    std::string file;
    Expected expected;
    TextPairs settings;  // checked when not empty
};

void expect_case(const GeneratorCase& c) {
    SCOPED_TRACE(c.what);
    const ImageInfo info = parsed(c.file);
    expect_generation(info, c.expected);
    // An empty list means that the settings are not compared, not that there must be none. Where
    // they are compared, order and spelling of the names count too.
    if (!c.settings.empty()) {
        EXPECT_EQ(info.settings, c.settings);
    }
}

TEST(ImageInfo, ReadsA1111ParametersWithTheirRealQuirks) {
    // The values hold the very characters that separate settings: colons in the date, commas and
    // colons in the unquoted JSON, and a model name "A, B: C". Splitting at each comma would break
    // them. The prompt keeps its inner blank lines and loses just the spaces at its ends, and the
    // model is put together from the checkpoint's name and version, past the lora listed before
    // it.
    const std::string civitai =
        "a knight,  \n\n in armour  \nNegative prompt:  blurry, \n\n  lowres \n\n"
        "Steps: 25, Sampler: Euler a, CFG scale: 5, Seed: 1311178179, Size: 1024x1024, "
        "Created Date: 2024-01-04T01:27:21.2717070Z, "
        "Civitai resources: [{\"type\":\"lora\",\"modelName\":\"L\"},{\"type\":\"checkpoint\","
        "\"modelVersionId\":2514310,\"modelName\":\"A, B: C\",\"modelVersionName\":\"v16.0\"}], "
        "Civitai metadata: {}";
    // The seed is 2^64 + 1, which wraps to 1 in an unsigned 64-bit integer. The quoted values are
    // JSON strings: the commas inside belong to the value, and \" and \n have to be decoded.
    const std::string quoted =
        "sky\nSteps: 30, Sampler: DPM++ 2M, Seed: 18446744073709551617, "
        "Lora hashes: \"detail: 1a2b, light: 3c4d\", Note: \"a \\\"b\\\"\\nc\", Model: m1, CFG "
        "scale: 6.5";
    // Values that cannot be used as numbers, such as "many" or the seed -1, stay in the settings
    // as written while the field is empty. Two settings do not make a settings line, three do. In
    // the control character case, the DEL comes from a JSON escape, so stripping has to happen
    // after decoding; the tab and the line feed next to it stay.
    const GeneratorCase cases[] = {
        {"blank lines, trailing spaces, unquoted JSON and a date with colons",
         png(itxt_chunk("parameters", civitai, false)),
         {"automatic1111", "a knight,  \n\n in armour", "blurry, \n\n  lowres", "1311178179",
          "A, B: C v16.0", "Euler a", 25, 5.0},
         {{"Steps", "25"},
          {"Sampler", "Euler a"},
          {"CFG scale", "5"},
          {"Seed", "1311178179"},
          {"Size", "1024x1024"},
          {"Created Date", "2024-01-04T01:27:21.2717070Z"},
          {"Civitai resources",
           R"([{"type":"lora","modelName":"L"},{"type":"checkpoint","modelVersionId":2514310,)"
           R"("modelName":"A, B: C","modelVersionName":"v16.0"}])"},
          {"Civitai metadata", "{}"}}},
        {"quoted values decoded, a seed beyond 2^64",
         png(ztxt_chunk("parameters", quoted)),
         {"automatic1111", "sky", std::nullopt, "18446744073709551617", "m1", "DPM++ 2M", 30, 6.5},
         {{"Steps", "30"},
          {"Sampler", "DPM++ 2M"},
          {"Seed", "18446744073709551617"},
          {"Lora hashes", "detail: 1a2b, light: 3c4d"},
          {"Note", "a \"b\"\nc"},
          {"Model", "m1"},
          {"CFG scale", "6.5"}}},
        {"only a negative prompt",
         png(text_chunk("parameters", "Negative prompt: ugly\nSteps: 1, Sampler: a, Seed: 2")),
         {"automatic1111", std::nullopt, "ugly", "2", std::nullopt, "a", 1, std::nullopt},
         {}},
        {"in a JPEG's UserComment",
         jpeg(tiff(false, {},
                   {user_comment(unicode, utf16(u"cat\nNegative prompt: dog\nSteps: 4, "
                                                u"Sampler: Euler, CFG scale: 2.5, Seed: 7, "
                                                u"Model: x",
                                                true))})),
         {"automatic1111", "cat", "dog", "7", "x", "Euler", 4, 2.5},
         {}},
        {"in a WebP's UserComment",
         webp(tiff(true, {},
                   {user_comment(unicode, utf16(u"cat\nSteps: 4, Sampler: E, Seed: 7", true))})),
         {"automatic1111", "cat", std::nullopt, "7", std::nullopt, "E", 4, std::nullopt},
         {}},
        {"a Model key before Civitai's resources",
         png(text_chunk("parameters",
                        "p\nSteps: 1, Sampler: s, Model: own, Civitai resources: "
                        R"([{"type":"checkpoint","modelName":"other","modelVersionName":"v1"}])")),
         {"automatic1111", "p", std::nullopt, std::nullopt, "own", "s", 1, std::nullopt},
         {}},
        {"known keys in any letter case",
         jpeg(tiff(false, {},
                   {user_comment(unicode, utf16(u"cat\nSTEPS: 30, sampler: DPM++ 2M, CFG Scale: "
                                                u"8.0, seed: 9, model: m",
                                                true))})),
         {"automatic1111", "cat", std::nullopt, "9", "m", "DPM++ 2M", 30, 8.0},
         {{"STEPS", "30"},
          {"sampler", "DPM++ 2M"},
          {"CFG Scale", "8.0"},
          {"seed", "9"},
          {"model", "m"}}},
        {"in a UserComment of IFD0, typed ASCII",
         jpeg(tiff(false, {ascii(user_comment_tag, "cat\nSteps: 4, Sampler: E, Seed: 7")}, {})),
         {"automatic1111", "cat", std::nullopt, "7", std::nullopt, "E", 4, std::nullopt},
         {}},
        {"control characters at both ends of values stripped, tab and line feed kept",
         png(text_chunk("parameters",
                        "\x01\x02 cat\x1B\nSteps: 4, Sampler: \"\\u007f\\tE\\n\", "
                        "Seed: 7, Model: \x0B\x0Cm" +
                            nul)),
         {"automatic1111", "cat", std::nullopt, "7", "m", "\tE\n", 4, std::nullopt},
         {{"Steps", "4"}, {"Sampler", "\tE\n"}, {"Seed", "7"}, {"Model", "m"}}},
        {"JSON of no known tool in parameters is nobody's",
         png(text_chunk("parameters", R"({"prompt": "a", "seed": 1, "steps": 2, "sampler": "s"})")),
         {},
         {}},
        {"fewer than three settings is no settings line",
         png(text_chunk("parameters", "just a prompt\nSteps: 20, Seed: 1")),
         {},
         {}},
        {"a settings line of 200,000 unclosed values is read in one pass",
         png(text_chunk(
             "parameters", "p\n" +
                               [] {
                                   std::string line;
                                   // Each round opens a bracket that nothing closes. A reader that
                                   // looks for the closing one to the end of the line each time
                                   // would pass over 1.2 million characters up to 200,000 times.
                                   // The seed at the very end shows that the line is still read
                                   // through.
                                   for (int i = 0; i < 200000; ++i) line += "k: [, ";
                                   return line + "Seed: 1";
                               }())),
         {"automatic1111", "p", std::nullopt, "1", std::nullopt, std::nullopt, std::nullopt,
          std::nullopt},
         {}},
        {"a bad seed and steps leave those keys empty",
         png(text_chunk("parameters", "p\nSteps: many, Sampler: s, Seed: -1, CFG scale: x")),
         {"automatic1111", "p", std::nullopt, std::nullopt, std::nullopt, "s", std::nullopt,
          std::nullopt},
         {{"Steps", "many"}, {"Sampler", "s"}, {"Seed", "-1"}, {"CFG scale", "x"}}},
    };
    for (const auto& c : cases) expect_case(c);
}

// A ComfyUI API graph as its SaveImage node writes it (node ids, class_type, inputs).
std::string comfy_graph(std::string_view sampler_id, std::string_view seed) {
    // A link is written as ["node id", output]. From the sampler, positive leads to 7 and on to
    // the text in 8, negative straight to 6, and model through the loader 10 to the checkpoint in
    // 4. The seed goes in as raw JSON, so a caller can pass 30 digits or -0. sampler_id must
    // differ from the other ids here. The texts have spaces or a line feed around them for the
    // reader to trim.
    return R"({")" + std::string(sampler_id) + R"(": {"inputs": {"seed": )" + std::string(seed) +
           R"(, "steps": 20, "cfg": 8.0, "sampler_name": "euler", "scheduler": "normal", "denoise": 1.0,
             "model": ["10", 0], "positive": ["7", 0], "negative": ["6", 0], "latent_image": ["5", 0]},
             "class_type": "KSampler"},
  "4": {"inputs": {"ckpt_name": "v1-5.safetensors"}, "class_type": "CheckpointLoaderSimple"},
  "5": {"inputs": {"width": 512, "height": 512, "batch_size": 1}, "class_type": "EmptyLatentImage"},
  "6": {"inputs": {"text": "bad hands\n", "clip": ["4", 1]}, "class_type": "CLIPTextEncode"},
  "7": {"inputs": {"width": 64, "height": 64, "x": 0, "y": 0, "strength": 1.0, "conditioning": ["8", 0]},
        "class_type": "ConditioningSetArea"},
  "8": {"inputs": {"text": "  a castle  ", "clip": ["4", 1]}, "class_type": "CLIPTextEncode"},
  "10": {"inputs": {"lora_name": "l.safetensors", "model": ["4", 0], "clip": ["4", 1]},
         "class_type": "LoraLoader"}})";
}

TEST(ImageInfo, ReadsComfyUIGraphs) {
    // Node 24 stands first but 3 is expected, so ids are compared as numbers; as text, "24" would
    // sort before "3". The positive side of 3 meets "night" first, through 19 and 35, and yet
    // "evening" has to come first, since the texts are merged in the order in which their nodes
    // stand in the graph.
    const std::string two_samplers = R"({
  "24": {"inputs": {"seed": 2, "steps": 14, "cfg": 7.0, "sampler_name": "dpmpp_2m", "model": ["45", 0],
                    "positive": ["26", 0], "negative": ["26", 0]}, "class_type": "KSampler"},
  "3": {"inputs": {"seed": 1, "steps": 13, "cfg": 8.5, "sampler_name": "dpmpp_sde", "model": ["45", 0],
                   "positive": ["19", 0], "negative": ["7", 0]}, "class_type": "KSampler"},
  "7": {"inputs": {"text": "ugly"}, "class_type": "CLIPTextEncode"},
  "13": {"inputs": {"text": "evening\n"}, "class_type": "CLIPTextEncode"},
  "14": {"inputs": {"text": "night"}, "class_type": "CLIPTextEncode"},
  "19": {"inputs": {"conditioning_1": ["35", 0], "conditioning_2": ["13", 0]},
         "class_type": "ConditioningCombine"},
  "26": {"inputs": {"text": "second pass"}, "class_type": "CLIPTextEncode"},
  "35": {"inputs": {"conditioning": ["14", 0], "width": 8, "height": 8}, "class_type": "ConditioningSetArea"},
  "45": {"inputs": {"ckpt_name": "anything.ckpt"}, "class_type": "CheckpointLoaderSimple"}})";
    // With ids that are not numbers, the order in the text decides: "Sampler" is taken although a
    // sampler with id 1 follows. Its seed is called noise_seed and has to be found under that name
    // as well.
    const std::string named = R"({
  "Loader": {"inputs": {"ckpt_name": "base.safetensors"}, "class_type": "CheckpointLoaderSimple"},
  "Sampler": {"inputs": {"noise_seed": 422847914351919, "steps": 20, "cfg": 5.0,
              "sampler_name": "euler_ancestral", "model": ["Loader", 0], "positive": ["Pos", 0],
              "negative": ["Neg", 0]}, "class_type": "KSamplerAdvanced"},
  "1": {"inputs": {"seed": 9, "steps": 1, "cfg": 1, "sampler_name": "x", "model": ["Loader", 0],
        "positive": ["Neg", 0], "negative": ["Neg", 0]}, "class_type": "KSampler"},
  "Pos": {"inputs": {"text": "miku"}, "class_type": "CLIPTextEncode"},
  "Neg": {"inputs": {"text": "bad"}, "class_type": "CLIPTextEncode"}})";
    // ControlNet's advanced node carries both sides: each side follows its own input.
    const std::string control_net = R"({
  "1": {"inputs": {"seed": 3, "steps": 2, "cfg": 3, "sampler_name": "s", "model": ["9", 0],
        "positive": ["2", 0], "negative": ["2", 1]}, "class_type": "KSampler"},
  "2": {"inputs": {"positive": ["3", 0], "negative": ["4", 0], "control_net": ["5", 0]},
        "class_type": "ControlNetApplyAdvanced"},
  "3": {"inputs": {"text_g": "big", "text_l": "big"}, "class_type": "CLIPTextEncodeSDXL"},
  "4": {"inputs": {"text": ["6", 0]}, "class_type": "CLIPTextEncode"},
  "5": {"inputs": {"text": "not a prompt"}, "class_type": "ControlNetLoader"},
  "6": {"inputs": {"value": "from a primitive"}, "class_type": "PrimitiveString"},
  "9": {"inputs": {"unet_name": "flux.safetensors"}, "class_type": "UNETLoader"}})";
    // In EXIF the graph stands behind a label in the text itself. This one has a capital letter
    // and a space before the colon, the other cases write "prompt:", and both have to be accepted.
    const std::string exif_graph = "Prompt :" + comfy_graph("3", "12");
    // The 100,000 letters push the prompt, which follows in the next EXIF field, past the first 64
    // KiB, so the reader has to reach texts beyond that point.
    const std::string big_workflow =
        R"({"nodes": [{"widgets_values": [")" + std::string(100000, 'w') + R"("]}]})";
    // Where settings are given, they are the sampler's plain inputs in graph order; links to other
    // nodes, such as model and positive, are left out. For names written twice, JSON's usual rule
    // of the last value holds: seed 5 and not 1, and zzz, which the last object lacks, does not
    // appear.
    const GeneratorCase cases[] = {
        {"conditioning passed through a second node, model through a LoRA loader",
         png(text_chunk("prompt", comfy_graph("3", "156680208700286")) +
             text_chunk("workflow", "{}")),
         {"comfyui", "a castle", "bad hands", "156680208700286", "v1-5.safetensors", "euler", 20,
          8.0},
         {{"seed", "156680208700286"},
          {"steps", "20"},
          {"cfg", "8.0"},
          {"sampler_name", "euler"},
          {"scheduler", "normal"},
          {"denoise", "1.0"}}},
        {"a seed beyond 2^64 keeps its digits",
         png(text_chunk("prompt", comfy_graph("3", "123456789012345678901234567890"))),
         {"comfyui", "a castle", "bad hands", "123456789012345678901234567890", "v1-5.safetensors",
          "euler", 20, 8.0},
         {}},
        {"a seed of -0 read as nlohmann reads it",
         png(text_chunk("prompt", comfy_graph("3", "-0"))),
         {"comfyui", "a castle", "bad hands", "0", "v1-5.safetensors", "euler", 20, 8.0},
         {}},
        {"a node named twice: its last value, the names of both inputs",
         png(text_chunk("prompt", R"({
  "3": {"class_type": "KSampler", "inputs": {"seed": 1, "zzz": 2, "positive": ["7", 0], "negative": ["7", 0]}},
  "7": {"class_type": "CLIPTextEncode", "inputs": {"text": "fox"}},
  "3": {"class_type": "KSampler", "inputs": {"steps": 9, "seed": 5, "positive": ["7", 0], "negative": ["7", 0]}}})")),
         {"comfyui", "fox", "fox", "5", std::nullopt, std::nullopt, 9, std::nullopt},
         {{"seed", "5"}, {"steps", "9"}}},
        {"a sampler's inputs written twice: the last, and no name of the first alone",
         png(text_chunk("prompt", R"({
  "3": {"class_type": "KSampler", "inputs": {"zzz": 2, "seed": 1},
        "inputs": {"steps": 9, "seed": 5, "positive": ["7", 0], "negative": ["7", 0]}},
  "7": {"class_type": "CLIPTextEncode", "inputs": {"text": "fox"}}})")),
         {"comfyui", "fox", "fox", "5", std::nullopt, std::nullopt, 9, std::nullopt},
         {{"seed", "5"}, {"steps", "9"}}},
        {"two samplers: \"3\" before \"24\", merged texts in graph order",
         png(text_chunk("prompt", two_samplers)),
         {"comfyui", "evening\nnight", "ugly", "1", "anything.ckpt", "dpmpp_sde", 13, 8.5},
         {}},
        {"named ids: the first sampler in the text",
         png(text_chunk("prompt", named)),
         {"comfyui", "miku", "bad", "422847914351919", "base.safetensors", "euler_ancestral", 20,
          5.0},
         {}},
        {"sides through a node of both, texts from a primitive",
         png(text_chunk("prompt", control_net)),
         {"comfyui", "big", "from a primitive", "3", "flux.safetensors", "s", 2, 3.0},
         {}},
        {"the graph in an EXIF text",
         webp(tiff(false, {ascii(make, exif_graph)}, {})),
         {"comfyui", "a castle", "bad hands", "12", "v1-5.safetensors", "euler", 20, 8.0},
         {}},
        {"the graph after a workflow that makes the EXIF over 64 KiB",
         webp(tiff(true,
                   {ascii(make, "workflow:" + big_workflow),
                    ascii(model, "prompt:" + comfy_graph("3", "12"))},
                   {})),
         {"comfyui", "a castle", "bad hands", "12", "v1-5.safetensors", "euler", 20, 8.0},
         {}},
        {"a graph of 20,000 nodes chained deeper than conditioning is followed",
         png(text_chunk(
             "prompt",
             [] {
                 std::string graph = R"({"s": {"class_type": "KSampler", "inputs": {"seed": 1, )"
                                     R"("positive": ["0", 0], "negative": ["0", 0]}})";
                 // Node i links to node i + 1, and the text waits at node 20000. The reader is
                 // expected to give up on the way, without exhausting the stack, and to report no
                 // prompt, while the sampler's own seed is still read.
                 for (int i = 0; i < 20000; ++i)
                     graph +=
                         ", \"" + std::to_string(i) +
                         R"(": {"class_type": "ConditioningSetArea", "inputs": {"conditioning": [")" +
                         std::to_string(i + 1) + "\", 0]}}";
                 return graph +
                        R"(, "20000": {"class_type": "CLIPTextEncode", "inputs": {"text": "deep"}}})";
             }())),
         {"comfyui", std::nullopt, std::nullopt, "1", std::nullopt, std::nullopt, std::nullopt,
          std::nullopt},
         {{"seed", "1"}}},
        {"a graph that does not parse",
         png(text_chunk("prompt", R"({"3": {"class_type": )")),
         {},
         {}},
        {"a prompt text that is no graph", png(text_chunk("prompt", "a castle")), {}, {}},
    };
    for (const auto& c : cases) expect_case(c);
}

TEST(ImageInfo, ReadsNovelAIAndInvokeAI) {
    // The seed is 2^53 + 1, the first whole number that a double cannot hold; read through one it
    // would end in 2. The negative prompt is under "uc", with spaces to trim, and "scale" is what
    // the reader reports as cfg_scale.
    const std::string comment =
        R"({"prompt": "1girl, space", "steps": 28, "height": 832, "scale": 5.5, "seed": 9007199254740993, )"
        R"("sampler": "k_euler_ancestral", "uc": " lowres ", "sm": false})";
    // Has no prompt, so the Description must supply it, and no "uc", so the negative prompt comes
    // from the nested base_caption.
    const std::string v4_comment =
        R"({"steps": 23, "scale": 5.0, "seed": 2156638429, "sampler": "k_euler", )"
        R"("v4_negative_prompt": {"caption": {"base_caption": "blurry"}}})";
    // NovelAI's WebP pads its Description with NULs.
    const std::string padded = std::string(4, '\0') + "1girl, space";
    const nlohmann::json envelope = {{"Description", padded},
                                     {"Software", "NovelAI"},
                                     {"Source", "NovelAI Diffusion V4.5 4BDE2A90"},
                                     {"Comment", comment}};
    const nlohmann::json envelope_without_prompt = {{"Description", padded},
                                                    {"Software", "NovelAI"},
                                                    {"Source", "NovelAI Diffusion V4.5 C02D4F98"},
                                                    {"Comment", v4_comment}};
    // The model is an object, and its name alone is expected, both as model and in the settings.
    // The prompt's line feed is trimmed, the empty negative prompt counts as none, and "scheduler"
    // is read as the sampler.
    const std::string invoke =
        R"({"generation_mode": "txt2img", "positive_prompt": "a fox\n", "negative_prompt": "", )"
        R"("width": 512, "seed": 3951921344, "cfg_scale": 6.0, "steps": 24, "scheduler": "euler_a", )"
        R"("model": {"key": "k", "name": "juggernaut", "base": "sdxl"}, "loras": []})";
    // The same key "model" with other names inside, and cfg_scale written as a whole number, which
    // has to come back as 3.0.
    const std::string invoke_old =
        R"({"positive_prompt": "a fox", "seed": 1, "steps": 2, "cfg_scale": 3, "scheduler": "ddim", )"
        R"("model": {"model_name": "stable-diffusion-v1-5", "base_model": "sd-1"}})";
    // The settings leave out what has a field of its own as text, the prompts, and also lists such
    // as loras. In the case of a setting named twice, steps is 3, the last value, but stands
    // before cfg_scale, where the name was first seen.
    const GeneratorCase cases[] = {
        {"NovelAI PNG",
         png_texts({{"Title", "AI generated image"},
                    {"Description", "1girl, space"},
                    {"Software", "NovelAI"},
                    {"Source", "Stable Diffusion 1D44365E"},
                    {"Comment", comment}}),
         {"novelai", "1girl, space", "lowres", "9007199254740993", "Stable Diffusion 1D44365E",
          "k_euler_ancestral", 28, 5.5},
         {{"steps", "28"},
          {"height", "832"},
          {"scale", "5.5"},
          {"seed", "9007199254740993"},
          {"sampler", "k_euler_ancestral"},
          {"sm", "false"}}},
        {"NovelAI V4: negative prompt from its caption",
         png_texts({{"Description", "d"},
                    {"Software", "NovelAI"},
                    {"Source", "NovelAI Diffusion V4.5 C02D4F98"},
                    {"Comment", v4_comment}}),
         {"novelai", "d", "blurry", "2156638429", "NovelAI Diffusion V4.5 C02D4F98", "k_euler", 23,
          5.0},
         {}},
        {"NovelAI's WebP envelope in UserComment",
         webp(tiff(false, {}, {user_comment(ascii_code, envelope.dump())})),
         {"novelai", "1girl, space", "lowres", "9007199254740993",
          "NovelAI Diffusion V4.5 4BDE2A90", "k_euler_ancestral", 28, 5.5},
         {}},
        {"NovelAI's WebP envelope of no prompt in its Comment: the Description, NULs stripped",
         webp(tiff(false, {}, {user_comment(ascii_code, envelope_without_prompt.dump())})),
         {"novelai", "1girl, space", "blurry", "2156638429", "NovelAI Diffusion V4.5 C02D4F98",
          "k_euler", 23, 5.0},
         {}},
        {"NovelAI: the Comment's prompt before the Description",
         png_texts({{"Description", "from the description"},
                    {"Software", "NovelAI"},
                    {"Comment", comment}}),
         {"novelai", "1girl, space", "lowres", "9007199254740993", std::nullopt,
          "k_euler_ancestral", 28, 5.5},
         {}},
        {"NovelAI whose Comment does not parse",
         png_texts({{"Description", "d"},
                    {"Software", "NovelAI"},
                    {"Source", "s"},
                    {"Comment", "{\"seed\": "}}),
         {"novelai", "d", std::nullopt, std::nullopt, "s", std::nullopt, std::nullopt,
          std::nullopt},
         {}},
        {"InvokeAI: model.name, an empty negative prompt is none",
         png(itxt_chunk("invokeai_metadata", invoke, false) +
             itxt_chunk("invokeai_graph", "{}", false)),
         {"invokeai", "a fox", std::nullopt, "3951921344", "juggernaut", "euler_a", 24, 6.0},
         {{"generation_mode", "txt2img"},
          {"width", "512"},
          {"seed", "3951921344"},
          {"cfg_scale", "6.0"},
          {"steps", "24"},
          {"scheduler", "euler_a"},
          {"model", "juggernaut"}}},
        {"older InvokeAI: model.model_name",
         png(itxt_chunk("invokeai_metadata", invoke_old, true)),
         {"invokeai", "a fox", std::nullopt, "1", "stable-diffusion-v1-5", "ddim", 2, 3.0},
         {}},
        {"InvokeAI naming a setting twice: its last value, once, at its first place",
         png(itxt_chunk("invokeai_metadata",
                        R"({"steps": 1, "positive_prompt": "a", "cfg_scale": 2, "steps": 3})",
                        false)),
         {"invokeai", "a", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3, 2.0},
         {{"steps", "3"}, {"cfg_scale", "2"}}},
        {"InvokeAI metadata that does not parse",
         png(itxt_chunk("invokeai_metadata", "{\"positive_prompt\": \"a", false)),
         {},
         {}},
    };
    for (const auto& c : cases) expect_case(c);
}

// InvokeAI 2.x: "sd-metadata" as Python's json.dumps writes it, and "Dream", its command line.
TEST(ImageInfo, ReadsInvokeAI2) {
    // Half of the values are one level down in "image", and the settings expected list both levels
    // in one row, without the null and the empty list. The model is taken from model_weights,
    // although "model" comes first. The two bracketed groups of the prompt become one negative
    // prompt, joined by a comma.
    const std::string sd_metadata =
        R"({"model": "stable diffusion", "model_weights": "stable-diffusion-1.5", )"
        R"("model_hash": "cc6cb27103417325ff94f52b7a5d2dde45a7515b25c255d8e396c90014281516", )"
        R"("app_id": "invoke-ai/InvokeAI", "app_version": "2.2.4", "image": {"prompt": )"
        R"([{"prompt": "a fox in the snow [blurry, lowres] [watermark]", "weight": 1.0}], )"
        R"("steps": 50, "cfg_scale": 7.5, "threshold": 0, "perlin": 0, "height": 512, )"
        R"("width": 512, "seed": 3561693215, "seamless": false, "hires_fix": false, )"
        R"("type": "txt2img", "postprocessing": null, "sampler": "k_lms", "variations": []}})";
    // The letters' case matters: -s is the number of steps and -S the seed. The quotes mark where
    // the prompt ends, and without them the text is not recognised.
    const std::string dream =
        R"("a fox in the snow [blurry, lowres] [watermark]" -s 50 -S 3561693215 -W 512 -H 512 )"
        R"(-C 7.5 -A k_lms)";
    // The bracketed group stands between two spaces; "a cat" is expected, with one of them gone.
    const std::string text_prompt =
        R"({"model_weights": "v1", "app_version": "2.3.0", "image": {"prompt": "a [ugly] cat", )"
        R"("seed": 7, "steps": 30, "cfg_scale": 7, "sampler": "ddim"}})";
    // With both texts present the model is found, which Dream does not carry, so sd-metadata is
    // used first. Cut to 80 characters it no longer parses and Dream takes its place. There the
    // bracket is never closed, so "[ugly" stays part of the prompt and there is no negative one.
    // The flag -G is not among the settings expected.
    const GeneratorCase cases[] = {
        {"sd-metadata, its prompt a list, the negative part in brackets",
         png(text_chunk("sd-metadata", sd_metadata) + text_chunk("Dream", dream)),
         {"invokeai", "a fox in the snow", "blurry, lowres, watermark", "3561693215",
          "stable-diffusion-1.5", "k_lms", 50, 7.5},
         {{"model", "stable diffusion"},
          {"model_weights", "stable-diffusion-1.5"},
          {"model_hash", "cc6cb27103417325ff94f52b7a5d2dde45a7515b25c255d8e396c90014281516"},
          {"app_id", "invoke-ai/InvokeAI"},
          {"app_version", "2.2.4"},
          {"steps", "50"},
          {"cfg_scale", "7.5"},
          {"threshold", "0"},
          {"perlin", "0"},
          {"height", "512"},
          {"width", "512"},
          {"seed", "3561693215"},
          {"seamless", "false"},
          {"hires_fix", "false"},
          {"type", "txt2img"},
          {"sampler", "k_lms"}}},
        {"sd-metadata, its prompt a text, a bracketed group inside it",
         png(text_chunk("sd-metadata", text_prompt)),
         {"invokeai", "a cat", "ugly", "7", "v1", "ddim", 30, 7.0},
         {}},
        {"Dream alone",
         png(text_chunk("Dream", dream)),
         {"invokeai", "a fox in the snow", "blurry, lowres, watermark", "3561693215", std::nullopt,
          "k_lms", 50, 7.5},
         {{"steps", "50"},
          {"seed", "3561693215"},
          {"width", "512"},
          {"height", "512"},
          {"cfg_scale", "7.5"},
          {"sampler", "k_lms"}}},
        {"Dream when sd-metadata does not parse; a quote inside the prompt",
         png(text_chunk("sd-metadata", sd_metadata.substr(0, 80)) +
             text_chunk("Dream", R"("a \"big\" fox [ugly" -S 12 -s 20 -G 0.5)")),
         {"invokeai", "a \"big\" fox [ugly", std::nullopt, "12", std::nullopt, std::nullopt, 20,
          std::nullopt},
         {{"seed", "12"}, {"steps", "20"}}},
        {"a Dream of no quoted prompt is nobody's", png(text_chunk("Dream", "a fox -s 5")), {}, {}},
    };
    for (const auto& c : cases) expect_case(c);
}

// SwarmUI's JSON (indented by two spaces) and Fooocus's (json.dumps of sorted keys).
TEST(ImageInfo, ReadsSwarmUIAndFooocus) {
    const std::string swarm = R"({
  "sui_image_params": {
    "prompt": "a lighthouse at dusk, \u30c6\u30b9\u30c8",
    "negativeprompt": "blurry, ",
    "model": "sdxl_base",
    "seed": 697543491,
    "steps": 20,
    "cfgscale": 7.0,
    "width": 1024,
    "sampler": "euler_ancestral",
    "automaticvae": true,
    "swarm_version": "0.9.7.4"
  },
  "sui_extra_data": {
    "date": "2026-01-03",
    "generation_time": "6.44 sec"
  },
  "sui_models": [
    {
      "name": "sdxl_base.safetensors",
      "param": "model"
    }
  ]
})";
    // The delimiter j is needed because the text itself contains )", for instance after 0.3, which
    // would end a plain raw string. The seed is a JSON string here and not a number, and the empty
    // negative prompt counts as none.
    const std::string fooocus =
        R"j({"adm_guidance": "(1.5, 0.8, 0.3)", "base_model": "juggernautXL_v8Rundiffusion", )j"
        R"j("base_model_hash": "aeb7e9e689", "full_negative_prompt": ["(worst quality)"], )j"
        R"j("full_prompt": ["a red fox", "highly detailed"], "guidance_scale": 4.0, )j"
        R"j("loras": [["sd_xl_offset_example-lora_1.0", 0.1, "4852686128"]], )j"
        R"j("metadata_scheme": "fooocus", "negative_prompt": "", "performance": "Speed", )j"
        R"j("prompt": "a red fox", "prompt_expansion": "a red fox, highly detailed", )j"
        R"j("resolution": "(1152, 896)", "sampler": "dpmpp_2m_sde_gpu", "scheduler": "karras", )j"
        R"j("seed": "5490336467812447185", "sharpness": 2.0, "steps": 30, "styles": )j"
        R"j("['Fooocus V2', 'Fooocus Enhance']", "vae": "Default (model)", )j"
        R"j("version": "Fooocus v2.5.5"})j";
    // The same program's name stands in Version, but the layout is that of a settings line, and
    // the layout decides which generator is reported.
    const std::string fooocus_a1111 =
        "a red fox\nNegative prompt: blurry\nSteps: 30, Sampler: DPM++ 2M SDE Karras, Seed: 5, "
        "Size: 1152x896, CFG scale: 4, Model: juggernautXL, Version: Fooocus v2.5.5";
    // The UserComment case widens swarm byte by byte to UTF-16, which is right just because the
    // text is pure ASCII. Its settings leave out the list sui_models but take in sui_extra_data.
    // The JPEG has no fooocus_scheme text, so the metadata_scheme inside the JSON has to be
    // enough.
    const GeneratorCase cases[] = {
        {"SwarmUI in a PNG's parameters",
         png(text_chunk("parameters", swarm)),
         {"swarmui", "a lighthouse at dusk, \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "blurry,",
          "697543491", "sdxl_base", "euler_ancestral", 20, 7.0},
         {{"model", "sdxl_base"},
          {"seed", "697543491"},
          {"steps", "20"},
          {"cfgscale", "7.0"},
          {"width", "1024"},
          {"sampler", "euler_ancestral"},
          {"automaticvae", "true"},
          {"swarm_version", "0.9.7.4"},
          {"date", "2026-01-03"},
          {"generation_time", "6.44 sec"}}},
        {"SwarmUI in a JPEG's UserComment, UTF-16LE",
         jpeg(tiff(
             false, {},
             {user_comment(unicode, utf16(std::u16string(swarm.begin(), swarm.end()), false))})),
         {"swarmui", "a lighthouse at dusk, \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "blurry,",
          "697543491", "sdxl_base", "euler_ancestral", 20, 7.0},
         {}},
        {"Fooocus with its scheme's text; an empty negative prompt is none",
         png(text_chunk("parameters", fooocus) + text_chunk("fooocus_scheme", "fooocus")),
         {"fooocus", "a red fox", std::nullopt, "5490336467812447185",
          "juggernautXL_v8Rundiffusion", "dpmpp_2m_sde_gpu", 30, 4.0},
         {{"adm_guidance", "(1.5, 0.8, 0.3)"},
          {"base_model", "juggernautXL_v8Rundiffusion"},
          {"base_model_hash", "aeb7e9e689"},
          {"guidance_scale", "4.0"},
          {"metadata_scheme", "fooocus"},
          {"performance", "Speed"},
          {"prompt_expansion", "a red fox, highly detailed"},
          {"resolution", "(1152, 896)"},
          {"sampler", "dpmpp_2m_sde_gpu"},
          {"scheduler", "karras"},
          {"seed", "5490336467812447185"},
          {"sharpness", "2.0"},
          {"steps", "30"},
          {"styles", "['Fooocus V2', 'Fooocus Enhance']"},
          {"vae", "Default (model)"},
          {"version", "Fooocus v2.5.5"}}},
        {"Fooocus's JPEG: the JSON in IFD0's UserComment, told by its metadata_scheme",
         jpeg(tiff(false,
                   {ascii(software, "Fooocus v2.5.5"), ascii(user_comment_tag, fooocus),
                    ascii(maker_note, "fooocus")},
                   {})),
         {"fooocus", "a red fox", std::nullopt, "5490336467812447185",
          "juggernautXL_v8Rundiffusion", "dpmpp_2m_sde_gpu", 30, 4.0},
         {}},
        {"Fooocus in the A1111 scheme stays A1111's",
         png(text_chunk("parameters", fooocus_a1111) + text_chunk("fooocus_scheme", "a1111")),
         {"automatic1111", "a red fox", "blurry", "5", "juggernautXL", "DPM++ 2M SDE Karras", 30,
          4.0},
         {}},
    };
    for (const auto& c : cases) expect_case(c);
}

// ComfyUI's API graph as the EXIF UserComment: the graph itself, or an object of it (or its
// JSON text) and the workflow.
TEST(ImageInfo, ReadsComfyUIGraphsInTheUserComment) {
    const std::string graph = comfy_graph("3", "12");
    // Named ids: the sampler first in the text is read, so the graph's order must survive.
    const std::string named = R"({
  "Sampler": {"inputs": {"seed": 5, "steps": 9, "cfg": 4.5, "sampler_name": "euler", "model": ["Loader", 0],
              "positive": ["Pos", 0], "negative": ["Neg", 0]}, "class_type": "KSampler"},
  "1": {"inputs": {"seed": 9, "steps": 1, "cfg": 1, "sampler_name": "x", "model": ["Loader", 0],
        "positive": ["Neg", 0], "negative": ["Neg", 0]}, "class_type": "KSampler"},
  "Loader": {"inputs": {"ckpt_name": "base.safetensors"}, "class_type": "CheckpointLoaderSimple"},
  "Pos": {"inputs": {"text": "a \"quoted\" {brace}, [bracket]"}, "class_type": "CLIPTextEncode"},
  "Neg": {"inputs": {"text": "bad"}, "class_type": "CLIPTextEncode"}})";
    // The editor's form of a graph: its nodes have a "type" and no class_type, so it must not be
    // mistaken for the graph to read, even where it stands before the prompt in the same object.
    const std::string workflow = R"({"last_node_id": 9, "nodes": [{"id": 1, "type": "KSampler"}]})";
    const Expected castle{"comfyui",          "a castle", "bad hands", "12",
                          "v1-5.safetensors", "euler",    20,          8.0};
    // The quotes, braces and brackets inside the text are there for a reader that cuts the graph
    // out by matching brackets: it has to ignore those in strings.
    const Expected named_read{
        "comfyui", "a \"quoted\" {brace}, [bracket]", "bad", "5", "base.safetensors", "euler", 9,
        4.5};
    // Where the graph is nested, parsing into sorted keys would put the sampler "1" ahead of
    // "Sampler" and give seed 9 in place of 5. In the last case the prompt's node has no
    // class_type, so nothing may be recognised.
    const GeneratorCase cases[] = {
        {"the graph itself, UTF-16BE",
         jpeg(tiff(
             false, {},
             {user_comment(unicode, utf16(std::u16string(graph.begin(), graph.end()), true))})),
         castle,
         {}},
        {"an object of the graph and the workflow, the graph's order kept",
         webp(tiff(false, {},
                   {user_comment(ascii_code, R"({"workflow": )" + workflow + R"(, "prompt": )" +
                                                 named + "}")})),
         named_read,
         {{"seed", "5"}, {"steps", "9"}, {"cfg", "4.5"}, {"sampler_name", "euler"}}},
        {"an object of the graph's and the workflow's JSON texts",
         jpeg(tiff(
             false, {},
             {user_comment(ascii_code,
                           nlohmann::json{{"prompt", named}, {"workflow", workflow}}.dump())})),
         named_read,
         {}},
        {"an object whose prompt is no graph is nobody's",
         jpeg(tiff(
             false, {},
             {user_comment(ascii_code, R"({"prompt": {"3": {"inputs": {}}}, "workflow": {}})")})),
         {},
         {}},
    };
    for (const auto& c : cases) expect_case(c);
}

// ---- the page's JSON ----

TEST(ImageInfo, JsonHasTheKeysInOrderNullsAndValidUtf8) {
    ImageInfo info;
    info.format = "png";
    info.width = 3;
    info.height = 2;
    info.bytes = 99;
    info.prompt = "a \"cat\"\n";
    // 2^64 + 1 again, expected as a JSON string, as a reader that turns JSON numbers into doubles
    // would lose its last digits.
    info.seed = "18446744073709551617";
    info.steps = 20;
    info.cfg_scale = 7.5;
    info.settings = {{"Steps", "20"}};
    // FF can never occur in UTF-8. The expected JSON holds the replacement character in its place,
    // while the valid é in the value passes unchanged.
    info.chunks = {{"k\xFF", "caf\xC3\xA9"}};
    // The whole text is compared, so the order of the keys is part of what is promised. Fields
    // without a value are written as null and not left out, and settings and chunks are lists of
    // pairs, which keep order and repeated names where an object would not.
    EXPECT_EQ(
        image_info_json(info),
        R"({"format":"png","width":3,"height":2,"bytes":99,"generator":null,)"
        R"("prompt":"a \"cat\"\n","negativePrompt":null,"seed":"18446744073709551617",)"
        R"("model":null,"sampler":null,"steps":20,"cfgScale":7.5,"settings":[["Steps","20"]],)"
        "\"chunks\":[[\"k\xEF\xBF\xBD\",\"caf\xC3\xA9\"]]}");
}

// ---- files on disk ----

TEST(ImageInfo, ReadsAFileAndAnswersItsErrors) {
    const TempDir dir;
    const std::string picture =
        png(text_chunk("a", "1"), ztxt_chunk("b", std::string(100000, 'x')), 7, 9);
    write(dir.path() / "p.png", picture);
    write(dir.path() / "text.png", "no picture at all");
    fs::create_directories(dir.path() / "folder.png");
    ::mkfifo((dir.path() / "fifo.png").c_str(), 0600);
    // A link to a picture is followed and gives the same result as the picture, size included.
    fs::create_symlink(dir.path() / "p.png", dir.path() / "link.png");

    for (const char* name : {"p.png", "link.png"}) {
        SCOPED_TRACE(name);
        const auto info = read_image_info((dir.path() / name).string());
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(info->width, 7u);
        EXPECT_EQ(info->bytes, picture.size());
        EXPECT_EQ(info->chunks, (TextPairs{{"a", "1"}, {"b", std::string(100000, 'x')}}));
    }
    // The first path is a name that exists in the folder but is relative, so the form of the path
    // is refused and not the file. "p.png/x" leads through a regular file, where the system
    // reports another error than for a missing name, yet the answer is the same. The pipe has no
    // writer: opening it for reading in the usual way would block and hang the test.
    const std::pair<std::string, std::string> errors[] = {
        {"p.png", "The path must be absolute"},
        {"", "The path must be absolute"},
        {(dir.path() / "missing.png").string(), "File does not exist"},
        {(dir.path() / "p.png" / "x").string(), "File does not exist"},
        {(dir.path() / "text.png").string(), "Not a readable picture"},
        {(dir.path() / "folder.png").string(), "Not a readable picture"},
        {(dir.path() / "fifo.png").string(), "Not a readable picture"},
    };
    for (const auto& [path, error] : errors) {
        SCOPED_TRACE(path);
        const auto info = read_image_info(path);
        // Needed before error(), as in the memory tests; a path that is accepted ends the test
        // here.
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error(), error);
    }
}

// A file read in pieces gives what the same bytes in memory give, wherever its texts lie.
TEST(ImageInfo, FileAndMemoryAgreePastTheFirstRead) {
    const TempDir dir;
    std::string chunks_after;
    // 40 chunks of 5012 bytes are about 200 KB of image data. With the 70,000 bytes of text before
    // them, the last text starts some 270 KB into the file.
    for (int i = 0; i < 40; ++i)
        chunks_after += chunk("IDAT", std::string(5000, static_cast<char>(i)));
    chunks_after += itxt_chunk("parameters", "far\nSteps: 1, Sampler: s, Seed: 3", true);
    // A row of p is no graph, so the text under "prompt" is listed but yields nothing, and the
    // prompt must come from the distant "parameters".
    const std::string picture = png(text_chunk("prompt", std::string(70000, 'p')), chunks_after);
    write(dir.path() / "far.png", picture);
    const auto from_file = read_image_info((dir.path() / "far.png").string());
    ASSERT_TRUE(from_file.has_value());
    // Comparing the JSON covers all the fields it carries at once. The two checks below rule out
    // that file and memory agree on the same wrong result.
    EXPECT_EQ(image_info_json(*from_file), image_info_json(parsed(picture)));
    EXPECT_EQ(from_file->prompt, "far");
    EXPECT_EQ(from_file->chunks.size(), 2u);
}

// Texts after image data in runs of IDAT chunks, as writers split it (one size but the last),
// or in chunks of other sizes: found alike from a file and from memory.
TEST(ImageInfo, FindsTheTextsAfterImageDataInChunksOfAnySize) {
    const auto image_data = [](const std::vector<std::size_t>& sizes) {
        std::string chunks;
        // The sequence runs on from chunk to chunk and visits all 256 byte values before it
        // repeats, so the image data is varied but the same in each run. It starts with 7 * 13 + 5
        // = 96.
        unsigned char byte = 7;
        for (const std::size_t size : sizes) {
            std::string data(size, '\0');
            for (char& c : data) c = static_cast<char>(byte = static_cast<unsigned char>(byte * 13 + 5));
            chunks += chunk("IDAT", data);
        }
        return chunks;
    };
    const auto run = [](std::size_t count, std::size_t size, std::optional<std::size_t> last) {
        // Parentheses give count copies of size; braces would make a list of these two numbers.
        std::vector<std::size_t> sizes(count, size);
        if (last) sizes.push_back(*last);
        return sizes;
    };
    const std::string after = text_chunk("parameters", "late\nSteps: 2, Sampler: s, Seed: 4") +
                              ztxt_chunk("comment", std::string(3000, 'c'));
    // The added text of 9000 bytes is longer than several image data chunks, so a reader that
    // jumps ahead by their size could step over the start of a text.
    const std::string long_after = after + text_chunk("workflow", std::string(9000, 'w'));
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::string after;
        std::size_t texts;  // with the one before the image data
    };
    // Each chunk takes its size and 12 bytes, so runs of 2000 repeat every 2012 bytes. The cases
    // vary where that pattern breaks: a last chunk of 700, one of 1990 that differs by just 10, no
    // shorter one, a run of two that is hardly a pattern, and sizes that change midway.
    const Case cases[] = {
        {"one size, the last shorter", run(30, 2000, 700), after, 3},
        {"one size, the last almost as long", run(30, 2000, 1990), after, 3},
        {"one size, all of it", run(30, 2000, {}), after, 3},
        {"one size, texts longer than a chunk", run(30, 2000, 700), long_after, 4},
        {"two chunks", run(2, 2000, {}), after, 3},
        {"sizes that differ", {2000, 1500, 2000, 3000, 2000, 2000, 100, 2000, 2000}, after, 3},
        {"nothing after", run(30, 2000, 700), "", 1},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both pictures made from this have the same texts; they differ in whether a small IDAT of
        // another size comes before the run.
        const std::string chunks = image_data(c.sizes) + c.after;
        // After png()'s own small IDAT, and as the image data from its first chunk.
        for (const std::string& picture :
             {png(text_chunk("a", "1"), chunks),
              std::string("\x89PNG\r\n\x1a\n", 8) +
                  chunk("IHDR", be32(3) + be32(2) + std::string("\x08\x02\0\0\0", 5)) +
                  text_chunk("a", "1") + chunks + chunk("IEND", "")}) {
            write(dir.path() / "run.png", picture);
            const auto from_file = read_image_info((dir.path() / "run.png").string());
            ASSERT_TRUE(from_file.has_value());
            EXPECT_EQ(image_info_json(*from_file), image_info_json(parsed(picture)));
            EXPECT_EQ(from_file->chunks.size(), c.texts);
            // With nothing after the image data there must be no prompt, so bytes inside the image
            // data may not be taken for a text.
            EXPECT_EQ(from_file->prompt, c.after.empty() ? std::nullopt
                                                         : std::optional<std::string>("late"));
        }
    }
}

// ---- real pictures ----

const fs::path real_pictures = "/work/shared/real-pictures";

TEST(ImageInfo, ReadsRealGeneratorsPictures) {
    // Skipping leaves the test at once and reports it as skipped, so the suite also passes on a
    // machine without the folder.
    if (!fs::is_directory(real_pictures)) GTEST_SKIP() << real_pictures << " is absent";
    struct Real {
        const char* file;
        std::string format;
        std::uint32_t width, height;
        std::optional<std::string> generator;
        // Just the start is compared, to keep the table short. Without a value there must be no
        // prompt at all.
        std::optional<std::string> prompt_start;
        std::optional<std::string> seed, model, sampler;
        std::optional<std::int64_t> steps;
        std::optional<double> cfg;
    };
    const auto none = std::nullopt;
    // Pictures of 1 by 1 have been cropped but keep their texts, so the size has to come from the
    // header and not from a size named in the settings. The model with "v16.0" is put together
    // from a name and a version, as in the A1111 test above. The last but one is a picture without
    // any generator's data.
    const Real cases[] = {
        {"sd-webui.png", "png", 1024, 1024, "automatic1111", "general, masterpiece", "3782896554",
         "waiIllustriousSDXL_v160", "DPM++ 2M", 20, 7.0},
        {"sd-webui.jpg", "jpeg", 1024, 1024, "automatic1111", "general, masterpiece", "3623174757",
         "waiIllustriousSDXL_v160", "DPM++ 2M", 20, 5.5},
        {"sd-webui.webp", "webp", 1024, 1024, "automatic1111", "general, masterpiece", "1028435836",
         "waiIllustriousSDXL_v160", "DPM++ 2M", 20, 5.5},
        {"civitai.jpeg", "jpeg", 1024, 1024, "automatic1111", "general, masterpiece", "1311178179",
         "WAI-illustrious-SDXL v16.0", "Euler a", 25, 5.0},
        {"swarmui.jpg", "jpeg", 1024, 1024, "swarmui", "general, masterpiece", "697543491",
         "waiIllustriousSDXL_v160", "euler_ancestral", 20, 7.0},
        {"comfyui.png", "png", 1024, 1024, "comfyui", "general, masterpiece", "422847914351919",
         "waiIllustriousSDXL_v160.safetensors", "euler_ancestral", 20, 5.0},
        {"night_evening_day_morning_cropped.png", "png", 1, 1, "comfyui",
         "(masterpiece) (best quality) beautiful landscape", "335608130539327",
         "Anything-V3.0.ckpt", "dpmpp_sde", 13, 8.5},
        {"novelai-curated.png", "png", 1024, 1024, "novelai", "1girl, solo, hatsune miku",
         "2156638429", "NovelAI Diffusion V4.5 C02D4F98", "k_euler_ancestral", 23, 5.0},
        {"novelai1_cropped.png", "png", 1, 1, "novelai", "masterpiece, best quality,  cat",
         "2253955223", "Stable Diffusion 1D44365E", "k_euler_ancestral", 50, 10.0},
        {"invokeai.png", "png", 1024, 1024, "invokeai", "general, masterpiece", "3951921344",
         "waiIllustriousSDXL_v160", "euler_a", 24, 6.0},
        {"gimp.webp", "webp", 1024, 1024, none, none, none, none, none, none, none},
        {"text_after_idat.png", "png", 1, 1, "automatic1111", "photo of a duck", "235284042",
         "realistic_realisticVisionV20_v20", "UniPC", 15, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto info = read_image_info((real_pictures / c.file).string());
        // A picture that cannot be read ends the test here, and the rows after it are not checked.
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(info->format, c.format);
        EXPECT_EQ(info->width, c.width);
        EXPECT_EQ(info->height, c.height);
        EXPECT_EQ(info->bytes, fs::file_size(real_pictures / c.file));
        EXPECT_EQ(info->generator, c.generator);
        // The expectation takes no braces because GoogleTest's macros are built to work as a
        // single statement before an else.
        if (c.prompt_start)
            EXPECT_TRUE(info->prompt && info->prompt->starts_with(*c.prompt_start))
                << info->prompt.value_or("null");
        else
            EXPECT_EQ(info->prompt, std::nullopt);
        EXPECT_EQ(info->seed, c.seed);
        EXPECT_EQ(info->model, c.model);
        EXPECT_EQ(info->sampler, c.sampler);
        EXPECT_EQ(info->steps, c.steps);
        EXPECT_EQ(info->cfg_scale, c.cfg);
    }
}

TEST(ImageInfo, RealPicturesKeepTheirQuirks) {
    if (!fs::is_directory(real_pictures)) GTEST_SKIP() << real_pictures << " is absent";
    // An unreadable picture gives an empty ImageInfo and not an error, so the failure shows up in
    // the expectations below.
    const auto read = [](const char* name) {
        return read_image_info((real_pictures / name).string()).value_or(ImageInfo{});
    };
    // Two samplers: the lower id's texts, merged from five nodes in graph order.
    const ImageInfo night = read("night_evening_day_morning_cropped.png");
    // The prompt is dereferenced below, so the test must stop here when there is none.
    ASSERT_TRUE(night.prompt.has_value());
    // Five texts joined by line feeds have four of them between, so a text lost on the way or a
    // line feed left at the end of one would show.
    EXPECT_EQ(std::ranges::count(*night.prompt, '\n'), 4);
    EXPECT_TRUE(night.prompt->ends_with("(masterpiece) (best quality) morning sky"));
    // The && first makes sure that there is a value, so a missing negative prompt fails the check
    // and does not crash the test.
    EXPECT_TRUE(night.negative_prompt && night.negative_prompt->starts_with("(hands), text"));
    // Text after the image data, compressed.
    EXPECT_EQ(read("text_after_idat.png").negative_prompt, "monochrome");
    // UTF-16 in either byte order: the Japanese survives, SwarmUI's JSON starts as it should.
    const auto user_comment_of = [&](const char* name) {
        const ImageInfo info = read(name);
        const auto found = std::ranges::find(info.chunks, std::string("exif:UserComment"),
                                             &std::pair<std::string, std::string>::first);
        return found == info.chunks.end() ? std::string("<none>") : found->second;
    };
    for (const char* name : {"sd-webui.jpg", "civitai.jpeg", "sd-webui.webp"})
        EXPECT_NE(user_comment_of(name).find("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"),
                  std::string::npos)
            << name;
    EXPECT_TRUE(
        user_comment_of("swarmui.jpg").starts_with("{\n  \"sui_image_params\": {\n    \"prompt\""));
    // SwarmUI's prompt whole (its Japanese from a JSON escape), its negative prompt trimmed.
    const ImageInfo swarm = read("swarmui.jpg");
    // The line feed inside the prompt and the space before it are kept; trimming is for the ends
    // alone.
    EXPECT_EQ(swarm.prompt,
              "general, masterpiece, best quality, amazing quality, \n1girl, solo, hatsune miku, "
              "#\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    EXPECT_EQ(swarm.negative_prompt, "bad quality, worst quality, worst detail, sketch, censor,");
    // Looks for one pair among the settings, whatever else the picture holds.
    EXPECT_NE(std::ranges::find(swarm.settings,
                                std::pair<std::string, std::string>{"swarm_version", "0.9.7.4"}),
              swarm.settings.end());
    // Civitai's unquoted JSON and date settings.
    const ImageInfo civitai = read("civitai.jpeg");
    EXPECT_EQ(civitai.negative_prompt, "bad quality, worst quality, worst detail, sketch, censor,");
    // The time's colons belong to the value; splitting at the last one, or at each, would lose
    // part of it.
    EXPECT_NE(std::ranges::find(civitai.settings,
                                std::pair<std::string, std::string>{
                                    "Created Date", "2026-01-04T01:27:21.2717070Z"}),
              civitai.settings.end());
}

}  // namespace
}  // namespace quorivane
