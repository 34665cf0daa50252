// The library's JSON: the writer of the big answers writes exactly what nlohmann writes of the
// same value, and documents are read with their keys' order and their seeds' every digit.
#include "library/json.hpp"

#include <gtest/gtest.h>

namespace quorivane {
namespace {

// Strings whose every byte needs the writer's care: the copied plain run and the escaped
// path meet at each place of an eight-byte word and at the end of one.
std::vector<std::string> awkward_strings() {
    std::vector<std::string> strings = {"",
                                        "asset://localhost/%2Fa%20b.png",
                                        "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80",
                                        "lone \xFF byte",
                                        "cut \xE2\x82",
                                        "\xC0\xAF overlong",
                                        std::string("nul \0 inside", 12)};
    for (int c = 0; c < 0x100; ++c) strings.push_back(std::string(1, static_cast<char>(c)));
    for (const char special : {'"', '\\', '\n', '\x1F', '\x7F', '\x80', ' ', '~'}) {
        for (const std::size_t size : {7u, 8u, 9u, 15u, 16u, 17u}) {
            for (std::size_t at = 0; at < size; ++at) {
                std::string text(size, 'a');
                text[at] = special;
                strings.push_back(text);
            }
        }
    }
    return strings;
}

TEST(JsonWriter, WritesWhatNlohmannWritesOfTheSameValue) {
    const auto strings = awkward_strings();
    JsonWriter writer(64);
    nlohmann::ordered_json same = nlohmann::ordered_json::object();
    writer.begin_object();
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const std::string key = "k" + std::to_string(i) + strings[i];
        writer.key(key).string(strings[i]);
        same[key] = strings[i];
    }
    writer.key("numbers").begin_array().number(0).number(-1).number(INT64_MAX).null();
    writer.begin_object().end_object().begin_array().end_array().end_array();
    same["numbers"] = {0,
                       -1,
                       INT64_MAX,
                       nullptr,
                       nlohmann::ordered_json::object(),
                       nlohmann::ordered_json::array()};
    writer.end_object();
    EXPECT_EQ(writer.take(), compact_json(same));

    for (const std::string& text : strings) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(JsonWriter(0).string(text).take(), compact_json(nlohmann::ordered_json(text)));
    }
}

TEST(JsonDocument, KeepsKeyOrderToTheThirdLevelAndSeedsWhole) {
    const auto document = read_json_document(
        R"({"z":1,"a":{"y":{"c":1,"b":{"deep":1,"er":2}},"x":[{"q":1,"p":2}]},"m":2,"z":3,)"
        R"("seed":123456789012345678901234567890,"big":-123456789012345678901234567890})");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->keys({}), (std::vector<std::string>{"z", "a", "m", "seed", "big"}));
    EXPECT_EQ(document->keys({"a"}), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(document->keys({"a", "y"}), (std::vector<std::string>{"c", "b"}));
    EXPECT_TRUE(document->keys({"a", "y", "b"}).empty());  // deeper than three levels
    EXPECT_TRUE(document->keys({"a", "x"}).empty());       // an array's objects are not noted
    EXPECT_TRUE(document->keys({"nowhere"}).empty());

    const nlohmann::json& value = document->value;
    EXPECT_EQ(value["z"], 3);  // a key written twice: its last value, at its first place
    EXPECT_EQ(value["seed"], "123456789012345678901234567890");
    EXPECT_TRUE(value["big"].is_number_float());
    EXPECT_EQ(value["a"]["y"]["b"]["er"], 2);
    EXPECT_EQ(value["a"]["x"][0]["p"], 2);

    const auto top = read_json_document(R"(["a",[1,[2]],{"k":null},true,2.5])");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->value, nlohmann::json::parse(R"(["a",[1,[2]],{"k":null},true,2.5])"));
    EXPECT_TRUE(top->keys({}).empty());
    EXPECT_EQ(read_json_document("\"text\"")->value, "text");
}

TEST(JsonDocument, RefusesWhatIsNotOneJsonText) {
    for (const std::string_view text :
         {"", "{", R"({"a":1} x)", R"({"a":1}{"b":2})", R"({"a":})", "[1,]", "nul",
          "{\"a\":\"\x01\"}", "// comment\n{}", "1e400"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_FALSE(read_json_document(text));
    }
}

}  // namespace
}  // namespace quorivane
