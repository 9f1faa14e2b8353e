// What a player sees: the real game in a real window under a virtual X
// server (Mesa's software GL), walked splash -> menu -> level -> menu with
// the driver, pointer taps where the layout puts the buttons, and the
// pictures checked.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "support/display.h"
#include "support/world.h"
#include "text.h"

using nlohmann::json;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> px;  // RGB
    glm::ivec3 at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
        return {px[i], px[i + 1], px[i + 2]};
    }
};

Picture load(const std::filesystem::path& file) {
    Picture p;
    int n = 0;
    unsigned char* data = stbi_load(file.string().c_str(), &p.w, &p.h, &n, 3);
    if (data) {
        p.px.assign(data, data + static_cast<std::size_t>(p.w) * p.h * 3);
        stbi_image_free(data);
    }
    return p;
}

struct Rect { float x = 0, y = 0, w = 0, h = 0; };

// An sRGB byte colour of a scene colour (0-1).
glm::ivec3 rgb(float r, float g, float b) {
    return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)), static_cast<int>(std::lround(b * 255))};
}

::testing::AssertionResult near(const Picture& p, float x, float y, glm::ivec3 want, const char* what) {
    const glm::ivec3 got = p.at(static_cast<int>(x), static_cast<int>(y));
    const glm::ivec3 d = glm::abs(got - want);
    if (d.x <= 4 && d.y <= 4 && d.z <= 4) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " at (" << x << ", " << y << "): got " << got.x << "," << got.y << ","
                                         << got.z << " want " << want.x << "," << want.y << "," << want.z;
}

// Not blank: many colours, and no single colour covers almost everything.
::testing::AssertionResult not_blank(const Picture& p) {
    if (p.w == 0) return ::testing::AssertionFailure() << "no picture";
    std::set<int> colours;
    std::map<int, int> count;
    for (std::size_t i = 0; i + 2 < p.px.size(); i += 3) {
        const int c = (p.px[i] >> 3) << 10 | (p.px[i + 1] >> 3) << 5 | (p.px[i + 2] >> 3);
        colours.insert(c);
        ++count[c];
    }
    int top = 0;
    for (auto& [c, n] : count) top = std::max(top, n);
    if (colours.size() < 16 || top > p.w * p.h * 95 / 100)
        return ::testing::AssertionFailure() << colours.size() << " colours, the commonest on " << top << " pixels";
    return ::testing::AssertionSuccess();
}

// Coverage of `text` as the window draws it: the same layout, glyphs rasterised at the same size.
std::vector<float> reference_ink(const engine::window::Font& font, const std::string& text, float px, Rect r) {
    std::vector<float> ink(static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h), 0.0f);
    const auto lay = engine::window::layout_text(font, text, px, {r.w, r.h}, 4, true, glm::vec4(1));
    const float scale = font.scale(px);
    for (const auto& g : lay.glyphs) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&font.info(), static_cast<int>(g.cp), scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0) continue;
        std::vector<unsigned char> bm(static_cast<std::size_t>(w) * h);
        stbtt_MakeCodepointBitmap(&font.info(), bm.data(), w, h, w, scale, scale, static_cast<int>(g.cp));
        const int ox = static_cast<int>(std::round(g.pen.x)) + x0, oy = static_cast<int>(std::round(g.pen.y)) + y0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int tx = ox + x, ty = oy + y;
                if (tx < 0 || ty < 0 || tx >= static_cast<int>(r.w) || ty >= static_cast<int>(r.h)) continue;
                ink[static_cast<std::size_t>(ty) * static_cast<std::size_t>(r.w) + tx] = bm[static_cast<std::size_t>(y) * w + x] / 255.0f;
            }
    }
    return ink;
}

// Light-on-dark ink of the picture inside `r`, 0-1.
std::vector<float> picture_ink(const Picture& p, Rect r, int background) {
    std::vector<float> ink(static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h), 0.0f);
    for (int y = 0; y < static_cast<int>(r.h); ++y)
        for (int x = 0; x < static_cast<int>(r.w); ++x) {
            const glm::ivec3 c = p.at(static_cast<int>(r.x) + x, static_cast<int>(r.y) + y);
            ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.w) + x] =
                std::clamp((c.x - background) / static_cast<float>(255 - background), 0.0f, 1.0f);
        }
    return ink;
}

// Overlap of two coverage masks (1: the same).
float overlap(const std::vector<float>& a, const std::vector<float>& b) {
    float inter = 0, uni = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        inter += std::min(a[i], b[i]);
        uni += std::max(a[i], b[i]);
    }
    return uni > 0 ? inter / uni : 0.0f;
}

// A private copy of the assets with one more scene of the test's own.
std::filesystem::path assets_with(const test::TempDir& dir, const std::string& name, const json& scene) {
    const auto assets = dir.path() / "assets";
    std::filesystem::copy(IRONSTREET_ASSETS, assets, std::filesystem::copy_options::recursive);
    json project = json::parse(std::ifstream(assets / "project.json"));
    project["scenes"].push_back(name);
    std::ofstream(assets / "project.json") << project.dump();
    std::ofstream(assets / "scenes" / (name + ".json")) << scene.dump();
    return assets;
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::Display::available()) GTEST_SKIP() << "no Xvfb (Debian's xvfb) on this machine";
        // The window's own leak check would report the X and sound libraries' allocations;
        // the headless tests check the game's. No sound card here: the dummy device plays.
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string error;
        std::ifstream in(kFont, std::ios::binary);
        ASSERT_TRUE(font.load({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, kFont, error)) << error;
    }
    // A virtual X server of the test's own, live until the test ends.
    test::Display& display(const std::string& screen = "1280x800x24") {
        displays.push_back(std::make_unique<test::Display>(screen));
        EXPECT_TRUE(displays.back()->ok()) << "the virtual X server did not start";
        return *displays.back();
    }
    std::unique_ptr<test::Child> start(std::vector<std::string> extra, const std::string& assets = IRONSTREET_ASSETS) {
        std::vector<std::string> argv = {IRONSTREET_BIN, "--assets", assets, "--data-dir", dir.path().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<test::Child>(display().wrap(argv));
    }
    // The game driven on a scene of the test's own, in a copy of the assets under `assets_dir`.
    std::unique_ptr<test::Child> start_scene(const test::TempDir& assets_dir, const std::string& name, const json& scene) {
        return start({"--drive", "--scene", name}, assets_with(assets_dir, name, scene).string());
    }
    json ask(test::Child& c, const json& req) {
        const std::string line = c.ask(req.dump());
        json a = json::parse(line.empty() ? "{}" : line, nullptr, false);
        EXPECT_TRUE(a.is_object() && a.value("ok", false)) << req.dump() << " -> " << line;
        return a;
    }
    Rect rect(test::Child& c, const std::string& path) {
        const json a = ask(c, {{"cmd", "ui_rect"}, {"path", path}});
        return Rect{a.value("x", 0.0f), a.value("y", 0.0f), a.value("w", 0.0f), a.value("h", 0.0f)};
    }
    Picture shot(test::Child& c, const std::string& name) {
        const auto file = dir.path() / (name + ".png");
        const json a = ask(c, {{"cmd", "screenshot"}, {"file", file.string()}});
        EXPECT_EQ(a.value("width", 0), 1280);
        EXPECT_EQ(a.value("height", 0), 720);
        return load(file);
    }
    // Taps the middle of an object's rectangle, as a player's click there.
    void tap(test::Child& c, const std::string& path) {
        const Rect r = rect(c, path);
        const json a = ask(c, {{"cmd", "tap"}, {"x", r.x + r.w / 2}, {"y", r.y + r.h / 2}});
        EXPECT_EQ(a.value("took", ""), "button") << path;
    }
    std::string scene_after(test::Child& c, int frames) { return ask(c, {{"cmd", "step"}, {"frames", frames}}).value("scene", ""); }

    std::vector<std::unique_ptr<test::Display>> displays;
    test::TempDir dir;
    engine::window::Font font;
};

