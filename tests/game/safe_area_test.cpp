// Every button of the menus and of a level in play lies inside the safe
// area, whatever the screen, its density and the notch: a table of screens
// and insets, laid out headless on the real scenes. Buttons the insets reach
// are moved in (so the table's notches do move some), and the driver's
// rectangle of a button is where the layout draws it.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <string>

#include "engine/ui.h"
#include "engine/ui_layout.h"
#include "support/game_world.h"

namespace {

struct InsetCase {
    const char* name;
    glm::vec2 size;
    float dpi;  // 0: a desktop's, no boost
    engine::Insets safe;
};

class SafeArea : public ::testing::TestWithParam<InsetCase> {};

bool inside(const engine::ScreenRect& r, const engine::ScreenRect& s) {
    constexpr float kSlack = 0.01f;
    return r.x >= s.x - kSlack && r.y >= s.y - kSlack && r.x + r.w <= s.x + s.w + kSlack && r.y + r.h <= s.y + s.h + kSlack;
}

// Checks every shown button of the scene as it stands; returns how many the insets moved.
int check_buttons(const engine::Engine& e, const InsetCase& c, const std::string& where) {
    const engine::UiScreen screen{c.size, engine::density_boost(c.dpi, c.size.y), c.safe};
    const engine::ScreenRect safe = screen.safe_rect();
    const auto laid = engine::layout_interface(e, screen);
    const auto plain = engine::layout_interface(e, engine::UiScreen{c.size, screen.density, {}});
    EXPECT_EQ(laid.size(), plain.size());
    int buttons = 0, moved = 0;
    for (std::size_t i = 0; i < laid.size(); ++i) {
        const engine::SceneObject* o = e.get(laid[i].object);
        if (!o || !o->get_component<engine::Button>()) continue;
        ++buttons;
        const engine::ScreenRect& r = laid[i].rect;
        EXPECT_TRUE(inside(r, safe)) << where << ": " << o->path() << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h
                                     << " leaves the safe area " << safe.x << "," << safe.y << " " << safe.w << "x" << safe.h;
        const auto driver = engine::screen_rect_of(e, o->handle(), screen);
        if (!driver) {
            ADD_FAILURE() << o->path() << " has no rectangle on a canvas";
            continue;
        }
        EXPECT_NEAR(driver->x, r.x, 0.01f) << o->path();
        EXPECT_NEAR(driver->y, r.y, 0.01f) << o->path();
        if (i < plain.size() && (plain[i].rect.x != r.x || plain[i].rect.y != r.y)) ++moved;
    }
    EXPECT_GT(buttons, 0) << where << ": no button shown";
    return moved;
}

TEST_P(SafeArea, EveryShownButtonLiesInsideIt) {
    const InsetCase c = GetParam();
    int moved = 0;
    test::Game menu("Menu");
    menu.step(2);
    moved += check_buttons(*menu.e, c, "the main menu");
    menu.open_level_grid();
    menu.step(1);
    moved += check_buttons(*menu.e, c, "the level grid");

    test::Game level("GamePlay");
    GameManager1::level_no() = 1;
    level.step(2);
    moved += check_buttons(*level.e, c, "the level's start panel");
    level.click("Canvas/StartPanel/StartButton");
    level.step(60);
    moved += check_buttons(*level.e, c, "the level in play");
    level.click("Canvas/IngamePanel/PauseButton");
    level.step(1);
    moved += check_buttons(*level.e, c, "the pause panel");

    const bool notched = c.safe.left + c.safe.top + c.safe.right + c.safe.bottom > 0.0f;
    if (notched) EXPECT_GT(moved, 0) << "insets this deep reach some button at the screen's edge";
    else EXPECT_EQ(moved, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, SafeArea, ::testing::Values(
    InsetCase{"Desktop", {1280, 720}, 0, {}},
    InsetCase{"SmallPhone", {800, 480}, 240, {}},
    InsetCase{"NotchLeft", {1600, 720}, 400, {90, 0, 0, 0}},
    InsetCase{"NotchRightAndGestureBar", {1600, 720}, 400, {0, 0, 90, 48}},
    InsetCase{"RoundedCorners", {2400, 1080}, 400, {64, 40, 64, 40}},
    InsetCase{"BigScreenTopBar", {2560, 1440}, 109, {0, 120, 0, 0}},
    InsetCase{"SmallPhoneNotch", {800, 480}, 240, {60, 0, 60, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DensityBoost, GrowsAsTheScreenGetsSmallerAndStopsAtItsBounds) {
    struct Case { float dpi, height, want; };
    for (const Case c : {Case{0, 720, 1.0f}, Case{96, 720, 1.0f}, Case{109, 1440, 1.0f}, Case{160, 1200, 1.0f},
                         Case{180, 1080, std::sqrt(1.25f)}, Case{240, 480, 1.2f}, Case{560, 1440, 1.2f}})
        EXPECT_NEAR(engine::density_boost(c.dpi, c.height), c.want, 1e-4f) << c.dpi << " dpi, " << c.height << " px high";
}

}  // namespace
