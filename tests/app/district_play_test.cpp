// Every level won as a player would win it, through the driver, headless:
// walk the route from wave volume to wave volume, shoot the enemies in
// sight, walk towards those out of it. Under the sanitizers a sample of the
// levels plays (the first, the first with every enemy kind, a middle one);
// the optimised build plays all 25.
#include <gtest/gtest.h>

#include "support/driver_session.h"
#include "support/level_bot.h"

namespace {

using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class DistrictPlay : public ::testing::TestWithParam<int> {};

TEST_P(DistrictPlay, TheRouteWinsTheLevel) {
    const int n = GetParam();
    if (kSanitized && n != 1 && n != 4 && n != 13) GTEST_SKIP() << "played by the optimised build";
    test::DriverSession s("GamePlay");
    GameManager1::level_no() = n;
    // The weapon a player has bought by then with what the levels before paid (the measured
    // curve of docs/levels.md): the curve's enemies at level 13 are more than the pistol's match.
    GameManger::gun_no() = n >= 12 ? 6 : n >= 9 ? 5 : n >= 6 ? 4 : n >= 4 ? 3 : n >= 3 ? 2 : 1;
    s.g.step(2);
    ASSERT_TRUE(s.ask({{"cmd", "click"}, {"path", "Canvas/StartPanel/StartButton"}})["ok"].get<bool>());
    s.g.step(40);
    test::LevelBot bot{[&s](const json& req) { return s.ask(req); }};
    bool won = bot.win(60 * 240);
    if (!won && bot.level()["panel"] == "failed") {
        // A player who falls in the hardest districts tries once more: the
        // level's restart, a new fight from the same start.
        bot.input("fire", {{"down", false}});
        bot.input("move", {{"x", 0.0f}, {"y", 0.0f}});
        bot.click("Canvas/FailPanel/RestartButton");
        bool left = false;
        for (int i = 0; i < 600; ++i) {
            s.g.step(1);
            const std::string panel = bot.level().value("panel", "");
            if (panel != "start") left = true;
            else if (left) break;
        }
        ASSERT_EQ(bot.level()["panel"], "start") << "level " << n << ": the restart shows the start panel";
        bot.click("Canvas/StartPanel/StartButton");
        s.g.step(40);
        won = bot.win(60 * 240);
    }
    json l = bot.level();
    ASSERT_TRUE(won) << "level " << n << ": kills " << l["kills"] << " of " << l["target"] << ", panel " << l["panel"]
                     << ", hero " << l["hero"].dump();
    bot.input("fire", {{"down", false}});
    bot.step(4 * 60 + 5);
    EXPECT_EQ(bot.level()["panel"], "won") << "level " << n;
}

INSTANTIATE_TEST_SUITE_P(Levels, DistrictPlay, ::testing::Range(1, 26));

}  // namespace
