// Interface layout: the canvas scaler, anchors and pivots, drawing order and
// which button a press reaches.
#include <gtest/gtest.h>

#include "engine/ui.h"
#include "engine/ui_layout.h"
#include "support/world.h"

namespace {

// The tests check layout in three stages: the scale factor of a canvas, the placing of one
// rectangle in its parent, and whole scenes laid out and pressed. The first two call pure
// functions with numbers; the Layout fixture loads kScene and goes through screen_rect_of(),
// layout_interface() and hit_test(). Boxes in place_rect() have y going up, while screen
// rectangles and press points have y going down from the top left corner.
struct ScaleCase {
    const char* name;
    glm::vec2 screen;
    float match;
    float scale;
};

class CanvasScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(CanvasScale, BlendsWidthAndHeightRatiosGeometrically) {
    const ScaleCase c = GetParam();
    // The ratios are weighted as powers: for 800x480 they are 0.625 and 0.6667, and at match 0.5
    // the scale is the root of their product, 0.6455. Match 0 takes the width ratio alone, match 1
    // the height ratio.
    EXPECT_NEAR(engine::canvas_scale(c.screen, {1280, 720}, c.match), c.scale, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CanvasScale,
    ::testing::Values(ScaleCase{"Reference", {1280, 720}, 0.5f, 1.0f}, ScaleCase{"Double", {2560, 1440}, 0.5f, 2.0f},
                      ScaleCase{"SmallMatchWidth", {800, 480}, 0.0f, 0.625f},
                      ScaleCase{"SmallMatchHeight", {800, 480}, 1.0f, 0.6666667f},
                      ScaleCase{"SmallHalfway", {800, 480}, 0.5f, 0.6454972f},
                      // Twice as wide only: halfway in log space, not the average 1.5.
                      ScaleCase{"WideHalfway", {2560, 720}, 0.5f, 1.4142135f},
                      ScaleCase{"MatchOutOfRangeIsHeld", {2560, 720}, 7.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaceRect, PivotSitsAtTheAnchoredPositionFromTheAnchorPoint) {
    const engine::LayoutBox parent{{0, 0}, {1280, 720}};
    // Top-left corner button, 24 units in from both edges.
    const auto home = engine::place_rect(parent, {0, 1}, {0, 1}, {0, 1}, {24, -24}, {180, 70});
    EXPECT_EQ(home.min, glm::vec2(24, 720 - 24 - 70));
    EXPECT_EQ(home.max, glm::vec2(204, 696));
    // Stretched with a negative size delta: inset on every side by half of it.
    const engine::LayoutBox bar{{100, 50}, {500, 86}};
    // With the anchors apart, the size delta is added to the stretched size: 400 - 8 by 36 - 8
    // gives 392 by 28, centred by the middle pivot.
    const auto fill = engine::place_rect(bar, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-8, -8});
    EXPECT_EQ(fill.min, glm::vec2(104, 54));
    EXPECT_EQ(fill.max, glm::vec2(496, 82));
    // Pivot at the right edge, anchored at the parent's middle.
    const auto right = engine::place_rect(parent, {0.5f, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}, {-10, 0}, {100, 40});
    EXPECT_EQ(right.min, glm::vec2(530, 340));
    EXPECT_EQ(right.max, glm::vec2(630, 380));
}

// Three canvases overlap, and the order in the text differs from the sorting order on purpose of
// the tests: Back is written last but sorts lowest. Canvas itself has no graphic, so the space
// between its children lets a press through. Play covers x 490 to 790 and Ok x 790 to 890 at
// 1280x720, both y 310 to 410.
const char* kScene = R"({ "objects": [
  { "name": "Canvas", "components": [
      { "type": "Canvas", "fields": { "reference_resolution": [1280, 720], "match_width_or_height": 0.5 } },
      { "type": "RectTransform", "fields": { "anchor_min": [0, 0], "anchor_max": [1, 1], "size_delta": [0, 0] } } ],
    "children": [
      { "name": "Play", "components": [
          { "type": "RectTransform", "fields": { "anchor_min": [0.5, 0.5], "anchor_max": [0.5, 0.5], "size_delta": [300, 100] } },
          { "type": "Image" }, { "type": "Button" } ],
        "children": [
          { "name": "Label", "components": [
              { "type": "RectTransform", "fields": { "anchor_min": [0, 0], "anchor_max": [1, 1], "size_delta": [0, 0] } },
              { "type": "Text", "fields": { "text": "PLAY" } } ] } ] },
      { "name": "Corner", "components": [
          { "type": "RectTransform", "fields": { "anchor_min": [1, 0], "anchor_max": [1, 0], "pivot": [1, 0], "size_delta": [200, 80] } },
          { "type": "Image" }, { "type": "Button" } ] },
      { "name": "Cover", "active": false, "components": [
          { "type": "RectTransform", "fields": { "anchor_min": [0, 0], "anchor_max": [1, 1], "size_delta": [0, 0] } },
          { "type": "Image" } ] } ] },
  { "name": "Popup", "components": [
      { "type": "Canvas", "fields": { "sorting_order": 5 } } ],
    "children": [
      { "name": "Ok", "components": [
          { "type": "RectTransform", "fields": { "anchor_min": [0.5, 0.5], "anchor_max": [0.5, 0.5], "anchored_position": [200, 0], "size_delta": [100, 100] } },
          { "type": "Image" }, { "type": "Button" } ] } ] },
  { "name": "Back", "components": [
      { "type": "Canvas", "fields": { "sorting_order": -1 } } ],
    "children": [
      { "name": "Under", "components": [
          { "type": "RectTransform", "fields": { "anchor_min": [0, 0], "anchor_max": [1, 1], "size_delta": [0, 0] } },
          { "type": "Image" }, { "type": "Button" } ] } ] } ] })";

