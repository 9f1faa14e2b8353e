// The first-run profile and the run-wide statics the menu loads.
#include <gtest/gtest.h>

#include "support/game_world.h"

namespace {

using Ints = std::map<std::string, int>;
using Floats = std::map<std::string, float>;

TEST(Profile, FirstRunWritesEveryDefaultAndSetsTheStatics) {
    // One frame is enough for the menu to write its own block. Whole maps are compared here,
    // before the garage is opened, so an extra or missing key fails the test as well as a wrong
    // value.
    test::Game g("Menu");
    g.step();
    EXPECT_EQ(g.e->prefs().all_ints(), (Ints{{"airstrike", 20}, {"coins", 10}, {"controls", 1}, {"gun_no", 1}, {"tut", 0}, {"unlock_level", 1}}));
    EXPECT_EQ(g.e->prefs().all_floats(), (Floats{{"Music", 1.0f}, {"Sound", 1.0f}}));
    // The second family's controller writes its own block when it first starts.
    g.click("Canvas/MainPanel/GarageButton");
    g.step();
    // The menu's six ints are listed again with unchanged values, so this also shows that the
    // second block leaves coins, controls and the rest alone.
    EXPECT_EQ(g.e->prefs().all_ints(), (Ints{{"FirstTime", 1}, {"UnlockedLevels", 0}, {"airstrike", 20}, {"coins", 10},
                                            {"controls", 1}, {"gun_no", 1}, {"jetPrice_01", 12000}, {"jetPrice_02", 18000},
                                            {"jetPrice_03", 22500}, {"jetPrice_04", 30000}, {"tut", 0}, {"unlock_level", 1}}));
    EXPECT_EQ(g.e->prefs().all_floats(), (Floats{{"Music", 1.0f}, {"Sensitivity", 0.5f}, {"Sound", 1.0f}, {"Volume", 1.0f}}));
    EXPECT_EQ(GameManager1::level_no, 1);
    EXPECT_EQ(GameManger::gun_no, 1);
    EXPECT_EQ(GameManager1::sound_value, 1.0f);
    EXPECT_EQ(GameManager1::music_value, 1.0f);
    // Both switches show their "on" look.
    EXPECT_TRUE(g.obj("Canvas/SettingPanel/SoundOn").active_self());
    EXPECT_FALSE(g.obj("Canvas/SettingPanel/SoundOff").active_self());
    EXPECT_TRUE(g.obj("Canvas/SettingPanel/MusicOn").active_self());
}

TEST(Profile, SecondRunWritesNothingAndLeavesTheLevelUnset) {
    // Declared before both games so that the directory outlives them. The inner block ends the
    // first game before the second opens the same profile.db.
    test::TempDir dir;
    {
        test::Game first("Menu", engine::PrefsStore::open(dir.path() / "profile.db"));
        first.step();
    }
    test::Game g("Menu", engine::PrefsStore::open(dir.path() / "profile.db"));
    // Taken before the first frame, so any int that the second start adds or changes shows up as a
    // difference.
    const auto ints = g.e->prefs().all_ints();
    g.step();
    EXPECT_EQ(g.e->prefs().all_ints(), ints);
    // The first game ran in this same process, so the expected 0 relies on the statics being back
    // at zero when the second game starts.
    EXPECT_EQ(GameManager1::level_no, 0) << "only a level button sets it in a later run";
    g.comp<mainManu>("mainManu").setProfiledefaults();
    EXPECT_FALSE(g.e->prefs().dirty()) << "setProfiledefaults writes nothing the second time";
}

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
    // The store has to be filled before it is moved into the game. After that, only g.e->prefs()
    // may be read.
    prefs.set_int("FirstTime", 1);  // a later run: the other family's first-run block is done
    prefs.set_float(c.key, c.stored);
    test::Game g("Menu", std::move(prefs));
    g.step();
    // The stored fraction is not kept: 0.4 is above 0, so it counts as on and comes back as 1.0.
    // Exact comparison is fine because the results are exactly 0 or 1.
    EXPECT_EQ(g.e->prefs().get_float(c.key), c.after_start) << c.key << " stored " << c.stored;
    EXPECT_TRUE(g.obj(std::string("Canvas/SettingPanel/") + c.shown).active_self()) << c.shown;
}

INSTANTIATE_TEST_SUITE_P(Values, SwitchesAtStart,
                         ::testing::Values(Stored{"Music", 0.4f, 1.0f, "MusicOn"},  // a bar's fraction becomes 1.0
                                           Stored{"Music", 0.0f, 0.0f, "MusicOff"},
                                           Stored{"Sound", 0.0f, 0.0f, "SoundOff"},  // off stays off, written again
                                           Stored{"Sound", 1.0f, 1.0f, "SoundOn"}));

TEST(Profile, LevelButtonStoresTheLevelAndOpensTheLoadingPanel) {
    test::Game g("Menu");
    g.step();
    // A first run has already set level_no to 1, so without this reset the check below would pass
    // even if the button did nothing.
    GameManager1::level_no = 0;
    g.start_level_from_menu(1);
    EXPECT_EQ(GameManager1::level_no, 1);
    EXPECT_TRUE(g.obj("Canvas/LoadingPanel").active_self());
}

TEST(Profile, MainMenuActivationRecordsItsPanel) {
    test::Game g("Menu");
    g.step();
    g.click("Canvas/MainPanel/GarageButton");
    // No frame runs after the click, so the value must be in place by the time the click returns.
    EXPECT_EQ(EnableRespectivePanel::menuPanelNum, 1);
}

}  // namespace
