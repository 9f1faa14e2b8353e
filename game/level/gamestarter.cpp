#include <cstddef>
#include <map>
#include <string>

#include "engine/log.h"
#include "game/effects/effects.h"
#include "game/level/level.h"
#include "game/state/profile.h"
#include "kit/minimap.h"
#include "kit/navigation.h"
#include "kit/shooter.h"

namespace {

// Looks up a per-level table directly by level number, with no shift to 0-based: level 3 needs a
// table of at least four entries. The negative test comes first because the cast would turn -1
// into a huge index. The pointer refers into the table, so it must not outlive a resize.
template <class T>
const T* entry(const std::vector<T>& table, int index, const char* name) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) {
        engine::log::error("game", "gamestarter: {} has no entry for level {}", name, index);
        return nullptr;
    }
    return &table[static_cast<std::size_t>(index)];
}

}  // namespace

const char* control_mode_name(ControlMode m) {
    switch (m) {
        case ControlMode::waiting: return "waiting";
        case ControlMode::on_foot: return "on_foot";
        case ControlMode::driving: return "driving";
        case ControlMode::getting_out: return "getting_out";
        case ControlMode::dancing: return "dancing";
    }
    // Reached only by a value outside the enumerators, so the caller still gets a valid string.
    return "waiting";
}

gamestarter* gamestarter::get() {
    engine::Engine* e = engine::Engine::current();
    return e ? e->get(instance()) : nullptr;
}

void gamestarter::awake() {
    // A vehicle of an earlier scene is gone; the traffic of this one records its own.
    current_car_player() = {};
    engine().set_active(win_music, false);
    engine().set_active(shoot_btn, false);
}

void gamestarter::on_enable() {
    engine().set_active(win_music, false);
    instance() = handle().as<gamestarter>();
    engine().set_active(shoot_btn, false);
    invoke("set_inventory", 0.05f);
}

void gamestarter::start() {
    make_level();
    engine().set_active(ingame_panel, true);
    engine().set_active(start_panel, true);
    off_all_controls();
    for (auto h : other_item) engine().set_active(h, false);
    for (auto h : thirdpersoncontroller) engine().set_active(h, true);
    start_point_position();
    if (ingamegui* gui = ingamegui::get()) gui->disable_all();
    apply_skin();
    take_up_weapon();
    install_projectile_hook();
    mode = ControlMode::waiting;
}

const LevelDistrict* gamestarter::district() const {
    const engine::SceneObject* root = engine().get(level_);
    return root ? root->get_component<LevelDistrict>() : nullptr;
}

// The chosen level's district alone is made, from its own template; the wave
// controller takes the district's wave groups, numbered within the level.
void gamestarter::make_level() {
    const std::string* name = entry(levels, GameManager1::level_no(), "levels");
    if (!name || name->empty()) return;
    forget_other_levels(*name);
    level_ = engine().instantiate(*name, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), level_holder);
    const LevelDistrict* d = district();
    if (!d) {
        if (engine().alive(level_)) engine::log::error("game", "gamestarter: the level template \"{}\" has no LevelDistrict", *name);
        return;
    }
    for (WaveManager* w : engine().find_components<WaveManager>()) {
        w->waves = d->waves;
        w->use_level(GameManager1::level_no());
        w->off_waves();
    }
    reserve_level_clones(level_);
    build_navigation(level_, *name);
}

// A level's plan is kept while it is played (a restart copies it); the
// others' go before it is made, so a run of many levels holds one at a time.
void gamestarter::forget_other_levels(const std::string& level_template) {
    for (const std::string& other : levels)
        if (other != level_template) engine().forget_template(other);
}

// The skin belongs to the weapon: the textures go onto the shared materials,
// so every renderer using them changes, until the next level start.
void gamestarter::apply_skin() {
    std::vector<kit::MaterialRef>* skins[] = {&player1, &player2, &player3, &player4, &player5, &player6};
    const int w = GameManger::gun_no();
    if (w < 1 || w > 6) return;
    auto& skin = *skins[w - 1];
    for (std::size_t i = 0; i < orignal.size(); ++i) {
        if (i >= skin.size()) {
            engine::log::error("game", "gamestarter: player{} has {} materials, orignal has {}", w, skin.size(), orignal.size());
            return;
        }
        orignal[i].get(engine()).texture = skin[i].get(engine()).texture;
    }
}