TEST_F(Screens, SplashMenuLevelAndBackAsThePlayerSeesThem) {
    auto game = start({"--drive"});
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 30), "Splash");

    // The splash: the privacy panel and its close button where the layout puts them.
    const Picture splash = shot(c, "splash");
    EXPECT_TRUE(not_blank(splash));
    const Rect panel = rect(c, "Canvas/PrivacyPanel"), close = rect(c, "Canvas/PrivacyPanel/CloseButton");
    EXPECT_NEAR(panel.x, 260, 0.5);  // 760 × 380 centred at 45 % of the height
    EXPECT_NEAR(panel.y, 206, 0.5);
    const glm::ivec3 background = rgb(0.08f, 0.09f, 0.12f);
    // The panel is 96 % opaque over the background.
    const glm::ivec3 panel_colour = rgb(0.16f * 0.96f + 0.08f * 0.04f, 0.18f * 0.96f + 0.09f * 0.04f, 0.24f * 0.96f + 0.12f * 0.04f);
    const glm::ivec3 orange = rgb(0.95f, 0.62f, 0.12f);
    EXPECT_TRUE(near(splash, panel.x + 3, panel.y + panel.h / 2, panel_colour, "panel's left edge"));
    EXPECT_TRUE(near(splash, panel.x - 3, panel.y + panel.h / 2, background, "left of the panel"));
    EXPECT_TRUE(near(splash, panel.x + panel.w - 3, panel.y + panel.h - 3, panel_colour, "panel's bottom-right corner"));
    EXPECT_TRUE(near(splash, panel.x + panel.w + 2, panel.y + panel.h + 2, background, "past the panel's corner"));
    EXPECT_TRUE(near(splash, close.x + 4, close.y + 4, orange, "close button's top-left"));
    EXPECT_TRUE(near(splash, close.x + close.w - 4, close.y + close.h - 4, orange, "close button's bottom-right"));
    EXPECT_TRUE(near(splash, close.x + close.w + 3, close.y + close.h / 2, panel_colour, "right of the close button"));

    // The player clicks the close button: the same path as the driver's click.
    tap(c, "Canvas/PrivacyPanel/CloseButton");
    ASSERT_EQ(scene_after(c, 200), "Menu");
    // The click sound and the menu music went to the sound device, and every clip was found.
    const json log = ask(c, {{"cmd", "log"}});
    std::string audio;
    for (const auto& l : log.value("lines", json::array()))
        if (l.value("component", "") == "audio") audio += l.value("text", "") + "\n";
    EXPECT_NE(audio.find("sound on the"), std::string::npos) << audio;
    EXPECT_EQ(audio.find("FILEIO"), std::string::npos) << audio;
    const json sounds = ask(c, {{"cmd", "sounds"}});
    EXPECT_NE(sounds.dump().find("ClickSound"), std::string::npos) << sounds;
    const Picture menu = shot(c, "menu");
    EXPECT_TRUE(not_blank(menu));
    const Rect play = rect(c, "Canvas/MainPanel/PlayButton");
    EXPECT_TRUE(near(menu, play.x + play.w / 2, play.y + 6, orange, "play button"));

    // Through the weapon shop and the level grid into level 1 behind the loading
    // panel; its percentage text reads as the game wrote it.
    tap(c, "Canvas/MainPanel/PlayButton");
    ask(c, {{"cmd", "step"}, {"frames", 1}});
    // The play button asks for an interstitial; the player closes it when one shows.
    c.ask(json{{"cmd", "ad"}, {"action", "close"}}.dump());
    ask(c, {{"cmd", "step"}, {"frames", 2}});
    tap(c, "Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton");
    ask(c, {{"cmd", "step"}, {"frames", 1}});
    tap(c, "Canvas/LevelPanel/Page1/Level1");
    ASSERT_EQ(scene_after(c, 90), "Menu");
    const std::string text = ask(c, {{"cmd", "text"}, {"path", "Canvas/LoadingPanel/Percentage"}}).value("text", "");
    ASSERT_EQ(text.rfind("LOADING ", 0), 0u) << text;
    const Picture loading = shot(c, "loading");
    EXPECT_TRUE(not_blank(loading));
    const Rect pct = rect(c, "Canvas/LoadingPanel/Percentage");
    const auto seen = picture_ink(loading, pct, 13);
    const float same = overlap(seen, reference_ink(font, text, 40, pct));
    const float other = overlap(seen, reference_ink(font, text == "LOADING 77 %" ? "LOADING 78 %" : "LOADING 77 %", 40, pct));
    EXPECT_GT(same, 0.95f) << "\"" << text << "\" as drawn against the reference rendering";
    EXPECT_LT(other, same - 0.1f) << "another number must not read the same";
    const Rect fill = rect(c, "Canvas/LoadingPanel/BarBack/Fill");
    const float amount = ask(c, {{"cmd", "fill"}, {"path", "Canvas/LoadingPanel/BarBack/Fill"}}).value("fill", 0.0f);
    EXPECT_TRUE(near(loading, fill.x + fill.w * amount - 4, fill.y + fill.h / 2, orange, "the bar filled so far"));
    EXPECT_TRUE(near(loading, fill.x + fill.w * amount + 4, fill.y + fill.h / 2, rgb(0.2f, 0.22f, 0.28f), "the bar still empty"));

    ASSERT_EQ(scene_after(c, 160), "GamePlay");
    const Picture level = shot(c, "level");
    EXPECT_TRUE(not_blank(level));
    const Rect start = rect(c, "Canvas/StartPanel/StartButton");
    EXPECT_TRUE(near(level, start.x + 4, start.y + 4, orange, "start button"));

    // Start, pause, home: back behind the loading panel to the menu.
    tap(c, "Canvas/StartPanel/StartButton");
    ask(c, {{"cmd", "step"}, {"frames", 2}});
    tap(c, "Canvas/IngamePanel/PauseButton");
    // The pause brings an interstitial over the screen: the player closes it, then presses home.
    if (ask(c, {{"cmd", "step"}, {"frames", 2}}).value("overlay_paused", false))
        ask(c, {{"cmd", "ad"}, {"action", "close"}});
    ask(c, {{"cmd", "click"}, {"path", "Canvas/PausePanel/HomeButton"}});
    ASSERT_EQ(scene_after(c, 250), "Menu");
    EXPECT_TRUE(not_blank(shot(c, "menu_again")));
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

TEST_F(Screens, CommandLineScreenshotOfFrameN) {
    const auto file = dir.path() / "frame.png";
    auto game = start({"--frames", "20", "--screenshot", file.string()});
    EXPECT_EQ(game->wait(), 0);
    const Picture p = load(file);
    EXPECT_EQ(p.w, 1280);
    EXPECT_EQ(p.h, 720);
    EXPECT_TRUE(not_blank(p));
}

