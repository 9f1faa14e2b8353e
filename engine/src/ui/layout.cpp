/*
 * Turns the live canvases of a scene into one flat list of screen rectangles, and finds the button
 * that a press on that list belongs to. Canvases are sorted, then each is walked parent before
 * child, so a later entry lies above an earlier one; hit_test() relies on this by searching from
 * the back. Boxes are computed in canvas units with y up and become pixels with y down only at the
 * end. screen_rect_of() repeats the same steps for a single object, along its chain of parents.
 */
#include "engine/ui_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/ui.h"

namespace engine {

float canvas_scale(glm::vec2 screen, glm::vec2 reference, float match_width_or_height) {
    // A size of zero or less has no usable logarithm, so the scale stays at 1.
    if (screen.x <= 0.0f || screen.y <= 0.0f || reference.x <= 0.0f || reference.y <= 0.0f) return 1.0f;
    const float m = std::clamp(match_width_or_height, 0.0f, 1.0f);
    // Blending the logarithms keeps a 2× wider screen and a 2× taller one symmetric.
    const float lw = std::log2(screen.x / reference.x);
    const float lh = std::log2(screen.y / reference.y);
    // With a screen twice the reference width and of equal height, lw is 1 and lh is 0: a match of
    // 0 gives 2, 1 gives 1 and 0.5 gives about 1.41.
    return std::exp2(lw + (lh - lw) * m);
}

ScreenRect UiScreen::safe_rect() const {
    // Insets larger than the screen give an empty rectangle, never a negative size.
    const float w = std::max(0.0f, size.x - safe.left - safe.right), h = std::max(0.0f, size.y - safe.top - safe.bottom);
    return ScreenRect{std::min(safe.left, size.x), std::min(safe.top, size.y), w, h};
}

// Enlarges the interface on physically small screens and never shrinks it. A height of 6 inches
// gives the root of 1.25, about 1.12; below about 5.2 inches the cap of 1.2 holds. An unknown
// density gives 1.
float density_boost(float dpi, float height) {
    constexpr float kReferenceInches = 7.5f;  // a 720-pixel window on a 96-dpi desktop
    constexpr float kMostBoost = 1.2f;
    if (dpi <= 0.0f || height <= 0.0f) return 1.0f;
    const float inches = height / dpi;
    return std::clamp(std::sqrt(kReferenceInches / inches), 1.0f, kMostBoost);
}

ScreenRect fit_inside(const ScreenRect& rect, const ScreenRect& safe) {
    ScreenRect r = rect;
    // Moves first and shortens only what cannot fit. With a safe span from 50 to 950, a length of
    // 100 at 20 moves to 50, while a length of 1000 becomes 900 at 50.
    auto axis = [](float& at, float& len, float lo, float span) {
        if (len <= span) at = std::clamp(at, lo, lo + span - len);
        else {
            at = lo;
            len = span;
        }
    };
    axis(r.x, r.w, safe.x, safe.w);
    axis(r.y, r.h, safe.y, safe.h);
    return r;
}

// Anchors are fractions of the parent, and size_delta is added to the distance between them. In a
// parent from 0 to 100, both anchors and the pivot at 0.5, position 10 and size 20 give 50 to 70.
// Anchors 0 and 1 with a delta of -20 stretch it from 10 to 90.
LayoutBox place_rect(const LayoutBox& parent, glm::vec2 anchor_min, glm::vec2 anchor_max, glm::vec2 pivot,
                     glm::vec2 anchored_position, glm::vec2 size_delta) {
    const glm::vec2 span = parent.max - parent.min;
    const glm::vec2 a0 = parent.min + anchor_min * span;
    const glm::vec2 a1 = parent.min + anchor_max * span;
    const glm::vec2 size = (a1 - a0) + size_delta;
    const glm::vec2 pivot_at = a0 + (a1 - a0) * pivot + anchored_position;
    LayoutBox out;
    out.min = pivot_at - pivot * size;
    out.max = out.min + size;
    return out;
}

namespace {

// What must lie inside the safe area: what a player presses or reads.
bool kept_safe(const SceneObject& o) { return o.get_component<Button>() || o.get_component<Text>(); }

struct Walker {
    const Engine& e;
    glm::vec2 screen;
    ScreenRect safe;
    // Shared by the walkers of all canvases, which append to it in turn.
    std::vector<UiNode>& out;
    float scale = 1.0f;
    int order = 0;

