// The thumbnail cache on real files: pictures written by libvips in the test, thumbnails read
// back chunk by chunk, in a cache folder of the test's own.
#include "desktop/thumbnails.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::TempDir;
using testing::write;

// GLib looks the cache folder up once per process, so every test of this binary shares one,
// set before the first test: $XDG_CACHE_HOME of the test's own, not made yet.
class CacheHome : public ::testing::Environment {
public:
    // The variable is set before libvips starts, so a lookup of the cache folder during its
    // initialisation already finds the test's own. The folder is named here but not created, which
    // leaves its making, and its mode, to the code under test.
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
        ASSERT_EQ(VIPS_INIT("thumbnails_test"), 0);
    }
    // Reads the variable instead of dir_, so that the free helpers below can call it without an
    // instance. It may be called only once SetUp has run: before that the variable is unset or
    // names the user's real cache.
    static fs::path root() { return fs::path(std::getenv("XDG_CACHE_HOME")) / "thumbnails"; }

private:
    // Lives as long as the environment object, which googletest owns and deletes, so the cache
    // outlasts the tests and is then removed with everything in it.
    TempDir dir_;
};
// Registration happens while the statics are initialised, before main can run a test. The pointer
// is never read; the variable exists for its initialiser.
[[maybe_unused]] ::testing::Environment* const cache_home =
    ::testing::AddGlobalTestEnvironment(new CacheHome);

// The folder name under "fail" that failure_record looks in. It has to equal the maker the
// thumbnail functions use when a call passes none, or the tests would look for records in the
// wrong place.
constexpr const char* maker = "quorivane-dashboard";

// One PNG chunk without its framing: the length and CRC are checked by chunks_of and then dropped.
struct Chunk {
    std::string type;
    std::string data;
};

// Every chunk of a PNG, in order; empty when the file is not a PNG or a chunk's CRC is wrong.
std::vector<Chunk> chunks_of(const std::string& png) {
    std::vector<Chunk> found;
    if (!png.starts_with("\x89PNG\r\n\x1a\n")) return {};
    // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. The first one
    // starts behind the 8-byte signature. A tail of fewer than 12 bytes ends the loop, and the
    // chunks found so far are returned.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended, which
        // would spoil the numbers put together below.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(png[i]); };
        const std::uint32_t length =
            byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        // A length that points past the end of the file rejects the whole file. The check must
        // come before the CRC bytes are read, since their positions depend on the length.
        if (at + 12 + length > png.size()) return {};
        // The CRC covers type and data but not the length field, so the body starts at offset 4
        // and is 4 + length bytes long. The stored CRC follows it at offset 8 + length.
        const std::string body = png.substr(at + 4, 4 + length);
        const std::uint32_t crc = byte(at + 8 + length) << 24 | byte(at + 9 + length) << 16 |
                                  byte(at + 10 + length) << 8 | byte(at + 11 + length);
        if (crc != ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())) return {};
        found.push_back({body.substr(0, 4), body.substr(4)});
        // For a header chunk of 13 data bytes at offset 8 the next chunk starts at 8 + 12 + 13 =
        // 33.
        at += 12 + length;
    }
    return found;
}

using Texts = std::vector<std::pair<std::string, std::string>>;

// The texts of every text chunk (tEXt, zTXt, iTXt); the keys of the latter two are marked.
Texts texts_of(const std::string& png) {
    // The texts keep the order of the file, and tests rely on it: they take the MTime from index
    // 1, behind the URI.
    Texts texts;
    for (const Chunk& chunk : chunks_of(png)) {
        // A text chunk holds its keyword, a NUL and then the text. Other chunk types may have no
        // NUL, but the position is used only in the two text branches. The marked keys make a
        // comparison with plain tEXt texts fail when a compressed or international chunk was
        // written instead.
        const auto nul = chunk.data.find('\0');
        if (chunk.type == "tEXt")
            texts.emplace_back(chunk.data.substr(0, nul), chunk.data.substr(nul + 1));
        else if (chunk.type == "zTXt" || chunk.type == "iTXt")
            texts.emplace_back(chunk.type + ":" + chunk.data.substr(0, nul), "");
    }
    return texts;
}

// A PNG chunk, framed.
std::string chunk(std::string_view type, std::string_view data) {
    // Type and data are joined first because the CRC runs over both, while the length counts the
    // data alone.
    std::string body = std::string(type) + std::string(data);
    std::string out;
    // Writes the number with its highest byte first, as PNG wants it: the shifts 24, 16, 8 and 0
    // turn 8 into 00 00 00 08.
    const auto put = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>(value >> shift & 0xff);
    };
    put(static_cast<std::uint32_t>(data.size()));
    out += body;
    put(static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return out;
}

// A grey 8x8 PNG with the given texts, as another program would write a thumbnail.
std::string png_with_texts(const Texts& texts) {
    // The explicit length of 13 is needed because the literal begins with a NUL and would
    // otherwise give an empty string.
    std::string header("\0\0\0\x08\0\0\0\x08\x08\0\0\0\0", 13);  // 8x8, 8-bit grey
    std::string rows;
    // PNG puts a filter byte in front of each row, here 0 for no filter, then come 8 grey pixels:
    // 9 bytes a row, 72 in all.
    for (int y = 0; y < 8; ++y) rows += std::string(1, '\0') + std::string(8, '\x80');
    // compressBound gives the largest size the packed data can have. compress then sets
    // packed_size to the real one, and the string is cut to it.
    std::string packed(compressBound(rows.size()), '\0');
    uLongf packed_size = packed.size();
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    packed.resize(packed_size);
    std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
    // The NUL is added as a char. As a string literal it would count as empty, and keyword and
    // text would run together.
    for (const auto& [key, text] : texts) png += chunk("tEXt", key + '\0' + text);
    return png + chunk("IDAT", packed) + chunk("IEND", "");
}