// The hero holds and fires the weapon the player chose in the shop (weapon
// k is his shooter's entry k - 1), on top of the skin it gives him; a number
// of no weapon keeps the one he was built with, as it keeps the built skin.
void gamestarter::take_up_weapon() {
    if (thirdpersoncontroller.empty()) return;
    engine::SceneObject* hero = engine().get(thirdpersoncontroller[0]);
    auto* shooter = hero ? hero->get_component<kit::ThirdPersonShooter>() : nullptr;
    const int w = GameManger::gun_no();
    if (!shooter || w < 1 || w > static_cast<int>(shooter->weapons.size())) return;
    shooter->set_weapon(w - 1);
}

// Every clone the level can have alive at once, made now, before play: the
// pools then serve each spawn and each kill with no allocation. The waves'
// enemies are what the wave rules say can stand at once (WaveManager::most_alive);
// a person's blood and corpse last as
// long as the person takes to come back and fall again (two of each); a car
// leaves one wreck, a breakable one heap of debris. The hero's shots and what
// they leave are the shooter's own (kit::ThirdPersonShooter::awake).
void gamestarter::reserve_level_clones(engine::ObjectHandle level) {
    auto& e = engine();
    auto in_level = [&](const engine::Component& c) { return e.is_under(c.object_handle(), level); };
    std::map<std::string, std::size_t, std::less<>> clones;
    auto add = [&clones](const std::string& name, std::size_t n) {
        if (!name.empty()) clones[name] += n;
    };
    for (WaveManager* w : e.find_components<WaveManager>()) {
        w->reserve_spawn_points();
        const std::vector<std::size_t> most = w->most_alive();
        for (std::size_t k = 0; k < most.size(); ++k) add(w->enemies[k], most[k]);
    }
    for (const persondestroy* p : e.find_components<persondestroy>())
        if (in_level(*p)) {
            add(p->blood, 2);
            add(p->death, 2);
        }
    for (const Traffic* t : e.find_components<Traffic>())
        if (in_level(*t)) add(t->destroyeffect, 1);
    for (const Breakable* b : e.find_components<Breakable>())
        if (in_level(*b)) add(b->debris, 1);
    add(dance, 1);
    for (const auto& [name, n] : clones) e.reserve_clones(name, n);
}

// The enemies walk the shown level's ground: its static colliders make the
// navigation mesh (the people walking about stay out of it), baked by the
// build (tools/navbake) and read here when it still fits them. A restart of
// the same level keeps the mesh its first start made.
kit::NavSettings gamestarter::navigation_settings() {
    kit::NavSettings settings;
    settings.skip_tags = {"person"};
    return settings;
}

void gamestarter::build_navigation(engine::ObjectHandle level, const std::string& level_template) {
    engine().service<kit::Navigation>().build(level, navigation_settings(), level_template);
}

void gamestarter::install_projectile_hook() {
    if (thirdpersoncontroller.empty()) return;
    engine::SceneObject* hero = engine().get(thirdpersoncontroller[0]);
    if (!hero) return;
    // The hook captures the engine pointer and not this component, so it does not depend on the
    // gamestarter still being there when a shot lands.
    engine::Engine* e = &engine();
    for (const auto& c : hero->components())
        if (auto* s = dynamic_cast<kit::ThirdPersonShooter*>(c.get()))
            s->set_hit_hook([e](const kit::ProjectileHit& hit) {
                traffic_projectile_hook(*e, hit);
                Breakable::on_shot(*e, hit.object);
            });
}

// Runs 0.05 seconds after on_enable, through invoke. Only the first object carrying the tag is
// kept and hidden.
void gamestarter::set_inventory() {
    auto found = engine().find_with_tag("inventory");
    inventory = found.empty() ? engine::ObjectHandle{} : found.front();
    engine().set_active(inventory, false);
}

void gamestarter::start_btn_pressed() {
    if (ingamegui* gui = ingamegui::get()) gui->enable_all();
    engine().set_active(shoot_btn, false);
    // The method is named by string, so renaming enable_shoot means changing this text too.
    invoke("enable_shoot", 0.5f);
    engine().set_active(ingame_panel, true);
    engine().set_active(start_panel, false);
    engine().set_time_scale(1.0f);
    mode = ControlMode::on_foot;
}

void gamestarter::enable_shoot() { engine().set_active(shoot_btn, true); }

void gamestarter::off_all_controls() {
    for (auto h : carscontroller) engine().set_active(h, false);
}

