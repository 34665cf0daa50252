// The scan's answer as the page receives it: compact JSON, keys in declared order, byte for
// byte.
#include "library/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorivane {
namespace {

// Pins the exact bytes that to_json writes. A reordered key, an added space or another style of
// escape fails here, even where a JSON parser would read the same value.
TEST(RecordsJson, WritesCompactJsonInDeclaredKeyOrder) {
    // Awkward characters stand in the name, the prompt, the folder and a link list, since each is
    // written by its own step. The two items between them show hero_image both absent and set, and
    // each picture list both empty and filled.
    const Structure structure{
        .personen = {{
            .name = "Zo\xC3\xAB \"Z\"",
            .short_prompt = "a\\b/c\nd\te\r\b\f\x01\x1F\x7F \xE2\x82\xAC",
            .hero_image = std::nullopt,
            .angles = {},
            .shots = {"asset://localhost/%2Fs%201.png"},
            .foundation = {},
            .changed = 0,
            .folder = "Zo\xC3\xAB \"Z\"",
        }},
        .orte = {{
            .name = "Hafen",
            .short_prompt = "",
            .hero_image = "asset://localhost/%2Fh.png",
            .angles = {"asset://localhost/%2Fa.png", "asset://localhost/%2Fb.png"},
            .shots = {},
            .foundation = {"asset://localhost/%2Fh.png", "asset://localhost/%2Fi.png"},
            .changed = 1765000000123,
            .folder = "Harbour\\1",
        }},
        .projekte = {{
            .name = "Night",
            .personen = {"Zo\xC3\xAB \"Z\"", "Nobody"},
            .orte = {},
            .shots = {},
            .videos = {"B.mp4", "a.mp4"},
            .changed = 42,
            .folder = "Night Shift",
        }},
    };
    EXPECT_EQ(
        to_json(structure),
        R"({"personen":[{"name":"Zoë \"Z\"",)"
        R"("shortPrompt":"a\\b/c\nd\te\r\b\f\u0001\u001f)"
        "\x7F"
        R"( €","heroImage":null,"angles":[],"shots":["asset://localhost/%2Fs%201.png"],)"
        R"("foundation":[],"changed":0,"folder":"Zoë \"Z\""}],)"
        R"("orte":[{"name":"Hafen","shortPrompt":"","heroImage":"asset://localhost/%2Fh.png",)"
        R"("angles":["asset://localhost/%2Fa.png","asset://localhost/%2Fb.png"],"shots":[],)"
        R"("foundation":["asset://localhost/%2Fh.png","asset://localhost/%2Fi.png"],)"
        R"("changed":1765000000123,"folder":"Harbour\\1"}],)"
        R"("projekte":[{"name":"Night","personen":["Zoë \"Z\"","Nobody"],"orte":[],)"
        R"("shots":[],"videos":["B.mp4","a.mp4"],"changed":42,"folder":"Night Shift"}]})");
    // A category without items keeps its key with an empty array.
    EXPECT_EQ(to_json(Structure{}), R"({"personen":[],"orte":[],"projekte":[]})");
}

TEST(RecordsJson, EveryCharacterReadsBackUnchanged) {
    std::string every;
    for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
    // The explicit length of 9 carries the text past its leading NUL, where a plain literal would
    // end. With the 127 characters of the loop this covers all of ASCII, plus a two-byte and a
    // four-byte UTF-8 sequence.
    every += std::string_view("\0 \xC3\xA4 \xF0\x9F\x98\x80", 9);
    Structure structure;
    structure.orte.push_back({.name = every,
                              .short_prompt = every,
                              .hero_image = every,
                              .angles = {},
                              .shots = {},
                              .foundation = {every},
                              .changed = 0,
                              .folder = every});
    structure.projekte.push_back({.name = every,
                                  .personen = {},
                                  .orte = {},
                                  .shots = {},
                                  .videos = {},
                                  .changed = 0,
                                  .folder = every});

    // A parser that is independent of to_json judges the output: badly escaped text makes parse
    // throw, wrongly escaped text fails a comparison below.
    const auto parsed = nlohmann::json::parse(to_json(structure));
    const auto& location = parsed.at("orte").at(0);
    EXPECT_EQ(location.at("name"), every);
    EXPECT_EQ(location.at("shortPrompt"), every);
    EXPECT_EQ(location.at("heroImage"), every);
    EXPECT_EQ(location.at("foundation").at(0), every);
    EXPECT_EQ(location.at("folder"), every);
    EXPECT_EQ(parsed.at("projekte").at(0).at("folder"), every);
}

}  // namespace
}  // namespace quorivane
