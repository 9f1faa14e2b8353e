/*
 * Refreshes two HUD displays from the play state on every update. HeroHealth turns the hero's
 * health into a bar fill, and MinimapView places its child objects as coloured dots over the
 * minimap's markers. Both leave their display untouched when the object they read from is gone.
 */
#include "game/level/level.h"
#include "kit/character.h"
#include "kit/minimap.h"

void HeroHealth::update() {
    const engine::SceneObject* h = engine().get(hero);
    engine::Image* fill = engine().get(bar);
    if (!h || !fill) return;
    // Health 30 of 120 fills a quarter of the bar; a maximum of 0 gives an empty bar instead of a
    // division by zero.
    if (const auto* c = h->get_component<kit::CharacterController>())
        fill->set_fill_amount(c->max_health > 0.0f ? c->health / c->max_health : 0.0f);
}

void MinimapView::update() {
    const engine::SceneObject* m = engine().get(map);
    const kit::Minimap* minimap = m ? m->get_component<kit::Minimap>() : nullptr;
    if (!minimap) return;
    minimap->markers(markers_);
    const auto& markers = markers_;
    std::size_t shown = 0;
    // Children serve as a fixed pool of dots, filled in order with the markers inside the map.
    // With markers inside, outside, inside and four children, the first two children show markers
    // 0 and 2 and the others are hidden. Markers beyond the number of children are not drawn.
    for (auto h : object().children()) {
        engine::SceneObject* dot = engine().get(h);
        if (!dot) continue;
        while (shown < markers.size() && !markers[shown].inside) ++shown;
        if (shown >= markers.size()) {
            if (dot->active_self()) dot->set_active(false);
            continue;
        }
        const kit::MinimapMarker& k = markers[shown++];
        if (!dot->active_self()) dot->set_active(true);
        // Scaled by half the map size: at size 200, a marker at (0.5, -1) lands at (50, -100).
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
