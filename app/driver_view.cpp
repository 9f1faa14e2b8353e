// {"cmd":"view"}: what the screen shows at this frame, and nothing more: the
// HUD as it reads, the people and vehicles drawn on the screen and not hidden
// behind something, and the minimap's markers within its range.
#include <charconv>
#include <string>

#include "driver.h"

#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "game/level/level.h"
#include "game/state/show_value.h"
#include "kit/aim.h"
#include "kit/character.h"
#include "kit/shooter.h"
#include "kit/view.h"
#include "kit/minimap.h"

namespace {

using nlohmann::json;

json vec3_json(glm::vec3 v) { return json::array({v.x, v.y, v.z}); }

// Half the screen, pixels: the centre the HUD's pointers are placed from.
glm::vec2 kit_view_half(engine::Engine& e) { return e.service<kit::View>().screen * 0.5f; }

bool shown(engine::Engine& e, engine::ObjectHandle h) {
    const engine::SceneObject* o = e.get(h);
    return o && o->active_in_hierarchy();
}


// The first whole number a HUD text shows (" / 3" reads 3); null when it shows none.
json number_in(const std::string& text) {
    const auto at = text.find_first_of("0123456789");
    if (at == std::string::npos) return nullptr;
    int n = 0;
    std::from_chars(text.data() + at, text.data() + text.size(), n);
    return n;
}

json text_number(engine::Engine& e, engine::Handle<engine::Text> h) {
    const engine::Text* t = e.get(h);
    return t && t->object().active_in_hierarchy() ? number_in(t->text) : json(nullptr);
}

// The HUD while the play panel is up: health of the hero, the kill counter as
// it reads, the coins of the coin box. Places are kept for what the aim, the
// feedback and the guidance draw on the same HUD (null or empty until they report).
json hud_report(engine::Engine& e, const ingamegui& gui, const gamestarter& starter) {
    if (!shown(e, gui.ingame_panel)) return nullptr;
    json hud;
    const engine::SceneObject* hero = starter.thirdpersoncontroller.empty() ? nullptr : e.get(starter.thirdpersoncontroller[0]);
    const auto* c = hero ? hero->get_component<kit::CharacterController>() : nullptr;
    hud["health"] = c ? json(c->health) : json(nullptr);
    hud["max_health"] = c ? json(c->max_health) : json(nullptr);
    hud["kills"] = text_number(e, gui.remaining_coins);
    hud["target"] = text_number(e, gui.total_coins);
    json coins = nullptr;
    for (const show_value* v : e.find_components<show_value>())
        if (v->object().active_in_hierarchy() && e.is_under(v->object_handle(), gui.ingame_panel))
            if (const auto* t = v->object().get_component<engine::Text>()) {
                coins = number_in(t->text);
                break;
            }
    hud["coins"] = coins;
    // What the HUD draws over the world: the health number, the crosshair and
    // what it covers, the hit marker, the damage arcs, the objective marker.
    for (const HeroHealth* h : e.find_components<HeroHealth>())
        if (h->is_active_and_enabled() && h->shown() >= 0) hud["health"] = h->shown();
    json crosshair = nullptr;
    if (hero)
        if (auto* shooter = hero->get_component<kit::ThirdPersonShooter>())
            if (const kit::Crosshair* x = shooter->crosshair(); x && hero->active_in_hierarchy()) {
                const engine::SceneObject* target = e.get(x->target());
                crosshair = {{"target", target ? json(target->path()) : json(nullptr)},
                             {"enemy", x->on_enemy()},
                             {"blocked", x->blocked()},
                             {"point", vec3_json(x->point())},
                             {"distance", x->distance()}};
            }
    hud["crosshair"] = crosshair;
    json marker = nullptr;
    for (const HitMarker* m : e.find_components<HitMarker>())
        if (m->is_active_and_enabled() && m->kind() != HitMarker::Kind::none) marker = HitMarker::kind_name(m->kind());
    hud["hit_marker"] = marker;
    json arcs = json::array();
    for (const DamageIndicator* d : e.find_components<DamageIndicator>())
        if (d->is_active_and_enabled())
            for (const auto& shown : d->shown()) arcs.push_back({{"angle", shown.angle}, {"age", shown.age}});
    hud["damage_directions"] = arcs;  // degrees from the view's forward (90 right, -90 left, 180 behind), newest first
    json objective = nullptr;
    for (const ObjectiveMarker* o : e.find_components<ObjectiveMarker>())
        if (o->is_active_and_enabled() && o->kind() != ObjectiveKind::none)
            objective = {{"kind", objective_kind_name(o->kind())},
                         {"direction", kit::screen_angle(o->direction())},  // degrees clockwise from up on the screen
                         {"distance", o->distance()},
                         {"on_screen", o->on_screen()},
                         // where the marker is drawn, pixels from the top-left corner
                         {"screen", {kit_view_half(e).x + o->screen_position().x, kit_view_half(e).y - o->screen_position().y}}};
    hud["objective"] = objective;
    // The weapon's box as it reads: the rounds left, and the reload bar while it shows.
    json magazine = nullptr, reloading = false, reload_progress = nullptr;
    for (const AmmoView* a : e.find_components<AmmoView>())
        if (a->is_active_and_enabled() && a->object().active_in_hierarchy()) {
            if (a->shown_rounds() >= 0) magazine = a->shown_rounds();
            reloading = a->shown_reloading();
            if (a->shown_reloading()) reload_progress = a->shown_progress();
        }
    hud["magazine"] = magazine;
    hud["reloading"] = reloading;
    hud["reload_progress"] = reload_progress;
    return hud;
}

// A body seen on the screen: in front of the camera, its point inside the
// frame, and the line from the camera to it blocked by nothing but the body
// itself and the hero (the camera looks over his shoulder).
// Nothing beyond the window's far clip plane is drawn.
constexpr float kFarthestSeen = 1000.0f;

struct Seen {
    const engine::SceneObject* camera;
    engine::ObjectHandle hero;
    glm::ivec2 size;
};

json seen_entry(engine::Engine& e, const Seen& s, const engine::SceneObject& body, glm::vec3 point) {
    // Pixels from the top-left corner, as the window draws the point.
    const kit::ScreenPoint p = e.service<kit::View>().project(point);
    const float x = (p.ndc.x + 1.0f) * 0.5f * static_cast<float>(s.size.x), y = (1.0f - p.ndc.y) * 0.5f * static_cast<float>(s.size.y);
    if (!p.in_front || p.eye.z > kFarthestSeen || x < 0.0f || y < 0.0f || x > static_cast<float>(s.size.x) || y > static_cast<float>(s.size.y))
        return nullptr;
    engine::QueryFilter f;
    f.skip_root = body.handle();
    for (const auto& hit : e.service<engine::Physics>().linecast_all(s.camera->world_position(), point, f))
        if (!e.is_under(hit.object, s.hero)) return nullptr;
    return {{"path", body.path()}, {"screen", {x, y}}, {"distance", glm::distance(s.camera->world_position(), point)},
            {"position", vec3_json(body.world_position())}};
}

void view_command(Driver& d, const json&, json& out) {
    engine::Engine& e = d.engine();
    ingamegui* gui = ingamegui::get();
    gamestarter* starter = gamestarter::get();
    if (!gui || !starter) throw DriverError("no level is being played (scene \"" + e.scene_name() + "\")");
    const glm::ivec2 size(e.service<kit::View>().screen);
    out["width"] = size.x;
    out["height"] = size.y;
    out["hud"] = hud_report(e, *gui, *starter);

    json enemies = json::array(), civilians = json::array(), vehicles = json::array();
    const engine::SceneObject* camera = e.service<kit::View>().camera();
    out["camera"] = camera ? json{{"path", camera->path()}, {"position", vec3_json(camera->world_position())},
                                  {"fov", e.service<kit::View>().fov_degrees}}
                           : json(nullptr);
    if (camera) {
        const Seen s{camera, starter->thirdpersoncontroller.empty() ? engine::ObjectHandle{} : starter->thirdpersoncontroller[0], size};
        constexpr glm::vec3 chest{0.0f, 1.2f, 0.0f};
        for (const engine::SceneObject* o : live_enemies(e))
            if (json j = seen_entry(e, s, *o, o->world_position() + chest); !j.is_null()) {
                const auto* c = o->get_component<kit::CharacterController>();
                j["health"] = c ? json(c->health) : json(nullptr);
                enemies.push_back(std::move(j));
            }
        for (const persondestroy* p : e.find_components<persondestroy>())
            if (p->object().active_in_hierarchy())
                if (json j = seen_entry(e, s, p->object(), p->object().world_position() + chest); !j.is_null()) civilians.push_back(std::move(j));
        for (const Traffic* t : e.find_components<Traffic>()) {
            const engine::SceneObject& o = t->object();
            if (!o.active_in_hierarchy()) continue;
            // The centre of the body, half a metre over the vehicle's origin between the axles.
            if (json j = seen_entry(e, s, o, o.world_position() + o.world_rotation() * glm::vec3(0.0f, 0.5f, 0.0f)); !j.is_null()) {
                j["bus"] = t->is_buss;
                vehicles.push_back(std::move(j));
            }
        }
    }
    out["enemies"] = std::move(enemies);
    out["civilians"] = std::move(civilians);
    out["vehicles"] = std::move(vehicles);

    // The minimap's markers inside its square, and the streets, water, blocks,
    // parks and squares it draws under them, while the play panel shows it.
    json markers = json::array(), map = json::array();
    if (shown(e, gui->ingame_panel))
        for (const kit::Minimap* m : e.find_components<kit::Minimap>()) {
            if (!m->is_active_and_enabled()) continue;
            out["map_metres"] = m->view_size();
            std::vector<kit::MinimapArea> areas;
            m->areas(areas);
            for (const kit::MinimapArea& a : areas)
                map.push_back({{"kind", engine::EnumNames<kit::MapArea>::names[static_cast<std::size_t>(a.kind)]},
                               {"min", {a.min.x, a.min.y}}, {"max", {a.max.x, a.max.y}}});
            for (const kit::MinimapMarker& k : m->markers()) {
                if (!k.inside) continue;
                const engine::SceneObject* o = e.get(k.object);
                markers.push_back({{"kind", engine::EnumNames<kit::MarkerKind>::names[static_cast<std::size_t>(k.kind)]},
                                   {"path", o ? json(o->path()) : json(nullptr)}, {"position", {k.position.x, k.position.y}},
                                   {"heading", k.heading}});
            }
            break;
        }
    out["minimap"] = std::move(markers);
    out["map"] = std::move(map);
}

}  // namespace

void register_view_commands() { Driver::add_command("view", view_command); }
