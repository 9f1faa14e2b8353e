// The real program, driven line by line: the diagnostic scene plays a whole
// rewarded video as a player would, and the game's own start-up reaches the
// networks with consent revoked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "support/world.h"

namespace {

using nlohmann::json;

// Runs the real program as a child process and talks to it in JSON, one line per request and one
// per answer. The tests advance frames, click buttons by path and then read the scene, the log and
// the ad sandbox through further requests. ask fails the test when a request is refused; answer
// leaves that verdict to the caller. Each test finishes with quit, which also checks that the
// program ended with exit code 0.
class Game {
public:
    explicit Game(const std::vector<std::string>& extra = {}) : child_(args(extra)) {}
    /// The answer, whatever it says.
    json answer(const json& request) {
        // dump() without an indent writes no line breaks, which a protocol of one request per line
        // needs.
        const std::string line = child_.ask(request.dump());
        // Exceptions are switched off, so a malformed answer comes back as a discarded value and
        // fails the test with the offending line in the message.
        json a = json::parse(line, nullptr, false);
        EXPECT_FALSE(a.is_discarded()) << "not JSON: " << line;
        return a;
    }
    /// The answer of a request that must succeed.
    json ask(const json& request) {
        json a = answer(request);
        // An answer without an "ok" field counts as refused.
        EXPECT_TRUE(a.value("ok", false)) << request.dump() << " -> " << a.dump();
        return a;
    }
    json step(int frames) { return ask({{"cmd", "step"}, {"frames", frames}}); }
    void click(const std::string& path) { ask({{"cmd", "click"}, {"path", path}}); }
    // Counts lines equal to the whole text. A line that merely contains it is not counted, so
    // callers must pass any colour tags too.
    int count_log(const std::string& text) {
        int n = 0;
        const json log = ask({{"cmd", "log"}});
        for (const auto& l : log["lines"])
            if (l["text"] == text) ++n;
        return n;
    }
    void quit() {
        child_.ask(R"({"cmd":"quit"})");
        EXPECT_EQ(child_.wait(), 0);
    }

private:
    // Uses the temporary directory, so no run finds data saved by another. The extra arguments,
    // such as --scene, go last.
    std::vector<std::string> args(const std::vector<std::string>& extra) {
        std::vector<std::string> a = {IRONSTREET_BIN, "--headless", "--drive", "--data-dir", data_.path().string(),
                                      "--assets", IRONSTREET_ASSETS};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // Must be declared before child_: members are built in this order and args() reads the path
    // while child_ starts. Destruction runs the other way, so the child goes before its directory.
    test::TempDir data_;
    test::Child child_;
};

const char* kReward = "<color=green>Rewarded Completed Give Reward to user</color>";

TEST(AdsThroughTheDriver, AWholeRewardedVideoPaysOnceAndPausesTheGameMeanwhile) {
    Game game({"--scene", "AdsTest"});
    game.step(2);
    game.click("Canvas/Buttons/InitializeButton");
    game.click("Canvas/Buttons/Screen1Button");  // the play scene's screen, which reloads the ads
    game.step(30);
    ASSERT_TRUE(game.ask({{"cmd", "find"}, {"path", "Canvas/Buttons/RewardedButton"}})["active"].get<bool>())
        << "the rewarded button appears once a video has loaded";

    game.click("Canvas/Buttons/RewardedButton");
    // One frame is enough for the overlay to come up and hold the game.
    json frame = game.step(1);
    EXPECT_TRUE(frame["overlay_paused"].get<bool>()) << "held still under the video";
    EXPECT_EQ(frame["time_scale"], 1.0) << "the game's own time scale is left alone";
    json ads = game.ask({{"cmd", "ads"}});
    ASSERT_TRUE(ads["overlay"].is_object());
    EXPECT_EQ(ads["overlay"]["kind"], "rewarded");
    EXPECT_EQ(ads["overlay"]["network"], "mobileads") << "the first network of the plan";
    EXPECT_TRUE(ads["paused"].get<bool>());

    // The countdown runs its 5 real seconds while the game stands still.
    frame = game.step(6 * 60);
    EXPECT_TRUE(frame["overlay_paused"].get<bool>());
    EXPECT_EQ(game.count_log(kReward), 1) << "the reward arrives as the video ends";
    game.ask({{"cmd", "ad"}, {"action", "close"}});
    frame = game.step(2);
    EXPECT_FALSE(frame["overlay_paused"].get<bool>()) << "resumed when the video closed";
    EXPECT_EQ(frame["time_scale"], 1.0);
    ads = game.ask({{"cmd", "ads"}});
    EXPECT_TRUE(ads["overlay"].is_null());
    EXPECT_FALSE(ads["paused"].get<bool>());
    // Leaves time for a second payment to show up after the close, if there were one.
    game.step(60);
    EXPECT_EQ(game.count_log(kReward), 1) << "the completed chain ran exactly once";
    EXPECT_EQ(game.count_log("Admob Rewarded Video giving reward"), 1);
    EXPECT_FALSE(game.ask({{"cmd", "find"}, {"path", "Canvas/Buttons/RewardedButton"}})["active"].get<bool>());

    // Nothing left to act on: the driver says so.
    EXPECT_FALSE(game.answer({{"cmd", "ad"}, {"action", "close"}}).value("ok", true));
    game.quit();
}

TEST(AdsThroughTheDriver, ASkippedVideoPaysNothing) {
    Game game({"--scene", "AdsTest"});
    game.step(2);
    game.click("Canvas/Buttons/InitializeButton");
    game.click("Canvas/Buttons/LoadAdsButton");
    game.step(30);
    game.click("Canvas/Buttons/RewardedButton");
    // One second of the five-second countdown, so the skip comes well before the reward is due.
    game.step(60);
    game.ask({{"cmd", "ad"}, {"action", "skip"}});
    json frame = game.step(2);
    EXPECT_EQ(frame["time_scale"], 1.0);
    EXPECT_EQ(game.count_log(kReward), 0);
    game.quit();
}

TEST(AdsThroughTheDriver, TheGameStartsItsAdsFromTheSplashWithConsentRevoked) {
    // Without --scene the program begins at its own first scene, the splash.
    Game game;
    game.step(3);
    EXPECT_EQ(game.count_log("Consent Revoked"), 1);
    EXPECT_EQ(game.count_log("Orbwick Initialized"), 1);
    // Calls the splash's method directly instead of waiting for it to move on by itself.
    game.ask({{"cmd", "call"}, {"type", "Splash"}, {"method", "LoadMenu"}});
    game.step(40);
    EXPECT_EQ(game.ask({{"cmd", "scene"}})["scene"], "Menu");
    // Without this flag a journal with no loads would pass, as the loop would have nothing to
    // check.
    bool loads = false;
    const json ads = game.ask({{"cmd", "ads"}});
    for (const auto& j : ads["journal"]) {
        if (j["event"] != "load") continue;
        loads = true;
        // Revoked consent travels differently by network: the first gets "npa" as an extra of the
        // request, the other a "gdpr" entry in its metadata. Each load must carry its own form.
        if (j["network"] == "mobileads") {
            EXPECT_EQ(j["extras"]["npa"], "1") << j.dump();
        } else {
            EXPECT_EQ(j["metadata"]["gdpr"]["consent"], "false") << j.dump();
        }
    }
    EXPECT_TRUE(loads) << "the menu's scene load asks for full-screen ads, the menu for its banner";
    ASSERT_EQ(ads["banners"].size(), 1u) << ads["banners"].dump();
    EXPECT_TRUE(ads["banners"][0]["visible"].get<bool>());
    EXPECT_EQ(ads["banners"][0]["position_name"], "Bottom") << "the menu screen's banner at the bottom centre";
    EXPECT_EQ(game.count_log("Orbwick is not Initialize. Call Initialize Method first"), 0);
    game.quit();
}

// A run that starts in a later scene has the service the splash would have
// brought, started the same way, and its first scene asks for ads.
TEST(AdsThroughTheDriver, AScenePastTheSplashHasTheAdService) {
    Game game({"--scene", "Menu"});
    game.step(3);
    EXPECT_EQ(game.count_log("Consent Revoked"), 1);
    EXPECT_EQ(game.count_log("Orbwick Initialized"), 1);
    int loads = 0;
    const json ads = game.ask({{"cmd", "ads"}});
    // Adds 1 for each load that is not a banner. Banners are left out because the menu asks for
    // its own, which would hide missing full-screen requests.
    for (const auto& j : ads["journal"]) loads += j["event"] == "load" && j["kind"] != "banner";
    EXPECT_GT(loads, 0) << "the menu's load asked for full-screen ads: " << ads["journal"].dump();
    EXPECT_EQ(ads["banners"].size(), 1u) << "the menu's banner shows";
    EXPECT_EQ(game.count_log("Orbwick is not Initialize. Call Initialize Method first"), 0);
    game.quit();
}

}  // namespace
