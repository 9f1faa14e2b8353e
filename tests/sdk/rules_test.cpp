// The sandbox's rules: the assets file, its errors, and changes at run time.
#include "fixture.h"

namespace {

using namespace sdktest;

struct BadRules {
    const char* text;
    const char* names;  // the error must name this
};
class RulesFile : public SandboxTest, public ::testing::WithParamInterface<BadRules> {};

TEST_P(RulesFile, AFaultyFileIsRefusedWithTheFieldNamed) {
    // Sets a value that differs from the default, so a refused file that reset the rules would be
    // noticed.
    rule("kept", {.fill = false});
    std::string error;
    EXPECT_FALSE(sandbox->load_rules(GetParam().text, error));
    EXPECT_NE(error.find(GetParam().names), std::string::npos) << error;
    EXPECT_FALSE(sandbox->rule_for("kept").fill) << "a refused file changes nothing";
}
// The misspelt "fil" and "defaults" show that unknown keys are refused, not ignored. Values are
// strict too: a latency of -1 or 2.5 fails.
INSTANTIATE_TEST_SUITE_P(Faults, RulesFile, ::testing::Values(
    BadRules{"{", "malformed"},
    BadRules{"[]", "object"},
    BadRules{R"({"default": {"fill": "yes"}})", "\"default\".\"fill\""},
    BadRules{R"({"default": {"latency_ms": -1}})", "\"latency_ms\""},
    BadRules{R"({"default": {"latency_ms": 2.5}})", "\"latency_ms\""},
    BadRules{R"({"units": {"u": {"kind": "video"}}})", "\"units\".\"u\".\"kind\""},
    BadRules{R"({"units": {"u": {"fil": true}}})", "\"fil\""},
    BadRules{R"({"units": []})", "\"units\""},
    BadRules{R"({"clock": "moon"})", "\"clock\""},
    BadRules{R"({"defaults": {}})", "\"defaults\""}));

TEST_F(SandboxTest, UnitsTakeTheDefaultsTheyDoNotSet) {
    std::string error;
    // Unit "u" sets only fill, so its latency of 40 comes from "default". That block leaves out
    // fill, so "other" falls back to the built-in true.
    ASSERT_TRUE(sandbox->load_rules(R"({"default": {"latency_ms": 40}, "units": {"u": {"fill": false}}, "clock": "engine"})", error)) << error;
    EXPECT_EQ(sandbox->rule_for("u").latency_ms, 40);
    EXPECT_FALSE(sandbox->rule_for("u").fill);
    EXPECT_TRUE(sandbox->rule_for("other").fill);
}

TEST_F(SandboxTest, StarChangesEveryUnit) {
    rule("u", {.latency_ms = 5});
    // The star reaches units that already have a rule and units not named so far, but writes only
    // the fields given.
    rule("*", {.fill = false, .show_fails = true});
    for (const char* unit : {"u", "never-seen"}) {
        EXPECT_FALSE(sandbox->rule_for(unit).fill) << unit;
        EXPECT_TRUE(sandbox->rule_for(unit).show_fails) << unit;
    }
    EXPECT_EQ(sandbox->rule_for("u").latency_ms, 5) << "fields not given stay";
    std::string error;
    // 600001 ms is out of range, whereas the 60000 used for a slow load elsewhere is accepted.
    EXPECT_FALSE(sandbox->change_rule("u", {.latency_ms = 600001}, error));
    EXPECT_FALSE(sandbox->change_rule("u", {.kind = "video"}, error));
}

// A plain TEST with its own world, because the fixture starts its engine in SetUp() and the rules
// file must be in place before the start.
TEST(SandboxRules, TheShippedFileFillsEverythingAfterAShortLatency) {
    test::World w{test::World::SceneList{{"Main", R"({"objects": []})"}}};
    std::ifstream in(std::string(IRONSTREET_ASSETS) + "/ads_sandbox.json");
    std::stringstream text;
    text << in.rdbuf();
    w.dir.write("ads_sandbox.json", text.str());
    // Watching begins before the start so that errors logged while the file is read are caught.
    test::LogWatch log;
    w.start();
    const sdk::FillRule r = w.e->service<sdk::Sandbox>().rule_for("any unit");
    EXPECT_TRUE(log.errors().empty());
    EXPECT_TRUE(r.fill);
    EXPECT_FALSE(r.show_fails);
    EXPECT_GT(r.latency_ms, 0);
    EXPECT_LE(r.latency_ms, 1000);
}

TEST(SandboxRules, AFaultyAssetsFileLogsOneErrorAndKeepsTheDefaults) {
    test::ExpectErrors expected("sdk", "ads_sandbox.json");
    test::World w{test::World::SceneList{{"Main", R"({"objects": []})"}}};
    // A number is not accepted for fill, although 0 might pass for false.
    w.dir.write("ads_sandbox.json", R"({"default": {"fill": 0}})");
    test::LogWatch log;
    w.start();
    const sdk::FillRule r = w.e->service<sdk::Sandbox>().rule_for("u");
    // ASSERT, because the next checks index the first error.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("ads_sandbox.json"), std::string::npos);
    EXPECT_NE(log.errors()[0].find("\"fill\""), std::string::npos);
    // Still true, so the file's 0 was not read as false.
    EXPECT_TRUE(r.fill);
}

}  // namespace