TEST_F(Screens, AButtonThatIsNotInteractableIsDimmedAndTakesNoTap) {
    auto game = start({"--drive", "--scene", "Menu"});
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 5), "Menu");
    const Rect play = rect(c, "Canvas/MainPanel/PlayButton");
    ask(c, {{"cmd", "set"}, {"type", "Button"}, {"path", "Canvas/MainPanel/PlayButton"}, {"field", "interactable"}, {"value", false}});
    // Not interactable: drawn greyed, and the tap does nothing.
    const Picture grey = shot(c, "disabled");
    const glm::ivec3 g = grey.at(static_cast<int>(play.x + play.w / 2), static_cast<int>(play.y + 6));
    EXPECT_LT(g.x, 200) << "a disabled button is drawn dimmed";
    json a = ask(c, {{"cmd", "tap"}, {"x", play.x + play.w / 2}, {"y", play.y + play.h / 2}});
    EXPECT_EQ(a.value("took", ""), "interface");
    EXPECT_EQ(scene_after(c, 240), "Menu");
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST_F(Screens, ImagesFillAsTheirMethodSays) {
    auto image = [](const char* name, float x, float fill, const char* method) {
        return json{{"name", name},
                    {"components",
                     {{{"type", "RectTransform"},
                       {"fields", {{"anchor_min", {0.5, 0.5}}, {"anchor_max", {0.5, 0.5}}, {"anchored_position", {x, 0}}, {"size_delta", {200, 200}}}}},
                      {{"type", "Image"}, {"fields", {{"color", {1, 1, 1, 1}}, {"fill_method", method}, {"fill_amount", fill}}}}}}};
    };
    const json scene = {{"objects",
                         {{{"name", "Canvas"},
                           {"components", {{{"type", "Canvas"}}}},
                           {"children", {image("H", -450, 0.6f, "Horizontal"), image("V", -150, 0.3f, "Vertical"),
                                         image("R", 150, 0.65f, "Radial"), image("Full", 450, 0.0f, "None")}}}}}};
    test::TempDir assets_dir;
    auto game = start_scene(assets_dir, "Fills", scene);
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 2), "Fills");
    const Picture p = shot(c, "fills");
    const glm::ivec3 white(255), black(0);
    // Each image is 200 × 200 at the centre of the screen, shifted along x; (u, v) from its top-left.
    auto at = [&](float cx, float u, float v) { return std::pair{640 + cx - 100 + u * 200, 360 - 100 + v * 200}; };
    struct Probe { const char* what; float cx, u, v; bool filled; };
    const Probe probes[] = {
        {"horizontal, left of 60 %", -450, 0.55f, 0.5f, true},   {"horizontal, right of 60 %", -450, 0.65f, 0.5f, false},
        {"vertical, below 30 %", -150, 0.5f, 0.75f, true},        {"vertical, above 30 %", -150, 0.5f, 0.65f, false},
        // Radial: clockwise from the top, 65 % of the turn is 234 degrees.
        {"radial, upper right", 150, 0.75f, 0.25f, true},          {"radial, lower right", 150, 0.75f, 0.75f, true},
        {"radial, lower left (200 degrees)", 150, 0.35f, 0.9f, true}, {"radial, left (270 degrees)", 150, 0.1f, 0.5f, false},
        {"radial, upper left", 150, 0.25f, 0.25f, false},
        // No fill method: a fill amount changes nothing.
        {"no fill method", 450, 0.9f, 0.9f, true},
    };
    for (const Probe& q : probes) {
        const auto [x, y] = at(q.cx, q.u, q.v);
        EXPECT_TRUE(near(p, x, y, q.filled ? white : black, q.what));
    }
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

TEST_F(Screens, ATurnedImageIsDrawnTurnedClockwiseAboutItsCentre) {
    // The arrow picture points up; 200 x 200 at x = -300 upright and at x = 300 turned 90 degrees clockwise.
    auto arrow = [](const char* name, float x, float turn) {
        return json{{"name", name},
                    {"components",
                     {{{"type", "RectTransform"},
                       {"fields", {{"anchor_min", {0.5, 0.5}}, {"anchor_max", {0.5, 0.5}}, {"anchored_position", {x, 0}}, {"size_delta", {200, 200}}}}},
                      {{"type", "Image"}, {"fields", {{"sprite", "arrow"}, {"color", {1, 1, 1, 1}}, {"rotation", turn}}}}}}};
    };
    const json scene = {{"objects",
                         {{{"name", "Canvas"},
                           {"components", {{{"type", "Canvas"}}}},
                           {"children", {arrow("Upright", -300, 0.0f), arrow("Turned", 300, 90.0f)}}}}}};
    test::TempDir assets_dir;
    auto game = start_scene(assets_dir, "Turned", scene);
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 2), "Turned");
    const Picture p = shot(c, "turned");
    const glm::ivec3 white(255), black(0);
    // Centres at (340, 360) and (940, 360); the dart's tip runs 70 px from the centre, its sides are far narrower.
    EXPECT_TRUE(near(p, 340, 360 - 70, white, "upright: towards the tip, above the centre"));
    EXPECT_TRUE(near(p, 340 + 70, 360, black, "upright: beside the dart"));
    EXPECT_TRUE(near(p, 940 + 70, 360, white, "turned clockwise: the tip points right"));
    EXPECT_TRUE(near(p, 940, 360 - 70, black, "turned: nothing above the centre any more"));
    EXPECT_TRUE(near(p, 940 - 70, 360, black, "turned: the notch side on the left"));
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

// Big letters at eight sizes fill the glyph atlas more than once a frame, so it
// starts again while the frame is drawn: a text drawn before that still shows
// with its own glyphs, not whatever the atlas holds by the end of the frame.
TEST_F(Screens, TextDrawnBeforeTheGlyphAtlasStartsAgainKeepsItsGlyphs) {
    auto text = [](const std::string& name, float x, float y, float w, float h, const std::string& words, int px) {
        return json{{"name", name},
                    {"components",
                     {{{"type", "RectTransform"},
                       {"fields", {{"anchor_min", {0.5, 0.5}}, {"anchor_max", {0.5, 0.5}}, {"anchored_position", {x, y}}, {"size_delta", {w, h}}}}},
                      {{"type", "Text"}, {"fields", {{"text", words}, {"font_size", px}, {"color", {1, 1, 1, 1}}, {"wrap", false}}}}}}};
    };
    json children = json::array({text("First", -400, 250, 400, 120, "First", 60)});
    for (int i = 0; i < 8; ++i) children.push_back(text("Big" + std::to_string(i), 150, -150, 900, 400, "ABC", 300 + 10 * i));
    const json scene = {{"objects",
                         {{{"name", "Canvas"},
                           {"components", {{{"type", "Canvas"}, {"fields", {{"reference_resolution", {1280, 720}}}}}}},
                           {"children", children}}}}};
    test::TempDir assets_dir;
    auto game = start_scene(assets_dir, "Letters", scene);
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 3), "Letters");
    const Picture p = shot(c, "letters");
    const Rect first = rect(c, "Canvas/First");
    const float same = overlap(picture_ink(p, first, 0), reference_ink(font, "First", 60, first));
    EXPECT_GT(same, 0.95f) << "\"First\" as drawn against the reference rendering";
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

struct Size { const char* name; int w, h; };
class ScreenSizes : public Screens, public ::testing::WithParamInterface<Size> {};

