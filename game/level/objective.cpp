// The way on: where the objective marker points, and how it is drawn.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/ui_layout.h"
#include "game/level/level.h"
#include "game/state/profile.h"
#include "kit/character.h"

namespace {

float ground_distance(glm::vec3 a, glm::vec3 b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }

bool living_enemy(const engine::SceneObject& o) {
    const auto* c = o.get_component<kit::CharacterController>();
    return o.active_in_hierarchy() && (!c || !c->is_dead());
}

}  // namespace

const char* objective_kind_name(ObjectiveKind k) {
    switch (k) {
        case ObjectiveKind::none: return "none";
        case ObjectiveKind::wave: return "wave";
        case ObjectiveKind::victory: return "victory";
        case ObjectiveKind::enemy: return "enemy";
    }
    return "none";
}

bool ObjectiveMarker::player_position(glm::vec3& out) const {
    auto& e = engine();
    if (const gamestarter* gs = gamestarter::get();
        gs && (gs->mode == ControlMode::driving || gs->mode == ControlMode::getting_out)) {
        if (const engine::SceneObject* car = e.get(gamestarter::current_car_player())) {
            out = car->world_position();
            return true;
        }
    }
    const engine::SceneObject* hero = e.get(e.find_first_with_tag("Player"));
    if (!hero) return false;
    out = hero->world_position();
    return true;
}

void ObjectiveMarker::choose_target(glm::vec3 from) {
    auto& e = engine();
    kind_ = ObjectiveKind::none;
    target_ = {};
    float best = 0.0f;
    auto consider = [&](const engine::SceneObject& o, ObjectiveKind k) {
        const float d = ground_distance(from, o.world_position());
        if (kind_ != ObjectiveKind::none && d >= best) return;
        kind_ = k;
        target_ = o.handle();
        best = d;
    };

    // 1. In a fight, the nearest living enemy near enough to be in it.
    for (auto h : e.with_tag("Enemy"))
        if (const engine::SceneObject* o = e.get(h); o && living_enemy(*o) && ground_distance(from, o->world_position()) <= fight_range)
            consider(*o, ObjectiveKind::enemy);

    // 2. The nearest wave volume of the shown level that has not fired.
    const WaveManager* waves = WaveManager::get();
    if (kind_ == ObjectiveKind::none) e.each_component<activeWave>([&](const activeWave& v) {
        if (!v.is_active_and_enabled() || v.fired()) return;
        if (waves && waves->current() == v.wave_no) return;  // its wave came from another volume
        consider(v.object(), ObjectiveKind::wave);
    });

    // 3. Then the level's victory spot, until the player has been there.
    if (kind_ == ObjectiveKind::none && !victory_reached_) {
        const engine::SceneObject* spot = nullptr;
        e.each_component<LevelDistrict>([&](const LevelDistrict& d) {
            if (!spot && d.is_active_and_enabled()) spot = e.get(d.victory_spot);
        });
        if (spot && ground_distance(from, spot->world_position()) <= reach) victory_reached_ = true;
        else if (spot) consider(*spot, ObjectiveKind::victory);
    }

    // 4. Then the nearest living enemy.
    if (kind_ == ObjectiveKind::none)
        for (auto h : e.with_tag("Enemy"))
            if (const engine::SceneObject* o = e.get(h); o && living_enemy(*o)) consider(*o, ObjectiveKind::enemy);

    if (const engine::SceneObject* t = e.get(target_)) target_position_ = t->world_position();
    distance_ = kind_ == ObjectiveKind::none ? 0.0f : glm::distance(from, target_position_);
}

// The view is made now, at the level's load, not in the first frame of play.
void ObjectiveMarker::start() { engine().service<kit::View>(); }

void ObjectiveMarker::update() {
    glm::vec3 from{0.0f};
    const ingamegui* gui = ingamegui::get();
    const gamestarter* gs = gamestarter::get();
    // Nothing to point at behind the start panel, in the victory dance or once the level is won.
    const bool playing = !gs || (gs->mode != ControlMode::waiting && gs->mode != ControlMode::dancing);
    if (!playing || !player_position(from) || (gui && gui->won())) {
        kind_ = ObjectiveKind::none;
        target_ = {};
    } else {
        choose_target(from);
    }
    show();
}

// Over the target or at the edge: the pointer's rectangle sits at the canvas
// centre, so its position is the screen position in layout units.
void ObjectiveMarker::show() {
    auto& e = engine();
    engine::SceneObject* p = e.get(pointer);
    if (!p) return;
    const bool shown = kind_ != ObjectiveKind::none;
    if (p->active_self() != shown) p->set_active(shown);
    if (!shown) return;

    const engine::Canvas* canvas = nullptr;
    for (const engine::SceneObject* o = p; o && !canvas; o = e.get(o->parent())) canvas = o->get_component<engine::Canvas>();
    const kit::View& view = e.service<kit::View>();
    const float scale = canvas ? engine::canvas_scale(view.screen, canvas->reference_resolution, canvas->match_width_or_height) : 1.0f;
    const glm::vec3 aim = target_position_ + glm::vec3(0.0f, height, 0.0f);
    pointer_ = kit::point_toward(view.project(aim), view.screen, margin * scale);

    if (auto* r = p->get_component<engine::RectTransform>()) r->anchored_position = pointer_.position / scale;
    if (engine::Image* a = e.get(arrow)) a->rotation = pointer_.on_screen ? 180.0f : kit::screen_angle(pointer_.direction);
    if (engine::Text* t = e.get(distance_text)) {
        // Above the arrow over the target; at the edge on its inner side, the two boxes just apart.
        if (auto* r = t->object().get_component<engine::RectTransform>()) {
            const glm::vec2 own = r->size_delta * 0.5f;
            const auto* pr = p->get_component<engine::RectTransform>();
            const glm::vec2 arrow_half = pr ? pr->size_delta * 0.5f : glm::vec2(0.0f);
            const glm::vec2 d = pointer_.direction;
            const float apart = std::max(arrow_half.x, arrow_half.y) + std::abs(d.x) * own.x + std::abs(d.y) * own.y;
            r->anchored_position = pointer_.on_screen ? glm::vec2(0.0f, arrow_half.y + own.y) : -d * apart;
        }
        const int metres = static_cast<int>(std::lround(distance_));
        if (metres != shown_metres_) {
            shown_metres_ = metres;
            t->text = std::to_string(metres) + " m";
        }
    }
}
