// The menus as a player uses them, through the driver: only clicks on
// buttons that take input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "support/driver_session.h"
#include "support/level_bot.h"
#include "kit/mesh.h"

using nlohmann::json;

namespace {

// Plays the menus by sending driver commands and reading the replies, so a test goes through the
// buttons a player would press. The helpers send their commands through `must`, which records a
// failure when a reply lacks a true `ok`; tests call `ask` directly to look something up or where
// a refusal is the expected answer. Clicks and steps are separate commands, so a test must step
// frames itself before it checks what needs time. The settings test uses no fixture: it starts the
// program twice on one data folder.
class Player : public ::testing::Test, protected test::DriverSession {
protected:
    explicit Player(const std::string& scene = "Menu") : DriverSession(scene) {}
    // Records the failure but still returns the reply, so the test goes on. A missing `ok` counts
    // as false, and the request is printed beside the answer.
    json must(const json& req) {
        json a = ask(req);
        EXPECT_TRUE(a.value("ok", false)) << req << " -> " << a;
        return a;
    }
    void click(const std::string& path) { must({{"cmd", "click"}, {"path", path}}); }
    void step(int frames) { must({{"cmd", "step"}, {"frames", frames}}); }
    // A full-screen ad over the game: the player closes it.
    void close_ad() {
        // Steps one frame to learn from the reply whether an overlay has paused the game, so a
        // call costs a frame even when there is no ad.
        if (must({{"cmd", "step"}, {"frames", 1}}).value("overlay_paused", false)) must({{"cmd", "ad"}, {"action", "close"}});
    }
    bool step_until(const std::string& scene, int limit = 600) {
        // Moves ten frames at a time, 60 looks with the default limit, so the scene may be up to
        // nine frames old on return. The scene is compared first: an ad that is up in the wanted
        // scene is left open.
        for (int i = 0; i < limit; i += 10) {
            const json a = must({{"cmd", "step"}, {"frames", 10}});
            if (a.at("scene") == scene) return true;
            if (a.value("overlay_paused", false)) must({{"cmd", "ad"}, {"action", "close"}});
        }
        return false;
    }
    // The keys have the form `Class.field`, as in `GameManger.gun_no`.
    json statics() { return must({{"cmd", "statics"}}).at("statics"); }
    json ints() { return must({{"cmd", "prefs"}}).at("ints"); }
    // Level buttons a player can press now, in order.
    std::vector<std::string> playable_levels() {
        std::vector<std::string> out;
        const json buttons = must({{"cmd", "buttons"}}).at("buttons");
        for (const auto& b : buttons) {
            const std::string path = b.at("path");
            // A button must be both active and interactable, so one that is shown but locked is
            // left out. `find` returning 0 means that the path starts with this text.
            if (path.find("Canvas/LevelPanel/Page") == 0 && b.at("active") == true && b.at("interactable") == true) out.push_back(path);
        }
        return out;
    }
    void to_level_grid() {
        click("Canvas/MainPanel/PlayButton");
        step(1);
        // Each weapon has its own select button, so the path is built from the weapon now chosen,
        // with 1 when the static is not reported.
        click("Canvas/WeaponPanel/Gun" + std::to_string(statics().value("GameManger.gun_no", 1)) + "/UnlockPanel/SelectButton");
        step(1);
    }
};

class FromSplash : public Player {
protected:
    // The test framework builds a fixture without arguments, so another starting scene needs a
    // class of its own.
    FromSplash() : Player("Splash") {}
};

TEST_F(FromSplash, FirstRunReachesTheLevelGridWithOnlyLevelOneOpen) {
    step(60);
    click("Canvas/PrivacyPanel/CloseButton");
    ASSERT_TRUE(step_until("Menu"));
    step(1);
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/MainPanel"}}).at("active"), true);
    to_level_grid();
    // Comparing the whole list shows both that level 1 is open and that no other level is.
    EXPECT_EQ(playable_levels(), std::vector<std::string>{"Canvas/LevelPanel/Page1/Level1"});
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/LevelPanel/Page1"}}).at("active"), true);
    EXPECT_EQ(ints().at("unlock_level"), 1);
}

// The whole loop as a player plays it: weapon 2 bought and chosen, level 1
// won through the play scene's own rules, its next button back to the grid.
TEST_F(Player, BuyAWeaponWinLevelOneWithItAndComeBackToTheNextLevel) {
    step(2);
    must({{"cmd", "pref_set"}, {"key", "coins"}, {"int", 200}});  // earned in earlier runs
    click("Canvas/MainPanel/PlayButton");
    step(1);
    // The shop shows the sum set just before, so the purchase below starts from 200 and must leave
    // 200 - 150 = 50.
    EXPECT_EQ(must({{"cmd", "text"}, {"path", "Canvas/WeaponPanel/Coins/Value"}}).at("text"), "200");
    click("Canvas/WeaponPanel/NextButton");
    click("Canvas/WeaponPanel/Gun2/LockedPanel/BuyButton");
    step(1);
    EXPECT_EQ(ints().at("coins"), 50) << "weapon 2 costs 150";
    click("Canvas/WeaponPanel/Gun2/UnlockPanel/SelectButton");
    step(1);
    EXPECT_EQ(playable_levels(), std::vector<std::string>{"Canvas/LevelPanel/Page1/Level1"});
    click("Canvas/LevelPanel/Page1/Level1");
    ASSERT_TRUE(step_until("GamePlay"));
    step(2);

    // The bot sends its requests through this fixture's `ask`, so its moves and the clicks and
    // steps here act on the same game.
    test::LevelBot bot{[this](const json& req) { return ask(req); }};
    json l = bot.level();
    ASSERT_TRUE(l.value("ok", false)) << l;
    EXPECT_EQ(l.at("level_no"), 1);
    EXPECT_EQ(statics().at("GameManger.gun_no"), 2);
    // The hero's shared clothes wear weapon 2's skin.
    const json skin = must({{"cmd", "get"}, {"type", "gamestarter"}, {"field", "player2"}}).at("value");
    auto& library = g.e->service<kit::MeshLibrary>();
    EXPECT_EQ(library.material("HeroShirt")->texture, skin.at(0).at("texture"));
    EXPECT_EQ(library.material("HeroPants")->texture, skin.at(1).at("texture"));
    // Without this the texture checks would prove little: if both weapons had the same shirt, they
    // would pass with the wrong skin.
    EXPECT_NE(must({{"cmd", "get"}, {"type", "gamestarter"}, {"field", "player1"}}).at("value").at(0).at("texture"), skin.at(0).at("texture"))
        << "weapon 1 would look different";

    click("Canvas/StartPanel/StartButton");
    step(40);
    ASSERT_EQ(bot.level().at("panel"), "playing");
    const bool won = bot.win();
    // Read again before the assertion so that its message shows how the fight ended.
    l = bot.level();
    ASSERT_TRUE(won) << "kills " << l["kills"] << " of " << l["target"] << ", hero " << l["hero"].dump();
    bot.input("fire", {{"down", false}});
    // Four seconds at 60 frames a second and five frames more, for the win to reach the complete
    // panel, whose next button is clicked below.
    step(4 * 60 + 5);
    ASSERT_EQ(bot.level().at("panel"), "won");
    EXPECT_EQ(must({{"cmd", "text"}, {"path", "Canvas/CompletePanel/Earned"}}).at("text"), "100");
    click("Canvas/CompletePanel/NextButton");
    ASSERT_TRUE(step_until("Menu"));
    step(1);

    EXPECT_EQ(ints().at("coins"), 150) << "50 left after the purchase, 100 for level 1";
    EXPECT_EQ(ints().at("unlock_level"), 2);
    EXPECT_EQ(ints().at("gun_bought"), 2);
    EXPECT_EQ(ints().at("gun_no"), 2);
    EXPECT_EQ(statics().at("GameManager1.is_weapon_selection"), false);
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/LevelPanel/Page1"}}).at("active"), true) << "the grid, on the page of level 2";
    // Level 1 stays open after it is won, and just one more level has opened.
    EXPECT_EQ(playable_levels(), (std::vector<std::string>{"Canvas/LevelPanel/Page1/Level1", "Canvas/LevelPanel/Page1/Level2"}));
    // Back in the shop the weapon is still the player's.
    click("Canvas/LevelPanel/BackButton");
    // Leaving the grid may bring up an ad, which would pause the game. The frame stepped here also
    // passes before the shop is checked.
    close_ad();
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/WeaponPanel/Gun2"}}).at("active"), true);
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/WeaponPanel/Gun2/UnlockPanel"}}).at("active"), true);
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/WeaponPanel/Gun2/LockedPanel"}}).at("active"), false);
    EXPECT_EQ(must({{"cmd", "text"}, {"path", "Canvas/WeaponPanel/Coins/Value"}}).at("text"), "150");
}

TEST_F(Player, BuyingWeaponTwoFailsWithTooFewCoinsThenSucceedsAndPlaysWithIt) {
    click("Canvas/MainPanel/PlayButton");
    step(1);
    click("Canvas/WeaponPanel/NextButton");
    click("Canvas/WeaponPanel/Gun2/LockedPanel/BuyButton");
    step(15);
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/NecPanel"}}).at("active"), true);
    // The refused purchase took nothing: the 10 coins are still there, where a sale at 150 would
    // have gone below zero.
    EXPECT_EQ(ints().at("coins"), 10);
    click("Canvas/NecPanel/BackButton");
    step(90);
    click("Canvas/WeaponPanel/BackButton");
    // Set while the shop is closed; the text read after it is opened again must show the new sum.
    must({{"cmd", "pref_set"}, {"key", "coins"}, {"int", 1000}});  // earned in play, in the story
    click("Canvas/MainPanel/PlayButton");
    step(1);
    EXPECT_EQ(must({{"cmd", "text"}, {"path", "Canvas/WeaponPanel/Coins/Value"}}).at("text"), "1000");
    click("Canvas/WeaponPanel/NextButton");
    click("Canvas/WeaponPanel/Gun2/LockedPanel/BuyButton");
    step(1);
    EXPECT_EQ(ints().at("coins"), 850);
    // Checked before the select button is clicked, so buying alone already makes weapon 2 the
    // chosen one.
    EXPECT_EQ(ints().at("gun_no"), 2);
    click("Canvas/WeaponPanel/Gun2/UnlockPanel/SelectButton");
    click("Canvas/LevelPanel/Page1/Level1");
    ASSERT_TRUE(step_until("GamePlay"));
    EXPECT_EQ(statics().at("GameManger.gun_no"), 2) << "the play scene dresses the hero in weapon 2's skin from this";
}

TEST_F(Player, GarageAndMissionListLeadIntoThePlaySceneBehindTheirBar) {
    click("Canvas/MainPanel/GarageButton");
    step(1);
    click("Canvas/SecondFamily/MenuPanel/PlayButton");
    step(2);
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "GarageVehicles/Vehicle0"}}).at("active"), true);
    click("Canvas/SecondFamily/GaragePanel/RightArrow");
    step(2);
    EXPECT_EQ(must({{"cmd", "text"}, {"path", "Canvas/SecondFamily/GaragePanel/PriceBox/Price"}}).at("text"), "12000");
    // Sent with `ask` because the click has to be refused; `must` would record that as a failure.
    EXPECT_FALSE(ask({{"cmd", "click"}, {"path", "Canvas/SecondFamily/GaragePanel/NextButton"}}).at("ok").get<bool>())
        << "no next button on a vehicle not owned";
    // Goes back to the first vehicle, whose next button does take the click.
    click("Canvas/SecondFamily/GaragePanel/LeftArrow");
    step(2);
    click("Canvas/SecondFamily/GaragePanel/NextButton");
    step(2);
    EXPECT_EQ(statics().at("EnableRespectivePanel.menuPanelNum"), 3);
    click("Canvas/SecondFamily/MissionPanel/Mission0");
    EXPECT_FALSE(ask({{"cmd", "click"}, {"path", "Canvas/SecondFamily/MissionPanel/Mission1"}}).at("ok").get<bool>());
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/SecondFamily/MissionPanel/LoadingUI"}}).at("active"), true);
    // The overlay covers the menu until the play scene replaces it (the bar climbs
    // with the load's progress, a step a frame, and the switch comes once it is ready).
    for (int frames = 0; frames < 1200 && must({{"cmd", "step"}, {"frames", 1}}).at("scene") == "Menu"; ++frames)
        ASSERT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/SecondFamily/MissionPanel/LoadingUI"}}).at("active"), true);
    // The loop above also ends after 1200 frames without a change of scene; this tells the two
    // endings apart.
    ASSERT_EQ(must({{"cmd", "scene"}}).at("scene"), "GamePlay");
    // `Mission0` gives level 0, so this number counts from zero.
    EXPECT_EQ(statics().at("General.CurrentLevel"), 0);
}

