// The runner's options: values are taken whole, within their range, and the
// next option is never taken for a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

namespace {

// Feeds argument lists to `parse_options` and checks which it accepts, that a refusal gives code
// 2, and that accepted values are kept as written.
struct Case {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> args;
    bool accepted;
};

class OptionParsing : public ::testing::TestWithParam<Case> {};

TEST_P(OptionParsing, AcceptsOrRefuses) {
    const Case& c = GetParam();
    // Starts at a value that is not 2, so the check below proves that the parser set it.
    int code = -1;
    const auto o = parse_options(c.args, code);
    EXPECT_EQ(o.has_value(), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(code, 2);
    }
}

// The number cases sit on the edges: 18446744073709551615 is 2^64 - 1, the last seed that fits,
// and 9223372036854775808 is 2^63, one past the largest signed 64-bit number.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionParsing,
    ::testing::Values(Case{"LargestSeed", {"--seed", "18446744073709551615"}, true},
                      Case{"SeedPast64Bits", {"--seed", "18446744073709551616"}, false},
                      Case{"NegativeSeed", {"--seed", "-1"}, false},
                      Case{"DataDirTakesNoOption", {"--data-dir", "--headless"}, false},
                      Case{"SceneTakesNoOption", {"--scene", "--drive"}, false},
                      Case{"FramesTakesNoOption", {"--frames", "--headless"}, false},
                      Case{"ValueAtTheEnd", {"--headless", "--data-dir"}, false},
                      Case{"FramesPastLongLong", {"--frames", "9223372036854775808"}, false},
                      Case{"PlainValues", {"--data-dir", "save", "--headless", "--scene", "Menu", "--frames", "3"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionValues, AreKeptAsGiven) {
    int code = -1;
    const auto o = parse_options({"--seed", "18446744073709551615", "--data-dir", "-save", "--headless"}, code);
    // Stops here on a refusal, since the lines below dereference the result.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->seed, 18446744073709551615ull);
    EXPECT_EQ(o->data_dir->string(), "-save") << "one dash is a name, not an option";
    EXPECT_TRUE(o->headless);
}

}  // namespace
