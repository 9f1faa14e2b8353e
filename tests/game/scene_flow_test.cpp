// The splash, the loading panels and the road between the scenes.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/notices.h"
#include "game/state/loading.h"
#include "game/state/splash.h"
#include "support/game_world.h"

namespace {

// The simulation steps at 60 frames a second, so 11 frames are 0.183 s and the twelfth reaches the
// 0.2 s at which the panel opens. The 3600 frames after that are a minute of waiting, in which the
// splash must not move on by itself.
TEST(Splash, NeverAdvancesWithoutThePlayerClosingTheNotice) {
    test::Game g("Splash");
    auto& anim = g.comp<engine::Animator>("Canvas/PrivacyPanel");
    g.step(11);
    EXPECT_FALSE(anim.get_bool("enablePanel")) << "0.2 s have not passed";
    g.step(1);
    EXPECT_TRUE(anim.get_bool("enablePanel"));
    g.step(60 * 60);
    EXPECT_EQ(g.e->scene_name(), "Splash");
    EXPECT_TRUE(g.obj("Canvas/PrivacyPanel").active_self());
}

// The parameter is the wait in seconds that the test writes to Splash::time.
class SplashClose : public ::testing::TestWithParam<float> {};

TEST_P(SplashClose, ClosingAnimatesClicksShowsLoadingAndLoadsMenuAfterTime) {
    const float wait = GetParam();
    test::Game g("Splash");
    // Written before any frame has run, so the splash never works with the value from the scene
    // file.
    g.comp<Splash>("Splash").time = wait;
    g.step(30);
    g.click("Canvas/PrivacyPanel/CloseButton");
    EXPECT_TRUE(g.comp<engine::Animator>("Canvas/PrivacyPanel").get_bool("disablePanel"));
    EXPECT_EQ(g.comp<engine::AudioSource>("ClickSound").plays(), 1);
    EXPECT_TRUE(g.obj("Canvas/LoadingText").active_in_hierarchy());
    const int frames = g.step_until_scene("Menu");
    // Seconds become frames, with 0.5 added so that the cast rounds instead of truncating: 2.0
    // gives 120 and 0.5 gives 30. The check below allows one frame more, for the frame in which
    // the switch lands.
    const int expected = static_cast<int>(wait * 60.0f + 0.5f);
    EXPECT_GE(frames, expected);
    EXPECT_LE(frames, expected + 1);
}

INSTANTIATE_TEST_SUITE_P(Times, SplashClose, ::testing::Values(2.0f, 0.5f));

// The menu's loading panel, started by the level-1 button.
class MenuLoading : public ::testing::Test {
protected:
    // Each test gets a fixture of its own, so a changed field or a scene switch in one does not
    // reach the next.
    test::Game g{"Menu"};
    void SetUp() override { g.step(2); }
    Loading& loading() { return g.comp<Loading>("Canvas/LoadingPanel"); }
    float fill() { return g.comp<engine::Image>("Canvas/LoadingPanel/BarBack/Fill").fill_amount(); }
    std::string text() { return g.comp<engine::Text>("Canvas/LoadingPanel/Percentage").text; }
};

TEST_F(MenuLoading, BarFillsInWaitTimeWithWholePercentagesThenAllowsTheSwitch) {
    // The frame counts below rest on this value: 3 s at 60 frames a second are 180 frames.
    ASSERT_EQ(loading().waitTime, 3.0f);
    g.start_level_from_menu(1);
    EXPECT_EQ(GameManager1::level_no(), 1);
    int frames = 0;
    float last = 0.0f;
    // The cap of 400 only ends the loop if the bar never fills; the upper bound on frames then
    // fails the test.
    while (fill() < 1.0f && frames < 400) {
        g.step();
        ++frames;
        ASSERT_GE(fill(), last);
        last = fill();
        // The cast cuts the fraction off, so a fill of 0.999 reads 99 and the text cannot say 100
        // before the bar is full.
        ASSERT_EQ(text(), "LOADING " + std::to_string(static_cast<int>(fill() * 100.0f)) + " %");
        ASSERT_FALSE(loading().operation->allow_scene_activation) << "held back until the bar is full";
    }
    EXPECT_GE(frames, 180) << "three seconds of frames even though the scene loads faster";
    EXPECT_LE(frames, 181);
    EXPECT_EQ(text(), "LOADING 100 %") << "100 shows in the frame the bar becomes full";
    EXPECT_EQ(g.e->scene_name(), "Menu");
    g.step();
    EXPECT_EQ(g.e->scene_name(), "GamePlay") << "the next frame allows activation and the scene switches";
}

TEST_F(MenuLoading, GamePlayPanelLoadsAtOnceAndLeavesTheBarAlone) {
    // Set before the panel is activated, because activating it is what starts the load here.
    loading().is_gamePlay = true;
    const std::string before = text();
    g.obj("Canvas/LoadingPanel").set_active(true);
    g.step();
    EXPECT_EQ(fill(), 0.0f);
    EXPECT_EQ(text(), before);
    EXPECT_EQ(g.e->scene_name(), "GamePlay") << "switches as soon as the engine has it";
}

// Pausing sets the time scale to 0, and a bar that counted scaled time from there would stand
// still. The 90 frames are 1.5 s, by which the fill must have passed 0.45 and the time scale must
// be back at 1.
TEST(PlayLoading, HomeOnAPausedGameStillFillsTheBar) {
    test::Game g("GamePlay");
    g.step();
    g.click("Canvas/IngamePanel/PauseButton");
    EXPECT_EQ(g.e->time_scale(), 0.0f);
    g.click("Canvas/PausePanel/HomeButton");
    g.step(90);
    EXPECT_EQ(g.e->time_scale(), 1.0f);
    EXPECT_GT(g.comp<engine::Image>("Canvas/LoadingPanel/BarBack/Fill").fill_amount(), 0.45f);
    EXPECT_EQ(g.step_until_scene("Menu", 200) > 0, true);
}

// A load that cannot succeed: the panel closes, the player stays, the log says why.
struct FailedLoad {
    const char* name;
    // An index into the test's own scene list: 0 is "Here", 1 is "Broken", and 7 lies past its
    // end.
    int scen_index;
    // True takes the path that loads at once, false the one that fills the bar first.
    bool is_gamePlay;
    const char* fault;  // in the log line and the handle's error
};

class LoadThatFails : public ::testing::TestWithParam<FailedLoad> {};

// One body serves both paths: it activates the panel, runs long enough for either to meet the
// fault, then checks that scene, time scale, panel and text are as they were before the try.
TEST_P(LoadThatFails, ClosesThePanelAndLeavesThePlayerWhereHeWas) {
    test::ExpectErrors refused("", "");  // every case is refused with an error line
    const FailedLoad f = GetParam();
    register_scene_types(engine::Registry::global());
    // "Broken" is damaged at a known place. On its third line three spaces, "active", the colon
    // and a space take 13 columns, so the bad word starts at column 14, the position the expected
    // message names.
    test::World w{test::World::SceneList{
        {"Here", R"({"objects": [ {"name": "Canvas", "children": [ {"template": "LoadingPanel", "name": "LoadingPanel"} ]} ]})"},
        {"Broken", "{\"objects\": [\n  {\"name\": \"X\",\n   \"active\": tru } ]}"}}};
    // The panel comes from the game's real template, so the test follows changes to it. It has to
    // be written before w.start(), and the stream iterators copy it with its whitespace intact.
    std::ifstream real(std::string(IRONSTREET_ASSETS) + "/templates/LoadingPanel.json");
    w.dir.write("templates/LoadingPanel.json", std::string(std::istreambuf_iterator<char>(real), {}));
    w.start();
    auto& loading = w.comp<Loading>("Canvas/LoadingPanel");
    loading.scen_index = f.scen_index;
    loading.is_gamePlay = f.is_gamePlay;
    w.e->set_time_scale(0.0f);  // the paused game the player left for the panel
    test::LogWatch log;
    w.obj("Canvas/LoadingPanel").set_active(true);
    w.step(400);  // past the bar's three seconds
    EXPECT_EQ(w.e->scene_name(), "Here");
    EXPECT_FALSE(w.obj("Canvas/LoadingPanel").active_self()) << "the panel closes";
    EXPECT_EQ(w.e->time_scale(), 0.0f) << "the game is as the player left it";
    EXPECT_FALSE(loading.operation) << "a later try starts afresh";
    // Exactly one line over 400 frames shows that the refused load is not tried again each frame.
    // It is an ASSERT because the next line reads element 0.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(f.fault), std::string::npos) << log.errors()[0];
    EXPECT_EQ(w.comp<engine::Text>("Canvas/LoadingPanel/Percentage").text, "LOADING 0 %");
}

// Each fault runs twice, once through the bar and once directly, and both must log the same
// message.
INSTANTIATE_TEST_SUITE_P(
    Faults, LoadThatFails,
    ::testing::Values(FailedLoad{"NoSceneAtTheIndex", 7, false, "no scene with build index 7; scene not loaded"},
                      FailedLoad{"NoSceneAtTheIndexDirect", 7, true, "no scene with build index 7; scene not loaded"},
                      FailedLoad{"DamagedFile", 1, false, "scenes/Broken.json: bad JSON at line 3, column 14"},
                      FailedLoad{"DamagedFileDirect", 1, true, "scenes/Broken.json: bad JSON at line 3, column 14"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

namespace fs = std::filesystem;

// A copy of the game's assets with a file spoilt.
class SpoiltAssets {
public:
    // The member dir_ exists before this body runs, so path() is valid here. The copy comes first,
    // so spoil only ever touches the copy and the real assets stay whole.
    explicit SpoiltAssets(const std::function<void(const fs::path&)>& spoil) {
        fs::copy(IRONSTREET_ASSETS, path(), fs::copy_options::recursive);
        spoil(path());
    }
    fs::path path() const { return dir_.path() / "assets"; }

private:
    test::TempDir dir_;
};

// Changes the first match only. A missing text fails the test, so an edit to the assets cannot
// quietly turn a case into one with nothing spoilt; the ASSERT returns from this helper alone, not
// from its caller. The file is read whole before the output stream truncates it.
void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    std::ofstream(file) << text;
}

// A scene the player asks for that cannot load: the game goes to one that
// works, the player reads why, the log names the file, object and field.
struct Unloadable {
    const char* name;
    // Receives the root of the copied assets, before the game is built on them.
    std::function<void(const fs::path& assets)> spoil;
    const char* start;                     // where the player is
    std::function<void(test::Game&)> ask;  // what he does to leave
    const char* lands;                     // the working scene the game goes to
    const char* logged;                    // in the refusal's line
};

class SceneThatCannotLoad : public ::testing::TestWithParam<Unloadable> {};

// Spoils a copy of the assets, starts the game on it, lets the player ask for the bad scene, and
// waits for the first scene load that follows. That load must be the fallback, with the notice
// showing.
TEST_P(SceneThatCannotLoad, LeavesAWorkingScreenAndANotice) {
    const Unloadable u = GetParam();
    // Declared before g, so the files are spoilt before the game reads them and the copy outlives
    // the game, locals being destroyed in reverse order.
    SpoiltAssets assets(u.spoil);
    test::ExpectErrors refused("scene", u.logged);
    test::Game g(u.start, engine::PrefsStore::in_memory(), assets.path());
    g.step(2);
    int switches = 0;
    // Registered once the starting scene is up, so only later loads count. The scene's name would
    // not be enough: a case that starts and lands on the splash shows the same name before and
    // after.
    g.e->on_scene_loaded([&](const std::string&, int) { ++switches; });
    u.ask(g);
    // Waits up to 600 frames, ten seconds, and stops at the first switch.
    for (int i = 0; i < 600 && switches == 0; ++i) g.step();
    ASSERT_EQ(switches, 1) << "the game left the scene once";
    EXPECT_EQ(g.e->scene_name(), u.lands);
    const engine::Notice* notice = g.e->service<engine::Notices>().current();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text, engine::Engine::load_failed_notice);
    // The level case leaves from a paused game at time scale 0, which must not carry over and
    // freeze the new scene.
    EXPECT_EQ(g.e->time_scale(), 1.0f);
    // The screen works: its panel is up and its button takes a press.
    if (std::string(u.lands) == "Splash") {
        // 15 frames are 0.25 s, just past the 0.2 s after which the notice opens.
        g.step(15);
        EXPECT_TRUE(g.comp<engine::Animator>("Canvas/PrivacyPanel").get_bool("enablePanel"));
        EXPECT_FALSE(g.obj("Canvas/LoadingText").active_self()) << "no \"Loading...\" left on screen";
        g.click("Canvas/PrivacyPanel/CloseButton");
    } else {
        EXPECT_TRUE(g.obj("Canvas/MainPanel").active_in_hierarchy());
        g.click("Canvas/MainPanel/PlayButton");
    }
}

// The landing scene depends on what broke: with a damaged menu the game falls back to the splash,
// even from the splash itself, and with a level that cannot load it returns to the menu. Writing 1
// for true keeps the JSON well formed, so the refusal comes from the field's type and not from the
// parser.
INSTANTIATE_TEST_SUITE_P(
    Faults, SceneThatCannotLoad,
    ::testing::Values(
        Unloadable{"HomeFromALevelWithADamagedMenu",
                   [](const fs::path& a) { replace_in(a / "scenes" / "Menu.json", R"("loop": true)", R"("loop": 1)"); }, "GamePlay",
                   [](test::Game& g) {
                       g.click("Canvas/IngamePanel/PauseButton");
                       g.click("Canvas/PausePanel/HomeButton");
                   },
                   "Splash", R"(Menu.json: object "AudioSource", component "AudioSource", field "loop": expected bool, found int 1)"},
        Unloadable{"TheSplashWithADamagedMenu",
                   [](const fs::path& a) { replace_in(a / "scenes" / "Menu.json", R"("loop": true)", R"("loop": 1)"); }, "Splash",
                   [](test::Game& g) {
                       // Half a second, so the notice is open before its close button is clicked.
                       g.step(30);
                       g.click("Canvas/PrivacyPanel/CloseButton");
                   },
                   "Splash", R"(Menu.json: object "AudioSource", component "AudioSource", field "loop")"},
        // A removed enemy kind is found when the level loads, not when its wave comes.
        Unloadable{"ALevelWithARemovedEnemyTemplate",
                   [](const fs::path& a) { fs::remove(a / "templates" / "EnemyHeavy.json"); }, "Menu",
                   [](test::Game& g) { g.start_level_from_menu(1); }, "Menu",
                   R"(component "WaveManager", field "enemies"[3]: "EnemyHeavy" names no template)"},
        // The garage family's mission list loads the level on its own bar.
        Unloadable{"AMissionWithARemovedEnemyTemplate",
                   [](const fs::path& a) { fs::remove(a / "templates" / "EnemyHeavy.json"); }, "Menu",
                   [](test::Game& g) {
                       // The way leads through the garage's panels to the first mission, with
                       // frames between the clicks so that each panel is up before the next press.
                       g.click("Canvas/MainPanel/GarageButton");
                       g.step();
                       g.click("Canvas/SecondFamily/MenuPanel/PlayButton");
                       g.step(2);
                       g.click("Canvas/SecondFamily/GaragePanel/NextButton");
                       g.step(2);
                       g.click("Canvas/SecondFamily/MissionPanel/Mission0");
                   },
                   "Menu",
                   R"(component "WaveManager", field "enemies"[3]: "EnemyHeavy" names no template)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