class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        w.start();
        w.step();
    }
    engine::ScreenRect rect(const std::string& path, glm::vec2 screen) {
        auto r = engine::screen_rect_of(*w.e, w.obj(path).handle(), screen);
        // A missing rectangle is reported but does not stop the test; the zero rectangle returned
        // below lets the caller's comparisons go on.
        EXPECT_TRUE(r.has_value()) << path;
        return r.value_or(engine::ScreenRect{});
    }
    engine::Button* hit(glm::vec2 p, glm::vec2 screen = {1280, 720}) {
        // The layout is made anew for each press, so a change of active, enabled or interactable
        // made just before is seen. The result is null when no button takes the press.
        return engine::hit_test(*w.e, engine::layout_interface(*w.e, screen), p);
    }
    engine::Button* button(const std::string& path) { return &w.comp<engine::Button>(path); }
    test::World w{test::World::SceneList{{"Ui", kScene}}};
};

TEST_F(Layout, RectanglesScaleWithTheScreenAndKeepTheirAnchors) {
    struct Case { glm::vec2 screen; engine::ScreenRect play, corner; };
    const Case cases[] = {
        {{1280, 720}, {490, 310, 300, 100}, {1080, 640, 200, 80}},
        {{2560, 1440}, {980, 620, 600, 200}, {2160, 1280, 400, 160}},
        // A wider screen: the scale is between its ratios; the corner stays in the corner.
        {{2560, 720}, {1280 - 150 * 1.4142135f, 360 - 50 * 1.4142135f, 300 * 1.4142135f, 100 * 1.4142135f},
         {2560 - 200 * 1.4142135f, 720 - 80 * 1.4142135f, 200 * 1.4142135f, 80 * 1.4142135f}},
    };
    for (const Case& c : cases) {
        for (auto [path, want] : {std::pair{"Canvas/Play", c.play}, std::pair{"Canvas/Corner", c.corner}}) {
            const engine::ScreenRect r = rect(path, c.screen);
            EXPECT_NEAR(r.x, want.x, 1e-2f) << path << " at " << c.screen.x << "x" << c.screen.y;
            EXPECT_NEAR(r.y, want.y, 1e-2f) << path;
            EXPECT_NEAR(r.w, want.w, 1e-2f) << path;
            EXPECT_NEAR(r.h, want.h, 1e-2f) << path;
        }
    }
}

