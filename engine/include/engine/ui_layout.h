#pragma once
// Interface layout: where each rectangle of a canvas lands on the screen, in
// which order the interface is drawn, and which button a point reaches.
// Pure math over the scene; the window uses it to draw and to route clicks,
// tests use it headless.
//
// Screen space here is pixels with the origin at the top-left corner and y
// going down (as window events report them). Canvas space is the layout's own
// units with y going up; the canvas scaler maps one to the other.
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/handle.h"

namespace engine {

class Engine;
class Canvas;
class Button;
class SceneObject;

/// An axis-aligned rectangle in screen pixels (origin top-left, y down).
struct ScreenRect {
    float x = 0.0f, y = 0.0f;  ///< top-left corner
    float w = 0.0f, h = 0.0f;  ///< may be negative when the layout makes it so (nothing is then drawn)
    bool contains(glm::vec2 p) const { return w > 0.0f && h > 0.0f && p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
};

/// Pixels at each edge of the screen that buttons and texts keep clear of: a
/// notch, rounded corners, the system's bars.
struct Insets {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

/// The screen an interface is laid out for.
struct UiScreen {
    glm::vec2 size{0.0f};  ///< pixels
    /// How much larger than its canvas scaler says the whole interface is
    /// drawn, for the display's density (density_boost); 1 on a desktop.
    float density = 1.0f;
    Insets safe;  ///< the safe area is the screen less these edges
    /// The screen less the insets (never less than nothing).
    ScreenRect safe_rect() const;
};

/// The extra scale of the interface on a display of `dpi` pixels per inch
/// that is `height` pixels high: 1 when the screen is as tall as a laptop's
/// window (7.5 inches) or taller, growing as the square root of how much
/// smaller it is, to at most 1.2 (a phone held sideways, 2 to 3 inches high),
/// so that buttons laid out for a share of the screen stay big enough for a
/// thumb and the layout still fits. Unknown density (0): 1.
float density_boost(float dpi, float height);

/// Where `rect` goes to lie inside `safe`: moved in along each axis it fits
/// along, cut to the safe span along one it does not.
ScreenRect fit_inside(const ScreenRect& rect, const ScreenRect& safe);

/// Scale factor of a canvas scaler: canvas units to pixels for a screen of
/// `screen` pixels, a layout made for `reference` units, blending the width
/// ratio (match 0) and the height ratio (match 1) geometrically.
float canvas_scale(glm::vec2 screen, glm::vec2 reference, float match_width_or_height);

/// A rectangle's own box inside its parent's box, both in canvas space (y up):
/// anchors pick points of the parent, the pivot is placed at the anchored
/// position from the anchor point, and size_delta adds to the anchors' span.
struct LayoutBox { glm::vec2 min{0.0f}, max{0.0f}; };
LayoutBox place_rect(const LayoutBox& parent, glm::vec2 anchor_min, glm::vec2 anchor_max, glm::vec2 pivot,
                     glm::vec2 anchored_position, glm::vec2 size_delta);

/// One object of the interface, in drawing order.
struct UiNode {
    ObjectHandle object;
    ScreenRect rect;     ///< its rectangle on the screen
    float scale = 1.0f;  ///< canvas units to pixels (font sizes scale by it)
    int canvas_order = 0;
};

/// Lays out every active canvas root of the scene for `screen`. Canvases are
/// drawn by sorting order (ties: hierarchy order), each in hierarchy order,
/// parents before children; only objects active in the hierarchy are listed.
/// An object without a RectTransform fills its parent. Every button and
/// every text lies inside the safe area: one placed past it is moved in
/// (fit_inside), and what lies under it moves with it; backgrounds and
/// pictures keep the whole screen.
std::vector<UiNode> layout_interface(const Engine& e, const UiScreen& screen);
/// The same for a screen of `size` pixels, no insets, no density boost.
std::vector<UiNode> layout_interface(const Engine& e, glm::vec2 size);

/// The screen rectangle of one object under a canvas, shown or not (a panel
/// still hidden has its place), or nullopt when no canvas holds it.
std::optional<ScreenRect> screen_rect_of(const Engine& e, ObjectHandle object, const UiScreen& screen);
std::optional<ScreenRect> screen_rect_of(const Engine& e, ObjectHandle object, glm::vec2 size);

/// Which button a press at `point` (screen pixels) reaches: the top-most
/// interface graphic (image, raw image, text or button) under the point takes
/// the press, and it goes to the nearest button at or above that graphic in
/// the hierarchy. Nothing when that button does not take input, or when the
/// top-most graphic belongs to no button (a panel covering the buttons below).
Button* hit_test(const Engine& e, const std::vector<UiNode>& layout, glm::vec2 point);

/// Whether the object draws something that takes a press (an enabled image
/// or text that takes presses, raw image or button): such an object blocks
/// what lies below it.
bool is_graphic(const SceneObject& o);

}  // namespace engine
