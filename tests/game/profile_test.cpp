// The first-run profile and the run-wide statics the menu loads.
#include <gtest/gtest.h>

#include <cmath>

#include "game/state/settings.h"
#include "kit/input.h"
#include "support/game_world.h"

namespace {

using Ints = std::map<std::string, int>;
using Floats = std::map<std::string, float>;

// Both stores are compared as whole maps, so a key written at the first start but not listed here
// fails the test just as a missing or changed one does. A new default has to be added to these
// lists, and to the second pair below as well.
TEST(Profile, FirstRunWritesEveryDefaultAndSetsTheStatics) {
    test::Game g("Menu");
    g.step();
    EXPECT_EQ(g.e->prefs().all_ints(), (Ints{{"aim_assist", 1}, {"airstrike", 20}, {"coins", 10}, {"controls", 1}, {"gun_no", 1},
                                            {"invert_y", 0}, {"tut", 0}, {"unlock_level", 1}}));
    EXPECT_EQ(g.e->prefs().all_floats(), (Floats{{"Music", 1.0f}, {"Sound", 1.0f}, {"look_sensitivity", 1.0f}}));
    // The second family's controller writes its own block when it first starts.
    g.click("Canvas/MainPanel/GarageButton");
    g.step();
    // The eight ints from the menu's own start must still be there unchanged, beside the six that
    // opening the garage adds.
    EXPECT_EQ(g.e->prefs().all_ints(), (Ints{{"FirstTime", 1}, {"UnlockedLevels", 0}, {"aim_assist", 1}, {"airstrike", 20}, {"coins", 10},
                                            {"controls", 1}, {"gun_no", 1}, {"invert_y", 0}, {"jetPrice_01", 12000}, {"jetPrice_02", 18000},
                                            {"jetPrice_03", 22500}, {"jetPrice_04", 30000}, {"tut", 0}, {"unlock_level", 1}}));
    EXPECT_EQ(g.e->prefs().all_floats(), (Floats{{"Music", 1.0f}, {"Sensitivity", 0.5f}, {"Sound", 1.0f}, {"Volume", 1.0f},
                                                {"look_sensitivity", 1.0f}}));
    EXPECT_EQ(GameManager1::level_no(), 1);
    EXPECT_EQ(GameManger::gun_no(), 1);
    EXPECT_EQ(GameManager1::sound_value(), 1.0f);
    EXPECT_EQ(GameManager1::music_value(), 1.0f);
    // Both switches show their "on" look.
    EXPECT_TRUE(g.obj("Canvas/SettingPanel/SoundOn").active_self());
    EXPECT_FALSE(g.obj("Canvas/SettingPanel/SoundOff").active_self());
    EXPECT_TRUE(g.obj("Canvas/SettingPanel/MusicOn").active_self());
}

TEST(Profile, SecondRunWritesNothingAndLeavesTheLevelUnset) {
    // Declared before the games that use it, so it is destroyed after them and the folder outlasts
    // the open store.
    test::TempDir dir;
    {
        // The inner block ends the first run, engine and store included, before the second run
        // opens the same file.
        test::Game first("Menu", engine::PrefsStore::open(dir.path() / "profile.db"));
        first.step();
    }
    test::Game g("Menu", engine::PrefsStore::open(dir.path() / "profile.db"));
    // Taken before the first step, while the store holds just what the first run left, so anything
    // the menu's start adds or changes shows up as a difference.
    const auto ints = g.e->prefs().all_ints();
    g.step();
    EXPECT_EQ(g.e->prefs().all_ints(), ints);
    EXPECT_EQ(GameManager1::level_no(), 0) << "only a level button sets it in a later run";
    g.comp<mainManu>("mainManu").setProfiledefaults();
    EXPECT_FALSE(g.e->prefs().dirty()) << "setProfiledefaults writes nothing the second time";
}

// One stored switch value and what the start makes of it. For example, 0.4 under "Music" is above
// 0, so the switch counts as on: 1.0 is written back and "MusicOn" is active.
struct Stored {
    const char* key;
    float stored, after_start;
    const char* shown;  // the switch look shown after the start
};

class SwitchesAtStart : public ::testing::TestWithParam<Stored> {};

// The start presses the switches from the loaded values: off when 0 or less.
TEST_P(SwitchesAtStart, StoreAWholeOnOrOff) {
    const Stored c = GetParam();
    auto prefs = engine::PrefsStore::in_memory();
    prefs.set_int("FirstTime", 1);  // a later run: the other family's first-run block is done
    // Set before the game is built, because the store is moved into it and the menu reads the
    // value during its first step. Afterwards it is reached through g.e->prefs().
    prefs.set_float(c.key, c.stored);
    test::Game g("Menu", std::move(prefs));
    g.step();
    EXPECT_EQ(g.e->prefs().get_float(c.key), c.after_start) << c.key << " stored " << c.stored;
    EXPECT_TRUE(g.obj(std::string("Canvas/SettingPanel/") + c.shown).active_self()) << c.shown;
}

INSTANTIATE_TEST_SUITE_P(Values, SwitchesAtStart,
                         ::testing::Values(Stored{"Music", 0.4f, 1.0f, "MusicOn"},  // a bar's fraction becomes 1.0
                                           Stored{"Music", 0.0f, 0.0f, "MusicOff"},
                                           Stored{"Sound", 0.0f, 0.0f, "SoundOff"},  // off stays off, written again
                                           Stored{"Sound", 1.0f, 1.0f, "SoundOn"}));

// The look settings: changed in the settings panel, stored under their own
// keys, applied to the input at once, and read back by the next run.
TEST(Profile, LookSettingsAreStoredAppliedAndReadBack) {
    test::TempDir dir;
    // The stored sensitivity is a factor on this default, so the expected angles below are worked
    // out from it and still hold if the default changes.
    const float per_pixel = kit::LookSettings{}.degrees_per_pixel;
    {
        test::Game g("Menu", engine::PrefsStore::open(dir.path() / "profile.db"));
        g.step();
        // A reference into the input service, so the checks after the clicks see the live settings
        // and not a copy from the start.
        auto& look = g.e->service<kit::InputActions>().look_settings;
        EXPECT_EQ(g.comp<engine::Text>("Canvas/SettingPanel/LookValue").text, "1.0");
        EXPECT_TRUE(g.obj("Canvas/SettingPanel/InvertOff").active_self());
        EXPECT_TRUE(g.obj("Canvas/SettingPanel/AssistOn").active_self());
        g.click("Canvas/MainPanel/SettingsButton");
        g.step(20);
        // Each press adds 0.1, so five take 1.0 to 1.5.
        for (int i = 0; i < 5; ++i) g.click("Canvas/SettingPanel/LookFaster");
        g.click("Canvas/SettingPanel/InvertOff");   // switches invert on
        g.click("Canvas/SettingPanel/AssistOn");    // switches aim assist off
        EXPECT_EQ(g.comp<engine::Text>("Canvas/SettingPanel/LookValue").text, "1.5");
        EXPECT_TRUE(g.obj("Canvas/SettingPanel/InvertOn").active_self());
        EXPECT_TRUE(g.obj("Canvas/SettingPanel/AssistOff").active_self());
        EXPECT_NEAR(look.degrees_per_pixel, 1.5f * per_pixel, 1e-5f) << "applied at once";
        EXPECT_TRUE(look.invert_y);
        EXPECT_FALSE(look.aim_assist);
        // held to the range
        for (int i = 0; i < 40; ++i) g.click("Canvas/SettingPanel/LookSlower");
        // From 1.5, thirteen presses reach 0.2 and the other twenty-seven must leave it there.
        EXPECT_EQ(g.comp<engine::Text>("Canvas/SettingPanel/LookValue").text, "0.2");
        // One step up gives 0.3 at once, so the presses past the limit were not counted. It also
        // leaves a value that is neither the default nor the limit for the next run to find.
        g.click("Canvas/SettingPanel/LookFaster");
        g.step();
    }
    test::Game g("GamePlay", engine::PrefsStore::open(dir.path() / "profile.db"));
    GameManager1::level_no() = 1;
    auto& look = g.e->service<kit::InputActions>().look_settings;
    // Put back to the defaults before the first step, so that the values checked below can only
    // come from the level's start reading the store.
    look = kit::LookSettings{};
    g.step(2);
    // Compared with a tolerance because steps of 0.1 are not exact in a float.
    EXPECT_NEAR(g.e->prefs().get_float("look_sensitivity"), 0.3f, 1e-5f);
    EXPECT_EQ(g.e->prefs().get_int("invert_y"), 1);
    EXPECT_EQ(g.e->prefs().get_int("aim_assist"), 0);
    EXPECT_NEAR(look.degrees_per_pixel, 0.3f * per_pixel, 1e-5f) << "the level's start applies the stored settings";
    EXPECT_TRUE(look.invert_y);
    EXPECT_FALSE(look.aim_assist);
}

// One bad entry for a look setting, either out of range or of the wrong type. The value is held as
// a float in both cases and cast when as_int is set.
struct Damaged {
    const char* key;
    bool as_int;  // stored as an int (else a float)
    float value;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Damaged. Without it a failing case would be printed as raw bytes.
void PrintTo(const Damaged& d, std::ostream* os) { *os << d.key << " = " << d.value << (d.as_int ? " (int)" : " (float)"); }
class DamagedLookSetting : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedLookSetting, ReadsAsTheDefaultAndTheLogNamesTheKey) {
    const Damaged d = GetParam();
    auto prefs = engine::PrefsStore::in_memory();
    if (d.as_int) prefs.set_int(d.key, static_cast<int>(d.value));
    else prefs.set_float(d.key, d.value);
    test::LogWatch log;
    const LookPrefs read = LookPrefs::read(prefs);
    // All three are checked in every case: the damaged key must fall back, and the other two,
    // which are absent from the store, must read as the same defaults a first run writes.
    EXPECT_EQ(read.sensitivity, 1.0f);
    EXPECT_FALSE(read.invert_y);
    EXPECT_TRUE(read.aim_assist);
    bool named = false;
    // The key is searched for with its quotes, so only the full name counts, and other warnings
    // may be logged beside it.
    for (const auto& l : log.lines(engine::log::Level::warn))
        named |= l.component == "settings" && l.text.find(std::string("\"") + d.key + "\"") != std::string::npos;
    EXPECT_TRUE(named) << "a warning names " << d.key;
}
// NAN compares false with both ends of a range, so a plain below-or-above check would let it
// through. The float 1.0 for "invert_y" is wrong by its type alone. With -1 for "aim_assist", a
// plain conversion to bool would also give true, so there the warning is what tells the two apart.
INSTANTIATE_TEST_SUITE_P(Values, DamagedLookSetting, ::testing::Values(
    Damaged{"look_sensitivity", false, 9.5f}, Damaged{"look_sensitivity", false, 0.0f},
    Damaged{"look_sensitivity", false, NAN}, Damaged{"look_sensitivity", true, 2.0f},
    Damaged{"invert_y", true, 7.0f}, Damaged{"invert_y", false, 1.0f}, Damaged{"aim_assist", true, -1.0f}));

TEST(Profile, LevelButtonStoresTheLevelAndOpensTheLoadingPanel) {
    test::Game g("Menu");
    g.step();
    // A first run's start already sets this to 1, so it is cleared to make sure the 1 checked
    // below comes from the level button.
    GameManager1::level_no() = 0;
    g.start_level_from_menu(1);
    EXPECT_EQ(GameManager1::level_no(), 1);
    EXPECT_TRUE(g.obj("Canvas/LoadingPanel").active_self());
}

TEST(Profile, MainMenuActivationRecordsItsPanel) {
    test::Game g("Menu");
    g.step();
    g.click("Canvas/MainPanel/GarageButton");
    EXPECT_EQ(EnableRespectivePanel::menuPanelNum(), 1);
}

}  // namespace
