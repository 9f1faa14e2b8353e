// The back key in a level and on a full-screen ad, played through the real
// program headless: the driver's back key, as a phone's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "support/world.h"

namespace {

using nlohmann::json;

struct Game {
    test::TempDir data;
    test::Child child{{IRONSTREET_BIN, "--headless", "--drive", "--scene", "GamePlay", "--data-dir", data.path().string(),
                       "--assets", IRONSTREET_ASSETS}};
    json ask(const json& req) {
        const std::string line = child.ask(req.dump());
        json a = json::parse(line.empty() ? "{}" : line, nullptr, false);
        EXPECT_TRUE(a.is_object() && a.value("ok", false)) << req << " -> " << line;
        return a;
    }
    json step(int frames = 1) { return ask({{"cmd", "step"}, {"frames", frames}}); }
    // The back key, then the frame that sees it.
    json back() {
        ask({{"cmd", "key"}, {"key", "back"}});
        return step();
    }
    std::string panel() { return ask({{"cmd", "level"}}).value("panel", ""); }
    json overlay() { return ask({{"cmd", "ads"}}).at("overlay"); }
};

TEST(BackKey, PausesAndResumesTheLevelAndClosesAnAdOnceItCanBeClosed) {
    Game g;
    g.step(30);  // the level is up and the ad networks have their first ads
    g.ask({{"cmd", "click"}, {"path", "Canvas/StartPanel/StartButton"}});
    g.step(2);
    ASSERT_EQ(g.panel(), "playing");

    // In play the back key is the pause button: the pause panel, and the pause's interstitial over it.
    json s = g.back();
    EXPECT_EQ(g.panel(), "paused");
    EXPECT_EQ(s.value("time_scale", 1.0), 0.0);
    ASSERT_TRUE(s.value("overlay_paused", false)) << "the pause shows an interstitial";
    EXPECT_EQ(g.overlay().value("kind", ""), "interstitial");
    // On the ad the back key closes it, and the game under it never sees the key.
    s = g.back();
    EXPECT_FALSE(s.value("overlay_paused", true)) << "the interstitial closes";
    EXPECT_EQ(g.panel(), "paused") << "the back key that closed the ad did not resume";
    // Paused, the back key is the resume button.
    s = g.back();
    EXPECT_EQ(g.panel(), "playing");
    EXPECT_EQ(s.value("time_scale", 0.0), 1.0);
    // A second pause within the minute: no interstitial this time.
    s = g.back();
    EXPECT_EQ(g.panel(), "paused");
    EXPECT_FALSE(s.value("overlay_paused", true)) << "interstitials are capped to one a minute";

    // A rewarded video takes the back key but closes only after its end.
    g.ask({{"cmd", "call"}, {"type", "OrbwickAdsMediation"}, {"method", "ShowRewardedAd"}, {"args", {1}}});
    g.step();
    ASSERT_EQ(g.overlay().value("kind", ""), "rewarded");
    g.back();
    EXPECT_EQ(g.overlay().value("kind", ""), "rewarded") << "a video still playing stays";
    EXPECT_EQ(g.panel(), "paused") << "nor does the key reach the level";
    g.step(5 * 60);
    EXPECT_TRUE(g.overlay().value("can_close", false));
    EXPECT_FALSE(g.back().value("overlay_paused", true)) << "the video over, the back key closes it";
    EXPECT_EQ(g.panel(), "paused");
    g.ask({{"cmd", "quit"}});
    EXPECT_EQ(g.child.wait(), 0);
}

}  // namespace
