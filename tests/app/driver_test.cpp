// The automation driver: its answers, its error answers, and the real game
// played through it as a child process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "driver.h"
#include "runner.h"
#include "support/child.h"
#include "support/driver_session.h"
#include "support/game_world.h"

using nlohmann::json;

namespace {

class InProcess : public ::testing::Test, protected test::DriverSession {
protected:
    InProcess() : DriverSession("Menu") {}
};

struct Bad {
    const char* name;
    const char* line;
    const char* error;  // part of the error text
};

class DriverErrors : public InProcess, public ::testing::WithParamInterface<Bad> {};

TEST_P(DriverErrors, AnswerNotOkWithAMessageAndTheRunGoesOn) {
    const Bad b = GetParam();
    json a = ask_line(b.line);
    EXPECT_FALSE(a.at("ok").get<bool>()) << a;
    EXPECT_NE(a.value("error", "").find(b.error), std::string::npos) << a;
    EXPECT_TRUE(ask({{"cmd", "step"}, {"frames", 1}}).at("ok").get<bool>());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverErrors,
    ::testing::Values(Bad{"Malformed", R"({"cmd": "step", )", "malformed JSON"},
                      Bad{"NotAnObject", R"([1, 2])", "JSON object"},
                      Bad{"UnknownCommand", R"({"cmd": "fly"})", "unknown command \"fly\""},
                      Bad{"NoSuchPath", R"({"cmd": "click", "path": "Canvas/Nope"})", "no object at path"},
                      Bad{"NotAButton", R"({"cmd": "click", "path": "Canvas"})", "has no Button"},
                      Bad{"InactiveButton", R"({"cmd": "click", "path": "Canvas/LevelPanel"})", "has no Button"},
                      Bad{"UnknownMethod", R"({"cmd": "call", "type": "mainManu", "method": "fly"})", "no method \"fly\""},
                      Bad{"WrongArgument", R"({"cmd": "call", "type": "mainManu", "method": "level_btn_pressed", "args": ["one"]})", "expected int"},
                      Bad{"UnknownField", R"({"cmd": "get", "type": "Loading", "field": "speed"})", "no field \"speed\""},
                      Bad{"UnknownType", R"({"cmd": "get", "type": "Nope", "field": "x"})", "no component \"Nope\""},
                      Bad{"BadPrefSet", R"({"cmd": "pref_set", "key": "coins", "int": "many"})", "needs \"int\""},
                      Bad{"UnknownKey", R"({"cmd": "key", "key": "home"})", "unknown key"},
                      Bad{"WrongFieldValue", R"({"cmd": "set", "type": "Loading", "field": "waitTime", "value": "slow"})", "expected number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InProcess, ClickOfAButtonThatTakesNoInputIsRefused) {
    ask({{"cmd", "step"}, {"frames", 1}});
    ASSERT_TRUE(ask({{"cmd", "set"}, {"type", "Button"}, {"path", "Canvas/MainPanel/PlayButton"}, {"field", "interactable"}, {"value", false}})
                    .at("ok").get<bool>());
    json a = ask({{"cmd", "click"}, {"path", "Canvas/MainPanel/PlayButton"}});
    EXPECT_FALSE(a.at("ok").get<bool>());
    EXPECT_NE(a.at("error").get<std::string>().find("not interactable"), std::string::npos);
    EXPECT_FALSE(g.obj("Canvas/WeaponPanel").active_self());
}

TEST_F(InProcess, ReadsWritesAndCallsThroughTheRegistry) {
    ask({{"cmd", "step"}, {"frames", 1}});
    EXPECT_EQ(ask({{"cmd", "get"}, {"type", "GameManager1"}, {"field", "level_no"}}).at("value"), 1);
    EXPECT_EQ(ask({{"cmd", "statics"}}).at("statics").at("GameManger.gun_no"), 1);
    EXPECT_EQ(ask({{"cmd", "get"}, {"type", "Loading"}, {"field", "fill_bar"}}).at("value"), "Canvas/LoadingPanel/BarBack/Fill");
    EXPECT_TRUE(ask({{"cmd", "call"}, {"type", "mainManu"}, {"method", "level_btn_pressed"}, {"args", {3}}}).at("ok").get<bool>());
    EXPECT_EQ(GameManager1::level_no, 3);
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/LoadingPanel"}}).at("active"), true);
    EXPECT_TRUE(ask({{"cmd", "pref_set"}, {"key", "coins"}, {"int", 77}}).at("ok").get<bool>());
    EXPECT_EQ(ask({{"cmd", "prefs"}}).at("ints").at("coins"), 77);
    json buttons = ask({{"cmd", "buttons"}}).at("buttons");
    ASSERT_FALSE(buttons.empty());
    json level1;
    for (const auto& b : buttons)
        if (b.at("path") == "Canvas/LevelPanel/Page1/Level1") level1 = b;
    ASSERT_FALSE(level1.is_null());
    EXPECT_EQ(level1.at("bindings")[0].at("method"), "level_btn_pressed");
    EXPECT_EQ(level1.at("bindings")[0].at("args"), json::array({1}));
    json a = ask({{"cmd", "set"}, {"type", "Animator"}, {"path", "Canvas/LoadingPanel"}, {"field", "x"}, {"value", true}});
    EXPECT_FALSE(a.at("ok").get<bool>()) << "the loading panel has no animator";
}

// The whole road through the real program: splash, menu, level, menu, quit.
TEST(ChildProcess, PlaysTheWholeFlowThroughTheDriver) {
    test::TempDir data;
    test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS});
    auto ask = [&](const json& j) {
        std::string line = game.ask(j.dump());
        EXPECT_FALSE(line.empty()) << "no answer to " << j;
        json a = json::parse(line.empty() ? "{}" : line);
        EXPECT_TRUE(a.value("ok", false)) << j << " -> " << line;
        return a;
    };
    auto step_until = [&](const std::string& scene) {
        for (int i = 0; i < 60; ++i)
            if (ask({{"cmd", "step"}, {"frames", 10}}).at("scene") == scene) return true;
        return false;
    };
    EXPECT_EQ(ask({{"cmd", "scene"}}).at("scene"), "Splash");
    ask({{"cmd", "step"}, {"seconds", 1.0}});
    ask({{"cmd", "click"}, {"path", "Canvas/PrivacyPanel/CloseButton"}});
    ASSERT_TRUE(step_until("Menu"));
    ask({{"cmd", "step"}, {"frames", 1}});  // the menu starts in the frame after the switch
    json prefs = ask({{"cmd", "prefs"}});
    EXPECT_EQ(prefs.at("ints").at("coins"), 10);
    EXPECT_EQ(prefs.at("floats").at("Sound"), 1.0);
    ask({{"cmd", "click"}, {"path", "Canvas/MainPanel/PlayButton"}});
    ask({{"cmd", "click"}, {"path", "Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton"}});
    ask({{"cmd", "click"}, {"path", "Canvas/LevelPanel/Page1/Level1"}});
    ask({{"cmd", "step"}, {"frames", 90}});
    std::string text = ask({{"cmd", "text"}, {"path", "Canvas/LoadingPanel/Percentage"}}).at("text");
    EXPECT_EQ(text.rfind("LOADING ", 0), 0u) << text;
    ASSERT_TRUE(step_until("GamePlay"));
    EXPECT_EQ(ask({{"cmd", "statics"}}).at("statics").at("GameManager1.level_no"), 1);
    ask({{"cmd", "click"}, {"path", "Canvas/IngamePanel/PauseButton"}});
    ask({{"cmd", "click"}, {"path", "Canvas/PausePanel/HomeButton"}});
    ASSERT_TRUE(step_until("Menu"));
    json log = ask({{"cmd", "log"}, {"since", 0}});
    bool saw_load = false;
    for (auto& l : log.at("lines")) saw_load |= l.at("text") == "scene \"GamePlay\" loaded (build index 2)";
    EXPECT_TRUE(saw_load);
    ask({{"cmd", "quit"}});
    EXPECT_EQ(game.wait(), 0);
    // The profile outlives the run.
    test::Child again({IRONSTREET_BIN, "--headless", "--drive", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS});
    json a = json::parse(again.ask(R"({"cmd":"prefs"})"));
    EXPECT_EQ(a.at("ints").at("unlock_level"), 1);
    again.close_input();
    EXPECT_EQ(again.wait(), 0) << "end of input ends the run cleanly";
}

// Same seed, same commands: every frame's objects, flags and profile agree.
TEST(ChildProcess, TwoRunsOfOneScriptAgreeFrameByFrame) {
    auto run = [](std::vector<std::string>& frames) {
        test::TempDir data;
        test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--seed", "7", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS});
        for (int f = 0; f < 420; ++f) {
            if (f == 30) game.ask(R"({"cmd":"click","path":"Canvas/PrivacyPanel/CloseButton"})");
            if (f == 200) game.ask(R"({"cmd":"click","path":"Canvas/MainPanel/PlayButton"})");
            if (f == 201) game.ask(R"({"cmd":"click","path":"Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton"})");
            if (f == 202) game.ask(R"({"cmd":"click","path":"Canvas/LevelPanel/Page1/Level1"})");
            game.ask(R"({"cmd":"step","frames":1})");
            frames.push_back(game.ask(R"({"cmd":"objects"})") + game.ask(R"({"cmd":"prefs"})"));
        }
        game.ask(R"({"cmd":"quit"})");
        return game.wait();
    };
    std::vector<std::string> a, b;
    ASSERT_EQ(run(a), 0);
    ASSERT_EQ(run(b), 0);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "first differing frame: " << i + 1;
}

struct Option {
    std::vector<std::string> args;
    int code;
};

class Options : public ::testing::TestWithParam<Option> {};

TEST_P(Options, ExitCodes) {
    std::vector<std::string> argv{IRONSTREET_BIN};
    for (auto& a : GetParam().args) argv.push_back(a);
    test::Child p(argv);
    p.close_input();
    EXPECT_EQ(p.wait(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, Options,
                         ::testing::Values(Option{{"--version"}, 0}, Option{{"--help"}, 0}, Option{{"--fly"}, 2},
                                           Option{{"--frames"}, 2}, Option{{"--frames", "-3"}, 2},
                                           Option{{"--headless", "--scene", "Nowhere", "--frames", "1"}, 2}));

TEST(ChildProcess, TheDemoTellsTheStoryAndEndsCleanly) {
    test::TempDir data;
    test::Child demo({IRONSTREET_BIN, "--headless", "--demo", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS});
    demo.close_input();
    const std::string out = demo.read_all();
    EXPECT_EQ(demo.wait(), 0) << out;
    for (const char* line : {"the player closes the privacy notice", "scene \"Menu\" loaded", "profile: coins = 10",
                             "LOADING 50 %", "LOADING 100 %", "scene \"GamePlay\" loaded", "the player quits"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
