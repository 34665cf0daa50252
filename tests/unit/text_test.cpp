// UTF-8 checks and the asset URL codec, byte for byte.
#include "library/text.hpp"

#include <gtest/gtest.h>

#include "library/asset_url.hpp"

namespace quorivane {
namespace {

// The lossy text doubles as the expected validity: valid input comes back unchanged, so
// is_valid_utf8 must be true exactly where both columns are equal.
TEST(Utf8, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
    struct Case {
        std::string_view in;
        std::string_view lossy;
    };
    // In E2 82 x the first two bytes begin a possible character, so they share one replacement. ED
    // cannot be followed by A0, so ED A0 80 gives three. The NUL case needs its explicit length,
    // or the view would end after the a.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},  // cut short at the end
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},                                     // one U+FFFD for the cut sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(to_utf8_lossy(c.in), c.lossy);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.lossy);
    }
}

TEST(AssetUrl, EncodesEveryByteButTheUnreservedOnes) {
    EXPECT_EQ(asset_url("/Volumes/Art/Library/Characters/Vicki/Foundation/portrait 1.png"),
              "asset://localhost/%2FVolumes%2FArt%2FLibrary%2FCharacters%2FVicki%2FFoundation%2F"
              "portrait%201.png");
    // The codec works on bytes, not characters: ä becomes two escapes, and a lone FF, which is not
    // UTF-8, is escaped like the others.
    EXPECT_EQ(asset_url("/a-b_c.d~e/\xC3\xA4+%?#&\xFF"),
              "asset://localhost/%2Fa-b_c.d~e%2F%C3%A4%2B%25%3F%23%26%FF");
    // The page reads these very URLs back into their paths (tests/page/gallery.test.mjs).
    EXPECT_EQ(asset_url("/x/100%41 #?&+.png"), "asset://localhost/%2Fx%2F100%2541%20%23%3F%26%2B.png");
    EXPECT_EQ(asset_url("/x/\xC3\xA4\xE6\x97\xA5\xF0\x9F\x98\x80.png"),
              "asset://localhost/%2Fx%2F%C3%A4%E6%97%A5%F0%9F%98%80.png");
}

TEST(AssetUrl, DecodingTakesOnlyWellFormedEscapes) {
    struct Case {
        std::string_view in, out;
    };
    // An incomplete or non-hex escape stays as it stands, hex digits count in either case, and a
    // plus is not turned into a space.
    const Case cases[] = {
        {"%2Fa%20b.png", "/a b.png"},
        {"a+b%2Bc", "a+b+c"},
        {"%c3%A4", "\xC3\xA4"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%2", "%zz%2"},
        {"%FF", "\xFF"},
        {"/plain/path", "/plain/path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(percent_decode(c.in), c.out);
    }
    // The path itself contains %41. Encoding makes it %2541, so decoding once must give %41 back
    // and not A.
    const std::string path = "/x/\xC3\xA4 %41+b/\x01";
    EXPECT_EQ(percent_decode(asset_url(path).substr(asset_url_prefix.size())), path);
}

}  // namespace
}  // namespace quorivane
