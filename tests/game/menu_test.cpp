// The menu scene's rules, on the real Menu scene, headless.
#include <gtest/gtest.h>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/notices.h"
#include "engine/platform.h"
#include "game/state/loading.h"
#include "game/state/show_value.h"
#include "support/game_world.h"

namespace {

using engine::Canvas;

// Drives the Menu scene as a player would: a test seeds the stored profile, clicks objects by
// their scene path, steps frames and then reads back panels, texts, stored keys and static state.
// The derived fixtures add the way into one area and helpers to read it: the weapon shop, the
// level grid, and the second menu family with its garage and mission list. Clicks act on the scene
// at once in many places, but delayed panels and closing clips need frames, so the step counts are
// part of what is checked; 60 frames make one second.
class Menu : public ::testing::Test {
protected:
    test::Game g{"Menu"};
    void SetUp() override { g.step(); }
    engine::PrefsStore& prefs() { return g.e->prefs(); }
    // Asks whether the object and all its parents are active. Where the parent panel may be
    // closed, as after a reload, the tests read active_self instead, which gives the object's own
    // switch.
    bool shown(const std::string& path) { return g.obj(path).active_in_hierarchy(); }
    std::string text(const std::string& path) { return g.comp<engine::Text>(path).text; }
    // The scene again, on the same profile (a new visit of the menu).
    void reload() {
        // A failed assertion here leaves only this helper, and the calling test goes on. The
        // profile is kept across the load, while texts and switches changed by hand go back to
        // what the scene and its startup give them.
        ASSERT_TRUE(g.e->load_scene("Menu"));
        g.step(2);
    }
};

// ---------------------------------------------------------------- weapon shop

class WeaponShop : public Menu {
protected:
    void open_shop() {
        g.click("Canvas/MainPanel/PlayButton");
        g.step();
    }
    weaponSelection& shop() { return g.comp<weaponSelection>("Canvas/WeaponPanel"); }
    std::string card(int k) { return "Canvas/WeaponPanel/Gun" + std::to_string(k); }
    // Both halves are needed, since a card has two panels and must show exactly the unlocked one.
    // It reads each panel's own switch, so the answer does not depend on whether the card itself
    // is on show.
    bool unlocked_look(int k) { return g.obj(card(k) + "/UnlockPanel").active_self() && !g.obj(card(k) + "/LockedPanel").active_self(); }
    // Goes forward only, so a lower card is reached through the wrap: from 4 to 1 the presses give
    // 5, 6, 1. The card must be 1 to 6; browsing never lands on 0, and asking for it would loop
    // for ever.
    void browse_to(int k) {
        while (shop().current_gun != k) g.click("Canvas/WeaponPanel/NextButton");
        g.step();
    }
    // Takes the buy button from the card now current, so browse_to has to come first.
    void buy_shown() { g.click(card(shop().current_gun) + "/LockedPanel/BuyButton"); }
};

// Also fixes the starting balance of 10 coins, which is too little for weapon 2 and lets later
// tests count on a refused purchase.
TEST_F(WeaponShop, FreshProfileOpensOnWeaponOneUnlockedWithTheNextLocked) {
    open_shop();
    EXPECT_TRUE(shown(card(1)));
    EXPECT_TRUE(unlocked_look(1));
    EXPECT_EQ(text("Canvas/WeaponPanel/Coins/Value"), "10");
    browse_to(2);
    EXPECT_FALSE(unlocked_look(2));
    EXPECT_FALSE(shown(card(1)));
}

// Going back from card 1 must land on 6 and going forward from 6 on 1; a plain step down would
// show card 0, which exists in the scene.
TEST_F(WeaponShop, BrowsingWrapsAmongCardsOneToSix) {
    open_shop();
    g.click("Canvas/WeaponPanel/PrevButton");
    EXPECT_EQ(shop().current_gun, 6);
    EXPECT_TRUE(shown(card(6)));
    g.click("Canvas/WeaponPanel/NextButton");
    EXPECT_EQ(shop().current_gun, 1);
    EXPECT_FALSE(shown(card(0))) << "card 0 is never reached by browsing";
}

// One press of a buy button: the balance stored, the balance displayed, and what must be left
// afterwards. Keeping the two balances apart lets a row make them disagree.
struct Purchase {
    const char* name;
    int stored_coins;
    const char* shown_coins;  // what the coin text says at the press (may be stale)
    int weapon;
    int coins_after;
    // The weapon stored and held in the static after the press; a refused purchase leaves it at 1.
    int gun_no_after;
    bool not_enough_panel;
};

class Buying : public WeaponShop, public ::testing::WithParamInterface<Purchase> {};

// The order matters: coins are stored before the shop opens, and the text is overwritten after it,
// because opening fills the text from the store. Both the stored gun_no and its static copy are
// checked, as the two must agree.
TEST_P(Buying, ChecksAndLowersTheStoredBalance) {
    const Purchase c = GetParam();
    prefs().set_int("coins", c.stored_coins);
    open_shop();
    browse_to(c.weapon);
    g.comp<engine::Text>("Canvas/WeaponPanel/Coins/Value").text = c.shown_coins;
    // Read before the press for the failure message only; the expected balance comes from the
    // table row.
    const int price = std::stoi(text(card(c.weapon) + "/LockedPanel/Price"));
    buy_shown();
    // A quarter of a second, enough for the notice panel to replace the shop when the purchase is
    // refused.
    g.step(15);
    EXPECT_EQ(prefs().get_int("coins"), c.coins_after) << "price " << price;
    EXPECT_GE(prefs().get_int("coins"), 0);
    EXPECT_EQ(prefs().get_int("gun_no"), c.gun_no_after);
    EXPECT_EQ(GameManger::gun_no(), c.gun_no_after);
    EXPECT_EQ(shown("Canvas/NecPanel"), c.not_enough_panel);
    if (!c.not_enough_panel) {
        EXPECT_TRUE(unlocked_look(c.weapon)) << "the bought card unlocks at once";
        EXPECT_EQ(text("Canvas/WeaponPanel/Coins/Value"), std::to_string(c.coins_after)) << "the coin text is refreshed";
    }
}

// Weapon 2 costs 150 and weapon 3 costs 400: 500 - 150 leaves 350, and 150 - 150 leaves 0, so a
// balance equal to the price is enough. In the last row the text says 10, yet 1000 - 400 leaves
// 600 and the purchase goes through.
INSTANTIATE_TEST_SUITE_P(Cases, Buying, ::testing::Values(
    Purchase{"Enough", 500, "500", 2, 350, 2, false},
    Purchase{"TooFew", 100, "100", 2, 100, 1, true},
    Purchase{"Exact", 150, "150", 2, 0, 2, false},
    // The text claims more than the player has: the stored balance decides.
    Purchase{"StaleTextAboveStore", 100, "5000", 2, 100, 1, true},
    // The text lags behind a reward: the stored balance is what gets lowered.
    Purchase{"StaleTextBelowStore", 1000, "10", 3, 600, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored 5000 coins would cover the price, so a refusal can only come from the text. The whole
// text must be a number: a parser that stops at the first odd character would read "1,500" as 1
// and "12 coins" as 12 and sell the weapon for that. The refusal is silent, without the notice for
// too few coins.
TEST_F(WeaponShop, APriceOrBalanceThatIsNotANumberBuysNothing) {
    for (const char* bad : {"1,500", "", "12 coins"}) {
        prefs().set_int("coins", 5000);
        open_shop();
        browse_to(2);
        g.comp<engine::Text>(card(2) + "/LockedPanel/Price").text = bad;
        buy_shown();
        g.step(15);
        EXPECT_EQ(prefs().get_int("coins"), 5000) << "price text \"" << bad << "\"";
        EXPECT_EQ(prefs().get_int("gun_no"), 1);
        EXPECT_FALSE(shown("Canvas/NecPanel"));
        // Brings the scene's own price text back and returns to the main panel, from which
        // open_shop starts in the next round.
        reload();
    }
    open_shop();
    browse_to(2);
    // The displayed balance does not decide what the player can afford, but it still has to be a
    // number. The price on the card is intact here, so this text alone stops the purchase.
    g.comp<engine::Text>("Canvas/WeaponPanel/Coins/Value").text = "lots";
    buy_shown();
    g.step(15);
    EXPECT_EQ(prefs().get_int("coins"), 5000) << "a balance text that is not a number";
}

// The second press comes three frames after the first, while the change of panels may still be
// under way.
TEST_F(WeaponShop, TwoQuickPressesWithoutCoinsOpenTheNoticeOnceAndBackReturns) {
    open_shop();
    browse_to(3);
    buy_shown();
    g.step(3);
    buy_shown();
    g.step(20);
    EXPECT_TRUE(shown("Canvas/NecPanel"));
    EXPECT_FALSE(shown("Canvas/WeaponPanel"));
    // The notice keeps the panel to return to. Were the second press to record the notice itself,
    // the back button would lead nowhere.
    EXPECT_EQ(g.comp<nec_selection>("Canvas/NecPanel").pre_panel, g.e->find("Canvas/WeaponPanel"));
    g.click("Canvas/NecPanel/BackButton");
    // The two waits stand on either side of the 1.4 s clip: 60 frames are 1.0 s, and 30 more make
    // 1.5 s.
    g.step(60);
    EXPECT_TRUE(shown("Canvas/NecPanel")) << "the closing animation plays for 1.4 s";
    g.step(30);
    EXPECT_FALSE(shown("Canvas/NecPanel"));
    EXPECT_TRUE(shown("Canvas/WeaponPanel"));
    EXPECT_TRUE(shown(card(1))) << "the shop shows the stored weapon again";
}

// The weapon chosen and the weapons owned are separate facts. If ownership were read from gun_no
// alone, choosing weapon 1 would lock 2 to 4 again.
TEST_F(WeaponShop, MovingOnWithALowerWeaponKeepsTheHigherOnesBought) {
    prefs().set_int("coins", 3000);
    open_shop();
    browse_to(4);
    buy_shown();
    g.step();
    EXPECT_EQ(prefs().get_int("gun_no"), 4);
    browse_to(1);
    g.click(card(1) + "/UnlockPanel/SelectButton");
    EXPECT_EQ(prefs().get_int("gun_no"), 1) << "gun_no is the weapon chosen";
    EXPECT_EQ(GameManger::gun_no(), 1);
    EXPECT_TRUE(shown("Canvas/LevelPanel"));
    reload();
    open_shop();
    EXPECT_TRUE(shown(card(1))) << "the shop opens on the chosen weapon";
    // Weapons 2 and 3 were not bought one by one: ownership runs up to the highest weapon bought,
    // so buying 4 opens them too, and 5 stays locked.
    for (int k = 2; k <= 4; ++k) {
        browse_to(k);
        EXPECT_TRUE(unlocked_look(k)) << "weapon " << k << " was paid for";
    }
    browse_to(5);
    EXPECT_FALSE(unlocked_look(5));
}

TEST_F(WeaponShop, AProfileFromBeforeTheOwnershipKeyOwnsUpToItsGunNumber) {
    prefs().set_int("gun_no", 3);
    // The menu has already started once on the fresh profile, so it is loaded again to start with
    // gun_no at 3.
    reload();
    open_shop();
    EXPECT_TRUE(shown(card(3)));
    browse_to(1);
    g.click(card(1) + "/UnlockPanel/SelectButton");
    reload();
    open_shop();
    browse_to(3);
    EXPECT_TRUE(unlocked_look(3)) << "choosing weapon 1 must not take weapons 2 and 3 back";
    // The owned range is now held under its own key and stays at 3 although gun_no has dropped to
    // 1.
    EXPECT_EQ(prefs().get_int("gun_bought"), 3);
}

// ---------------------------------------------------------------- level grid

struct GridCase {
    // The value as stored, which may lie outside the 25 levels: 0 and 40 are both tried.
    int unlock_level;
    int page;
};

class Grid : public Menu, public ::testing::WithParamInterface<GridCase> {};

// Checks the whole grid, not just the page on show, since a level on a hidden page must also have
// the right lock and button state.
TEST_P(Grid, OpensEveryLevelUpToTheUnlockAndTheRightPage) {
    const GridCase c = GetParam();
    prefs().set_int("unlock_level", c.unlock_level);
    g.open_level_grid();
    for (int page = 1; page <= 5; ++page)
        EXPECT_EQ(shown("Canvas/LevelPanel/Page" + std::to_string(page)), page == c.page) << "page " << page;
    for (int j = 1; j <= 25; ++j) {
        // Five levels to a page, both counted from 1: level 5 gives (5 - 1) / 5 + 1 = 1, and level
        // 6 gives (6 - 1) / 5 + 1 = 2.
        const std::string path = "Canvas/LevelPanel/Page" + std::to_string((j - 1) / 5 + 1) + "/Level" + std::to_string(j);
        EXPECT_EQ(g.comp<engine::Button>(path).interactable, j <= c.unlock_level) << "level " << j;
        EXPECT_EQ(g.obj(path + "/Lock").active_self(), j > c.unlock_level) << "lock of level " << j;
    }
}

// 5 and 6 lie on either side of a page break. The values out of range fall back to page 1: with 0
// no level is open, with 40 all 25 are.
INSTANTIATE_TEST_SUITE_P(Unlocks, Grid, ::testing::Values(GridCase{1, 1}, GridCase{5, 1}, GridCase{6, 2}, GridCase{11, 3},
                                                          GridCase{25, 5}, GridCase{0, 1}, GridCase{40, 1}));

// Unlocking 25 levels opens the grid on page 5, so one press forward must wrap to 1 and one back
// must return to 5. The page that arrives gets the flag for its direction, "next" or "prev".
TEST_F(Menu, GridPagesWrapBothWays) {
    prefs().set_int("unlock_level", 25);
    g.open_level_grid();
    auto& pages = g.comp<level_next_controller>("Canvas/LevelPanel");
    g.click("Canvas/LevelPanel/NextPage");
    EXPECT_EQ(pages.count, 1);
    EXPECT_TRUE(shown("Canvas/LevelPanel/Page1"));
    EXPECT_TRUE(g.comp<engine::Animator>("Canvas/LevelPanel/Page1").get_bool("next"));
    g.click("Canvas/LevelPanel/PrevPage");
    EXPECT_EQ(pages.count, 5);
    EXPECT_TRUE(g.comp<engine::Animator>("Canvas/LevelPanel/Page5").get_bool("prev"));
    EXPECT_FALSE(shown("Canvas/LevelPanel/Page0"));
}

// A menu file from before the buy buttons passed their price text itself
// (they named its path as text) is refused whole, naming the binding.
TEST(MenuData, ABuyButtonNamingItsPriceByPathIsRefused) {
    test::ExpectErrors refused("scene", "scene not loaded");
    // This test builds a bare world instead of the Menu game, so it registers the scene types
    // itself before any scene text is read.
    register_scene_types(engine::Registry::global());
    // Empty is the scene running when the load is tried. In OldMenu the button's argument is the
    // string "Shop/Price" where buy_gun takes a component reference.
    test::World w{test::World::SceneList{{"Empty", R"({"objects": []})"}, {"OldMenu", R"({ "objects": [
      { "name": "Shop", "components": [ { "type": "weaponSelection" } ], "children": [
          { "name": "Price", "components": [ { "type": "Text", "fields": { "text": "150" } } ] },
          { "name": "Buy", "components": [ { "type": "Button", "fields": { "on_click": [
              { "target": { "ref": "Shop" }, "type": "weaponSelection", "method": "buy_gun", "arg": "Shop/Price" } ] } } ] } ] } ] })"}}};
    w.start();
    test::LogWatch log;
    EXPECT_FALSE(w.e->load_scene("OldMenu"));
    ASSERT_EQ(log.errors().size(), 1u);
    // The message has to lead to the exact spot: file, object path, component, field with its
    // index, and the type expected against the type found.
    EXPECT_NE(log.errors()[0].find(R"(OldMenu.json: object "Shop/Buy", component "Button", field "on_click"[0].arg: weaponSelection.buy_gun takes component, found string)"),
              std::string::npos)
        << log.errors()[0];
    // A refused load must leave the running scene in place, not a half-built one.
    EXPECT_EQ(w.e->scene_name(), "Empty");
}

// ---------------------------------------------------------------- one load per scene

TEST_F(Menu, OnceALoadHasStartedFurtherChoicesDoNothing) {
    // Level 3 is unlocked as well, so a lock cannot be what makes the later choice of level 3
    // fail.
    prefs().set_int("unlock_level", 3);
    g.open_level_grid();
    g.click("Canvas/LevelPanel/Page1/Level2");
    g.step();
    auto& loading = g.comp<Loading>("Canvas/LoadingPanel");
    // Kept to compare by identity: a second load would put another operation in its place.
    const auto first = loading.operation;
    ASSERT_TRUE(first);
    // Other choices reach their methods, as a stray tap or a bound key would.
    g.comp<mainManu>("mainManu").level_btn_pressed(3);
    g.comp<mainManu>("mainManu").play_next_btn_pressed();
    g.comp<MissionSelection>("Canvas/SecondFamily/MissionPanel").LevelSelected(0);
    g.step();
    // Level 2 was picked first and must survive level_btn_pressed(3); otherwise the running load
    // would end in a play scene set to another level.
    EXPECT_EQ(GameManager1::level_no(), 2);
    EXPECT_EQ(loading.operation, first) << "no second load";
    EXPECT_EQ(General::CurrentLevel(), 0);
    EXPECT_EQ(g.step_until_scene("GamePlay", 400) > 0, true);
    EXPECT_EQ(GameManager1::level_no(), 2);
}

// ---------------------------------------------------------------- settings and links

TEST_F(Menu, SettingsCloseAfterTheirAnimationAndSwitchesStore) {
    g.click("Canvas/MainPanel/SettingsButton");
    // 11 frames are about 0.18 s, just short of the 0.2 s delay; two more make about 0.22 s and
    // pass it.
    g.step(11);
    EXPECT_FALSE(shown("Canvas/SettingPanel")) << "opens 0.2 s after the press";
    g.step(2);
    ASSERT_TRUE(shown("Canvas/SettingPanel"));
    // The button is named for the state it shows, so pressing SoundOn turns the sound off, stores
    // 0 and brings SoundOff up in its place. MusicOn works the same way.
    g.click("Canvas/SettingPanel/SoundOn");
    EXPECT_EQ(prefs().get_float("Sound"), 0.0f);
    EXPECT_TRUE(shown("Canvas/SettingPanel/SoundOff"));
    g.click("Canvas/SettingPanel/MusicOn");
    EXPECT_EQ(prefs().get_float("Music"), 0.0f);
    g.click("Canvas/SettingPanel/BackButton");
    EXPECT_TRUE(g.comp<engine::Animator>("Canvas/SettingPanel").get_bool("back"));
    // 80 frames are about 1.33 s and the clip still runs; at 90 frames, 1.5 s, the panel must be
    // gone.
    g.step(80);
    EXPECT_TRUE(shown("Canvas/SettingPanel")) << "still closing";
    g.step(10);
    EXPECT_FALSE(shown("Canvas/SettingPanel"));
    EXPECT_TRUE(shown("Canvas/MainPanel"));
    reload();
    EXPECT_EQ(GameManager1::sound_value(), 0.0f);
    // The settings panel is closed after the reload, so only the buttons' own switches can tell
    // which state was read.
    EXPECT_TRUE(g.obj("Canvas/SettingPanel/SoundOff").active_self()) << "off is read back";
    EXPECT_TRUE(g.obj("Canvas/SettingPanel/MusicOff").active_self());
}

TEST_F(Menu, LinksOpenTheirAddressesAndExitQuits) {
    g.click("Canvas/MainPanel/MoreGamesButton");
    g.click("Canvas/MainPanel/RateUsButton");
    g.click("Canvas/MainPanel/PrivacyButton");
    const auto& m = g.comp<mainManu>("mainManu");
    // The expected addresses come from the component's own fields, and the list also fixes their
    // order to that of the clicks.
    EXPECT_EQ(g.e->opened_urls(), (std::vector<std::string>{m.more_games_url, m.rate_us_url, m.privacy_url}));
    EXPECT_EQ(g.comp<engine::AudioSource>("Main Camera").plays(), 3) << "each sends Click to the main camera";
    g.click("Canvas/MainPanel/ExitButton");
    EXPECT_TRUE(g.e->quit_requested());
}

TEST_F(Menu, TheLevelGridOpensAfterTheNextButtonOfAWonLevel) {
    // This static outlives a scene load and carries the wish to open the grid into the next menu
    // visit. The menu's start uses it up, so a later visit begins on the main panel again.
    GameManager1::is_weapon_selection() = true;
    reload();
    EXPECT_TRUE(shown("Canvas/LevelPanel"));
    EXPECT_FALSE(shown("Canvas/MainPanel"));
    EXPECT_FALSE(GameManager1::is_weapon_selection());
}

// ---------------------------------------------------------------- second family

class SecondFamily : public Menu {
protected:
    static constexpr const char* P = "Canvas/SecondFamily";
    std::string at(const std::string& rest) { return std::string(P) + "/" + rest; }
    void open() {
        g.click("Canvas/MainPanel/GarageButton");
        g.step();
    }
    void to_garage() {
        open();
        g.click(at("MenuPanel/PlayButton"));
        g.step(2);
    }
    Garrage& garage() { return g.comp<Garrage>(at("GaragePanel")); }
    // Reads the fill image that displays the setting, from 0 to 1; the tests compare it with the
    // stored keys and the volumes separately.
    float bar(const char* b) { return g.comp<engine::Image>(at(std::string("MenuPanel/SettingsPanel/") + b + "/Back/Fill")).fill_amount(); }
    // All menus share one canvas. The garage switches it to camera mode, and leaving the garage
    // must switch it back to overlay.
    Canvas::RenderMode mode() { return g.comp<Canvas>("Canvas").render_mode; }
};

// The first opening fills a fresh profile with defaults, such as vehicle prices and sensitivity,
// and sets FirstTime to mark it as done.
TEST_F(SecondFamily, FirstTimeBlockAndTheSwitcherShowTheMainMenu) {
    open();
    EXPECT_TRUE(shown(at("MenuPanel")));
    EXPECT_EQ(prefs().get_int("FirstTime"), 1);
    EXPECT_EQ(prefs().get_int("jetPrice_04"), 30000);
    EXPECT_EQ(prefs().get_float("Sensitivity"), 0.5f);
    EXPECT_EQ(text(at("MenuPanel/Balance/Value")), "0");
    EXPECT_EQ(EnableRespectivePanel::menuPanelNum(), 1);
}

// SoundBar drives the master volume and the key Volume; MusicBar drives the music source and the
// key Music. Both start full, so a step up at 1 changes nothing.
TEST_F(SecondFamily, BarsStepByAFifthHeldToZeroAndOneAndDriveTheVolumes) {
    open();
    g.click(at("MenuPanel/SettingsButton"));
    g.click(at("MenuPanel/SettingsPanel/SoundBar/Inc"));
    EXPECT_EQ(bar("SoundBar"), 1.0f);
    for (int i = 0; i < 5; ++i) g.click(at("MenuPanel/SettingsPanel/SoundBar/Dec"));
    // Five steps of 0.2 can leave a small rounding rest, hence the tolerance. The sixth press is
    // cut off at the bound, so from there an exact 0 is expected.
    EXPECT_NEAR(bar("SoundBar"), 0.0f, 1e-5f);
    g.click(at("MenuPanel/SettingsPanel/SoundBar/Dec"));
    EXPECT_EQ(bar("SoundBar"), 0.0f);
    g.click(at("MenuPanel/SettingsPanel/MusicBar/Dec"));
    g.click(at("MenuPanel/SettingsPanel/MusicBar/Dec"));
    // The volumes follow the bars on the next frame. Two steps down take the music from 1.0 to
    // 0.6.
    g.step();
    EXPECT_EQ(g.e->master_volume(), 0.0f);
    EXPECT_EQ(prefs().get_float("Volume"), 0.0f);
    EXPECT_NEAR(prefs().get_float("Music"), 0.6f, 1e-5f);
    EXPECT_NEAR(g.comp<engine::AudioSource>("AudioSource").volume, 0.6f, 1e-5f);
    reload();
    open();
    EXPECT_EQ(bar("SoundBar"), 0.0f) << "the bars start from the stored values";
    // Both menu families use the key Music, but the first treats it as a switch, so a stored 0.6
    // comes back as 1.0. Volume is not touched that way and keeps its 0.
    EXPECT_EQ(bar("MusicBar"), 1.0f) << "the first family's start turned the fraction into 1.0";
}

TEST_F(SecondFamily, BackKeyOpensTheQuitDialog) {
    open();
    g.click(at("MenuPanel/SettingsButton"));
    // The back key is taken up on the following frame. It closes the settings as it opens the
    // dialog, so the two do not overlap.
    g.e->press_back();
    g.step();
    EXPECT_FALSE(shown(at("MenuPanel/SettingsPanel")));
    EXPECT_TRUE(shown(at("MenuPanel/QuitPanel")));
    g.click(at("MenuPanel/QuitPanel/NoButton"));
    EXPECT_FALSE(shown(at("MenuPanel/QuitPanel")));
    g.click(at("MenuPanel/ExitButton"));
    g.click(at("MenuPanel/QuitPanel/YesButton"));
    EXPECT_TRUE(g.e->quit_requested());
}

// Vehicle 1 costs 12000 and the balance is 0, so the buy button leads to the cash dialog and the
// balance stays as it was. Closing the dialog must bring back the same vehicle.
TEST_F(SecondFamily, FreshGarageOwnsVehicleZeroAndCannotAffordTheNext) {
    to_garage();
    EXPECT_EQ(mode(), Canvas::RenderMode::ScreenSpaceCamera);
    EXPECT_EQ(EnableRespectivePanel::menuPanelNum(), 2);
    EXPECT_TRUE(shown("GarageVehicles/Vehicle0"));
    EXPECT_EQ(text(at("GaragePanel/PriceBox/Price")), "Owned");
    EXPECT_TRUE(shown(at("GaragePanel/NextButton")));
    EXPECT_FALSE(shown(at("GaragePanel/BuyButton")));
    g.click(at("GaragePanel/RightArrow"));
    g.step(2);
    EXPECT_TRUE(shown("GarageVehicles/Vehicle1"));
    EXPECT_FALSE(shown("GarageVehicles/Vehicle0"));
    EXPECT_TRUE(shown(at("GaragePanel/Spec1")));
    EXPECT_EQ(text(at("GaragePanel/PriceBox/Price")), "12000");
    EXPECT_TRUE(shown(at("GaragePanel/Lock")));
    g.click(at("GaragePanel/BuyButton"));
    EXPECT_TRUE(shown(at("GaragePanel/CashDialog")));
    EXPECT_FALSE(shown("GarageVehicles/Vehicle1")) << "the vehicles hide behind the dialog";
    EXPECT_EQ(prefs().get_int("TotalScore"), 0);
    g.click(at("GaragePanel/CashDialog/OkButton"));
    EXPECT_TRUE(shown("GarageVehicles/Vehicle1"));
}

// One stored key with its value, and whether the garage must then treat the vehicle as owned.
struct Ownership {
    const char* name;
    int vehicle;
    const char* key;
    int value;
    bool owned;
};

class GarageOwnership : public SecondFamily, public ::testing::WithParamInterface<Ownership> {};

TEST_P(GarageOwnership, FollowsTheUnlockKeyAndThePrice) {
    const Ownership c = GetParam();
    // The garage opens first because a first visit stores default prices, which could replace a
    // price written earlier. Selecting the vehicle afterwards makes the garage look at the changed
    // key.
    to_garage();
    prefs().set_int(c.key, c.value);
    g.comp<Garrage>(at("GaragePanel")).Select_Sniper(c.vehicle);
    g.step(2);
    EXPECT_EQ(shown(at("GaragePanel/NextButton")), c.owned);
    EXPECT_EQ(shown(at("GaragePanel/BuyButton")), !c.owned);
    EXPECT_EQ(text(at("GaragePanel/PriceBox/Price")) == "Owned", c.owned);
}

// An unlock key counts only when it holds the vehicle's own index: for vehicle 2 the value 2 means
// owned and 1 does not. A price of 0 also means owned, and another vehicle's key has no effect.
INSTANTIATE_TEST_SUITE_P(Keys, GarageOwnership, ::testing::Values(
    Ownership{"UnlockHoldsItsIndex", 2, "Unlocked2", 2, true},
    Ownership{"UnlockHoldsOne", 2, "Unlocked2", 1, false},
    Ownership{"PriceZero", 3, "jetPrice_03", 0, true},
    Ownership{"OtherVehiclesKey", 4, "Unlocked3", 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

// 20000 - 12000 leaves 8000. The unlock key receives the vehicle's index, here 1, which is the
// form the ownership check expects.
TEST_F(SecondFamily, BuyingLowersTheBalanceAndMarksTheVehicle) {
    prefs().set_int("TotalScore", 20000);
    to_garage();
    g.click(at("GaragePanel/RightArrow"));
    g.step();
    g.click(at("GaragePanel/BuyButton"));
    g.step(2);
    EXPECT_EQ(prefs().get_int("TotalScore"), 8000);
    EXPECT_EQ(prefs().get_int("Unlocked1"), 1);
    EXPECT_EQ(text(at("GaragePanel/PriceBox/Price")), "Owned");
    EXPECT_EQ(text(at("GaragePanel/Balance/Value")), "8000");
    EXPECT_TRUE(shown(at("GaragePanel/NextButton")));
}

// Five vehicles, 0 to 4: left from 0 gives 4, right from 4 gives 0. Leaving has to undo all the
// garage set up: its component, the vehicle on show and the canvas mode.
TEST_F(SecondFamily, ArrowsWrapAndTheBackKeyReturnsToTheMainMenu) {
    to_garage();
    g.click(at("GaragePanel/LeftArrow"));
    EXPECT_EQ(garage().count, 4);
    EXPECT_TRUE(shown("GarageVehicles/Vehicle4"));
    g.click(at("GaragePanel/RightArrow"));
    EXPECT_EQ(garage().count, 0);
    g.e->press_back();
    g.step();
    EXPECT_TRUE(shown(at("MenuPanel")));
    EXPECT_FALSE(shown(at("GaragePanel")));
    EXPECT_FALSE(garage().enabled());
    EXPECT_FALSE(shown("GarageVehicles/Vehicle0"));
    EXPECT_EQ(mode(), Canvas::RenderMode::ScreenSpaceOverlay);
}

TEST_F(SecondFamily, GoingOnWithAnOwnedVehicleOpensTheMissionList) {
    // Vehicle 2 is owned while 1 is not, so the arrows must pass over a locked vehicle and the
    // next button must come back for the owned one.
    prefs().set_int("Unlocked2", 2);
    to_garage();
    g.click(at("GaragePanel/RightArrow"));
    g.click(at("GaragePanel/RightArrow"));
    g.step(2);
    g.click(at("GaragePanel/NextButton"));
    g.step();
    EXPECT_EQ(prefs().get_int("SelectedBike"), 2);
    EXPECT_EQ(EnableRespectivePanel::menuPanelNum(), 3);
    EXPECT_TRUE(shown(at("MissionPanel")));
    EXPECT_FALSE(shown("GarageVehicles/Vehicle2"));
    EXPECT_EQ(mode(), Canvas::RenderMode::ScreenSpaceOverlay);
    EXPECT_TRUE(g.comp<MissionSelection>(at("MissionPanel")).enabled());
}

TEST_F(SecondFamily, TheSwitcherReopensThePanelShownLast) {
    for (auto [num, panel] : {std::pair{3, "MissionPanel"}, std::pair{2, "GaragePanel"}, std::pair{0, "MenuPanel"}}) {
        reload();
        // Set between the reload and the opening, as the switcher reads it when the family opens.
        // 3 gives the missions and 2 the garage; 0, a value no panel sets here, falls back to the
        // main menu.
        EnableRespectivePanel::menuPanelNum() = num;
        open();
        EXPECT_TRUE(shown(at(panel))) << "menuPanelNum " << num;
    }
}

class MissionList : public SecondFamily {
protected:
    // Works on a fresh profile because vehicle 0 is owned from the start, which is what puts the
    // garage's next button on show.
    void to_missions() {
        to_garage();
        g.click(at("GaragePanel/NextButton"));
        g.step(2);
    }
    std::string mission(int i) { return at("MissionPanel/Mission" + std::to_string(i)); }
};

TEST_F(MissionList, FreshProfileOpensOnlyEntryZero) {
    to_missions();
    EXPECT_EQ(General::CurrentLevel(), 0);
    EXPECT_TRUE(g.comp<engine::Button>(mission(0)).interactable);
    EXPECT_FALSE(g.obj(mission(0) + "/Lock").active_self());
    EXPECT_FALSE(g.comp<engine::Button>(mission(1)).interactable);
    EXPECT_TRUE(g.obj(mission(1) + "/Lock").active_self());
    EXPECT_EQ(text(at("MissionPanel/Balance/Value")), "0");
}

TEST_F(MissionList, AnUnlockBeyondTheButtonsIsCorrectedInTheStore) {
    // Marks the profile as already begun, so the first-time defaults are not applied over the
    // stored unlock.
    prefs().set_int("FirstTime", 1);
    prefs().set_int("UnlockedLevels", 40);
    to_missions();
    // There are 14 missions, numbered from 0, so 13 is the highest valid unlock. The correction is
    // written back to the store, and the list selects that last mission.
    EXPECT_EQ(prefs().get_int("UnlockedLevels"), 13);
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(g.comp<engine::Button>(mission(i)).interactable) << i;
    EXPECT_EQ(General::CurrentLevel(), 13);
}

// The garage and the mission list each have a component to switch on and off; after the back key
// just the garage's may be enabled, or both would go on reacting to input.
TEST_F(MissionList, BackKeyReturnsToTheGarage) {
    to_missions();
    g.e->press_back();
    g.step();
    EXPECT_TRUE(shown(at("GaragePanel")));
    EXPECT_TRUE(garage().enabled());
    EXPECT_FALSE(g.comp<MissionSelection>(at("MissionPanel")).enabled());
    EXPECT_FALSE(shown(at("MissionPanel")));
}

TEST_F(MissionList, PickingAMissionLoadsThePlaySceneBehindItsBar) {
    // A known value, so the check at the end can show that picking a mission leaves it alone.
    GameManager1::level_no() = 0;
    to_missions();
    g.click(mission(0));
    EXPECT_EQ(General::CurrentLevel(), 0);
    EXPECT_TRUE(shown(at("MissionPanel/LoadingUI")));
    EXPECT_FALSE(g.comp<MissionSelection>(at("MissionPanel")).enabled());
    // The bar lets the scene in once the worker has read it: frames run on while it reads.
    // A frame limit far above the worker's read of the 25 districts, even under the sanitizers on a busy machine.
    EXPECT_GT(g.step_until_scene("GamePlay", 60 * 60 * 100), 0);
    EXPECT_EQ(GameManager1::level_no(), 0) << "the mission list does not set the level";
}

// The bar takes the load's progress each frame: it climbs, it does not jump from empty to full.
TEST_F(MissionList, TheBarRisesOverSeveralFramesBeforeThePlaySceneComes) {
    to_missions();
    g.click(mission(0));
    std::vector<float> fills;
    // The fill is read before the step, since the menu's image goes away with the scene. The last
    // value kept is therefore the one from the frame just before the switch, and 600 frames bound
    // the wait.
    for (int frame = 0; frame < 600 && g.e->scene_name() == "Menu"; ++frame) {
        fills.push_back(g.comp<engine::Image>(at("MissionPanel/LoadingUI/BarBack/Fill")).fill_amount());
        g.step();
    }
    ASSERT_EQ(g.e->scene_name(), "GamePlay");
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back(), 1.0f) << "full before the switch";
    std::vector<float> between;
    for (std::size_t i = 1; i < fills.size(); ++i) {
        EXPECT_GE(fills[i], fills[i - 1]) << "frame " << i;
        // Counts only true rises below full: fills of 0, 0.3, 0.3, 0.6, 1 would give two, as a
        // repeated value and the final 1 do not count.
        if (fills[i] > fills[i - 1] && fills[i] < 1.0f) between.push_back(fills[i]);
    }
    EXPECT_GE(between.size(), 3u) << "values on the way from empty to full, one a frame";
}

// ---------------------------------------------------------------- promotion and sharing

TEST_F(Menu, PromotionTileChangesEveryRealSecondAndAHalfEvenWhenPaused) {
    auto& tile = g.comp<GamePromtions>("Canvas/MainPanel/Promotion");
    EXPECT_EQ(tile.current_link, tile.Links[0]);
    g.click("Canvas/MainPanel/Promotion");
    EXPECT_EQ(g.e->opened_urls().back(), tile.Links[0]) << "a tap right after activation opens game 0";
    // With game time stopped, the tile can go on changing only if it counts real time.
    g.e->set_time_scale(0.0f);
    int changes = 0;
    std::string last = tile.current_link;
    for (int f = 0; f < 60 * 18; ++f) {
        g.step();
        // A new pick may be the game already on show, so there can be fewer changes than picks;
        // the bound below leaves room for that.
        if (tile.current_link != last) ++changes;
        last = tile.current_link;
    }
    EXPECT_GE(changes, 5) << "ten picks among four games in 18 s of real time";
    const auto& icon = g.comp<engine::Image>("Canvas/MainPanel/Promotion/Icon");
    // The link's position is used to look up the icon and the name, which proves that all three
    // lists are read at the same index.
    const auto k = std::find(tile.Links.begin(), tile.Links.end(), tile.current_link) - tile.Links.begin();
    EXPECT_EQ(icon.sprite, tile.icons[static_cast<std::size_t>(k)]);
    EXPECT_EQ(text("Canvas/MainPanel/Promotion/Name"), tile.names[static_cast<std::size_t>(k)]);
    g.click("Canvas/MainPanel/Promotion");
    EXPECT_EQ(g.e->opened_urls().back(), tile.current_link);
}

TEST_F(Menu, PromotionWithOneGameKeepsShowingIt) {
    auto& tile = g.comp<GamePromtions>("Canvas/MainPanel/Promotion");
    // Only the icons are cut down, while links and names keep their length, so the number of games
    // has to follow the icons.
    tile.icons.resize(1);
    g.step(60 * 4);
    EXPECT_EQ(tile.current_link, tile.Links[0]);
}

TEST_F(Menu, SharingStartsExactlyOneSendIntent) {
    g.click("Canvas/MainPanel/ShareButton");
    const auto& intents = g.e->service<engine::PlatformBridge>().intents();
    ASSERT_EQ(intents.size(), 1u);
    const auto& share = g.comp<ShareApp>("Canvas/MainPanel/ShareButton");
    EXPECT_EQ(intents[0].action, "android.intent.action.SEND");
    EXPECT_EQ(intents[0].type, "text/plain");
    // The extras are compared as an ordered list, subject before text, with the wording taken from
    // the component itself.
    EXPECT_EQ(intents[0].extras, (std::vector<std::pair<std::string, std::string>>{
                                     {"android.intent.extra.SUBJECT", share.subject}, {"android.intent.extra.TEXT", share.body}}));
    EXPECT_EQ(g.comp<engine::AudioSource>("ClickSound").plays(), 1);
    ASSERT_FALSE(g.e->service<engine::Notices>().all().empty()) << "the player is told";
}

}  // namespace
