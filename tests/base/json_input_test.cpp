// Outside JSON is measured before it is built: a document nested deeper than the limit is
// refused with its reason, whatever its brackets are hidden among.
#include <gtest/gtest.h>

#include <string>

#include "base/json_input.hpp"

namespace zelvoft {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonDepth, RefusesTextNestedDeeperThanTheLimitAndOnlyThat) {
    struct Case {
        std::string text;
        bool within;
    };
    const Case cases[] = {
        {nested(64), true},
        {nested(65), false},
        {R"({"a":)" + nested(70'000) + R"(,"b":1})", false},
        {nested(63, R"({"k":1})"), true},
        {nested(64, R"({"k":1})"), false},
        // Brackets inside strings, escaped quotes included, are text, not structure.
        {R"({"a":")" + std::string(200, '[') + R"(\"[[[["})", true},
        {R"(["\\", )" + nested(64) + "]", false},
        // Closers that do not match are the parser's to refuse, not a way to reset the count.
        {std::string(100, ']') + nested(65), false},
        {"", true},
        {"not json", true},
    };
    for (const auto& c : cases) {
        const auto checked = check_json_depth(c.text);
        EXPECT_EQ(checked.ok(), c.within) << c.text.substr(0, 80);
        if (!checked) {
            EXPECT_EQ(checked.error(), "JSON nested deeper than 64 levels");
        }
    }
}

TEST(JsonInput, ParsesWhatIsWithinTheLimitAndRefusesTheRest) {
    const auto shallow = parse_json_input(R"({"level":[1,2]})");
    ASSERT_TRUE(shallow.ok());
    EXPECT_EQ(shallow.value()["level"][1], 2);

    const auto deep = parse_json_input(nested(100'000));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "JSON nested deeper than 64 levels");

    const auto malformed = parse_json_input(R"({"a":)");
    ASSERT_FALSE(malformed.ok());
    EXPECT_EQ(malformed.error(), "not JSON");
}

}  // namespace
}  // namespace zelvoft