// A picture of one colour written by libvips; the format follows the name. With `frames`
// colours it is an animation of that many frames.
void write_picture(const fs::path& path, int width, int height,
                   const std::vector<std::array<double, 3>>& frames = {{200, 30, 30}},
                   const char* comment = nullptr) {
    // One image per colour is built here; they are joined into a single picture further down, also
    // when there is just one.
    std::vector<VipsImage*> pages;
    for (const auto& colour : frames) {
        VipsImage* black = nullptr;
        VipsImage* coloured = nullptr;
        VipsImage* bytes = nullptr;
        const double one[3] = {1, 1, 1};
        // An ASSERT in a helper leaves only the helper, which is why it returns void. The calling
        // test goes on and fails at its own checks.
        ASSERT_EQ(vips_black(&black, width, height, "bands", 3, nullptr), 0);
        // Computes pixel * 1 + colour for each band, so black turns into the wanted colour. The
        // result is in floating point, hence the cast back to bytes in the next step.
        ASSERT_EQ(vips_linear(black, &coloured, one, colour.data(), 3, nullptr), 0);
        ASSERT_EQ(vips_cast_uchar(coloured, &bytes, nullptr), 0);
        g_object_unref(black);
        g_object_unref(coloured);
        pages.push_back(bytes);
    }
    VipsImage* picture = nullptr;
    // With one image across, the frames are stacked downwards: two frames of 300x300 become one
    // image of 300x600.
    ASSERT_EQ(vips_arrayjoin(pages.data(), &picture, static_cast<int>(pages.size()), "across", 1,
                             nullptr),
              0);
    // The joined picture holds its own references to the pages, so the ones taken in the loop can
    // be given up before it is written.
    for (VipsImage* page : pages) g_object_unref(page);
    // Tells the saver where to cut the stack into frames: a height of 600 with a page height of
    // 300 is an animation of two. Without it the file would be one tall still picture.
    if (pages.size() > 1) vips_image_set_int(picture, "page-height", height);
    // libvips saves a field of this name as a PNG text with the keyword "parameters".
    if (comment != nullptr) vips_image_set_string(picture, "png-comment-0-parameters", comment);
    fs::create_directories(path.parent_path());
    ASSERT_EQ(vips_image_write_to_file(picture, path.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(picture);
}

// The defaults, 0x0 and no bands, stand for a file that could not be read.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<double> corner;  // the top left pixel's bands
};

// An unreadable file is not reported as an error: the empty result makes a size comparison in the
// test fail by itself. Code that indexes the corner has to check its size first.
Pixels pixels_of(const std::string& path) {
    Pixels found;
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (image == nullptr) return found;
    found.width = image->Xsize;
    found.height = image->Ysize;
    double* values = nullptr;
    int count = 0;
    // libvips allocates the array of band values, so it is copied and then released with g_free.
    // For an RGB picture count is 3.
    if (vips_getpoint(image, &values, &count, 0, 0, nullptr) == 0) {
        found.corner.assign(values, values + count);
        g_free(values);
    }
    g_object_unref(image);
    return found;
}

// Whole seconds, with the nanoseconds dropped: the form in which the app writes Thumb::MTime.
std::int64_t mtime_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim.tv_sec;
}

// Has to come after the picture is written, because writing sets the mtime to the present. The
// access time gets the same value, as utimensat takes the two as a pair.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The microseconds within the second of the picture's mtime, as six digits.
std::string mtime_fraction_of(const fs::path& path, long shift = 0) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // 919,725,123 ns are 919725 µs, and a shift of 1 makes them 919726. The modulo wraps 999999 +
    // 1 to 0, so the result never needs a seventh digit.
    const std::string digits = std::to_string((info.st_mtim.tv_nsec / 1000 + shift) % 1000000);
    // Leading zeros matter in a fraction: 42 µs must read 000042, since .42 would mean 420,000 µs.
    return std::string(6 - digits.size(), '0') + digits;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits,
    // so an unexpected special bit fails the test too.
    return info.st_mode & 07777;
}

// The caller passes the name already escaped. The expected URI is thus spelled out in the test and
// does not depend on the escaping it checks.
std::string uri_in(const TempDir& dir, std::string_view escaped_name) {
    // The test's temporary folder names hold nothing that a URI escapes.
    return "file://" + dir.path().string() + "/" + std::string(escaped_name);
}

// A record has the same file name as the thumbnail. That name depends on the picture's URI and not
// on the size, so asking for the large one serves both sizes, which share one record.
fs::path failure_record(const std::string& picture) {
    const fs::path thumbnail = thumbnail_path(picture, ThumbnailSize::large);
    return CacheHome::root() / "fail" / maker / thumbnail.filename();
}

TEST(Thumbnails, SizesAreNamedAsInTheCache) {
    EXPECT_EQ(thumbnail_size_named("large"), ThumbnailSize::large);
    EXPECT_EQ(thumbnail_size_named("x-large"), ThumbnailSize::x_large);
    // Names must match exactly: other sizes, another case, a trailing space and an underscore for
    // the hyphen all give no size.
    for (const char* other : {"", "normal", "xx-large", "Large", "large ", "x_large"})
        EXPECT_EQ(thumbnail_size_named(other), std::nullopt) << other;
    EXPECT_EQ(thumbnail_pixels(ThumbnailSize::large), 256);
    EXPECT_EQ(thumbnail_pixels(ThumbnailSize::x_large), 512);
}

