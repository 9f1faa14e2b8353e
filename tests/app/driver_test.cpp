// The automation driver: its answers, its error answers, and the real game
// played through it as a child process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "driver.h"
#include "runner.h"
#include "sdk/mobileads.h"
#include "sdk/sandbox.h"
#include "support/child.h"
#include "support/driver_session.h"
#include "support/game_world.h"

using nlohmann::json;

namespace {

// The menu scene runs in the test's own process, so a test can send a request through `ask` and
// then check the game itself through `g`, without having to trust a second answer from the driver.
class InProcess : public ::testing::Test, protected test::DriverSession {
protected:
    InProcess() : DriverSession("Menu") {}
};

// One request that must be refused. The name becomes the end of the test's name, so it has to be
// unique in the table and hold letters, digits or underscores only. The line is sent as raw text,
// because some rows are not valid JSON and could not be built as a json value.
struct Bad {
    const char* name;
    const char* line;
    const char* error;  // part of the error text
};

// GoogleTest builds a new fixture for each row, so every row meets a fresh game and no row depends
// on the one before.
class DriverErrors : public InProcess, public ::testing::WithParamInterface<Bad> {};

// The refusal is checked in two parts, the flag and the message. A plain step afterwards shows
// that the bad line cost only its own answer and the driver still takes commands.
TEST_P(DriverErrors, AnswerNotOkWithAMessageAndTheRunGoesOn) {
    const Bad b = GetParam();
    json a = ask_line(b.line);
    EXPECT_FALSE(a.at("ok").get<bool>()) << a;
    // With no "error" in the answer, `value` gives an empty text and the search fails as a normal
    // check, where `at` would throw and hide the answer.
    EXPECT_NE(a.value("error", "").find(b.error), std::string::npos) << a;
    EXPECT_TRUE(ask({{"cmd", "step"}, {"frames", 1}}).at("ok").get<bool>());
}

// The rows go from text that does not parse, through unknown commands, paths and names, to values
// of the wrong type. Only part of each message is matched, so its wording can grow around that
// part.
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

// The button is switched off through the driver's own `set`, then clicked. The refusal must name
// the reason, and the panel that the button opens must stay closed.
TEST_F(InProcess, ClickOfAButtonThatTakesNoInputIsRefused) {
    ask({{"cmd", "step"}, {"frames", 1}});
    // Had this write failed, the click would simply work and the checks below would point at the
    // wrong cause, so the test stops here.
    ASSERT_TRUE(ask({{"cmd", "set"}, {"type", "Button"}, {"path", "Canvas/MainPanel/PlayButton"}, {"field", "interactable"}, {"value", false}})
                    .at("ok").get<bool>());
    json a = ask({{"cmd", "click"}, {"path", "Canvas/MainPanel/PlayButton"}});
    EXPECT_FALSE(a.at("ok").get<bool>());
    EXPECT_NE(a.at("error").get<std::string>().find("not interactable"), std::string::npos);
    // The play button opens the weapon panel when it works, as the next test shows, so a closed
    // panel means its handler did not run.
    EXPECT_FALSE(g.obj("Canvas/WeaponPanel").active_self());
}

// A full-screen ad covers every button: the driver's click lands on it as a tap would.
TEST_F(InProcess, ClickOfAButtonUnderAFullScreenAdIsRefused) {
    ask({{"cmd", "step"}, {"frames", 1}});
    sdk::mobileads::InterstitialAd ad("covering-unit");
    ad.LoadAd(sdk::mobileads::AdRequest::Builder().Build());
    // The ad gets thirty frames to load before it is shown.
    ask({{"cmd", "step"}, {"frames", 30}});
    ad.Show();
    json a = ask({{"cmd", "click"}, {"path", "Canvas/MainPanel/PlayButton"}});
    EXPECT_FALSE(a.at("ok").get<bool>()) << a;
    EXPECT_NE(a.value("error", "").find("covered by the full-screen ad"), std::string::npos) << a;
    EXPECT_FALSE(g.obj("Canvas/WeaponPanel").active_self()) << "the button did nothing";
    // The ad has to be gone before the same click is tried again. That second click then opens the
    // panel, which shows that the ad alone was in the way.
    ASSERT_EQ(g.e->service<sdk::Sandbox>().act(sdk::Action::close), "");
    EXPECT_TRUE(ask({{"cmd", "click"}, {"path", "Canvas/MainPanel/PlayButton"}}).at("ok").get<bool>());
    EXPECT_TRUE(g.obj("Canvas/WeaponPanel").active_self());
}

// One pass over the commands that reach game code by name: static and component fields, method
// calls, preferences and the buttons' bindings. Where it can, the test reads the C++ side as well.
TEST_F(InProcess, ReadsWritesAndCallsThroughTheRegistry) {
    ask({{"cmd", "step"}, {"frames", 1}});
    EXPECT_EQ(ask({{"cmd", "get"}, {"type", "GameManager1"}, {"field", "level_no"}}).at("value"), 1);
    // Statics are listed under "type.field", and the type's name must be spelled exactly as it is
    // registered.
    EXPECT_EQ(ask({{"cmd", "statics"}}).at("statics").at("GameManger.gun_no"), 1);
    // A field that refers to an object is answered as that object's path in the scene, not as a
    // value of its own.
    EXPECT_EQ(ask({{"cmd", "get"}, {"type", "Loading"}, {"field", "fill_bar"}}).at("value"), "Canvas/LoadingPanel/BarBack/Fill");
    // The braces around 3 make a JSON array, so the request carries "args": [3], one entry for
    // each parameter of the method.
    EXPECT_TRUE(ask({{"cmd", "call"}, {"type", "mainManu"}, {"method", "level_btn_pressed"}, {"args", {3}}}).at("ok").get<bool>());
    // Read straight from the C++ static: the call changed the game and not just the driver's
    // answer.
    EXPECT_EQ(GameManager1::level_no(), 3);
    // The same call also opens the loading panel, a second effect that a mere write to `level_no`
    // would not have.
    EXPECT_EQ(ask({{"cmd", "find"}, {"path", "Canvas/LoadingPanel"}}).at("active"), true);
    EXPECT_TRUE(ask({{"cmd", "pref_set"}, {"key", "coins"}, {"int", 77}}).at("ok").get<bool>());
    EXPECT_EQ(ask({{"cmd", "prefs"}}).at("ints").at("coins"), 77);
    json buttons = ask({{"cmd", "buttons"}}).at("buttons");
    ASSERT_FALSE(buttons.empty());
    // Stays null unless the loop finds the path, which turns a missing button into a clear failure
    // below.
    json level1;
    for (const auto& b : buttons)
        if (b.at("path") == "Canvas/LevelPanel/Page1/Level1") level1 = b;
    ASSERT_FALSE(level1.is_null());
    // A binding holds the method and its fixed arguments. The first button of the grid calls
    // `level_btn_pressed` with 1, the same method that was called with 3 above.
    EXPECT_EQ(level1.at("bindings")[0].at("method"), "level_btn_pressed");
    EXPECT_EQ(level1.at("bindings")[0].at("args"), json::array({1}));
    json a = ask({{"cmd", "set"}, {"type", "Animator"}, {"path", "Canvas/LoadingPanel"}, {"field", "x"}, {"value", true}});
    EXPECT_FALSE(a.at("ok").get<bool>()) << "the loading panel has no animator";
}

// A number the target cannot hold is refused whole: nothing wraps, nothing changes.
struct OutOfRange {
    const char* name;
    const char* line;
    const char* error;  // part of the error text
};
// Adds a snapshot of the game to the fixture, so that "nothing changed" can be checked by
// comparing two json values.
class DriverOutOfRange : public InProcess, public ::testing::WithParamInterface<OutOfRange> {
protected:
    // Covers what the rows below try to change: preferences, statics, the frame count for the step
    // rows and `waitTime` for the field row. Taking it must not advance the game, or two snapshots
    // in a row would differ.
    json state() {
        return {{"prefs", ask({{"cmd", "prefs"}})}, {"statics", ask({{"cmd", "statics"}})},
                {"frame", g.e->time().frame_count},
                {"waitTime", ask({{"cmd", "get"}, {"type", "Loading"}, {"field", "waitTime"}}).at("value")}};
    }
};

// The first frame runs before the snapshot, so whatever the scene sets up at its start is already
// in it and cannot be taken for an effect of the refused line.
TEST_P(DriverOutOfRange, IsRefusedAndChangesNothing) {
    ask({{"cmd", "step"}, {"frames", 1}});
    const json before = state();
    json a = ask_line(GetParam().line);
    EXPECT_FALSE(a.at("ok").get<bool>()) << a;
    EXPECT_NE(a.value("error", "").find(GetParam().error), std::string::npos) << a;
    EXPECT_EQ(state(), before);
}

// The integers are picked so that a silent wrap would look believable: 4294967303 is 2^32 + 7 and
// would be stored as 7, 4294967299 as 3, and 4294967297 would step one frame or open level 1. The
// value -2147483649 is one below the smallest 32-bit int, and 9223372036854775808 is one above the
// largest signed 64-bit one. 1e39 is a valid double but lies past float's largest value, about
// 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Values, DriverOutOfRange,
    ::testing::Values(
        OutOfRange{"PrefIntPast32Bits", R"({"cmd":"pref_set","key":"coins","int":4294967303})", "needs \"int\""},
        OutOfRange{"PrefIntAt2To63", R"({"cmd":"pref_set","key":"coins","int":9223372036854775808})", "needs \"int\""},
        OutOfRange{"PrefIntBelow32Bits", R"({"cmd":"pref_set","key":"coins","int":-2147483649})", "needs \"int\""},
        OutOfRange{"PrefFloatPastFloat", R"({"cmd":"pref_set","key":"Sensitivity","float":1e39})", "float's range"},
        OutOfRange{"StaticPast32Bits", R"({"cmd":"set","type":"GameManager1","field":"level_no","value":4294967299})", "out of range"},
        OutOfRange{"FieldFloatPastFloat", R"({"cmd":"set","type":"Loading","field":"waitTime","value":1e39})", "out of range"},
        OutOfRange{"StepPast32Bits", R"({"cmd":"step","frames":4294967297})", "\"frames\" must be an integer"},
        OutOfRange{"StepSecondsPastInt", R"({"cmd":"step","seconds":1e300})", "\"seconds\""},
        OutOfRange{"LogSinceNegative", R"({"cmd":"log","since":-1})", "\"since\""},
        OutOfRange{"CallArgPast32Bits", R"({"cmd":"call","type":"mainManu","method":"level_btn_pressed","args":[4294967297]})", "argument 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// One value nested 100,000 deep once overflowed the stack; any past the limit is refused as it is read.
TEST_F(InProcess, DeeplyNestedValuesAreRefusedAndTheGameGoesOn) {
    // The first depth is just past the limit and the second far past it, so both the limit itself
    // and the stack are tried.
    for (int depth : {Driver::max_depth + 1, 100000}) {
        // For a depth of 3 this gives [[[]]], which is well-formed JSON, so the depth is the only
        // reason to refuse it.
        const std::string value = std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
        // A component field and a static are both tried, since the limit must hold whichever kind
        // of target the value is meant for.
        for (const std::string head : {R"({"cmd":"set","type":"Loading","field":"waitTime","value":)",
                                       R"({"cmd":"set","type":"GameManager1","field":"level_no","value":)"}) {
            json a = ask_line(head + value + "}");
            EXPECT_FALSE(a.at("ok").get<bool>()) << depth;
            EXPECT_NE(a.value("error", "").find("nested deeper than"), std::string::npos) << a;
        }
    }
    // Ten levels pass the depth check and reach the field, which then refuses the array for its
    // type. The different message tells the two checks apart.
    const std::string shallow = std::string(10, '[') + std::string(10, ']');
    json a = ask_line(R"({"cmd":"set","type":"Loading","field":"waitTime","value":)" + shallow + "}");
    EXPECT_NE(a.value("error", "").find("expected number"), std::string::npos) << "within the limit the field decides: " << a;
    EXPECT_TRUE(ask({{"cmd", "step"}, {"frames", 1}}).at("ok").get<bool>());
}

// Tests place objects (the hero) through their transforms, as in a scene file.
TEST_F(InProcess, ReadsAndPlacesAnObjectThroughItsTransform) {
    ask({{"cmd", "step"}, {"frames", 1}});
    const std::string path = "Canvas/MainPanel";
    // `set` returns the whole answer, while `get` below returns only the value and throws if the
    // answer has none.
    auto set = [&](const char* field, const json& v) {
        return ask({{"cmd", "set"}, {"type", "Transform"}, {"path", path}, {"field", field}, {"value", v}});
    };
    auto get = [&](const char* field) {
        return ask({{"cmd", "get"}, {"type", "Transform"}, {"path", path}, {"field", field}}).at("value");
    };
    // Whole numbers and halves are exact in a float, so this value can be compared without a
    // tolerance. The answer to `set` already carries the stored value.
    EXPECT_EQ(set("position", {1.5, 2, -3}).at("value"), json::array({1.5, 2.0, -3.0}));
    EXPECT_EQ(get("position"), json::array({1.5, 2.0, -3.0}));
    EXPECT_EQ(g.obj(path).transform().position(), glm::vec3(1.5f, 2.0f, -3.0f));
    set("rotation", {0, 30, 0});
    // Angles may pick up rounding on their way into a rotation and back, so they are compared
    // within a thousandth of a degree.
    const json r = get("rotation");
    EXPECT_NEAR(r[0].get<double>(), 0.0, 1e-3);
    EXPECT_NEAR(r[1].get<double>(), 30.0, 1e-3);
    EXPECT_NEAR(r[2].get<double>(), 0.0, 1e-3);
    set("world_position", {4, 5, 6});
    // Read from the object itself and not through the driver. The object's own rotation, set just
    // before, does not move its origin, so the position must come out as written.
    const glm::vec3 w = g.obj(path).world_position();
    EXPECT_NEAR(w.x, 4.0f, 1e-4);
    EXPECT_NEAR(w.y, 5.0f, 1e-4);
    EXPECT_NEAR(w.z, 6.0f, 1e-4);

    // The last two rows test the vector as a whole: one has too few numbers, the other has a
    // single bad number between two good ones. They aim at Canvas, which this test has not moved,
    // so its scale of 1 afterwards shows that the good numbers were not stored either.
    const Bad refused[] = {
        {"NoPath", R"({"cmd":"get","type":"Transform","field":"position"})", "needs a \"path\""},
        {"UnknownField", R"({"cmd":"get","type":"Transform","path":"Canvas","field":"spin"})", "no field \"spin\""},
        {"TwoNumbers", R"({"cmd":"set","type":"Transform","path":"Canvas","field":"position","value":[1,2]})", "3 numbers"},
        {"PastFloat", R"({"cmd":"set","type":"Transform","path":"Canvas","field":"scale","value":[1,1e39,1]})", "out of range"}};
    for (const Bad& b : refused) {
        json a = ask_line(b.line);
        EXPECT_FALSE(a.at("ok").get<bool>()) << b.name;
        EXPECT_NE(a.value("error", "").find(b.error), std::string::npos) << b.name << ": " << a;
    }
    EXPECT_EQ(g.obj("Canvas").transform().scale(), glm::vec3(1.0f)) << "a refused value changes nothing";
}

// A search by tag answers with all matching paths and repeats the first one as "path". With no
// match the list is empty and "path" is null, so a caller can tell "none" from an object.
TEST_F(InProcess, FindsActiveObjectsByTag) {
    ask({{"cmd", "step"}, {"frames", 1}});
    json a = ask({{"cmd", "find"}, {"tag", "MainCamera"}});
    ASSERT_TRUE(a.at("exists").get<bool>()) << a;
    ASSERT_EQ(a.at("paths").size(), 1u);
    EXPECT_EQ(a.at("path"), a.at("paths")[0]);
    // The path is looked up again in the engine, which shows that it leads back to an object that
    // really has the tag.
    EXPECT_EQ(g.e->get(g.e->find(a.at("path").get<std::string>()))->tag(), "MainCamera");
    a = ask({{"cmd", "find"}, {"tag", "Nobody"}});
    EXPECT_FALSE(a.at("exists").get<bool>());
    EXPECT_TRUE(a.at("paths").empty());
    EXPECT_TRUE(a.at("path").is_null());
}

// Without a path the first component of the type in hierarchy order serves, and the answer says whose.
TEST_F(InProcess, AnAnswerWithoutAPathNamesTheObjectItUsed) {
    ask({{"cmd", "step"}, {"frames", 1}});
    // The list of objects with a Text serves as the expected result: its first entry is the one
    // that a request without a path must use.
    const json texts = ask({{"cmd", "objects"}, {"component", "Text"}}).at("objects");
    // With a single text in the scene any choice would be the first one, and the test would prove
    // nothing.
    ASSERT_GE(texts.size(), 2u) << "the menu has several texts";
    // Reading and writing must choose the same object, otherwise a value written without a path
    // could not be read back the same way.
    for (const json& req : {json{{"cmd", "get"}, {"type", "Text"}, {"field", "text"}},
                            json{{"cmd", "set"}, {"type", "Text"}, {"field", "font_size"}, {"value", 30}}}) {
        json a = ask(req);
        ASSERT_TRUE(a.at("ok").get<bool>()) << a;
        EXPECT_EQ(a.at("path"), texts[0].at("path")) << req;
        EXPECT_EQ(a.at("matches"), texts.size()) << req;
    }
    // A path leaves nothing to choose, so the answer carries no count of matches.
    EXPECT_FALSE(ask({{"cmd", "get"}, {"type", "Text"}, {"path", "Canvas/MainPanel"}, {"field", "text"}}).contains("matches"));
}

// The whole road through the real program: splash, menu, level, menu, quit.
TEST(ChildProcess, PlaysTheWholeFlowThroughTheDriver) {
    // Both runs below share this folder. It is declared before the children, so it is destroyed
    // after them.
    test::TempDir data;
    test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS});
    // Sends one request and reads one line back. Each answer must be ok, so the steps below check
    // only what is special to them.
    auto ask = [&](const json& j) {
        std::string line = game.ask(j.dump());
        EXPECT_FALSE(line.empty()) << "no answer to " << j;
        // A child that has died gives an empty line. Parsing "{}" in its place keeps the failure a
        // readable check and not a parse exception.
        json a = json::parse(line.empty() ? "{}" : line);
        EXPECT_TRUE(a.value("ok", false)) << j << " -> " << line;
        return a;
    };
    // Steps ten frames at a time, at most 600 in all, and looks at the scene after each ten. The
    // switch may thus lie up to nine frames back when this returns true, and false means that the
    // scene never came up.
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
    // The folder was empty, so these are the values that the game itself gives to a new profile.
    EXPECT_EQ(prefs.at("ints").at("coins"), 10);
    EXPECT_EQ(prefs.at("floats").at("Sound"), 1.0);
    ask({{"cmd", "click"}, {"path", "Canvas/MainPanel/PlayButton"}});
    ask({{"cmd", "click"}, {"path", "Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton"}});
    ask({{"cmd", "click"}, {"path", "Canvas/LevelPanel/Page1/Level1"}});
    ask({{"cmd", "step"}, {"frames", 90}});
    std::string text = ask({{"cmd", "text"}, {"path", "Canvas/LoadingPanel/Percentage"}}).at("text");
    // `rfind` with position 0 looks only at the start of the text, so the percentage that follows
    // may be any number.
    EXPECT_EQ(text.rfind("LOADING ", 0), 0u) << text;
    ASSERT_TRUE(step_until("GamePlay"));
    EXPECT_EQ(ask({{"cmd", "statics"}}).at("statics").at("GameManager1.level_no"), 1);
    ask({{"cmd", "click"}, {"path", "Canvas/IngamePanel/PauseButton"}});
    // The pause shows an interstitial over the game: the player closes it before going home.
    if (ask({{"cmd", "step"}, {"frames", 1}}).value("overlay_paused", false))
        ask({{"cmd", "ad"}, {"action", "close"}});
    ask({{"cmd", "click"}, {"path", "Canvas/PausePanel/HomeButton"}});
    ASSERT_TRUE(step_until("Menu"));
    json log = ask({{"cmd", "log"}, {"since", 0}});
    bool saw_load = false;
    // `|=` keeps an earlier hit while the loop goes on through the rest of the log.
    for (auto& l : log.at("lines")) saw_load |= l.at("text") == "scene \"GamePlay\" loaded (build index 2)";
    EXPECT_TRUE(saw_load);
    ask({{"cmd", "quit"}});
    EXPECT_EQ(game.wait(), 0);
    // The profile outlives the run.
    test::Child again({IRONSTREET_BIN, "--headless", "--drive", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS});
    // Asked of a second process, so the value can only have come through the profile on disk or
    // from the defaults that the game sets.
    json a = json::parse(again.ask(R"({"cmd":"prefs"})"));
    EXPECT_EQ(a.at("ints").at("unlock_level"), 1);
    // The first run ended on "quit". This one gets no such command and must stop because its input
    // has ended.
    again.close_input();
    EXPECT_EQ(again.wait(), 0) << "end of input ends the run cleanly";
}

// Same seed, same commands: every frame's objects, flags and profile agree.
TEST(ChildProcess, TwoRunsOfOneScriptAgreeFrameByFrame) {
    // Each run has its own empty folder. With a shared one the second run would start from the
    // first one's profile and differ for that reason alone.
    auto run = [](std::vector<std::string>& frames) {
        test::TempDir data;
        test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--seed", "7", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS});
        // Clicks are tied to frame numbers and are sent before that frame's step, so both runs get
        // the same commands at the same moments, whatever the speed of the machine.
        for (int f = 0; f < 420; ++f) {
            if (f == 30) game.ask(R"({"cmd":"click","path":"Canvas/PrivacyPanel/CloseButton"})");
            if (f == 200) game.ask(R"({"cmd":"click","path":"Canvas/MainPanel/PlayButton"})");
            if (f == 201) game.ask(R"({"cmd":"click","path":"Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton"})");
            if (f == 202) game.ask(R"({"cmd":"click","path":"Canvas/LevelPanel/Page1/Level1"})");
            game.ask(R"({"cmd":"step","frames":1})");
            // The raw answers are kept as text, so a difference in any value, or even in the order
            // of the objects, counts.
            frames.push_back(game.ask(R"({"cmd":"objects"})") + game.ask(R"({"cmd":"prefs"})"));
        }
        game.ask(R"({"cmd":"quit"})");
        return game.wait();
    };
    std::vector<std::string> a, b;
    ASSERT_EQ(run(a), 0);
    ASSERT_EQ(run(b), 0);
    ASSERT_EQ(a.size(), b.size());
    // Stops at the first difference, since later frames build on it. Entry 0 is recorded after the
    // first step, hence the + 1.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "first differing frame: " << i + 1;
}

// Arguments to add to the command line, and the exit code that they must lead to.
struct Option {
    std::vector<std::string> args;
    int code;
};

class Options : public ::testing::TestWithParam<Option> {};

TEST_P(Options, ExitCodes) {
    // A profile folder of its own: a game running on the machine's default profile holds it.
    test::TempDir data;
    // The folder comes first and the arguments under test after it, so a bad option is met with a
    // valid one already read.
    std::vector<std::string> argv{IRONSTREET_BIN, "--data-dir", data.path().string()};
    for (auto& a : GetParam().args) argv.push_back(a);
    test::Child p(argv);
    // Nothing will be typed, and closing the input keeps a program that reads it from waiting
    // forever.
    p.close_input();
    EXPECT_EQ(p.wait(), GetParam().code);
}

// Asking for the version or the help is a success and gives 0. An unknown option, a missing or
// negative frame count and an unknown scene all give 2.
INSTANTIATE_TEST_SUITE_P(Cases, Options,
                         ::testing::Values(Option{{"--version"}, 0}, Option{{"--help"}, 0}, Option{{"--fly"}, 2},
                                           Option{{"--frames"}, 2}, Option{{"--frames", "-3"}, 2},
                                           Option{{"--headless", "--scene", "Nowhere", "--frames", "1"}, 2}));

// The demo plays by itself, so the test gives it no input and judges it by its exit code and by
// what it prints.
TEST(ChildProcess, TheDemoTellsTheStoryAndEndsCleanly) {
    test::TempDir data;
    test::Child demo({IRONSTREET_BIN, "--headless", "--demo", "--data-dir", data.path().string(), "--assets", IRONSTREET_ASSETS});
    demo.close_input();
    // The output is read to its end before the wait: a child whose pipe is full would block while
    // writing and never exit.
    const std::string out = demo.read_all();
    EXPECT_EQ(demo.wait(), 0) << out;
    // Each line only has to appear somewhere in the output. Their order is not checked.
    for (const char* line : {"the player closes the privacy notice", "scene \"Menu\" loaded", "profile: coins = 10",
                             "LOADING 50 %", "LOADING 100 %", "scene \"GamePlay\" loaded", "the player quits"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
