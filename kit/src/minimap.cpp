/*
 * Turns scene objects into markers and rectangles for a square map view, in which the centre is
 * (0, 0) and the edges lie at -1 and 1. Both listings take their centre and extent from the same
 * view methods, so they line up with each other. update() stores the target's position while the
 * target can still be found, and that stored centre is what the view falls back on once it is
 * gone.
 */
#include "kit/minimap.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
constexpr float kDegrees = 57.29577951308232f;
}

// Yaw measured from +z towards +x: facing +z gives 0, facing +x gives atan2(1, 0), which is 90
// degrees.
float heading_degrees(const engine::SceneObject& o) {
    const glm::vec3 f = o.world_rotation() * glm::vec3(0.0f, 0.0f, 1.0f);
    if (std::abs(f.x) < 1e-6f && std::abs(f.z) < 1e-6f) return 0.0f;  // looking straight up or down
    return std::atan2(f.x, f.z) * kDegrees;
}

void Minimap::follow(engine::ObjectHandle h) {
    target = h;
    if (engine::SceneObject* o = engine().get(h)) {
        const glm::vec3 p = o->world_position();
        centre = {p.x, p.z};
    }
}

glm::vec2 Minimap::view_centre() const {
    if (engine::SceneObject* o = engine().get(target)) {
        const glm::vec3 p = o->world_position();
        return {p.x, p.z};
    }
    return centre;
}

float Minimap::view_size() const { return zoom > 0.0f ? size / zoom : size; }

float Minimap::view_rotation() const {
    if (!rotate_with_target) return 0.0f;
    if (engine::SceneObject* o = engine().get(target)) return heading_degrees(*o);
    return 0.0f;
}

glm::vec2 Minimap::to_view(glm::vec3 world) const {
    const glm::vec2 c = view_centre();
    glm::vec2 d{world.x - c.x, world.z - c.y};
    const float r = view_rotation() / kDegrees;
    if (r != 0.0f) {
        // Turn the map so the followed heading points up: rotate by the heading anticlockwise.
        const float cs = std::cos(r), sn = std::sin(r);
        // Facing +x, the heading is 90, and a point 10 units ahead, d = (10, 0), becomes (0, 10):
        // straight up.
        d = {d.x * cs - d.y * sn, d.x * sn + d.y * cs};
    }
    const float half = view_size() * 0.5f;
    return half > 0.0f ? d / half : glm::vec2(0.0f);
}

void Minimap::add_marker(std::vector<MinimapMarker>& out, engine::SceneObject& o, MarkerKind kind) const {
    if (!o.active_in_hierarchy()) return;
    // An object is listed once, under the kind that reaches it first, so the order of the passes
    // in markers() matters: a tagged player that also has an icon stays a Player.
    if (std::find(seen_.begin(), seen_.end(), o.handle()) != seen_.end()) return;
    seen_.push_back(o.handle());
    MinimapMarker m;
    m.kind = kind;
    m.object = o.handle();
    m.position = to_view(o.world_position());
    m.inside = std::abs(m.position.x) <= 1.0f && std::abs(m.position.y) <= 1.0f;
    float h = heading_degrees(o) - view_rotation();
    // Wraps the difference into -180 to 180; adding 540 keeps fmod's argument positive. Heading
    // 170 in a view turned to -170 differs by 340, and 880 mod 360 is 160, which gives -20.
    h = std::fmod(h + 540.0f, 360.0f) - 180.0f;
    m.heading = h;
    if (m.inside || show_outside) out.push_back(m);
}

std::vector<MinimapMarker> Minimap::markers() const {
    std::vector<MinimapMarker> out;
    markers(out);
    return out;
}

void Minimap::markers(std::vector<MinimapMarker>& out) const {
    out.clear();
    seen_.clear();
    // Sized on the first call for a street full of enemies and cars, not grown as a wave comes out.
    if (out.capacity() < kMarkersAhead) out.reserve(kMarkersAhead);
    if (seen_.capacity() < kMarkersAhead) seen_.reserve(kMarkersAhead);
    engine::Engine& e = engine();
    if (!player_tag.empty())
        for (auto h : e.with_tag(player_tag))
            if (auto* o = e.get(h)) add_marker(out, *o, MarkerKind::Player);
    e.each_component<MinimapIcon>([&](MinimapIcon& icon) {
        if (icon.is_active_and_enabled()) add_marker(out, icon.object(), icon.kind);
    });
    for (const auto& tag : enemy_tags)
        for (auto h : e.with_tag(tag))
            if (auto* o = e.get(h)) add_marker(out, *o, MarkerKind::Enemy);
    for (const auto& tag : vehicle_tags)
        for (auto h : e.with_tag(tag))
            if (auto* o = e.get(h)) add_marker(out, *o, MarkerKind::Vehicle);
}

void Minimap::areas(std::vector<MinimapArea>& out) const {
    out.clear();
    // Sized on the first call for a busy district in view, not grown as the view moves.
    if (out.capacity() < kAreasAhead) out.reserve(kAreasAhead);
    // The results are upright rectangles given by two corners, which cannot express a turned map.
    if (rotate_with_target) return;
    const glm::vec2 c = view_centre();
    const float half = view_size() * 0.5f;
    if (half <= 0.0f) return;
    auto add = [&](MapArea kind, const std::vector<glm::vec4>& rects) {
        for (const glm::vec4& r : rects) {
            // With the centre at 100 and half at 50, a span from 80 to 200 becomes -0.4 to 2, cut
            // to 1. A rectangle wholly outside ends with hi at or below lo and is dropped.
            const glm::vec2 lo = glm::max((glm::vec2(r.x, r.y) - c) / half, glm::vec2(-1.0f));
            const glm::vec2 hi = glm::min((glm::vec2(r.z, r.w) - c) / half, glm::vec2(1.0f));
            if (hi.x > lo.x && hi.y > lo.y) out.push_back(MinimapArea{kind, lo, hi});
        }
    };
    engine().each_component<MinimapOutline>([&](const MinimapOutline& o) {
        if (!o.is_active_and_enabled()) return;
        add(MapArea::Street, o.streets);
        add(MapArea::Water, o.water);
        add(MapArea::Block, o.blocks);
        add(MapArea::Park, o.parks);
        add(MapArea::Square, o.squares);
    });
}

void Minimap::update() { centre = view_centre(); }

}  // namespace kit
