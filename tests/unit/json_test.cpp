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
    using namespace std::string_view_literals;
    for (const std::string_view text :
         {""sv, "{"sv, R"({"a":1} x)"sv, R"({"a":1}{"b":2})"sv, R"({"a":})"sv, "[1,]"sv, "nul"sv,
          "{\"a\":\"\x01\"}"sv, "// comment\n{}"sv, "1e400"sv,
          R"(["\ud800"])"sv, R"(["\udc00"])"sv, "[\"\xC3\x28\"]"sv, "[01]"sv, "[.5]"sv,
          "[18446744073709551616.]"sv, "a prompt\nSteps: 5"sv, "\n\xEF\xBB\xBF{}"sv,
          "\xEF\xBB\xBF"sv, " \t"sv}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_FALSE(read_json_document(text));
        EXPECT_FALSE(read_json_document_quickly(text));
    }
}

// A value's kinds, down to its leaves (nlohmann compares numbers of different kinds equal).
std::string kinds(const nlohmann::json& value) {
    std::string out = std::to_string(static_cast<int>(value.type()));
    if (value.is_structured()) {
        out += '(';
        for (const auto& [key, item] : value.items()) out += key + ':' + kinds(item) + ',';
        out += ')';
    }
    return out;
}

// simdjson's reading is nlohmann's, value for value and key for key, or none (and then
// nlohmann's is taken).
TEST(JsonDocument, QuickReadingIsTheThoroughOneOrNone) {
    const std::string deep = std::string(1500, '[') + std::string(1500, ']');
    struct Case {
        std::string text;
        bool quick;  // whether simdjson's reading is taken
    };
    const Case cases[] = {
        {R"({"3":{"class_type":"KSampler","inputs":{"seed":156680208700287,"cfg":6.5,)"
         R"("model":["4",0],"denoise":1,"name":"2024-05-01","neg":-3,"f":-0.0,"e":1E5,)"
         R"("key":"4c2d8a6e-53e7-0d1c","z":"a-0"}},)"
         R"("4":{"inputs":{"ckpt_name":"x.safetensors"}},"_":[{"a":{"b":1}},null,true,false]})",
         true},
        // Keys written twice: at the top, in a noted object, and an object of a noted path
        // twice; below the third level nothing is noted.
        {R"({"z":1,"a":{"y":1,"x":2,"y":3},"a":{"w":4,"y":5},"z":{"q":{"r":{"s":1,"s":2}}}})", true},
        {R"({"\u00e9t\u00e9":"\u0000\n\"\\\/","k":"\ud83d\ude00","":{"":""}})", true},
        {R"({"u":18446744073709551615,"i":-9223372036854775808,"m":9223372036854775808})", true},
        {"[1,2.5,\"x\",{},[]]", true},
        {"\"text\"", true},
        {" \t\r\n{} \n", true},
        {"\n\tnull", true},
        {"7", true},
        {"false", true},
        {"\xEF\xBB\xBF \n[true]", false},
        {R"({"seed":123456789012345678901234567890})", false},   // beyond 64 bits: its digits
        {R"({"big":-123456789012345678901234567890})", false},  // a float to nlohmann
        {R"({"zero":-0,"list":[-0]})", false},                  // a signed 0 to nlohmann
        {"[1,\n-0]", false},
        {"-0", false},
        {"\xEF\xBB\xBF{\"bom\":1}", false},                     // nlohmann skips the mark
        {deep, false},                                          // nested beyond 1024
        {std::string("{\"a\":1}\0 x", 10), false},                // nlohmann ends at a NUL
    };
    for (const auto& [text, quick] : cases) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 80)));
        const auto thorough = read_json_document_thoroughly(text);
        ASSERT_TRUE(thorough);
        const auto fast = read_json_document_quickly(text);
        EXPECT_EQ(fast.has_value(), quick);
        const auto taken = read_json_document(text);
        ASSERT_TRUE(taken);
        for (const auto* document : {&*taken, fast ? &*fast : &*thorough}) {
            EXPECT_EQ(document->value, thorough->value);
            EXPECT_EQ(kinds(document->value), kinds(thorough->value));
            EXPECT_EQ(document->key_order, thorough->key_order);
        }
    }
}

}  // namespace
}  // namespace quorivane
