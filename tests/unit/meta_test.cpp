// The _meta.json record: the strict reader and the byte-exact writing form.
#include "library/meta.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "library/layout.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {

// Each row pairs a text with the record it must parse to, and nullopt means the whole text is
// refused, so one bad field never yields a partly filled record.
TEST(MetaReader, ReadsOnlyOneWellTypedObject) {
    using namespace std::string_literals;
    const Meta vicki{"Vicki", "red hair", {"A", "B"}, {"Harbor"}};
    // The text is a std::string rather than a C string because some rows hold NUL bytes; with the
    // s suffix the literal keeps its full length instead of stopping at the first NUL.
    struct Case {
        std::string text;
        std::optional<Meta> expected;
    };
    // Only name is required; an absent shortPrompt or list comes back empty, while a present one
    // of the wrong type, null included, refuses the text. Unknown keys are ignored even when
    // repeated, as with the two colour entries, and the name nested inside x does not count as a
    // second name. Repeating a known key is refused even if both values are equal.
    const Case cases[] = {
        {R"({"name":"Vicki","shortPrompt":"red hair","personen":["A","B"],"orte":["Harbor"]})",
         vicki},
        {R"({"name":"Vicki"})", Meta{"Vicki", "", {}, {}}},
        {"\n \t{\"name\":\"Vicki\"}\r\n  \n", Meta{"Vicki", "", {}, {}}},
        {R"({"colour":"red","name":"V","colour":3,"x":{"name":1}})", Meta{"V", "", {}, {}}},
        {R"({"name":"Zo\u00eb \ud83d\ude00","shortPrompt":"a\nb"})",
         Meta{"Zo\xC3\xAB \xF0\x9F\x98\x80", "a\nb", {}, {}}},
        // Unreadable: each of these is no record at all.
        {"\xEF\xBB\xBF{\"name\":\"V\"}", std::nullopt},  // byte-order mark
        {R"({"name":"V"}{"name":"W"})", std::nullopt},   // a second value
        {R"({"name":"V"} x)", std::nullopt},
        {"{\"name\":\"V\"} // note", std::nullopt},
        {"/* note */ {\"name\":\"V\"}", std::nullopt},
        {R"({"name":"V","name":"W"})", std::nullopt},
        {R"({"name":"V","orte":[],"orte":[]})", std::nullopt},
        {R"({"name":"V","shortPrompt":"a","shortPrompt":"a"})", std::nullopt},
        {R"({"shortPrompt":"red"})", std::nullopt},
        {R"({"name":null})", std::nullopt},
        {R"({"name":1})", std::nullopt},
        {R"({"name":"V","shortPrompt":null})", std::nullopt},
        {R"({"name":"V","personen":["A",2]})", std::nullopt},
        {R"({"name":"V","personen":"A"})", std::nullopt},
        {R"({"name":"V","orte":null})", std::nullopt},
        {R"(["name","V"])", std::nullopt},
        {"\"V\"", std::nullopt},
        {"", std::nullopt},
        {"{\"name\":\"V\xFF\"}", std::nullopt},  // not UTF-8
        {R"({"name":"V",})", std::nullopt},
        {"{\"name\":\"V\"}\f", std::nullopt},  // form feed is no JSON white space
        // A NUL byte is no end of the text: what follows it is trailing text.
        {"{\"name\":\"V\"}\0"s, std::nullopt},
        {"{\"name\":\"V\"}\0{\"name\":\"W\"}"s, std::nullopt},
        {"{\"name\":\"V\"}\n \0 \n"s, std::nullopt},
        {"\0{\"name\":\"V\"}"s, std::nullopt},
        {"{\"name\":\"V\0\"}"s, std::nullopt},  // raw, not escaped, inside a string
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_meta(c.text), c.expected);
    }
}

// The steps build on one another in the same folder: each adds just one thing to the state before
// it, so a failure points to a single cause.
TEST(MetaReader, LoadsFromTheItemFolderAndTreatsProblemsAsNoRecord) {
    testing::TempDir dir;
    const std::string item = dir.path() / "Vicki";
    EXPECT_EQ(load_meta(item), std::nullopt) << "no folder";
    std::filesystem::create_directory(item);
    EXPECT_EQ(load_meta(item), std::nullopt) << "no file";
    std::filesystem::create_directory(join_path(item, meta_file_name));
    EXPECT_EQ(load_meta(item), std::nullopt) << "a folder where the record should be";
    // The folder has to go first, since a file of the same name cannot be opened for writing while
    // it exists.
    std::filesystem::remove(join_path(item, meta_file_name));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the record is loaded.
    std::ofstream(join_path(item, meta_file_name)) << R"({"name":"Anna"})";
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(load_meta(item), (Meta{"Anna", "", {}, {}}));
}

// The comparison is byte for byte: two-space indent, fixed key order, empty lists as [] on one
// line and no newline after the closing brace.
TEST(MetaWriter, WritesTheExactPrettyForm) {
    EXPECT_EQ(meta_text({"Vicki", "", {}, {}}),
              "{\n"
              "  \"name\": \"Vicki\",\n"
              "  \"shortPrompt\": \"\",\n"
              "  \"personen\": [],\n"
              "  \"orte\": []\n"
              "}");
    EXPECT_EQ(meta_text({"Zo\xC3\xAB/\xF0\x9F\x98\x80",
                         "l1\nl2\t\"q\" \\ \x1F\x7F \b\f\r",
                         {"A", "A"},
                         {"Harbor"}}),
              "{\n"
              "  \"name\": \"Zo\xC3\xAB/\xF0\x9F\x98\x80\",\n"
              "  \"shortPrompt\": \"l1\\nl2\\t\\\"q\\\" \\\\ \\u001f\x7F \\b\\f\\r\",\n"
              "  \"personen\": [\n"
              "    \"A\",\n"
              "    \"A\"\n"
              "  ],\n"
              "  \"orte\": [\n"
              "    \"Harbor\"\n"
              "  ]\n"
              "}");
}

TEST(MetaWriter, WhatIsWrittenReadsBackTheSame) {
    // The explicit length 4 covers a, NUL, b and 0x01; without it the string would end after a.
    // The reader refuses a raw NUL, so this passes only if the writer escapes it.
    const Meta meta{"N\xC3\xA4me \"x\"", std::string("a\0b\x01", 4), {"", " "}, {"\\"}};
    EXPECT_EQ(parse_meta(meta_text(meta)), meta);
}

}  // namespace
}  // namespace quorivane