TEST_F(Layout, AHiddenObjectStillHasItsPlace) {
    // Cover is inactive in the scene, yet its rectangle is computed in full; only an object that
    // does not exist gives no value.
    const engine::ScreenRect cover = rect("Canvas/Cover", {1280, 720});
    EXPECT_EQ(cover.w, 1280.0f);
    EXPECT_EQ(cover.h, 720.0f);
    EXPECT_FALSE(engine::screen_rect_of(*w.e, w.e->find("Nowhere"), {1280, 720}).has_value());
}

TEST_F(Layout, CanvasesDrawBySortingOrderThenHierarchy) {
    std::vector<std::string> order;
    for (const auto& n : engine::layout_interface(*w.e, {1280, 720})) order.push_back(w.e->get(n.object)->path());
    // Each canvas is walked parent first, then children in scene order, so Label comes before
    // Corner. Cover is absent because inactive objects are left out of the layout.
    EXPECT_EQ(order, (std::vector<std::string>{"Back", "Back/Under", "Canvas", "Canvas/Play", "Canvas/Play/Label", "Canvas/Corner",
                                               "Popup", "Popup/Ok"}));
}

TEST_F(Layout, PressReachesTheButtonOfTheTopMostGraphic) {
    // The label is on top of its button: the press goes up to the button.
    EXPECT_EQ(hit({640, 360}), button("Canvas/Play"));
    EXPECT_EQ(hit({1279, 719}), button("Canvas/Corner"));
    // A canvas sorted above takes the press over one drawn before it.
    EXPECT_EQ(hit({840, 360}), button("Popup/Ok"));
    // Nothing of the main canvas there: the canvas sorted below gets it.
    EXPECT_EQ(hit({100, 100}), button("Back/Under"));
    // Same answer in the scaled space of a bigger screen.
    EXPECT_EQ(hit({1280, 720}, {2560, 1440}), button("Canvas/Play"));
}

TEST_F(Layout, CoveredInactiveOrNotInteractableButtonsTakeNoPress) {
    // Cover is the last child of Canvas and so is drawn over Play. It has an Image but no Button
    // on itself or its parent, so the press ends there with null.
    w.obj("Canvas/Cover").set_active(true);
    EXPECT_EQ(hit({640, 360}), nullptr) << "a panel over the button takes the press";
    EXPECT_EQ(hit({840, 360}), button("Popup/Ok")) << "the popup is above the cover";
    w.obj("Canvas/Cover").set_active(false);

    // The graphic still blocks: Under lies beneath this point, and null instead of Under shows
    // that the press was swallowed.
    button("Canvas/Play")->interactable = false;
    EXPECT_EQ(hit({640, 360}), nullptr) << "a button that takes no input does not pass the press below";
    button("Canvas/Play")->interactable = true;

    // Deactivating Play takes Label out of the layout too; otherwise the label would still catch
    // the press.
    w.obj("Canvas/Play").set_active(false);
    EXPECT_EQ(hit({640, 360}), button("Back/Under")) << "an inactive button is not there at all";
    // Only the Canvas component is switched off; Popup and Ok stay active, yet neither is laid
    // out.
    w.comp<engine::Canvas>("Popup").set_enabled(false);
    EXPECT_EQ(hit({840, 360}), button("Back/Under")) << "a disabled canvas draws and takes nothing";
}

TEST_F(Layout, APictureOnlyLookedAtLetsThePressThrough) {
    // The cover drawn over the play button, as a marker over the world is drawn over what the player presses.
    w.obj("Canvas/Cover").set_active(true);
    w.comp<engine::Image>("Canvas/Cover").takes_presses = false;
    EXPECT_EQ(hit({640, 360}), button("Canvas/Play"));
    EXPECT_FALSE(engine::is_graphic(w.obj("Canvas/Cover")));
    // A text only looked at lets it through too; its button's own image still takes it.
    w.comp<engine::Text>("Canvas/Play/Label").takes_presses = false;
    EXPECT_EQ(hit({640, 360}), button("Canvas/Play"));
    w.comp<engine::Image>("Canvas/Cover").takes_presses = true;
    EXPECT_EQ(hit({640, 360}), nullptr) << "a picture that takes presses still covers what is below";
}

}  // namespace
