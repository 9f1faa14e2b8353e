// The driver's ad commands in the real program: their answers' shape and their errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "support/world.h"

namespace {

using nlohmann::json;

// Each test starts its own copy of the real program, headless, and talks to it in lines of JSON.
class AdsDriver : public ::testing::Test {
protected:
    json ask(const json& j) {
        const std::string line = game.ask(j.dump());
        EXPECT_FALSE(line.empty()) << "no answer to " << j;
        // With no answer the failure is already recorded; parsing an empty object keeps
        // `json::parse` from throwing on an empty line.
        return json::parse(line.empty() ? "{}" : line);
    }
    // Must stay above `game`: members are built in order and destroyed in reverse, so the folder
    // exists before the program starts and outlasts it.
    test::TempDir data;
    test::Child game{{IRONSTREET_BIN, "--headless", "--drive", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS}};
};

TEST_F(AdsDriver, AnswersWithTheSandboxState) {
    json a = ask({{"cmd", "ads"}});
    ASSERT_TRUE(a.at("ok").get<bool>()) << a;
    EXPECT_TRUE(a.at("journal").is_array());
    EXPECT_TRUE(a.at("overlay").is_null());
    EXPECT_TRUE(a.at("banners").is_array());
    EXPECT_FALSE(a.at("paused").get<bool>());
    for (auto& j : a.at("journal"))
        for (const char* key : {"seq", "network", "kind", "unit", "event", "extras", "metadata", "outcome", "latency_ms"})
            EXPECT_TRUE(j.contains(key)) << key << " missing in " << j;
    // A clean exit is part of the check: after "quit" the program must end with code 0.
    ask({{"cmd", "quit"}});
    EXPECT_EQ(game.wait(), 0);
}

struct BadCommand {
    const char* line;
    // Matched as a part of the message, so the wording may change as long as it names the cause or
    // the faulty field.
    const char* error;  // the error must say this
};
class AdsDriverErrors : public AdsDriver, public ::testing::WithParamInterface<BadCommand> {};

TEST_P(AdsDriverErrors, RefusesWithAReason) {
    json a = ask(json::parse(GetParam().line));
    EXPECT_FALSE(a.at("ok").get<bool>()) << a;
    EXPECT_NE(a.value("error", "").find(GetParam().error), std::string::npos) << a;
}
// The cases cover actions with no ad to act on, an unknown action, a missing field, a wrong type
// and numbers out of range. For latency, both -1 and 1.5 are refused.
INSTANTIATE_TEST_SUITE_P(Commands, AdsDriverErrors, ::testing::Values(
    BadCommand{R"({"cmd":"ad","action":"close"})", "no full-screen ad"},
    BadCommand{R"({"cmd":"ad","action":"click"})", "nothing to act on"},
    BadCommand{R"({"cmd":"ad","action":"dance"})", "\"action\""},
    BadCommand{R"({"cmd":"ad_sandbox","fill":false})", "\"unit\""},
    BadCommand{R"({"cmd":"ad_sandbox","unit":"u","fill":"no"})", "\"fill\""},
    BadCommand{R"({"cmd":"ad_sandbox","unit":"u","latency_ms":-1})", "\"latency_ms\""},
    BadCommand{R"({"cmd":"ad_sandbox","unit":"u","latency_ms":1.5})", "\"latency_ms\""},
    BadCommand{R"({"cmd":"ads","since":-2})", "\"since\""}));

TEST_F(AdsDriver, SandboxRulesChangeAtRunTime) {
    // The unit "*" sets the defaults for units without values of their own.
    json a = ask({{"cmd", "ad_sandbox"}, {"unit", "*"}, {"latency_ms", 40}});
    ASSERT_TRUE(a.at("ok").get<bool>()) << a;
    EXPECT_EQ(a.at("rule").at("latency_ms"), 40);
    a = ask({{"cmd", "ad_sandbox"}, {"unit", "some-unit"}, {"fill", false}, {"show_fails", true}});
    // The named unit never set a latency, so the 40 must come from the "*" rule. Comparing the
    // whole object also catches missing or extra fields.
    EXPECT_EQ(a.at("rule"), json({{"fill", false}, {"latency_ms", 40}, {"show_fails", true}, {"kind", ""}}));
    ask({{"cmd", "quit"}});
    EXPECT_EQ(game.wait(), 0);
}

}  // namespace
