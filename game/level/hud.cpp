#include "game/level/level.h"
#include "kit/character.h"
#include "kit/minimap.h"

void HeroHealth::update() {
    const engine::SceneObject* h = engine().get(hero);
    engine::Image* fill = engine().get(bar);
    if (!h || !fill) return;
    if (const auto* c = h->get_component<kit::CharacterController>())
        fill->set_fill_amount(c->max_health > 0.0f ? c->health / c->max_health : 0.0f);
}

namespace {

glm::vec4 area_colour(kit::MapArea a) {
    switch (a) {
        case kit::MapArea::Street: return {0.47f, 0.48f, 0.5f, 1.0f};
        case kit::MapArea::Water: return {0.16f, 0.36f, 0.62f, 1.0f};
        case kit::MapArea::Block: return {0.17f, 0.18f, 0.21f, 1.0f};
        case kit::MapArea::Park: return {0.22f, 0.48f, 0.24f, 1.0f};
        case kit::MapArea::Square: return {0.6f, 0.55f, 0.45f, 1.0f};
    }
    return glm::vec4(1.0f);
}

void show_piece(engine::SceneObject& piece, bool on) {
    if (piece.active_self() != on) piece.set_active(on);
}

}  // namespace

void MinimapView::update() {
    const engine::SceneObject* m = engine().get(map);
    const kit::Minimap* minimap = m ? m->get_component<kit::Minimap>() : nullptr;
    if (!minimap) return;
    draw_areas(*minimap);
    draw_dots(*minimap);
    draw_objective(*minimap);
}

void MinimapView::draw_objective(const kit::Minimap& minimap) {
    engine::SceneObject* dot = engine().get(objective_dot);
    if (!dot) return;
    const engine::SceneObject* o = engine().get(objective);
    const ObjectiveMarker* marker = o ? o->get_component<ObjectiveMarker>() : nullptr;
    const bool shown = marker && marker->kind() != ObjectiveKind::none;
    show_piece(*dot, shown);
    if (!shown) return;
    const glm::vec2 at = glm::clamp(minimap.to_view(marker->target_position()), glm::vec2(-1.0f), glm::vec2(1.0f));
    if (auto* r = dot->get_component<engine::RectTransform>()) r->anchored_position = at * (size * 0.5f);
}

void MinimapView::draw_areas(const kit::Minimap& minimap) {
    const engine::SceneObject* parent = engine().get(areas);
    if (!parent) return;
    minimap.areas(areas_);
    const float half = size * 0.5f;
    std::size_t next = 0;
    for (auto h : parent->children()) {
        engine::SceneObject* piece = engine().get(h);
        if (!piece) continue;
        if (next >= areas_.size()) {
            show_piece(*piece, false);
            continue;
        }
        const kit::MinimapArea& a = areas_[next++];
        show_piece(*piece, true);
        if (auto* r = piece->get_component<engine::RectTransform>()) {
            r->anchored_position = (a.min + a.max) * 0.5f * half;
            r->size_delta = (a.max - a.min) * half;
        }
        if (auto* img = piece->get_component<engine::Image>()) img->color = area_colour(a.kind);
    }
}

void MinimapView::draw_dots(const kit::Minimap& minimap) {
    const engine::SceneObject* parent = engine().get(dots);
    if (!parent) return;
    minimap.markers(markers_);
    const auto& markers = markers_;
    std::size_t shown = 0;
    for (auto h : parent->children()) {
        engine::SceneObject* dot = engine().get(h);
        if (!dot) continue;
        while (shown < markers.size() && !markers[shown].inside) ++shown;
        if (shown >= markers.size()) {
            show_piece(*dot, false);
            continue;
        }
        const kit::MinimapMarker& k = markers[shown++];
        show_piece(*dot, true);
        if (auto* r = dot->get_component<engine::RectTransform>()) r->anchored_position = k.position * (size * 0.5f);
        if (auto* img = dot->get_component<engine::Image>()) {
            switch (k.kind) {
                case kit::MarkerKind::Player: img->color = {0.2f, 0.9f, 1.0f, 1.0f}; break;
                case kit::MarkerKind::Enemy: img->color = {1.0f, 0.2f, 0.15f, 1.0f}; break;
                case kit::MarkerKind::Vehicle: img->color = {1.0f, 0.85f, 0.2f, 1.0f}; break;
                case kit::MarkerKind::Other: img->color = {0.8f, 0.8f, 0.8f, 1.0f}; break;
            }
        }
    }
}
