// A person's session in the window, recorded (the devices played by xdotool
// under a virtual X server, frames at the display's pace), replays to the same
// state headless and in the window. The player waits for frames the game has
// run (the recording's frame lines), not for time, so a loaded machine holds
// each press for as many frames as an idle one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "support/display.h"
#include "support/shell.h"
#include "support/world.h"

using nlohmann::json;

namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";

std::string quoted(const std::string& s) { return "'" + s + "'"; }

TEST(WindowReplay, APlayersWindowSessionReplaysHeadlessAndInTheWindow) {
    if (!test::Display::available() || !std::filesystem::exists(kXdotool))
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/install-deps.sh)";
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::TempDir dir;
    const std::string game = quoted(IRONSTREET_BIN) + " --assets " + quoted(IRONSTREET_ASSETS);

    // Where the start button sits in a 1280x720 window.
    float bx = 0, by = 0;
    {
        const test::Display display;
        ASSERT_TRUE(display.ok()) << "the virtual X server did not start";
        test::Child c(display.wrap({IRONSTREET_BIN, "--drive", "--scene", "GamePlay", "--assets", IRONSTREET_ASSETS, "--data-dir",
                                    (dir.path() / "probe").string()}));
        c.ask(R"({"cmd":"step","frames":2})");
        const json r = json::parse(c.ask(R"({"cmd":"ui_rect","path":"Canvas/StartPanel/StartButton"})"), nullptr, false);
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
        bx = r["x"].get<float>() + r["w"].get<float>() / 2;
        by = r["y"].get<float>() + r["h"].get<float>() / 2;
        c.ask(R"({"cmd":"quit"})");
        c.wait();
    }

    // The player: presses start, walks forward, taps space, looks with the right button held,
    // fires into the street, presses Escape; then the session is ended (SIGTERM closes the window as the system would).
    // Between the presses the player waits for the game to run so many more frames.
    const auto file = dir.path() / "window.replay";
    std::ostringstream script;
    script << game << " --scene GamePlay --record " << quoted(file.string()) << " --data-dir " << quoted((dir.path() / "data").string())
           << " & pid=$!\n"
           << "frames() { n=$(grep -c '\"digest\"' " << quoted(file.string()) << " 2>/dev/null); echo ${n:-0}; }\n"
           << "frames_pass() { goal=$(($(frames) + $1)); while [ \"$(frames)\" -lt $goal ] && kill -0 $pid 2>/dev/null; do sleep 0.02; done; }\n"
           << "wid=$(" << kXdotool << " search --sync --name '^Ironstreet$' | head -n 1)\n"
           << "frames_pass 10\n"
           << kXdotool << " mousemove --window $wid " << static_cast<int>(bx) << " " << static_cast<int>(by) << " click 1\n"
           << "frames_pass 5\n"
           << kXdotool << " keydown w; frames_pass 30; " << kXdotool << " keyup w\n"
           << kXdotool << " key space\n"
           // (the first motion after the button goes down only starts the relative mode: the look comes after it)
           << kXdotool << " mousemove --window $wid 640 300 mousedown 3; frames_pass 3; " << kXdotool << " mousemove_relative 40 0; frames_pass 3; "
           << kXdotool << " mousemove_relative 40 0; frames_pass 3; " << kXdotool << " mouseup 3\n"
           << kXdotool << " mousemove --window $wid 900 300 mousedown 1; frames_pass 15; " << kXdotool << " mouseup 1\n"
           << kXdotool << " key Escape\n"
           << "frames_pass 5\n"
           << "kill -TERM $pid; wait $pid; echo session-exit=$?\n";
    dir.write("session.sh", script.str());
    test::Ran session;
    {
        const test::Display display;
        ASSERT_TRUE(display.ok()) << "the virtual X server did not start";
        session = test::run_shell(display.shell() + "sh " + quoted((dir.path() / "session.sh").string()));
    }
    ASSERT_NE(session.out.find("session-exit=0"), std::string::npos) << session.out;

    // What the game consumed: the click on start, the walk, the fire, the back key, frames of the display's own length.
    std::ifstream in(file);
    int clicks = 0, walks = 0, fires = 0, jumps = 0, looks = 0, backs = 0, frames = 0, odd_frames = 0, closes = 0;
    for (std::string l; std::getline(in, l);) {
        const json j = json::parse(l, nullptr, false);
        ASSERT_TRUE(j.is_object()) << l;
        if (j.contains("click")) clicks += j["click"] == "Canvas/StartPanel/StartButton";
        if (j.contains("input")) {
            walks += j["input"]["action"] == "move" && j["input"].value("y", 0.0f) == 1.0f;
            fires += j["input"]["action"] == "fire" && j["input"].value("down", false);
            jumps += j["input"]["action"] == "jump" && j["input"].value("down", false);
            looks += j["input"]["action"] == "look" && j["input"].contains("motion");
        }
        backs += j.contains("back");
        closes += j.contains("close");
        frames += j.contains("digest");
        odd_frames += j.contains("dt");
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(walks, 1);
    EXPECT_GE(fires, 1);
    EXPECT_EQ(jumps, 1) << "the space tap, however short";
    EXPECT_GE(looks, 1) << "the mouse's motion while the right button was held, in pixels";
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(closes, 1);
    // A loaded machine draws few frames a second under the sanitizers; the presses above are held long enough.
    EXPECT_GT(frames, 3);
    EXPECT_GT(odd_frames, 0) << "the window's frames follow the clock";

    const test::Ran headless = test::run_shell(game + " --headless --replay " + quoted(file.string()));
    EXPECT_EQ(headless.code, 0) << headless.out;
    const json a = test::replay_outcome(headless.out);
    EXPECT_EQ(a.value("replay", ""), "same") << headless.out;

    const test::Display display;
    ASSERT_TRUE(display.ok()) << "the virtual X server did not start";
    const test::Ran windowed = test::run_shell(display.shell() + game + " --replay " + quoted(file.string()));
    EXPECT_EQ(windowed.code, 0) << windowed.out;
    const json b = test::replay_outcome(windowed.out);
    EXPECT_EQ(b.value("replay", ""), "same") << windowed.out;
    EXPECT_EQ(a["state"]["hash"], b["state"]["hash"]);
    EXPECT_EQ(a["state"]["frame"].get<int>(), frames);
}

}  // namespace