TEST_P(ScreenSizes, ThePrivacyPanelScalesWithTheScreenAndStaysCentred) {
    const Size z = GetParam();
    const std::string size = std::to_string(z.w) + "x" + std::to_string(z.h);
    const std::vector<std::string> argv = {IRONSTREET_BIN, "--assets", IRONSTREET_ASSETS, "--data-dir", dir.path().string(),
                                           "--drive", "--window-size", size};
    test::Child c(display("2600x1500x24").wrap(argv));
    ASSERT_EQ(scene_after(c, 30), "Splash");
    const auto file = dir.path() / "splash.png";
    const json a = ask(c, {{"cmd", "screenshot"}, {"file", file.string()}});
    ASSERT_EQ(a.value("width", 0), z.w);
    ASSERT_EQ(a.value("height", 0), z.h);
    const Picture p = load(file);
    EXPECT_TRUE(not_blank(p));
    // The canvas scaler: halfway (in log space) between the width and height ratios to 1280 × 720.
    const float scale = std::sqrt(z.w / 1280.0f * (z.h / 720.0f));
    const Rect panel = rect(c, "Canvas/PrivacyPanel"), close = rect(c, "Canvas/PrivacyPanel/CloseButton");
    EXPECT_NEAR(panel.w, 760 * scale, 0.5) << size;
    EXPECT_NEAR(panel.x + panel.w / 2, z.w / 2.0f, 0.5) << size;
    const glm::ivec3 orange = rgb(0.95f, 0.62f, 0.12f);
    EXPECT_TRUE(near(p, close.x + 3, close.y + 3, orange, "close button's top-left"));
    EXPECT_TRUE(near(p, close.x + close.w - 3, close.y + close.h - 3, orange, "close button's bottom-right"));
    // Its label is drawn at the scaled size: ink within the button, centred.
    int ink_left = z.w, ink_right = 0;
    // Inside the button by two pixels: its edges may fall between pixels and blend with the panel.
    for (int y = static_cast<int>(close.y) + 2; y < static_cast<int>(close.y + close.h) - 2; ++y)
        for (int x = static_cast<int>(close.x) + 2; x < static_cast<int>(close.x + close.w) - 2; ++x)
            if (p.at(x, y).x < 100) {
                ink_left = std::min(ink_left, x);
                ink_right = std::max(ink_right, x);
            }
    ASSERT_LT(ink_left, ink_right) << "no label on the close button at " << size;
    EXPECT_NEAR((ink_left + ink_right) / 2.0f, close.x + close.w / 2, 3 * scale) << size;
    EXPECT_NEAR(static_cast<float>(ink_right - ink_left), 48 * scale, 8 * scale) << "\"OK\" at 34 units high, at " << size;
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Phones, ScreenSizes,
                         ::testing::Values(Size{"Small", 800, 480}, Size{"Wide", 1600, 720}, Size{"Large", 2560, 1440}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every menu screen on a small and a large phone: each button a player can
// press lies inside the screen, is big enough for a finger, and no other
// button, nor the ad banner (which takes the taps on it), covers any part of it.
class MenuSizes : public Screens, public ::testing::WithParamInterface<Size> {};

TEST_P(MenuSizes, EveryButtonOfEveryMenuScreenIsInsideAndClearOfTheOthers) {
    const Size z = GetParam();
    const std::string size = std::to_string(z.w) + "x" + std::to_string(z.h);
    const std::vector<std::string> argv = {IRONSTREET_BIN, "--assets", IRONSTREET_ASSETS, "--data-dir", dir.path().string(),
                                           "--drive", "--scene", "Menu", "--window-size", size};
    test::Child c(display("2600x1500x24").wrap(argv));
    ASSERT_EQ(scene_after(c, 3), "Menu");
    ask(c, {{"cmd", "pref_set"}, {"key", "unlock_level"}, {"int", 3}});
    ASSERT_EQ(scene_after(c, 30), "Menu");
    ASSERT_EQ(ask(c, {{"cmd", "banners"}}).value("banners", json::array()).size(), 1u) << "the menu shows its banner";
    // `top`: the panel on top; an overlay's shade keeps taps off the buttons under it.
    auto check_screen = [&](const std::string& screen, const std::string& top = "") {
        ask(c, {{"cmd", "step"}, {"frames", 30}});  // the garage panel slides in for 0.4 s
        std::vector<std::pair<std::string, Rect>> live;
        for (const auto& b : ask(c, {{"cmd", "buttons"}}).value("buttons", json::array()))
            if (b.value("active", false) && b.value("interactable", false) && b.value("path", "").rfind(top, 0) == 0)
                live.emplace_back(b.value("path", ""), rect(c, b.value("path", "")));
        ASSERT_GE(live.size(), 2u) << screen;
        std::vector<Rect> banners;
        for (const auto& b : ask(c, {{"cmd", "banners"}}).value("banners", json::array()))
            banners.push_back(Rect{b.value("x", 0.0f), b.value("y", 0.0f), b.value("w", 0.0f), b.value("h", 0.0f)});
        auto apart = [](const Rect& r, const Rect& o) { return r.x + r.w <= o.x || o.x + o.w <= r.x || r.y + r.h <= o.y || o.y + o.h <= r.y; };
        for (std::size_t i = 0; i < live.size(); ++i) {
            const auto& [path, r] = live[i];
            EXPECT_GE(r.x, 0.0f) << screen << ": " << path;
            EXPECT_GE(r.y, 0.0f) << screen << ": " << path;
            EXPECT_LE(r.x + r.w, z.w + 0.5f) << screen << ": " << path;
            EXPECT_LE(r.y + r.h, z.h + 0.5f) << screen << ": " << path;
            EXPECT_GE(std::min(r.w, r.h), 0.09f * z.h) << screen << ": " << path << " is too small to tap";
            for (std::size_t j = i + 1; j < live.size(); ++j)
                EXPECT_TRUE(apart(r, live[j].second)) << screen << ": " << path << " overlaps " << live[j].first;
            for (const Rect& b : banners) EXPECT_TRUE(apart(r, b)) << screen << ": the ad banner covers " << path;
        }
    };
    auto click = [&](const std::string& path) { ask(c, {{"cmd", "click"}, {"path", path}}); };
    check_screen("main panel");
    click("Canvas/MainPanel/SettingsButton");
    ask(c, {{"cmd", "step"}, {"frames", 15}});
    check_screen("settings", "Canvas/SettingPanel");
    click("Canvas/SettingPanel/BackButton");
    ask(c, {{"cmd", "step"}, {"frames", 90}});
    click("Canvas/MainPanel/PlayButton");
    c.ask(json{{"cmd", "ad"}, {"action", "close"}}.dump());
    check_screen("weapon shop");
    click("Canvas/WeaponPanel/NextButton");
    check_screen("weapon shop, locked card");
    click("Canvas/WeaponPanel/PrevButton");
    click("Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton");
    check_screen("level grid");
    click("Canvas/LevelPanel/BackButton");
    c.ask(json{{"cmd", "ad"}, {"action", "close"}}.dump());
    click("Canvas/WeaponPanel/BackButton");
    click("Canvas/MainPanel/GarageButton");
    check_screen("garage family menu");
    click("Canvas/SecondFamily/MenuPanel/PlayButton");
    check_screen("garage");
    click("Canvas/SecondFamily/GaragePanel/NextButton");
    check_screen("mission list");
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Phones, MenuSizes, ::testing::Values(Size{"Small", 800, 480}, Size{"Large", 2560, 1440}),
                         [](const auto& info) { return std::string(info.param.name); });

// The play interface at every screen shape: each piece inside the screen and
// clear of every other and of the banner's place at the top middle (320 x 50
// dp), the car and get-out buttons (shown one at a time, in one place) included.
class PlaySizes : public Screens, public ::testing::WithParamInterface<Size> {};

TEST_P(PlaySizes, ThePlayInterfaceFitsTheScreenWithNothingOverlapping) {
    const Size z = GetParam();
    const std::string size = std::to_string(z.w) + "x" + std::to_string(z.h);
    const std::vector<std::string> argv = {IRONSTREET_BIN, "--assets", IRONSTREET_ASSETS, "--data-dir", dir.path().string(),
                                           "--drive", "--scene", "GamePlay", "--window-size", size};
    test::Child c(display("2600x1500x24").wrap(argv));
    ASSERT_EQ(scene_after(c, 3), "GamePlay");
    ask(c, {{"cmd", "click"}, {"path", "Canvas/StartPanel/StartButton"}});
    ask(c, {{"cmd", "step"}, {"frames", 40}});
    std::vector<std::string> pieces = {
        "Canvas/IngamePanel/PauseButton", "Canvas/IngamePanel/HealthBack", "Canvas/IngamePanel/KillBox",
        "Canvas/IngamePanel/CoinBox", "Canvas/IngamePanel/Minimap", "Canvas/Controls/StickArea",
        "Canvas/Controls/FireButton", "Canvas/Controls/JumpButton", "Canvas/CarButton", "Canvas/GetOutButton"};
    std::vector<Rect> at;
    for (const auto& path : pieces) at.push_back(rect(c, path));
    const float dp = z.h / 360.0f;
    pieces.push_back("the top banner");
    at.push_back(Rect{(z.w - 320 * dp) / 2, 0, 320 * dp, 50 * dp});
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Rect& r = at[i];
        EXPECT_GT(r.w * r.h, 0.0f) << size << ": " << pieces[i];
        EXPECT_GE(r.x, 0.0f) << size << ": " << pieces[i];
        EXPECT_GE(r.y, 0.0f) << size << ": " << pieces[i];
        EXPECT_LE(r.x + r.w, z.w + 0.5f) << size << ": " << pieces[i];
        EXPECT_LE(r.y + r.h, z.h + 0.5f) << size << ": " << pieces[i];
        for (std::size_t j = i + 1; j < pieces.size(); ++j) {
            if (pieces[i] == "Canvas/CarButton" && pieces[j] == "Canvas/GetOutButton") continue;
            const Rect& o = at[j];
            const bool apart = r.x + r.w <= o.x || o.x + o.w <= r.x || r.y + r.h <= o.y || o.y + o.h <= r.y;
            EXPECT_TRUE(apart) << size << ": " << pieces[i] << " overlaps " << pieces[j];
        }
    }
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Phones, PlaySizes,
                         ::testing::Values(Size{"Small", 800, 480}, Size{"Desktop", 1280, 720}, Size{"Large", 2560, 1440}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessPrograms, LinkNoWindowCodeAndOpenNoWindow) {
    const auto headless = std::filesystem::path(IRONSTREET_BIN).parent_path() / "ironstreet-headless";
    const std::string libs = output_of("ldd '" + headless.string() + "'");
    ASSERT_NE(libs.find("libc.so"), std::string::npos) << libs;
    EXPECT_EQ(libs.find("libSDL2"), std::string::npos) << libs;
    EXPECT_EQ(libs.find("libepoxy"), std::string::npos) << libs;
    if (!test::Display::available()) GTEST_SKIP() << "no Xvfb on this machine";
    // With a display at hand, --headless still opens no window (the window logs one line when it opens).
    test::TempDir data;
    const test::Display display;
    ASSERT_TRUE(display.ok()) << "the virtual X server did not start";
    const std::string out = output_of("ASAN_OPTIONS=detect_leaks=0 " + display.shell() +
                                      "'" + IRONSTREET_BIN + "' --headless --frames 3 --assets '" + IRONSTREET_ASSETS + "' --data-dir '" +
                                      data.path().string() + "'");
    EXPECT_NE(out.find("scene \"Splash\" loaded"), std::string::npos) << out;
    EXPECT_EQ(out.find("window "), std::string::npos) << out;
}

TEST_F(Screens, KeyboardMouseAndTouchFeedTheInputActions) {
    auto game = start({"--drive", "--scene", "GamePlay"});
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 2), "GamePlay");
    ask(c, {{"cmd", "click"}, {"path", "Canvas/StartPanel/StartButton"}});
    ask(c, {{"cmd", "step"}, {"frames", 2}});
    auto device = [&](json ev) {
        ev["cmd"] = "device";
        ask(c, ev);
        ask(c, {{"cmd", "step"}, {"frames", 1}});
    };
    auto action = [&](const char* name) { return ask(c, {{"cmd", "input"}, {"action", name}}); };

    device({{"key", "W"}, {"down", true}});
    EXPECT_FLOAT_EQ(action("move").value("y", 0.0f), 1.0f) << "W walks forward";
    EXPECT_FLOAT_EQ(action("accelerate").value("value", 0.0f), 1.0f) << "W drives forward";
    device({{"key", "W"}, {"down", false}});
    device({{"key", "A"}, {"down", true}});
    EXPECT_FLOAT_EQ(action("move").value("x", 0.0f), -1.0f) << "A steps left";
    EXPECT_FLOAT_EQ(action("steer").value("value", 0.0f), -1.0f) << "A steers left";
    device({{"key", "A"}, {"down", false}});
    EXPECT_FLOAT_EQ(action("move").value("x", 1.0f), 0.0f);

    device({{"key", "E"}, {"down", true}});
    EXPECT_TRUE(action("enter_vehicle").value("pressed", false)) << "E enters or leaves a vehicle";
    device({{"key", "E"}, {"down", false}});
    EXPECT_EQ(action("move").value("device", ""), "keyboard_mouse");

    // A tap shorter than a frame (down and up reach the window between two frames) is seen once.
    ask(c, {{"cmd", "device"}, {"key", "Space"}, {"down", true}});
    ask(c, {{"cmd", "device"}, {"key", "Space"}, {"down", false}});
    ask(c, {{"cmd", "step"}, {"frames", 1}});
    json jump = action("jump");
    EXPECT_TRUE(jump.value("pressed", false)) << "the tap's press: " << jump;
    ask(c, {{"cmd", "step"}, {"frames", 1}});
    jump = action("jump");
    EXPECT_TRUE(jump.value("released", false) && !jump.value("down", true)) << "and its release, the next frame: " << jump;
    ask(c, {{"cmd", "step"}, {"frames", 1}});
    jump = action("jump");
    EXPECT_FALSE(jump.value("pressed", true) || jump.value("released", true)) << "and nothing more: " << jump;

    // A click where no interface is drawn fires; a click on a button does not.
    device({{"mouse", "left"}, {"x", 900}, {"y", 500}, {"down", true}});
    EXPECT_TRUE(action("fire").value("down", false));
    device({{"mouse", "left"}, {"x", 900}, {"y", 500}, {"down", false}});
    EXPECT_TRUE(action("fire").value("released", false));

    // Holding the right button, the mouse looks around: its motion in pixels,
    // every event of a frame summed, nothing clipped (the stick's look axis stays at rest).
    device({{"mouse", "right"}, {"x", 900}, {"y", 500}, {"down", true}});
    ask(c, {{"cmd", "device"}, {"mouse_motion", {150, 0}}});
    device({{"mouse_motion", {50, -30}}});
    json look = action("look");
    EXPECT_EQ(look.value("motion", json::array()), json::array({200.0, 30.0})) << "x right, y up: " << look;
    EXPECT_FLOAT_EQ(look.value("x", 1.0f), 0.0f);
    device({{"mouse", "right"}, {"x", 900}, {"y", 500}, {"down", false}});
    EXPECT_EQ(action("look").value("motion", json::array()), json::array({0.0, 0.0})) << "motion is seen by one frame";
    device({{"mouse_motion", {40, 0}}});
    EXPECT_EQ(action("look").value("motion", json::array()), json::array({0.0, 0.0})) << "the mouse looks only while the right button is held";

    // Touch: a finger on the left half is a movement stick from where it landed.
    device({{"finger", 1}, {"phase", "down"}, {"x", 200}, {"y", 500}});
    device({{"finger", 1}, {"phase", "move"}, {"x", 200}, {"y", 380}});
    EXPECT_FLOAT_EQ(action("move").value("y", 0.0f), 1.0f) << "pushed up past full deflection";
    const Picture stick = shot(c, "stick");
    EXPECT_GT(stick.at(200, 380).x, 150) << "the stick's knob is drawn under the finger";
    device({{"finger", 1}, {"phase", "up"}, {"x", 200}, {"y", 380}});
    EXPECT_FLOAT_EQ(action("move").value("y", 1.0f), 0.0f);
    // A finger on the right half drags the view.
    device({{"finger", 2}, {"phase", "down"}, {"x", 1000}, {"y", 400}});
    EXPECT_EQ(action("move").value("device", ""), "touch");
    device({{"finger", 2}, {"phase", "move"}, {"x", 1000}, {"y", 300}});
    look = action("look");
    ASSERT_EQ(look.value("motion", json::array()).size(), 2u) << look;
    EXPECT_NEAR(look["motion"][1].get<double>(), 100.0, 0.5) << "dragging up looks up, in pixels of a 720-pixel screen: " << look;
    device({{"finger", 2}, {"phase", "up"}, {"x", 1000}, {"y", 300}});

    // A tap on the pause button clicks it: the pause panel comes up.
    const Rect pause = rect(c, "Canvas/IngamePanel/PauseButton");
    device({{"finger", 3}, {"phase", "down"}, {"x", pause.x + 10}, {"y", pause.y + 10}});
    EXPECT_FALSE(ask(c, {{"cmd", "find"}, {"path", "Canvas/PausePanel"}}).value("active", true)) << "a press alone does not click";
    device({{"finger", 3}, {"phase", "up"}, {"x", pause.x + 10}, {"y", pause.y + 10}});
    EXPECT_TRUE(ask(c, {{"cmd", "find"}, {"path", "Canvas/PausePanel"}}).value("active", false));
    EXPECT_FALSE(action("fire").value("down", true)) << "presses on the interface never fire";

    const json bad = json::parse(c.ask(R"({"cmd":"device","key":"NoSuchKey","down":true})"));
    EXPECT_FALSE(bad.value("ok", true));
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

}  // namespace

