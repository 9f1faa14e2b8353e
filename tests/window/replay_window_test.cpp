// A person's session in the window, recorded (the devices played by xdotool
// under a virtual X server, frames at the display's pace), replays to the same
// state headless and in the window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "support/shell.h"
#include "support/world.h"

using nlohmann::json;

namespace {

constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";
constexpr const char* kXdotool = "/usr/bin/xdotool";

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string xvfb() { return std::string(kXvfbRun) + " -a -n " + std::to_string(200 + getpid() % 4000) + " -s '-screen 0 1280x800x24' "; }

TEST(WindowReplay, APlayersWindowSessionReplaysHeadlessAndInTheWindow) {
    if (!std::filesystem::exists(kXvfbRun) || !std::filesystem::exists(kXdotool))
        GTEST_SKIP() << "needs xvfb-run and xdotool (tools/install-deps.sh)";
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::TempDir dir;
    const std::string game = quoted(IRONSTREET_BIN) + " --assets " + quoted(IRONSTREET_ASSETS);

    // Where the start button sits in a 1280x720 window.
    float bx = 0, by = 0;
    {
        test::Child c({kXvfbRun, "-a", "-n", std::to_string(200 + getpid() % 4000), "-s", "-screen 0 1280x800x24", IRONSTREET_BIN, "--drive",
                       "--scene", "GamePlay", "--assets", IRONSTREET_ASSETS, "--data-dir", (dir.path() / "probe").string()});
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
    const auto file = dir.path() / "window.replay";
    std::ostringstream script;
    script << game << " --scene GamePlay --record " << quoted(file.string()) << " --data-dir " << quoted((dir.path() / "data").string())
           << " & pid=$!\n"
           << "wid=$(" << kXdotool << " search --sync --name '^Ironstreet$' | head -n 1)\n"
           << "sleep 3\n"
           << kXdotool << " mousemove --window $wid " << static_cast<int>(bx) << " " << static_cast<int>(by) << " click 1\n"
           << "sleep 0.5\n"
           << kXdotool << " keydown w; sleep 2; " << kXdotool << " keyup w\n"
           << kXdotool << " key space\n"
           // (the first motion after the button goes down only starts the relative mode: the look comes after it)
           << kXdotool << " mousemove --window $wid 640 300 mousedown 3; sleep 0.3; " << kXdotool << " mousemove_relative 40 0; sleep 0.3; "
           << kXdotool << " mousemove_relative 40 0; sleep 0.3; " << kXdotool << " mouseup 3\n"
           << kXdotool << " mousemove --window $wid 900 300 mousedown 1; sleep 1; " << kXdotool << " mouseup 1\n"
           << kXdotool << " key Escape\n"
           << "sleep 0.5\n"
           << "kill -TERM $pid; wait $pid; echo session-exit=$?\n";
    dir.write("session.sh", script.str());
    const test::Ran session = test::run_shell(xvfb() + "sh " + quoted((dir.path() / "session.sh").string()));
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

    const test::Ran windowed = test::run_shell(xvfb() + game + " --replay " + quoted(file.string()));
    EXPECT_EQ(windowed.code, 0) << windowed.out;
    const json b = test::replay_outcome(windowed.out);
    EXPECT_EQ(b.value("replay", ""), "same") << windowed.out;
    EXPECT_EQ(a["state"]["hash"], b["state"]["hash"]);
    EXPECT_EQ(a["state"]["frame"].get<int>(), frames);
}

}  // namespace