TEST_F(Player, TheShareButtonSendsExactlyOneIntent) {
    // Starts from an empty list, so the single intent found later must come from the click.
    EXPECT_EQ(must({{"cmd", "intents"}}).at("intents"), json::array());
    click("Canvas/MainPanel/ShareButton");
    json a = must({{"cmd", "intents"}});
    // An assertion that stops the test, because the next line takes element 0.
    ASSERT_EQ(a.at("intents").size(), 1u);
    const json& i = a.at("intents")[0];
    EXPECT_EQ(i.at("action"), "android.intent.action.SEND");
    EXPECT_EQ(i.at("type"), "text/plain");
    // The expected texts are read from the component, so new wording in the scene does not break
    // the test.
    EXPECT_EQ(i.at("extras").at("android.intent.extra.SUBJECT"), must({{"cmd", "get"}, {"type", "ShareApp"}, {"field", "subject"}}).at("value"));
    EXPECT_EQ(i.at("extras").at("android.intent.extra.TEXT"), must({{"cmd", "get"}, {"type", "ShareApp"}, {"field", "body"}}).at("value"));
    // With both expected extras found above, a size of 2 rules out further ones.
    EXPECT_EQ(i.at("extras").size(), 2u);
    EXPECT_TRUE(a.at("urls").is_array());
}