namespace {

// How far two pictures of one frame differ: the share of pixels off by more than
// `tolerance` in some channel, and the largest difference.
struct Difference {
    double share_off = 1.0;
    int largest = 255;
};

Difference compare(const Picture& a, const Picture& b, int tolerance) {
    Difference d;
    if (a.w != b.w || a.h != b.h || a.px.empty()) return d;
    std::size_t off = 0;
    d.largest = 0;
    for (std::size_t i = 0; i < a.px.size(); i += 3) {
        int m = 0;
        for (int k = 0; k < 3; ++k) m = std::max(m, std::abs(static_cast<int>(a.px[i + k]) - static_cast<int>(b.px[i + k])));
        d.largest = std::max(d.largest, m);
        if (m > tolerance) ++off;
    }
    d.share_off = static_cast<double>(off) / static_cast<double>(a.px.size() / 3);
    return d;
}

}  // namespace

class BothProfiles : public Screens, public ::testing::WithParamInterface<const char*> {};

TEST_P(BothProfiles, TheMobileGLDrawsWhatTheDesktopGLDraws) {
    const std::string scene = GetParam();
    Picture pictures[2];
    for (int es = 0; es < 2; ++es) {
        const auto file = dir.path() / (scene + (es ? "_gles.png" : "_gl.png"));
        std::string cmd = "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy " + display().shell() + "'" + IRONSTREET_BIN +
                          "' --assets '" + IRONSTREET_ASSETS + "' --data-dir '" + (dir.path() / (es ? "es" : "gl")).string() +
                          "' --scene " + scene + " --frames 40 --screenshot '" + file.string() + "'" + (es ? " --gles" : "");
        const std::string out = output_of("(" + cmd + ") 2>&1; echo exit=$?");
        ASSERT_NE(out.find("exit=0"), std::string::npos) << out;
        // The window names the context it drew with.
        EXPECT_EQ(out.find("OpenGL ES") != std::string::npos, es == 1) << out;
        pictures[es] = load(file);
        ASSERT_TRUE(not_blank(pictures[es])) << file;
    }
    // The same frame of the same run: only rounding may tell the two contexts apart.
    const Difference d = compare(pictures[0], pictures[1], 6);
    std::printf("%s: %.4f %% of the pixels differ by more than 6, the largest difference %d\n", scene.c_str(), d.share_off * 100, d.largest);
    EXPECT_LT(d.share_off, 0.002) << scene << ": " << d.share_off * 100 << " % of the pixels differ by more than 6, at most by "
                                  << d.largest;
}