void gamestarter::start_point_position() {
    if (thirdpersoncontroller.empty()) return;
    const LevelDistrict* d = district();
    engine::SceneObject* hero = engine().get(thirdpersoncontroller[0]);
    engine::SceneObject* at = d ? engine().get(d->start_point) : nullptr;
    if (!hero || !at) return;
    hero->set_world_position(at->world_position());
    hero->set_world_rotation(at->world_rotation());
    // He looks down the street the start point faces.
    if (auto* shooter = hero->get_component<kit::ThirdPersonShooter>()) shooter->face_as_placed();
}

void gamestarter::enable_car_controls() {
    auto& prefs = engine().prefs();
    if (prefs.get_int("tut") == 0) {
        if (ingamegui* gui = ingamegui::get()) engine().set_active(gui->pick_car_panel, false);
        prefs.set_int("tut", 1);
    }
    off_all_controls();
    for (std::size_t i = 0; i < thirdpersoncontroller.size(); ++i) {
        if (i == 2) hide_by_scale(thirdpersoncontroller[i]);
        else engine().set_active(thirdpersoncontroller[i], false);
    }
    for (auto h : carscontroller) engine().set_active(h, true);
    if (engine::SceneObject* car = engine().get(current_car_player())) {
        if (auto* t = car->get_component<Traffic>()) {
            t->change_to_cars();
            t->enable_entery_cars();
        }
    }
    follow_on_minimap(current_car_player());
    mode = ControlMode::driving;
}

void gamestarter::thirdperson_btn_pressed() {
    engine::SceneObject* car = engine().get(current_car_player());
    if (!car) return;
    if (auto* t = car->get_component<Traffic>()) {
        t->enable_exit_cars();
        mode = ControlMode::getting_out;
    }
}

void gamestarter::enable_thirdperson_control() {
    off_all_controls();
    engine::SceneObject* car = engine().get(current_car_player());
    if (car)
        if (auto* t = car->get_component<Traffic>()) t->change_to_thirdperson();
    if (car && !thirdpersoncontroller.empty()) {
        engine::SceneObject* hero = engine().get(thirdpersoncontroller[0]);
        engine::SceneObject* exit = engine().get(exit_transform);
        if (hero && exit) hero->set_world_position(exit->world_position());
    }
    for (std::size_t i = 0; i < thirdpersoncontroller.size(); ++i) {
        if (i == 2) show_by_scale(thirdpersoncontroller[i]);
        else engine().set_active(thirdpersoncontroller[i], true);
    }
    if (!thirdpersoncontroller.empty()) follow_on_minimap(thirdpersoncontroller[0]);
    mode = ControlMode::on_foot;
}

void gamestarter::dance_start() {
    if (ingamegui* gui = ingamegui::get()) {
        gui->disable_all();
        gui->win_game();
    }
}

void gamestarter::nowstart() {
    engine().set_active(music, false);
    engine().set_active(win_music, true);
    // The dance is placed where the hero stands, or at the world origin when there is no hero.
    glm::vec3 at{0.0f};
    if (!thirdpersoncontroller.empty())
        if (engine::SceneObject* hero = engine().get(thirdpersoncontroller[0])) at = hero->world_position();
    for (auto h : thirdpersoncontroller) engine().set_active(h, false);
    // glm takes w first, so this is the identity rotation: the dance ignores the way the hero was
    // facing.
    if (!dance.empty()) engine().instantiate(dance, at, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    mode = ControlMode::dancing;
}

// Entry 2 is hidden by scale 0, not switched off. Shown again it gets back
// the scale it was built with (the rifle is a long thin box, not a unit cube);
// hiding it twice in a row keeps the first remembered scale.
void gamestarter::hide_by_scale(engine::ObjectHandle h) {
    engine::SceneObject* o = engine().get(h);
    if (!o) return;
    if (!scale_hidden_) {
        shown_scale_ = o->transform().scale();
        scale_hidden_ = true;
    }
    o->transform().set_scale(glm::vec3(0.0f));
}

void gamestarter::show_by_scale(engine::ObjectHandle h) {
    engine::SceneObject* o = engine().get(h);
    if (!o || !scale_hidden_) return;
    o->transform().set_scale(shown_scale_);
    scale_hidden_ = false;
}

void gamestarter::follow_on_minimap(engine::ObjectHandle target) {
    for (kit::Minimap* m : engine().find_components<kit::Minimap>()) m->follow(target);
}