TEST(Thumbnails, NamedByTheMd5OfTheFileUri) {
    // MD5 of "file:///home/jens/photos/me.png", and of the URI GLib writes for a name with a
    // space, a non-ASCII letter and "#": ".../Neue%20Serie/M%C3%A4dchen%20%231.png".
    const struct {
        std::string path;
        ThumbnailSize size;
        std::string expected;
    } cases[] = {
        {"/home/jens/photos/me.png", ThumbnailSize::large,
         "large/c6ee772d9e49320e97ec29a7eb5b1697.png"},
        {"/home/jens/photos/me.png", ThumbnailSize::x_large,
         "x-large/c6ee772d9e49320e97ec29a7eb5b1697.png"},
        {"/home/ann/Bilder/Neue Serie/Mädchen #1.png", ThumbnailSize::large,
         "large/e6e955fc1365eb4a9dddfbc3f96e446c.png"},
    };
    // The size changes the folder but not the hash, as the first two cases show.
    for (const auto& c : cases)
        EXPECT_EQ(thumbnail_path(c.path, c.size), (CacheHome::root() / c.expected).string())
            << c.path;
    // A relative path has no file URI to hash, so the answer is an empty string.
    EXPECT_EQ(thumbnail_path("photos/me.png", ThumbnailSize::large), "");
}