    Walker(const Engine& engine, const UiScreen& s, std::vector<UiNode>& o, const Canvas& c)
        : e(engine), screen(s.size), safe(s.safe_rect()), out(o),
          scale(canvas_scale(s.size, c.reference_resolution, c.match_width_or_height) * s.density), order(c.sorting_order) {}

    ScreenRect to_screen(const LayoutBox& b) const {
        // Canvas space has y up from the bottom edge; the screen has y down from the top.
        return ScreenRect{b.min.x * scale, screen.y - b.max.y * scale, (b.max.x - b.min.x) * scale, (b.max.y - b.min.y) * scale};
    }
    // Dividing by the scale makes to_screen() turn this box into exactly the whole screen.
    LayoutBox full() const { return LayoutBox{{0.0f, 0.0f}, screen / scale}; }

    // The object's screen rectangle, moved by what moved its parents (`shift`,
    // pixels) and into the safe area when it must lie there; `shift` then
    // carries its own move down to what lies under it.
    ScreenRect placed(const SceneObject& o, const LayoutBox& box, glm::vec2& shift) const {
        ScreenRect r = to_screen(box);
        r.x += shift.x;
        r.y += shift.y;
        if (!kept_safe(o) || r.w <= 0.0f || r.h <= 0.0f) return r;
        const ScreenRect in = fit_inside(r, safe);
        // Only the move is passed on. If the rectangle was also shortened, its children are still
        // laid out in the original box.
        shift += glm::vec2(in.x - r.x, in.y - r.y);
        return in;
    }