INSTANTIATE_TEST_SUITE_P(Scenes, BothProfiles, ::testing::Values("Menu", "Playground"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Screens, AScreenshotThatCannotBeWrittenIsAnErrorWithItsReason) {
    auto game = start({"--drive", "--scene", "Menu"});
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 2), "Menu");
    struct Case { const char* file; const char* reason; };
    for (const Case k : {Case{"/dev/full", "No space left on device"}, Case{"/proc/ironstreet.png", "No such file or directory"}}) {
        const json a = json::parse(c.ask(json{{"cmd", "screenshot"}, {"file", k.file}}.dump()), nullptr, false);
        EXPECT_FALSE(a.value("ok", true)) << k.file << " -> " << a;
        EXPECT_NE(a.dump().find(k.reason), std::string::npos) << k.file << " -> " << a;
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/ironstreet.png.part"));
    // A picture that can be written still is, whole, and a failed one leaves no part behind.
    EXPECT_TRUE(not_blank(shot(c, "after")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "after.png.part"));
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);

    // From the command line the run fails with the reason.
    auto run = start({"--frames", "3", "--screenshot", "/dev/full"});
    EXPECT_NE(run->wait(), 0) << "--screenshot /dev/full";
}

namespace {

json mesh_object(const std::string& name, glm::vec3 at, glm::vec3 scale, glm::vec4 color) {
    return {{"name", name},
            {"transform", {{"position", {at.x, at.y, at.z}}, {"scale", {scale.x, scale.y, scale.z}}}},
            {"components", {{{"type", "MeshRenderer"}, {"fields", {{"mesh", "Box"}, {"materials", {{{"color", {color.r, color.g, color.b, color.a}}}}}}}}}}};
}

json camera_object(glm::vec3 at, float pitch) {
    return {{"name", "Camera"}, {"tag", "MainCamera"}, {"transform", {{"position", {at.x, at.y, at.z}}, {"rotation", {pitch, 0, 0}}}}};
}

}  // namespace

// The parameter: the mobile profile (--gles) or the desktop one.
class Sunlight : public Screens, public ::testing::WithParamInterface<bool> {
protected:
    // The game on a scene of the test's own, in that profile.
    std::unique_ptr<test::Child> start_on(const std::string& name, const json& scene) {
        const auto assets = assets_with(assets_dir, name, scene);
        std::vector<std::string> argv = {IRONSTREET_BIN, "--assets", assets.string(), "--data-dir", dir.path().string(), "--drive",
                                         "--scene", name};
        if (GetParam()) argv.push_back("--gles");
        return std::make_unique<test::Child>(display().wrap(argv));
    }
    test::TempDir assets_dir;
};

// A slab high over a floor, seen from above: with the slab casting, a patch of
// the floor beside it, down the sun's rays, goes dark; nothing gets lighter.
TEST_P(Sunlight, AMeshShadowsTheGroundDownTheSunsRays) {
    const json scene = {{"objects",
                         {camera_object({0, 30, 0}, 90), mesh_object("Floor", {0, -0.5f, 0}, {60, 1, 60}, {0.7f, 0.7f, 0.7f, 1}),
                          mesh_object("Slab", {0, 9, 0}, {3, 0.2f, 3}, {0.9f, 0.3f, 0.2f, 1})}}};
    auto game = start_on("Shade", scene);
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 2), "Shade");
    const Picture shaded = shot(c, "shaded");
    ask(c, {{"cmd", "set"}, {"path", "Slab"}, {"type", "MeshRenderer"}, {"field", "cast_shadows"}, {"value", false}});
    const Picture plain = shot(c, "plain");
    ASSERT_EQ(shaded.px.size(), plain.px.size());
    int darker = 0, lighter = 0;
    glm::vec2 sum(0.0f);
    for (int y = 0; y < shaded.h; ++y)
        for (int x = 0; x < shaded.w; ++x) {
            const int d = plain.at(x, y).x - shaded.at(x, y).x;
            if (d > 40) {
                ++darker;
                sum += glm::vec2(x, y);
            }
            if (d < -8) ++lighter;
        }
    // The slab is 3 m across, 30 m below a 60-degree lens: about 3 m × 3 m of floor.
    EXPECT_GT(darker, 2000) << "pixels darkened by the slab's shadow";
    EXPECT_EQ(lighter, 0);
    if (darker > 0) {
        // The shadow lies away from the slab (9 m up, the sun about 25 degrees from straight down): well off the centre.
        const glm::vec2 centre = sum / static_cast<float>(darker);
        EXPECT_GT(glm::length(centre - glm::vec2(640, 360)), 60.0f) << centre.x << ", " << centre.y;
    }
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, Sunlight, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "GLES" : "Desktop"); });

