// What a tester sees on the diagnostic screen "AdsTest": the real program in
// a real window under a virtual X server, buttons tapped where the layout puts
// them, and the pictures checked.
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "support/display.h"
#include "support/world.h"

namespace {

using nlohmann::json;

// Runs the built game as a child process and judges its diagnostic scene by single pixels. SetUp
// brings up the display and then the game on it, and from there each step is a JSON request sent
// through ask. tap looks up a button's rectangle and taps its middle, shot has the game write a
// PNG and reads it back, and looks compares one pixel with a colour. The test takes pictures
// before and after the taps, checks both at the same places, then plays a rewarded ad and quits
// the game.
struct Shot {
    // w stays 0 when the file could not be opened; looks tests for that before it calls at.
    int w = 0, h = 0;
    std::vector<unsigned char> px;  // RGB
    // Three bytes a pixel, row after row: in a picture 100 wide, (2, 1) starts at (1 * 100 + 2) *
    // 3 = 306. Fractions are cut off, and the point must lie inside the picture.
    std::array<int, 3> at(float x, float y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3;
        return {px[i], px[i + 1], px[i + 2]};
    }
};

// Filled from the answer to ui_rect. The same coordinates serve for taps and for reading pixels.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

class AdsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp with display and game still null, and the test body does not
        // run.
        if (!test::Display::available()) GTEST_SKIP() << "no Xvfb on this machine";
        // The X and GL libraries' own allocations are not the game's leaks.
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        // The environment is set before the game starts, because a child process inherits it at
        // that moment.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        display = std::make_unique<test::Display>();
        ASSERT_TRUE(display->ok()) << "the virtual X server did not start";
        game = std::make_unique<test::Child>(display->wrap(
            {IRONSTREET_BIN, "--assets", IRONSTREET_ASSETS, "--data-dir", dir.path().string(), "--drive", "--scene", "AdsTest"}));
    }
    // An empty answer is read as {} and broken JSON as a discarded value, so both fail the
    // expectation here, with the request in the message.
    json ask(const json& req) {
        const std::string line = game->ask(req.dump());
        json a = json::parse(line.empty() ? "{}" : line, nullptr, false);
        EXPECT_TRUE(a.is_object() && a.value("ok", false)) << req.dump() << " -> " << line;
        return a;
    }
    // A number the answer lacks becomes 0, so a refused request gives an empty rectangle.
    Rect rect(const std::string& path) {
        const json a = ask({{"cmd", "ui_rect"}, {"path", path}});
        return Rect{a.value("x", 0.0f), a.value("y", 0.0f), a.value("w", 0.0f), a.value("h", 0.0f)};
    }
    // The answer says what took the tap; anything but "button" fails. The frame after it lets the
    // game act before the next request.
    void tap(const std::string& button) {
        const Rect r = rect("Canvas/Buttons/" + button);
        const json a = ask({{"cmd", "tap"}, {"x", r.x + r.w / 2}, {"y", r.y + r.h / 2}});
        EXPECT_EQ(a.value("took", ""), "button") << button;
        ask({{"cmd", "step"}, {"frames", 1}});
    }
    Shot shot(const std::string& name) {
        const auto file = dir.path() / (name + ".png");
        ask({{"cmd", "screenshot"}, {"file", file.string()}});
        Shot s;
        int n = 0;
        // The final 3 asks for RGB whatever the file holds, which is the layout Shot::at counts
        // on. The buffer belongs to stb, so it is copied and then freed.
        if (unsigned char* data = stbi_load(file.string().c_str(), &s.w, &s.h, &n, 3)) {
            s.px.assign(data, data + static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h) * 3);
            stbi_image_free(data);
        }
        return s;
    }
    // Close to the colour (0-255 bytes), within a small tolerance for blending.
    static ::testing::AssertionResult looks(const Shot& s, float x, float y, std::array<int, 3> want, const char* what) {
        if (s.w == 0) return ::testing::AssertionFailure() << "no picture";
        const auto got = s.at(x, y);
        // Each channel may be off by 6: for a wanted red of 242, values from 236 to 248 pass.
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 6)
                return ::testing::AssertionFailure() << what << " at (" << x << ", " << y << "): got " << got[0] << "," << got[1]
                                                     << "," << got[2] << " want " << want[0] << "," << want[1] << "," << want[2];
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<test::Display> display;  // outlives the game on it
    // Members are destroyed in reverse order, so the game ends before its data directory is
    // removed, and the display goes last.
    test::TempDir dir;
    std::unique_ptr<test::Child> game;
};

constexpr std::array<int, 3> kBackground{20, 23, 31};  // the screen's background colour
constexpr std::array<int, 3> kButton{242, 158, 31};    // the buttons' orange
constexpr std::array<int, 3> kWhite{255, 255, 255};

TEST_F(AdsScreen, ShowsWhatEachButtonAskedFor) {
    ask({{"cmd", "step"}, {"frames", 3}});
    const Shot before = shot("before");
    tap("InitializeButton");
    tap("LoadAdsButton");
    tap("ShowIconButton");
    ask({{"cmd", "step"}, {"frames", 30}});
    const Shot after = shot("after");
    // Both are laid out only once they are shown.
    const Rect rewarded = rect("Canvas/Buttons/RewardedButton");
    const Rect icon = rect("Canvas/IconAd");
    // The earlier picture is checked at the places found later, a few pixels inside each corner.
    EXPECT_TRUE(looks(before, rewarded.x + 4, rewarded.y + 4, kBackground, "no rewarded button before a video loads"));
    EXPECT_TRUE(looks(before, icon.x + 4, icon.y + 4, kBackground, "no icon before it is asked for"));
    EXPECT_TRUE(looks(after, rewarded.x + 4, rewarded.y + 4, kButton, "the rewarded button, once a video has loaded"));
    EXPECT_TRUE(looks(after, icon.x + 4, icon.y + 4, kWhite, "the house icon"));
    EXPECT_EQ(icon.w, 120.0f) << "sized by the menu screen's icon plan";

    tap("RewardedButton");
    // The frames pass before the close because the reward is given for a finished video.
    ask({{"cmd", "step"}, {"frames", 6 * 60}});
    ask({{"cmd", "ad"}, {"action", "close"}});
    ask({{"cmd", "step"}, {"frames", 2}});
    const Shot rewarded_shot = shot("rewarded");
    EXPECT_TRUE(looks(rewarded_shot, rewarded.x + 4, rewarded.y + 4, kBackground, "the button goes once the reward is given"));
    ask({{"cmd", "quit"}});
    // wait comes after the quit request, which makes the process end; any other exit code fails
    // the test.
    EXPECT_EQ(game->wait(), 0);
}

}  // namespace
