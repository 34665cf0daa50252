// The scan's answer as the page receives it: compact JSON, keys in declared order, byte for
// byte.
#include "library/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorivane {
namespace {

TEST(RecordsJson, WritesCompactJsonInDeclaredKeyOrder) {
    const Structure structure{
        .personen = {{
            .name = "Zo\xC3\xAB \"Z\"",
            .short_prompt = "a\\b/c\nd\te\r\b\f\x01\x1F\x7F \xE2\x82\xAC",
            .hero_image = std::nullopt,
            .angles = {},
            .shots = {"asset://localhost/%2Fs%201.png"},
        }},
        .orte = {{
            .name = "Hafen",
            .short_prompt = "",
            .hero_image = "asset://localhost/%2Fh.png",
            .angles = {"asset://localhost/%2Fa.png", "asset://localhost/%2Fb.png"},
            .shots = {},
        }},
        .projekte = {{
            .name = "Night",
            .personen = {"Zo\xC3\xAB \"Z\"", "Nobody"},
            .orte = {},
            .shots = {},
            .videos = {"B.mp4", "a.mp4"},
        }},
    };
    EXPECT_EQ(
        to_json(structure),
        R"({"personen":[{"name":"Zoë \"Z\"",)"
        R"("shortPrompt":"a\\b/c\nd\te\r\b\f\u0001\u001f)"
        "\x7F"
        R"( €","heroImage":null,"angles":[],"shots":["asset://localhost/%2Fs%201.png"]}],)"
        R"("orte":[{"name":"Hafen","shortPrompt":"","heroImage":"asset://localhost/%2Fh.png",)"
        R"("angles":["asset://localhost/%2Fa.png","asset://localhost/%2Fb.png"],"shots":[]}],)"
        R"("projekte":[{"name":"Night","personen":["Zoë \"Z\"","Nobody"],"orte":[],)"
        R"("shots":[],"videos":["B.mp4","a.mp4"]}]})");
    EXPECT_EQ(to_json(Structure{}), R"({"personen":[],"orte":[],"projekte":[]})");
}

TEST(RecordsJson, EveryCharacterReadsBackUnchanged) {
    std::string every;
    for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
    every += std::string_view("\0 \xC3\xA4 \xF0\x9F\x98\x80", 9);
    Structure structure;
    structure.orte.push_back({every, every, every, {}, {}});

    const auto parsed = nlohmann::json::parse(to_json(structure)).at("orte").at(0);
    EXPECT_EQ(parsed.at("name"), every);
    EXPECT_EQ(parsed.at("shortPrompt"), every);
    EXPECT_EQ(parsed.at("heroImage"), every);
}

}  // namespace
}  // namespace quorivane