// Pixels of `a` darker than in `b` (red channel, by more than 40), and of `b` darker than `a` by more than 8.
std::pair<int, int> darker_and_lighter(const Picture& a, const Picture& b) {
    int darker = 0, lighter = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const int d = b.at(x, y).x - a.at(x, y).x;
            if (d > 40) ++darker;
            if (d < -8) ++lighter;
        }
    return {darker, lighter};
}

// What the camera cannot see is not drawn, yet still throws its shadow into
// view: a slab just off the side of the picture shades the floor in it. Boxes
// behind the camera add no triangles. The slab stands still long enough for
// its shadow to be kept between frames, and that kept shadow goes when the
// slab stops casting.
// Rain in front of a dark wall: the streaks lighten pixels the dry air leaves
// dark, and they fall (two frames apart they lie elsewhere).
TEST_P(Sunlight, RainFallsBetweenTheCameraAndAWall) {
    json sky = {{"name", "Sky"}, {"components", {{{"type", "Environment"}, {"fields", {{"rain", 1.0}, {"shadow_distance", 0}}}}}}};
    const json scene = {{"objects", {camera_object({0, 1.6f, 0}, 0), mesh_object("Wall", {0, 5, 14}, {80, 30, 1}, {0.12f, 0.12f, 0.12f, 1}),
                                     sky}}};
    auto game = start_on("Rain", scene);
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 30), "Rain");
    const Picture wet = shot(c, "wet");
    ask(c, {{"cmd", "step"}, {"frames", 3}});
    const Picture later = shot(c, "later");
    ask(c, {{"cmd", "set"}, {"path", "Sky"}, {"type", "Environment"}, {"field", "rain"}, {"value", 0.0}});
    ask(c, {{"cmd", "step"}, {"frames", 1}});
    const Picture dry = shot(c, "dry");
    ASSERT_EQ(wet.px.size(), dry.px.size());
    int streaked = 0, moved = 0, darker = 0;
    for (int y = 0; y < wet.h; ++y)
        for (int x = 0; x < wet.w; ++x) {
            const int d = wet.at(x, y).x - dry.at(x, y).x;
            streaked += d > 10;
            darker += d < -4;
            moved += std::abs(wet.at(x, y).x - later.at(x, y).x) > 10;
        }
    EXPECT_GT(streaked, 1500) << "pixels the rain lightens";
    EXPECT_EQ(darker, 0);
    EXPECT_GT(moved, 1500) << "pixels that changed as it fell";
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

TEST_F(Screens, ACasterOutOfViewStillShadowsWhatTheCameraSees) {
    json objects = {camera_object({0, 30, 0}, 90), mesh_object("Floor", {0, -0.5f, 0}, {90, 1, 90}, {0.7f, 0.7f, 0.7f, 1}),
                    // 9 m up the camera sees 21.5 m to each side; the slab's middle is 5.5 m further
                    // out, clear of the view with its bounding sphere; the sun moves its shadow 3.5 m back in.
                    mesh_object("Slab", {27, 9, 0}, {3, 0.2f, 3}, {0.9f, 0.3f, 0.2f, 1})};
    for (int i = 0; i < 10; ++i) objects.push_back(mesh_object("Behind" + std::to_string(i), {i * 3.0f - 15, 45, 0}, {1, 1, 1}, {1, 1, 1, 1}));
    test::TempDir assets_dir;
    const auto assets = assets_with(assets_dir, "Aside", {{"objects", objects}});
    auto c = std::make_unique<test::Child>(display().wrap(
        {IRONSTREET_BIN, "--assets", assets.string(), "--data-dir", dir.path().string(), "--drive", "--scene", "Aside"}));
    ASSERT_EQ(scene_after(*c, 90), "Aside");
    const Picture shaded = shot(*c, "aside-shaded");
    // The floor and the sky; each box behind would add 12.
    EXPECT_LE(ask(*c, {{"cmd", "frame_stats"}}).value("triangles", 0), 13);
    ask(*c, {{"cmd", "set"}, {"path", "Slab"}, {"type", "MeshRenderer"}, {"field", "cast_shadows"}, {"value", false}});
    ask(*c, {{"cmd", "step"}, {"frames", 1}});
    const Picture plain = shot(*c, "aside-plain");
    ASSERT_EQ(shaded.px.size(), plain.px.size());
    const auto [darker, lighter] = darker_and_lighter(shaded, plain);
    // About 3 m × 3 m of floor at 21 pixels a metre.
    EXPECT_GT(darker, 2000) << "pixels darkened by the slab's shadow";
    EXPECT_EQ(lighter, 0);
    ask(*c, {{"cmd", "quit"}});
    EXPECT_EQ(c->wait(), 0);
}

// The border of a shadow seen close up, 4 m over the floor (about 16 pixels to
// a texel of the sun's map): a long slab turned 25 degrees from the map's rows,
// high up behind the camera, shades the left of the picture. Row by row the border
// lies on a straight line, not on the map's texel steps, and away from it the
// lit floor and the shaded floor are each one even colour (no acne).
TEST_P(Sunlight, AShadowsBorderIsAStraightRampNotTexelSteps) {
    json slab = mesh_object("Slab", {-7.7f, 12, -6}, {6, 0.2f, 30}, {0.9f, 0.3f, 0.2f, 1});
    slab["transform"]["rotation"] = {0, 25, 0};
    const json scene = {{"objects", {camera_object({0, 4, 0}, 90), mesh_object("Floor", {0, -0.5f, 0}, {90, 1, 90}, {0.7f, 0.7f, 0.7f, 1}), slab}}};
    auto game = start_on("Border", scene);
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 2), "Border");
    const Picture p = shot(c, "border");
    ASSERT_EQ(p.w, 1280);
    // The shaded floor at the left edge, the lit floor at the right.
    const int dark = p.at(2, 360).x, light = p.at(1277, 360).x;
    ASSERT_GT(light - dark, 40) << "no shadow across the picture: " << dark << " to " << light;
    const float mid = (dark + light) * 0.5f;
    // Where each row first reaches the middle of the two, to a fraction of a pixel.
    std::vector<glm::vec2> border;
    for (int y = 20; y < p.h - 20; ++y)
        for (int x = 1; x < p.w; ++x) {
            const int a = p.at(x - 1, y).x, b = p.at(x, y).x;
            if (b >= mid) {
                border.emplace_back(static_cast<float>(x - 1) + (mid - static_cast<float>(a)) / std::max(1.0f, static_cast<float>(b - a)),
                                    static_cast<float>(y));
                break;
            }
        }
    ASSERT_GT(border.size(), 600u) << "rows the border crosses";
    // The straight line through them (x of y), and how far the border strays from it.
    double sy = 0, sx = 0, syy = 0, sxy = 0;
    for (const glm::vec2 b : border) {
        sy += b.y;
        sx += b.x;
        syy += double(b.y) * b.y;
        sxy += double(b.x) * b.y;
    }
    const double n = static_cast<double>(border.size());
    const double slope = (n * sxy - sx * sy) / (n * syy - sy * sy), offset = (sx - slope * sy) / n;
    float worst = 0.0f;
    for (const glm::vec2 b : border) worst = std::max(worst, static_cast<float>(std::abs(b.x - (slope * b.y + offset))));
    std::printf("shadow border: %zu rows, %.2f pixels across a row, strays up to %.2f pixels from straight\n", border.size(), slope, worst);
    // The slab's edge runs 25 degrees off the picture's columns, give or take the sun's slant.
    EXPECT_GT(std::abs(slope), 0.2);
    // A third of a texel of the sun's map (about 16 pixels here); on the texel steps it strays about half a one.
    EXPECT_LT(worst, 5.0f) << "the border follows the map's texel steps";
    // Away from the border the floor is one colour on either side.
    int uneven = 0;
    for (int y = 20; y < p.h - 20; ++y)
        for (int x = 0; x < p.w; ++x) {
            const double from = x - (slope * y + offset);
            if (std::abs(from) < 60.0) continue;
            if (std::abs(p.at(x, y).x - (from < 0 ? dark : light)) > 3) ++uneven;
        }
    EXPECT_EQ(uneven, 0) << "pixels off their side's colour";
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

