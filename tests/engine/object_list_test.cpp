// The root objects of a scene text found without parsing it: each part is one
// element of the file's list, exactly, or the text is left to the parser whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scene/object_list.h"

namespace {

std::optional<std::vector<std::string>> parts_of(const std::string& text) {
    const auto parts = engine::split_object_list(text);
    if (!parts) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& p : *parts) out.push_back(text.substr(p.begin, p.end - p.begin));
    return out;
}

struct Split {
    const char* name;
    std::string text;
    std::optional<std::vector<std::string>> parts;  // nullopt: parsed whole
};

// Strings that hold what would end an element: quotes, brackets, commas, backslashes.
const std::string kTricky = R"({"name": "a\"],[{", "tag": "\\", "children": [ {"name": "x,y}"}, {"name": "\\\"]"} ]})";

TEST(ObjectList, EachElementOfTheListIsOnePart) {
    const std::vector<Split> cases = {
        {"Empty", R"({"objects": []})", std::vector<std::string>{}},
        {"EmptyWithSpace", " {\n\"objects\" : [ \t\r\n ] } \n", std::vector<std::string>{}},
        {"Two", R"({"objects": [{"name": "A"}, {"name": "B"}]})", std::vector<std::string>{R"({"name": "A"})", R"({"name": "B"})"}},
        {"NestedLists", R"({"objects": [ {"c": [[1, 2], {"d": [3]}]} ,[4,5], 6 ]})",
         std::vector<std::string>{R"({"c": [[1, 2], {"d": [3]}]})", "[4,5]", "6"}},
        {"TrickyStrings", "{\"objects\": [" + kTricky + ",\n" + kTricky + "]}", std::vector<std::string>{kTricky, kTricky}},
        {"NotAnObjectList", R"({"things": [{"name": "A"}]})", std::nullopt},
        {"AnotherKeyFirst", R"({"version": 2, "objects": []})", std::nullopt},
        {"AnotherKeyAfter", R"({"objects": [], "version": 2})", std::nullopt},
        {"EscapedKey", R"({"obj\u0065cts": []})", std::nullopt},
        {"EmptyElement", R"({"objects": [{"name": "A"}, , {"name": "B"}]})", std::nullopt},
        {"TrailingComma", R"({"objects": [{"name": "A"},]})", std::nullopt},
        {"LeadingComma", R"({"objects": [, {"name": "A"}]})", std::nullopt},
        {"Unclosed", R"({"objects": [{"name": "A"})", std::nullopt},
        {"UnclosedString", R"({"objects": [{"name": "A]}]})", std::nullopt},
        {"TextAfter", R"({"objects": []} {})", std::nullopt},
        {"NoTopBrace", R"({"objects": []])", std::nullopt},
        {"ListClosedByABrace", R"({"objects": [{"name": "A"}}})", std::nullopt},
        // The part is the parser's to refuse.
        {"ElementClosedByABracket", R"({"objects": [{"name": "A"]]})", std::vector<std::string>{R"({"name": "A"])"}},
    };
    for (const Split& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parts_of(c.text), c.parts);
    }
}

// A 64-byte block of the text is read at a time: a quote escaped by a
// backslash in the block before, or a run of backslashes across a block's
// edge, is read as the characters it is, and a block that closes the
// element it starts in finds the separator after it.
TEST(ObjectList, EscapesAcrossTheTextsBlocksAreRead) {
    for (std::size_t pad = 0; pad < 140; ++pad)
    for (const std::string escaped : {R"(\")", R"(\\)", R"(\\\"\\)", R"(\\\\\"],)"}) {
        SCOPED_TRACE(pad);
        SCOPED_TRACE(escaped);
        const std::string first = R"({"name": ")" + std::string(pad, '_') + escaped + R"(", "c": [1]})";
        // Long enough that the separator before it is the only one in its block.
        const std::string second = R"({"name": "B,])" + std::string(70, '_') + R"("})";
        EXPECT_EQ(parts_of("{\"objects\": [" + first + ", " + second + "]}"), (std::vector<std::string>{first, second}));
    }
}

}  // namespace