TEST(Thumbnails, MadeAtTheLongestSideWithTheTextsInPrivateFolders) {
    TempDir dir;
    const std::string picture = (dir.path() / "Neue Serie" / "Mädchen 1.png").string();
    write_picture(picture, 1024, 768, {{200, 30, 30}}, "a prompt the thumbnail must not carry");
    const std::string uri = uri_in(dir, "Neue%20Serie/M%C3%A4dchen%201.png");

    // Nothing made yet is not an error: the lookup succeeds and holds no path. An error would mean
    // that making it is pointless.
    EXPECT_EQ(cached_thumbnail(picture, ThumbnailSize::large), std::nullopt);
    // The longest side sets the scale: 1024x768 shrinks by 4 to 256x192 and by 2 to 512x384.
    for (const auto& [size, width, height] : {std::tuple{ThumbnailSize::large, 256, 192},
                                              std::tuple{ThumbnailSize::x_large, 512, 384}}) {
        const auto made = current_thumbnail(picture, size);
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(*made, thumbnail_path(picture, size));
        const Pixels shown = pixels_of(*made);
        EXPECT_EQ(std::pair(shown.width, shown.height), std::pair(width, height));
        // The colour can be compared exactly because the picture has one colour and both it and
        // the thumbnail are PNGs, which lose nothing.
        EXPECT_EQ(shown.corner, (std::vector<double>{200, 30, 30}));
        // The whole list is compared, so a text carried over from the picture, such as its prompt,
        // or any additional one fails the test.
        const Texts expected = {{"Thumb::URI", uri},
                                {"Thumb::MTime", std::to_string(mtime_of(picture))},
                                {"Thumb::Size", std::to_string(fs::file_size(picture))}};
        EXPECT_EQ(texts_of(contents(*made)), expected);
        EXPECT_EQ(mode_of(*made), 0600u);
        // The environment only names the cache folder, so this mode and the two checked after the
        // loop come from the code that made the folders for its first write.
        EXPECT_EQ(mode_of(fs::path(*made).parent_path()), 0700u);
        // Found again, not made again.
        EXPECT_EQ(cached_thumbnail(picture, size), *made);
    }
    EXPECT_EQ(mode_of(CacheHome::root()), 0700u);
    EXPECT_EQ(mode_of(CacheHome::root().parent_path()), 0700u);
    // No temporary file left behind, no failure recorded.
    for (const char* folder : {"large", "x-large"})
        for (const auto& entry : fs::directory_iterator(CacheHome::root() / folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    // Making a thumbnail successfully must not leave a failure record, which would block later
    // attempts for the same picture.
    EXPECT_FALSE(fs::exists(failure_record(picture)));
}

TEST(Thumbnails, EachFormatShrunkAndAnimationsShowTheirFirstFrame) {
    TempDir dir;
    // The colours tell the frames apart: a blue corner would mean the second frame was taken.
    const std::vector<std::array<double, 3>> red_then_blue = {{220, 20, 20}, {20, 20, 220}};
    const struct {
        const char* name;
        int width, height;
        std::vector<std::array<double, 3>> frames;
        // 2000x1000 shrinks to 256x128. For the square animation the size also shows that one
        // frame was used: its two frames as one strip of 300x600 would give 128x256.
        int expected_width, expected_height;
    } cases[] = {
        {"wide.jpg", 2000, 1000, {{220, 20, 20}}, 256, 128},
        {"tall.webp", 600, 1200, {{220, 20, 20}}, 128, 256},
        {"small.png", 100, 40, {{220, 20, 20}}, 100, 40},  // never enlarged
        {"animated.gif", 300, 300, red_then_blue, 256, 256},
        {"animated.webp", 300, 150, red_then_blue, 256, 128},
    };
    for (const auto& c : cases) {
        const std::string picture = (dir.path() / c.name).string();
        write_picture(picture, c.width, c.height, c.frames);
        const auto made = current_thumbnail(picture, ThumbnailSize::large);
        ASSERT_TRUE(made) << c.name << ": " << made.error();
        const Pixels shown = pixels_of(*made);
        EXPECT_EQ(std::pair(shown.width, shown.height),
                  std::pair(c.expected_width, c.expected_height))
            << c.name;
        // Red, within what lossy formats change.
        ASSERT_GE(shown.corner.size(), 3u) << c.name;
        // The source colour is 220, 20, 20, so both limits leave 40 steps for compression loss and
        // still rule out the blue frame.
        EXPECT_GT(shown.corner[0], 180) << c.name;
        EXPECT_LT(shown.corner[2], 60) << c.name;
    }
}

TEST(Thumbnails, ThumbnailOfAnotherProgramIsUsedWhileCurrentAndReplacedOnceStale) {
    TempDir dir;
    const std::string picture = (dir.path() / "shared.jpg").string();
    write_picture(picture, 800, 400);
    const std::string uri = uri_in(dir, "shared.jpg");
    const std::string mtime = std::to_string(mtime_of(picture));
    const std::string target = thumbnail_path(picture, ThumbnailSize::large);

    // Written as a file manager writes it: served as it is, byte for byte, not made again.
    const std::string theirs = png_with_texts(
        {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}, {"Software", "a file manager"}});
    // This PNG has no Thumb::Size: a matching URI and MTime are enough for it to be used.
    write(target, theirs);
    EXPECT_EQ(current_thumbnail(picture, ThumbnailSize::large), target);
    // Equal bytes prove that nothing was rewritten, since a thumbnail made by the app would not
    // carry the Software text.
    EXPECT_EQ(contents(target), theirs);

    // Anything that does not match the picture as it is now is replaced by a thumbnail made now.
    const struct {
        // Each entry breaks one thing. The file cut short lacks exactly its IEND chunk, which has
        // no data and so takes 12 bytes.
        const char* what;
        std::string png;
    } stale[] = {
        {"another picture's URI",
         png_with_texts({{"Thumb::URI", uri + "x"}, {"Thumb::MTime", mtime}})},
        {"an older MTime",
         png_with_texts(
             {{"Thumb::URI", uri}, {"Thumb::MTime", std::to_string(mtime_of(picture) - 1)}})},
        {"no MTime", png_with_texts({{"Thumb::URI", uri}})},
        {"an MTime a microsecond off",
         png_with_texts({{"Thumb::URI", uri},
                         {"Thumb::MTime", mtime + "." + mtime_fraction_of(picture, 1)}})},
        {"an MTime with more than a fraction",
         png_with_texts({{"Thumb::URI", uri},
                         {"Thumb::MTime", mtime + "." + mtime_fraction_of(picture) + "s"}})},
        {"a file cut short", theirs.substr(0, theirs.size() - 12)},
        {"not a PNG", "GIF89a"},
    };
    for (const auto& c : stale) {
        // Overwrites the thumbnail the previous round made, so each case starts from its own stale
        // file.
        write(target, c.png);
        // A stale or damaged thumbnail counts as none and not as an error, which is what lets the
        // next call make a new one.
        EXPECT_EQ(cached_thumbnail(picture, ThumbnailSize::large), std::nullopt) << c.what;
        EXPECT_EQ(current_thumbnail(picture, ThumbnailSize::large), target) << c.what;
        // The stale PNGs are 8x8, so a width of 256 shows that the file was replaced.
        EXPECT_EQ(pixels_of(target).width, 256) << c.what;
        EXPECT_EQ(texts_of(contents(target))[1],
                  (std::pair<std::string, std::string>("Thumb::MTime", mtime)))
            << c.what;
    }

    // The picture changes: its thumbnail is made again, with the new MTime.
    write_picture(picture, 400, 800);
    // The rewrite can fall into the same second as the first write, and the old thumbnail would
    // then still match. Ten seconds more make the change certain.
    set_mtime(picture, mtime_of(picture) + 10);
    const auto remade = current_thumbnail(picture, ThumbnailSize::large);
    ASSERT_TRUE(remade);
    // The picture is upright now: 400x800 gives 128x256, where the old one gave 256x128.
    EXPECT_EQ(std::pair(pixels_of(*remade).width, pixels_of(*remade).height), std::pair(128, 256));
    EXPECT_EQ(texts_of(contents(*remade))[1].second, std::to_string(mtime_of(picture)));
}

TEST(Thumbnails, AnMTimeWithTheFractionOfThePictureIsCurrentAsXfceWritesIt) {
    TempDir dir;
    const std::string picture = (dir.path() / "tumbled.png").string();
    write_picture(picture, 300, 200);
    const std::string uri = uri_in(dir, "tumbled.png");
    const std::string target = thumbnail_path(picture, ThumbnailSize::large);
    constexpr std::int64_t seconds = 1797551922;
    const std::string s = std::to_string(seconds);

    // The picture's mtime (seconds, nanoseconds), then each MTime text and whether it is
    // the picture's. Xfce's tumbler writes six digits, GLib and this app whole seconds.
    const struct {
        // A text without a fraction is compared by seconds alone. With one, the digits are a
        // decimal fraction cut to microseconds: .9197259 counts as 919725 and matches, while
        // .91972 means 919720 and does not.
        long nanoseconds;
        std::vector<std::pair<std::string, bool>> texts;
    } cases[] = {
        {919'725'123,
         {{s + ".919725", true},
          {s, true},
          {s + ".919725123", true},  // below the microsecond does not count
          {s + ".9197259", true},
          {s + ".919726", false},  // another microsecond
          {s + ".919724", false},
          {s + ".91972", false},  // 919,720 µs
          {std::to_string(seconds + 1) + ".919725", false},
          {std::to_string(seconds - 1) + ".919725", false},
          {s + ".", false},
          {s + ".919725.1", false},
          {s + ".9197251230", false},  // more digits than nanoseconds have
          {s + ".+919725", false},
          {s + ".919725 ", false},
          {" " + s + ".919725", false},
          {".919725", false},
          {s + ",919725", false}}},
        {0,
         {{s, true},
          {s + ".000000", true},  // tumbler's text for a whole second
          {s + ".0", true},
          {s + ".000001", false},
          {s + ".5", false}}},
        {42'000,
         {{s + ".000042", true},
          {s + ".0000420", true},
          {s + ".42", false},  // 420,000 µs
          {s + ".00004", false}}},
        {500'000'000,
         {{s + ".5", true},  // fewer than six digits: a decimal fraction all the same
          {s + ".50", true},
          {s + ".500000", true},
          {s + ".05", false}}},
    };
    for (const auto& c : cases) {
        // The mtime is set once for each case, as the checks below change the thumbnail but never
        // the picture.
        set_mtime(picture, seconds, c.nanoseconds);
        for (const auto& [mtime, current] : c.texts) {
            SCOPED_TRACE(std::to_string(c.nanoseconds) + " ns, MTime \"" + mtime + "\"");
            const std::string theirs =
                png_with_texts({{"Thumb::URI", uri}, {"Thumb::MTime", mtime}});
            // Written anew for each text, because the round before may have replaced the file with
            // the app's own.
            write(target, theirs);
            const auto cached = cached_thumbnail(picture, ThumbnailSize::large);
            // Two layers are told apart: the outer one says whether the lookup failed, the
            // optional inside whether a current thumbnail exists. A stale one is a lookup that
            // went well and found nothing.
            ASSERT_TRUE(cached) << cached.error();
            EXPECT_EQ(*cached, current ? std::optional(target) : std::nullopt);
            EXPECT_EQ(current_thumbnail(picture, ThumbnailSize::large), target);
            if (current) {
                // Served as it is, not made again.
                EXPECT_EQ(contents(target), theirs);
            } else {
                // Made again, with whole seconds.
                EXPECT_EQ(texts_of(contents(target))[1],
                          (std::pair<std::string, std::string>("Thumb::MTime", s)));
            }
        }
    }
}

// Xfce's thumbnail service, tumblerd, on a session bus of the test's own (never the user's),
// with a HOME of its own and the test's cache folder. Empty when tumblerd is not installed.
class Tumbler {
public:
    // The tumblerd that provides the freedesktop.org thumbnailer, as its D-Bus service file
    // names it.
    static std::string find() {
        std::vector<std::string> data_dirs;
        for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir)
            data_dirs.emplace_back(*dir);
        // Looked through as well in case the environment's list of data folders leaves it out. If
        // it is listed twice, the second pass merely repeats the first.
        data_dirs.emplace_back("/usr/share");
        for (const std::string& data_dir : data_dirs) {
            // With an error code a missing services folder gives an empty iteration instead of an
            // exception, and the search moves on.
            std::error_code error;
            for (const auto& entry :
                 fs::directory_iterator(fs::path(data_dir) / "dbus-1" / "services", error)) {
                GKeyFile* file = g_key_file_new();
                std::string exec;
                if (g_key_file_load_from_file(file, entry.path().c_str(), G_KEY_FILE_NONE,
                                              nullptr)) {
                    gchar* name = g_key_file_get_string(file, "D-BUS Service", "Name", nullptr);
                    gchar* command = g_key_file_get_string(file, "D-BUS Service", "Exec", nullptr);
                    // Both strings are null when their key is missing, so that is checked first.
                    // The whole Exec line is taken as a path: a command with arguments, another
                    // program offering the same name or a file that cannot be run is passed over.
                    if (name != nullptr && command != nullptr &&
                        std::string_view(name) == "org.freedesktop.thumbnails.Thumbnailer1" &&
                        fs::path(command).filename() == "tumblerd" &&
                        ::access(command, X_OK) == 0)
                        exec = command;
                    g_free(name);
                    g_free(command);
                }
                g_key_file_free(file);
                // Returns only after the key file and its strings are freed; exec is a copy of its
                // own.
                if (!exec.empty()) return exec;
            }
        }
        return {};
    }

    // Starts a bus, then tumblerd on it, then connects and waits until tumblerd serves. A step
    // that fails leaves its reason in problem_ and returns early. The destructor can clean up from
    // any of these points, because pids and pointers start as zero and null.
    explicit Tumbler(const std::string& tumblerd) {
        // GLib delivers a signal to the context that was the thread's default at the time of
        // subscribing. It must therefore be pushed before the subscription, so that thumbnail()
        // receives the signals by running this context.
        g_main_context_push_thread_default(context_);
        // A bus that starts nothing by itself: only the tumblerd started here serves on it.
        const fs::path config = home_.path() / "bus.conf";
        // The socket is created in the temporary home, and the policy lets any client take a name
        // and send messages, which tumblerd needs to offer its service.
        write(config, "<busconfig><type>session</type><listen>unix:dir=" + home_.path().string() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        const std::string config_option = "--config-file=" + config.string();
        // Without forking the daemon stays a direct child that the destructor can end and wait
        // for. It prints its address to standard output, which the spawn below connects to the
        // pipe.
        const char* bus_argv[] = {"dbus-daemon", config_option.c_str(), "--nofork",
                                  "--print-address=1", nullptr};
        int address_pipe = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(bus_argv), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                  G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, &bus_, nullptr, &address_pipe, nullptr,
                                      &error)) {
            problem_ = std::string("dbus-daemon: ") + error->message;
            g_error_free(error);
            return;
        }
        std::string address;
        // Reading blocks until the bus has printed its address line, so tumblerd is not started
        // before there is an address to give it. If the bus exits first, the read ends and the
        // address stays empty.
        char c = 0;
        while (::read(address_pipe, &c, 1) == 1 && c != '\n') address += c;
        ::close(address_pipe);

        // This replaces the inherited environment instead of adding to it, so the user's own bus
        // and home never reach tumblerd. The cache folder is the test's: both programs must work
        // on the same thumbnails.
        std::vector<std::string> environment = {
            "HOME=" + home_.path().string(),
            "XDG_CACHE_HOME=" + std::string(std::getenv("XDG_CACHE_HOME")),
            "DBUS_SESSION_BUS_ADDRESS=" + address,
            "PATH=/usr/bin:/bin",
        };
        // Holds pointers into the strings above, so that vector must be complete by now and must
        // not change before the spawn.
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        const char* tumbler_argv[] = {tumblerd.c_str(), nullptr};
        if (!g_spawn_async(nullptr, const_cast<char**>(tumbler_argv), envp.data(),
                           GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                       G_SPAWN_STDERR_TO_DEV_NULL),
                           nullptr, nullptr, &tumblerd_, &error)) {
            problem_ = std::string("tumblerd: ") + error->message;
            g_error_free(error);
            return;
        }
        // A connection to this address alone, not the shared session one, so the destructor can
        // close it. The message bus flag makes GLib register with the bus, which must happen
        // before other calls are accepted.
        bus_connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (bus_connection_ == nullptr) {
            problem_ = std::string("the bus: ") + error->message;
            g_error_free(error);
            return;
        }
        // Subscribed before anything is queued, so no signal of a job can be missed. No signal
        // name is given: heard() receives them all and sorts them.
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_connection_, nullptr, interface, nullptr, object_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                GVariant* parameters, gpointer self) {
                // The subscription keeps a plain pointer to this object, which must therefore stay
                // where it is until the destructor unsubscribes.
                static_cast<Tumbler*>(self)->heard(signal, parameters);
            },
            this, nullptr);
        // Until tumblerd owns its name (a start of a few seconds: it loads its plugins).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!owned() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Asks once more, because the loop ends both when the name is taken and when the time is
        // up.
        if (!owned()) problem_ = "tumblerd did not take its name on the bus";
    }

    // The connection goes first, so that no signal can reach a half-destroyed object. The members
    // follow after this body, which means the temporary home is removed only once both processes
    // have ended.
    ~Tumbler() {
        if (bus_connection_ != nullptr) {
            g_dbus_connection_signal_unsubscribe(bus_connection_, subscription_);
            g_dbus_connection_close_sync(bus_connection_, nullptr, nullptr);
            g_object_unref(bus_connection_);
        }
        // tumblerd is stopped before the bus it is connected to.
        for (GPid pid : {tumblerd_, bus_}) {
            // A pid of 0 means the process was never started. The check is vital: kill with 0
            // would signal the test's own process group.
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            g_spawn_close_pid(pid);
        }
        // Handles what is still pending in the context, without waiting for more, before the
        // context is given up.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    // A copy would end the same two processes a second time, and the subscription would still
    // point to the original.
    Tumbler(const Tumbler&) = delete;
    Tumbler& operator=(const Tumbler&) = delete;

    // Why tumblerd cannot be asked; empty when it can.
    const std::string& problem() const { return problem_; }

    // Asks tumblerd for `flavor` thumbnails of the PNG pictures and waits until it has
    // finished; answers the URIs it reported ready, or the error it gave.
    std::expected<std::vector<std::string>, std::string> thumbnail(
        const std::vector<std::string>& uris, const char* flavor) {
        // The two lists run in parallel: the type at each index belongs to the URI at the same
        // index, so both are filled in one loop.
        GVariantBuilder uri_list, types;
        g_variant_builder_init(&uri_list, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&types, G_VARIANT_TYPE("as"));
        for (const std::string& uri : uris) {
            g_variant_builder_add(&uri_list, "s", uri.c_str());
            g_variant_builder_add(&types, "s", "image/png");
        }
        GError* error = nullptr;
        // The call returns as soon as the job is queued, with a handle for it. The arguments are
        // URIs, types, flavour, scheduler and the handle of a job to drop, where 0 means none.
        // g_variant_new uses up both builders, so they need no clearing.
        GVariant* answer = g_dbus_connection_call_sync(
            bus_connection_, "org.freedesktop.thumbnails.Thumbnailer1", object_path, interface,
            "Queue", g_variant_new("(asasssu)", &uri_list, &types, flavor, "default", 0u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 60'000, nullptr, &error);
        if (answer == nullptr) {
            std::string text = error->message;
            g_error_free(error);
            return std::unexpected(text);
        }
        guint32 handle = 0;
        g_variant_get(answer, "(u)", &handle);
        g_variant_unref(answer);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The signals are handled in this loop, on this thread, so the maps need no lock. Results
        // are stored under their handle, whatever order the signals come in.
        while (!finished_.contains(handle) && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(context_, TRUE);
        if (!finished_.contains(handle)) return std::unexpected("tumblerd did not finish");
        // Indexing creates an empty entry for a handle not heard of, so a job without errors reads
        // as an empty text, and one that reported nothing ready gives an empty list.
        if (!errors_[handle].empty()) return std::unexpected(errors_[handle]);
        return ready_[handle];
    }

private:
    // Serves as the interface name and also as the well-known bus name that owned() asks about.
    static constexpr const char* interface = "org.freedesktop.thumbnails.Thumbnailer1";
    static constexpr const char* object_path = "/org/freedesktop/thumbnails/Thumbnailer1";

    // The question goes to the bus itself and so gets an answer while tumblerd is still loading. A
    // failed call counts as not owned, and the constructor simply asks again.
    bool owned() {
        GVariant* answer = g_dbus_connection_call_sync(
            bus_connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", interface),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5'000, nullptr, nullptr);
        gboolean has = FALSE;
        if (answer != nullptr) {
            g_variant_get(answer, "(b)", &has);
            g_variant_unref(answer);
        }
        return has;
    }

    // Collects the results by job handle. One job can send several Ready signals, so URIs are
    // appended; Finished is what ends the wait in thumbnail().
    void heard(std::string_view signal, GVariant* parameters) {
        guint32 handle = 0;
        if (signal == "Ready") {
            GVariantIter* uris = nullptr;
            g_variant_get(parameters, "(uas)", &handle, &uris);
            // Borrowed from the signal's parameters, so it is neither freed nor kept: the list
            // stores a copy.
            const gchar* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) ready_[handle].emplace_back(uri);
            g_variant_iter_free(uris);
        } else if (signal == "Error") {
            GVariantIter* uris = nullptr;
            gint32 code = 0;
            const gchar* message = nullptr;
            g_variant_get(parameters, "(uasi&s)", &handle, &uris, &code, &message);
            // Messages add up, so a single failed picture makes thumbnail() answer with an error
            // for the whole job.
            errors_[handle] += message;
            g_variant_iter_free(uris);
        } else if (signal == "Finished") {
            g_variant_get(parameters, "(u)", &handle);
            finished_.insert(handle);
        }
    }

    TempDir home_;
    // A context of its own keeps these signals apart from the default one, which this class never
    // runs.
    GMainContext* context_ = g_main_context_new();
    GPid bus_ = 0;
    GPid tumblerd_ = 0;
    GDBusConnection* bus_connection_ = nullptr;
    guint subscription_ = 0;
    std::string problem_;
    std::map<guint32, std::vector<std::string>> ready_;
    std::map<guint32, std::string> errors_;
    std::set<guint32> finished_;
};

TEST(Thumbnails, XfceTumblersThumbnailsServeTheAppAndTheAppsServeTumbler) {
    const std::string tumblerd = Tumbler::find();
    // The test needs the real program, so a machine without it skips the test instead of failing
    // it.
    if (tumblerd.empty()) GTEST_SKIP() << "tumblerd (Xfce's thumbnail service) is not installed";
    Tumbler tumbler(tumblerd);
    ASSERT_EQ(tumbler.problem(), "");

    TempDir dir;
    constexpr std::int64_t seconds = 1797551922;
    // Pictures whose mtimes have a fraction, none, and one with leading zeros.
    const struct {
        const char* name;
        long nanoseconds;
        std::string mtime;  // as tumbler writes it
    } pictures[] = {
        {"fraction.png", 919'725'123, "1797551922.919725"},
        {"whole.png", 0, "1797551922.000000"},
        {"early.png", 42'000, "1797551922.000042"},
    };
    std::vector<std::string> uris;
    for (const auto& p : pictures) {
        write_picture(dir.path() / p.name, 640, 480);
        // Set before tumblerd is asked, because it copies the mtime into the thumbnail.
        set_mtime(dir.path() / p.name, seconds, p.nanoseconds);
        uris.push_back(uri_in(dir, p.name));
    }
    const auto ready = tumbler.thumbnail(uris, "large");
    ASSERT_TRUE(ready) << ready.error();
    // Compared as sets, since the order in which the pictures become ready does not matter. A
    // missing or additional URI still fails.
    EXPECT_EQ(std::set<std::string>(ready->begin(), ready->end()),
              std::set<std::string>(uris.begin(), uris.end()));

    // Tumbler's thumbnails, with their fractions, are current for the app: served as they
    // are, not made again.
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string picture = (dir.path() / p.name).string();
        const std::string target = thumbnail_path(picture, ThumbnailSize::large);
        const std::string theirs = contents(target);
        Texts texts = texts_of(theirs);
        // Only the MTime is of interest here; which other texts tumbler writes is left open. The
        // comparison that follows also demands that there is exactly one.
        std::erase_if(texts, [](const auto& text) { return text.first != "Thumb::MTime"; });
        EXPECT_EQ(texts, (Texts{{"Thumb::MTime", p.mtime}}));
        EXPECT_EQ(cached_thumbnail(picture, ThumbnailSize::large), target);
        EXPECT_EQ(current_thumbnail(picture, ThumbnailSize::large), target);
        EXPECT_EQ(contents(target), theirs);
    }

    // The app's thumbnails, in whole seconds, asked of tumbler: tumbler keeps those of
    // pictures with a whole-second mtime; whatever it keeps or makes instead is current for
    // the app, so neither makes the other's again after that.
    for (const auto& p : pictures)
        fs::remove(thumbnail_path((dir.path() / p.name).string(), ThumbnailSize::large));
    // The bytes of the app's own thumbnails, kept to see later whether tumbler left them alone.
    std::vector<std::string> ours;
    for (const auto& p : pictures) {
        const auto made = current_thumbnail((dir.path() / p.name).string(), ThumbnailSize::large);
        ASSERT_TRUE(made) << made.error();
        ours.push_back(contents(*made));
    }
    const auto again = tumbler.thumbnail(uris, "large");
    ASSERT_TRUE(again) << again.error();
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
        SCOPED_TRACE(pictures[i].name);
        const std::string picture = (dir.path() / pictures[i].name).string();
        const std::string target = thumbnail_path(picture, ThumbnailSize::large);
        // With a whole-second mtime the app's text agrees with the picture for tumbler too, so the
        // file must be untouched. For the others tumbler may keep or replace it, so the check is
        // only that the result is current.
        if (pictures[i].nanoseconds == 0) {
            EXPECT_EQ(contents(target), ours[i]);
        }
        const std::string now = contents(target);
        EXPECT_EQ(cached_thumbnail(picture, ThumbnailSize::large), target);
        EXPECT_EQ(contents(target), now);
    }
}

TEST(Thumbnails, FailureIsRecordedAndNotRetriedUntilThePictureChanges) {
    TempDir dir;
    const std::string picture = (dir.path() / "broken.png").string();
    // These 20 bytes are the Thumb::Size expected in the record below.
    write(picture, "not a picture at all");
    // A fixed mtime makes the record predictable and can be given again to the file that replaces
    // this one.
    set_mtime(picture, 1700000000);

    EXPECT_EQ(current_thumbnail(picture, ThumbnailSize::large),
              std::unexpected(std::string("Not a readable picture")));
    EXPECT_FALSE(fs::exists(thumbnail_path(picture, ThumbnailSize::large)));
    const fs::path record = failure_record(picture);
    ASSERT_TRUE(fs::exists(record));
    EXPECT_EQ(mode_of(record), 0600u);
    EXPECT_EQ(mode_of(record.parent_path()), 0700u);
    // The record is itself a small PNG of one pixel that exists to carry the texts.
    EXPECT_EQ(std::pair(pixels_of(record).width, pixels_of(record).height), std::pair(1, 1));
    const Texts expected = {{"Thumb::URI", uri_in(dir, "broken.png")},
                            {"Thumb::MTime", "1700000000"},
                            {"Thumb::Size", "20"}};
    EXPECT_EQ(texts_of(contents(record)), expected);

    // Now a picture, but with the recorded mtime: the record holds, for both sizes.
    write_picture(picture, 300, 300);
    // Writing changed the mtime, so the recorded one is put back. The file size now differs from
    // the recorded 20 bytes and the record still holds: the mtime decides.
    set_mtime(picture, 1700000000);
    for (const ThumbnailSize size : {ThumbnailSize::large, ThumbnailSize::x_large}) {
        EXPECT_EQ(cached_thumbnail(picture, size),
                  std::unexpected(std::string("Not a readable picture")));
        EXPECT_EQ(current_thumbnail(picture, size),
                  std::unexpected(std::string("Not a readable picture")));
    }
    EXPECT_FALSE(fs::exists(thumbnail_path(picture, ThumbnailSize::large)));
    // Another program's record is not this program's: it tries for itself.
    EXPECT_EQ(cached_thumbnail(picture, ThumbnailSize::large, "another-program-2.0"), std::nullopt);

    // Changed: made.
    set_mtime(picture, 1700000001);
    // One second later the record no longer matches, so the picture is tried again and this time
    // made.
    EXPECT_EQ(current_thumbnail(picture, ThumbnailSize::large),
              thumbnail_path(picture, ThumbnailSize::large));
}

TEST(Thumbnails, LeftoversOfKilledWritersGoWithTheFirstWriteIntoTheirFolder) {
    TempDir dir;
    const std::string picture = (dir.path() / "broken.jpg").string();
    write(picture, "no JPEG");
    // A maker of its own, so this test writes first into its folder.
    const fs::path folder = CacheHome::root() / "fail" / "leftover-test-1";
    // Both names have the form of a temporary file and differ only in the number, so the name
    // alone cannot tell a dead writer's file from a live one's.
    const fs::path dead = folder / ".0123456789abcdef0123456789abcdef.png.tmp-42";
    const fs::path live = folder / ".0123456789abcdef0123456789abcdef.png.tmp-43";
    const fs::path other = folder / ".hidden-but-not-ours";
    write(dead, "cut short");
    write(live, "being written");
    write(other, "kept");
    // The lock marks the file as still being written. A flock belongs to the open file and not to
    // the process, so the code under test meets it even though it runs in the same process.
    const int writer = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    // Making fails, as the file is no JPEG. That is intended: writing the failure record is the
    // first write into this maker's folder and sets off the clearing.
    EXPECT_FALSE(current_thumbnail(picture, ThumbnailSize::large, "leftover-test-1"));
    ::close(writer);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    // Starts with a dot but does not have the form of a temporary file, so it must be left alone.
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(
        fs::exists(folder / fs::path(thumbnail_path(picture, ThumbnailSize::large)).filename()));
}

TEST(Thumbnails, WhatIsNoPictureFileIsRefused) {
    TempDir dir;
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"relative/picture.png", "The path must be absolute"},
        {(dir.path() / "missing.png").string(), "File does not exist"},
        {(dir.path() / "missing" / "picture.png").string(), "File does not exist"},
        {dir.path().string(), "Not a readable picture"},
    };
    // The lookup already gives the error, not an empty result, so a caller learns that making
    // would not help. The folder has the same message as a broken picture but, as checked below,
    // leaves no record.
    for (const auto& c : cases) {
        EXPECT_EQ(cached_thumbnail(c.path, ThumbnailSize::large), std::unexpected(c.error))
            << c.path;
        EXPECT_EQ(current_thumbnail(c.path, ThumbnailSize::large), std::unexpected(c.error))
            << c.path;
    }
    // Only a picture that was read is recorded as failed.
    EXPECT_FALSE(
        fs::exists(CacheHome::root() / "fail" / maker /
                   fs::path(thumbnail_path(dir.path().string(), ThumbnailSize::large)).filename()));
}

TEST(Thumbnails, MadeFromSeveralThreadsAtOnce) {
    TempDir dir;
    const std::string picture = (dir.path() / "busy.jpg").string();
    write_picture(picture, 900, 900);
    // Sized before the threads start, so each writes to an element of its own and the vector never
    // moves them. No lock is needed.
    std::vector<std::expected<std::string, std::string>> results(4);
    {
        // The threads are joined at the end of this block, so the results are complete when they
        // are read below.
        std::vector<std::jthread> threads;
        for (auto& result : results)
            threads.emplace_back(
                [&] { result = current_thumbnail(picture, ThumbnailSize::x_large); });
    }
    for (const auto& result : results)
        EXPECT_EQ(result, thumbnail_path(picture, ThumbnailSize::x_large));
    // The threads share one target, and what is left there must be a whole, readable thumbnail:
    // 900x900 shrinks to 512x512.
    EXPECT_EQ(pixels_of(thumbnail_path(picture, ThumbnailSize::x_large)).width, 512);
    // Names with a leading dot are temporary files, and none may remain once the writers are done.
    for (const auto& entry : fs::directory_iterator(CacheHome::root() / "x-large"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

}  // namespace
}  // namespace quorivane