// A long wall the sun grazes (about 85 degrees off its face) is lit a little
// and evenly: its face has no texel-wide bands in its own shadow (acne), the
// fault of a lookup that stays on a face whose depth the map's texels step
// through fast.
TEST_P(Sunlight, AWallTheSunGrazesIsEvenlyLit) {
    json wall = mesh_object("Wall", {0, 4, 0}, {120, 8, 0.5f}, {0.9f, 0.2f, 0.2f, 1});
    // Turned so its face towards the camera makes a cosine of 0.08 with the light.
    wall["transform"]["rotation"] = {0, -43.5f, 0};
    const json scene = {{"objects", {camera_object({0, 3, -12}, 0), mesh_object("Floor", {0, -0.5f, 0}, {200, 1, 200}, {0.7f, 0.7f, 0.7f, 1}), wall}}};
    auto game = start_on("Graze", scene);
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 2), "Graze");
    const Picture p = shot(c, "graze");
    ASSERT_EQ(p.w, 1280);
    // The wall's pixels in the middle of the picture (its far end and the fog lie beyond), by their red.
    std::map<int, int> reds;
    int wall_pixels = 0;
    for (int y = 100; y < 620; ++y)
        for (int x = 200; x < 1080; ++x) {
            const glm::ivec3 v = p.at(x, y);
            if (v.x > v.y + 30) {
                ++reds[v.x];
                ++wall_pixels;
            }
        }
    ASSERT_GT(wall_pixels, 50000);
    const int lit = std::max_element(reds.begin(), reds.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    int off = 0;
    for (const auto& [r, n] : reds)
        if (std::abs(r - lit) > 3) off += n;
    EXPECT_LT(off, wall_pixels / 200) << "of " << wall_pixels << " wall pixels off its lit red " << lit;
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}

TEST_F(Screens, TheHorizonMovesWithTheCamerasPitch) {
    struct Case { const char* scene; float pitch; };
    const Case cases[] = {{"Level", 0.0f}, {"Up", -20.0f}, {"Down", 20.0f}};
    test::TempDir assets_dir;
    const auto assets = assets_with(assets_dir, cases[0].scene, json{{"objects", {camera_object({0, 2, 0}, cases[0].pitch)}}});
    json project = json::parse(std::ifstream(assets / "project.json"));
    for (const Case& k : cases) {
        if (&k != &cases[0]) project["scenes"].push_back(k.scene);
        std::ofstream(assets / "scenes" / (std::string(k.scene) + ".json")) << json{{"objects", {camera_object({0, 2, 0}, k.pitch)}}}.dump();
    }
    std::ofstream(assets / "project.json") << project.dump();
    // Below the horizon the sky is drawn in a darker shade of its horizon colour.
    const glm::ivec3 below = rgb(0.72f * 0.85f, 0.8f * 0.85f, 0.9f * 0.85f);
    std::map<std::string, int> horizon;
    for (const Case& k : cases) {
        const auto file = dir.path() / (std::string(k.scene) + ".png");
        const std::string out = output_of("ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy " + display().shell() + "'" + IRONSTREET_BIN +
                                          "' --assets '" + assets.string() + "' --data-dir '" + dir.path().string() + "' --scene " +
                                          k.scene + " --frames 2 --screenshot '" + file.string() + "'");
        const Picture p = load(file);
        ASSERT_EQ(p.h, 720) << out;
        int row = -1;
        for (int y = 0; y < p.h && row < 0; ++y) {
            const glm::ivec3 d = glm::abs(p.at(640, y) - below);
            if (d.x <= 3 && d.y <= 3 && d.z <= 3) row = y;
        }
        horizon[k.scene] = row;
    }
    // A 60-degree lens 720 pixels high: 20 degrees of pitch move the horizon 360 × tan 20° / tan 30° pixels.
    const float shift = 360.0f * std::tan(glm::radians(20.0f)) / std::tan(glm::radians(30.0f));
    EXPECT_NEAR(horizon["Level"], 360, 2);
    EXPECT_NEAR(std::abs(horizon["Up"] - 360), shift, 3) << horizon["Up"];
    EXPECT_NEAR(std::abs(horizon["Down"] - 360), shift, 3) << horizon["Down"];
    EXPECT_GT(horizon["Up"], 360) << "looking up, the horizon sinks";
    EXPECT_LT(horizon["Down"], 360) << "looking down, it rises";
}

// The app's life cycle as a phone's system drives it: away, the profile is
// saved, nothing is drawn and the game stands still however many frames
// pass; the GL context lost while away is made anew on the way back, every
// texture, glyph, program, mesh and the shadow map rebuilt from what the game
// holds, and the picture is the one drawn before.
TEST_F(Screens, TheGameComesBackFromALostContextDrawingTheSamePicture) {
    auto game = start({"--drive", "--scene", "GamePlay"});
    test::Child& c = *game;
    ASSERT_EQ(scene_after(c, 3), "GamePlay");
    ask(c, {{"cmd", "click"}, {"path", "Canvas/StartPanel/StartButton"}});
    ask(c, {{"cmd", "step"}, {"frames", 90}});
    const Picture before = shot(c, "before");
    ASSERT_TRUE(not_blank(before));

    json a = ask(c, {{"cmd", "lifecycle"}, {"event", "background"}});
    EXPECT_TRUE(a.value("background", false));
    const std::string refused = c.ask(json{{"cmd", "screenshot"}, {"file", (dir.path() / "away.png").string()}}.dump());
    EXPECT_NE(refused.find("background"), std::string::npos) << "nothing is drawn while away: " << refused;
    ask(c, {{"cmd", "step"}, {"frames", 60}});
    a = ask(c, {{"cmd", "lifecycle"}, {"event", "lose_context"}});
    EXPECT_TRUE(a.value("context_lost", false));
    ask(c, {{"cmd", "step"}, {"frames", 30}});
    a = ask(c, {{"cmd", "lifecycle"}, {"event", "foreground"}});
    EXPECT_FALSE(a.value("background", true));
    EXPECT_FALSE(a.value("context_lost", true));
    EXPECT_EQ(a.value("contexts", 0), 2) << "the lost context was made anew";

    const Picture after = shot(c, "after");
    ASSERT_EQ(after.w, before.w);
    ASSERT_EQ(after.h, before.h);
    int differ = 0;
    for (int y = 0; y < before.h; ++y)
        for (int x = 0; x < before.w; ++x) {
            const glm::ivec3 d = glm::abs(before.at(x, y) - after.at(x, y));
            if (std::max({d.x, d.y, d.z}) > 2) ++differ;
        }
    // The 90 frames stepped while away moved nothing either (the enemies would have walked).
    EXPECT_EQ(differ, 0) << "pixels that differ after the context came back (before.png, after.png in " << dir.path() << ")";

    const json log = ask(c, {{"cmd", "log"}});
    std::string window;
    for (const auto& l : log.value("lines", json::array()))
        if (l.value("component", "") == "window") window += l.value("text", "") + "\n";
    EXPECT_NE(window.find("progress saved"), std::string::npos) << window;
    EXPECT_NE(window.find("every GPU resource rebuilt"), std::string::npos) << window;
    ask(c, {{"cmd", "quit"}});
    EXPECT_EQ(c.wait(), 0);
}