// Settings chosen in one run of the program are there in the next.
TEST(SettingsAcrossRuns, SwitchesAndBarsAreStoredAndReadBack) {
    // Declared before the children so that the folder outlives both runs.
    test::TempDir data;
    auto run = [&] {
        return std::make_unique<test::Child>(std::vector<std::string>{IRONSTREET_BIN, "--headless", "--drive", "--scene", "Menu", "--data-dir",
                                                                       data.path().string(), "--assets", IRONSTREET_ASSETS});
    };
    auto ask = [](test::Child& c, const json& j) {
        const std::string line = c.ask(j.dump());
        // An empty line, as from a child that gave no answer, becomes an empty object: the check
        // on `ok` then fails with the request in its message, and no parse error is thrown.
        json a = json::parse(line.empty() ? "{}" : line);
        EXPECT_TRUE(a.value("ok", false)) << j << " -> " << line;
        return a;
    };
    {
        // The first run lives in this block and has ended before the second starts, because two
        // games may not use one data folder at once.
        auto c = run();
        ask(*c, {{"cmd", "step"}, {"frames", 2}});
        ask(*c, {{"cmd", "click"}, {"path", "Canvas/MainPanel/SettingsButton"}});
        ask(*c, {{"cmd", "step"}, {"frames", 15}});
        // A click on the button named `SoundOn` switches the sound off; the second run expects a
        // stored 0 and the off look.
        ask(*c, {{"cmd", "click"}, {"path", "Canvas/SettingPanel/SoundOn"}});
        ask(*c, {{"cmd", "click"}, {"path", "Canvas/SettingPanel/BackButton"}});
        ask(*c, {{"cmd", "step"}, {"frames", 90}});
        ask(*c, {{"cmd", "click"}, {"path", "Canvas/MainPanel/GarageButton"}});
        ask(*c, {{"cmd", "step"}, {"frames", 1}});
        ask(*c, {{"cmd", "click"}, {"path", "Canvas/SecondFamily/MenuPanel/SettingsButton"}});
        // The bar is stored under `Volume`, apart from the switch's `Sound`, so the two settings
        // are checked separately.
        for (int i = 0; i < 2; ++i) ask(*c, {{"cmd", "click"}, {"path", "Canvas/SecondFamily/MenuPanel/SettingsPanel/SoundBar/Dec"}});
        ask(*c, {{"cmd", "step"}, {"frames", 2}});
        ask(*c, {{"cmd", "quit"}});
        // An exit code of 0 also means that the last save worked; a failed one ends the game with
        // 1.
        EXPECT_EQ(c->wait(), 0);
    }
    auto c = run();
    ask(*c, {{"cmd", "step"}, {"frames", 2}});
    const json prefs = ask(*c, {{"cmd", "prefs"}});
    EXPECT_EQ(prefs.at("floats").at("Sound"), 0.0);
    // Compared with a tolerance because 0.6 has no exact binary form: as a float it reads back as
    // about 0.60000002. The 0 above is exact.
    EXPECT_NEAR(prefs.at("floats").at("Volume").get<double>(), 0.6, 1e-5);
    // The settings panel has not been opened in this run, so the object's own flag is read, not
    // whether it is active together with its parents.
    EXPECT_EQ(ask(*c, {{"cmd", "find"}, {"path", "Canvas/SettingPanel/SoundOff"}}).at("active_self"), true) << "the off look again";
    ask(*c, {{"cmd", "click"}, {"path", "Canvas/MainPanel/GarageButton"}});
    ask(*c, {{"cmd", "step"}, {"frames", 1}});
    // The stored value must also reach the bar on screen, not just the preferences.
    EXPECT_NEAR(ask(*c, {{"cmd", "fill"}, {"path", "Canvas/SecondFamily/MenuPanel/SettingsPanel/SoundBar/Back/Fill"}}).at("fill").get<double>(), 0.6, 1e-5);
    ask(*c, {{"cmd", "quit"}});
    EXPECT_EQ(c->wait(), 0);
}

}  // namespace