    // `shift` is taken by value, so a move made for one child does not reach its siblings. An
    // inactive object drops its whole subtree.
    void visit(const SceneObject& o, const LayoutBox& parent, bool is_root, glm::vec2 shift) {
        if (!o.active_in_hierarchy()) return;
        LayoutBox box = parent;
        // The canvas root fills the screen whatever its own RectTransform says. An object without
        // one takes its parent's box.
        if (!is_root)
            if (const auto* rt = o.get_component<RectTransform>())
                box = place_rect(parent, rt->anchor_min, rt->anchor_max, rt->pivot, rt->anchored_position, rt->size_delta);
        // placed() updates `shift`, so it must run before the children are visited.
        out.push_back(UiNode{o.handle(), placed(o, box, shift), scale, order});
        for (ObjectHandle c : o.children())
            if (const SceneObject* child = e.get(c)) visit(*child, box, false, shift);
    }
};

const Canvas* live_canvas(const SceneObject& o) {
    const auto* c = o.get_component<Canvas>();
    if (!c || !c->is_active_and_enabled() || c->render_mode == Canvas::RenderMode::WorldSpace) return nullptr;
    return c;
}

// Canvas roots in hierarchy order: the first live canvas down each branch.
void find_canvases(const Engine& e, const SceneObject& o, std::vector<const SceneObject*>& out) {
    if (!o.active_in_hierarchy()) return;
    // The search stops here, so a canvas nested in a live one is laid out as an ordinary child,
    // with the outer scale and order.
    if (live_canvas(o)) {
        out.push_back(&o);
        return;
    }
    for (ObjectHandle c : o.children())
        if (const SceneObject* child = e.get(c)) find_canvases(e, *child, out);
}

std::vector<const SceneObject*> canvases_in_order(const Engine& e) {
    std::vector<const SceneObject*> roots;
    for (ObjectHandle h : e.roots())
        if (const SceneObject* o = e.get(h)) find_canvases(e, *o, roots);
    // A stable sort keeps hierarchy order among equal sorting orders. Dereferencing is fine
    // because only objects with a live canvas were collected.
    std::stable_sort(roots.begin(), roots.end(), [](const SceneObject* a, const SceneObject* b) {
        return live_canvas(*a)->sorting_order < live_canvas(*b)->sorting_order;
    });
    return roots;
}

}  // namespace

std::vector<UiNode> layout_interface(const Engine& e, const UiScreen& screen) {
    std::vector<UiNode> out;
    for (const SceneObject* root : canvases_in_order(e)) {
        Walker w(e, screen, out, *live_canvas(*root));
        w.visit(*root, w.full(), true, glm::vec2(0.0f));
    }
    return out;
}

std::vector<UiNode> layout_interface(const Engine& e, glm::vec2 size) { return layout_interface(e, UiScreen{size, 1.0f, {}}); }

std::optional<ScreenRect> screen_rect_of(const Engine& e, ObjectHandle object, glm::vec2 size) {
    return screen_rect_of(e, object, UiScreen{size, 1.0f, {}});
}

std::optional<ScreenRect> screen_rect_of(const Engine& e, ObjectHandle object, const UiScreen& screen) {
    // The chain from the nearest canvas down to the object.
    std::vector<const SceneObject*> chain;
    const SceneObject* canvas = nullptr;
    for (const SceneObject* o = e.get(object); o; o = e.get(o->parent())) {
        // Any Canvas ends the climb, enabled or not. For the canvas object itself the chain stays
        // empty and the result is the whole screen.
        if (o->get_component<Canvas>()) {
            canvas = o;
            break;
        }
        chain.push_back(o);
    }
    if (!canvas) return std::nullopt;
    std::vector<UiNode> out;
    const Walker w(e, screen, out, *canvas->get_component<Canvas>());
    LayoutBox box = w.full();
    glm::vec2 shift(0.0f);
    ScreenRect r = w.to_screen(box);
    // The chain was gathered upwards, so it is walked in reverse: each box and shift depends on
    // the parent's.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (const auto* rt = (*it)->get_component<RectTransform>())
            box = place_rect(box, rt->anchor_min, rt->anchor_max, rt->pivot, rt->anchored_position, rt->size_delta);
        r = w.placed(**it, box, shift);
    }
    return r;
}

Button* hit_test(const Engine& e, const std::vector<UiNode>& layout, glm::vec2 point) {
    for (auto it = layout.rbegin(); it != layout.rend(); ++it) {
        const SceneObject* o = e.get(it->object);
        // The list may be older than the scene, so each object is looked up and tested again.
        if (!o || !o->active_in_hierarchy() || !it->rect.contains(point) || !is_graphic(*o)) continue;
        // The top-most graphic takes the press; it belongs to the nearest button up the tree.
        for (const SceneObject* up = o; up; up = e.get(up->parent())) {
            // A button that takes no input still swallows the press; nothing beneath it is tried.
            if (auto* b = up->get_component<Button>()) return b->takes_input() ? b : nullptr;
            if (live_canvas(*up)) break;
        }
        // A graphic with no button above it blocks the press in the same way.
        return nullptr;
    }
    return nullptr;
}

// Tells whether an object can stop a press. One enabled component is enough; an Image or Text with
// takes_presses off lets the press through unless another component, such as a Button, stops it.
bool is_graphic(const SceneObject& o) {
    for (const auto& c : o.components()) {
        const Component* p = c.get();
        if (!p->is_active_and_enabled()) continue;
        if (const auto* img = dynamic_cast<const Image*>(p)) {
            if (img->takes_presses) return true;
        } else if (const auto* t = dynamic_cast<const Text*>(p)) {
            if (t->takes_presses) return true;
        } else if (dynamic_cast<const RawImage*>(p) || dynamic_cast<const Button*>(p)) {
            return true;
        }
    }
    return false;
}

}  // namespace engine
