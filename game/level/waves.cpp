/*
 * Runs a level's enemy waves and the deaths that follow them. A player entering an activeWave
 * trigger makes WaveManager switch on one group, draw random enemies and place them with the
 * strength that use_level took from the level's tables. A group's spawn points are the group
 * object itself at index 0, then its active descendants, kept in sponPoint. The draws go through
 * draw_wave, so most_alive can replay the same rules to find how many enemies may be needed. The
 * death components work apart from the waves, timing sounds, effects and the removal or return of
 * their objects.
 */
#include <algorithm>

#include "engine/log.h"
#include "game/level/level.h"
#include "game/state/profile.h"

namespace {

const glm::quat identity{1.0f, 0.0f, 0.0f, 0.0f};

// Calls f with each active descendant of an object, depth first in hierarchy order.
template <class F> void visit_active_descendants(engine::Engine& e, const engine::SceneObject& o, F&& f) {
    // An inactive child is skipped with its whole subtree, so an active grandchild below it is not
    // visited. The object o is never passed to f; a caller that needs it handles it separately.
    for (auto h : o.children()) {
        engine::SceneObject* c = e.get(h);
        if (!c || !c->active_self()) continue;
        f(*c);
        visit_active_descendants(e, *c, f);
    }
}

void active_descendants(engine::Engine& e, const engine::SceneObject& o, std::vector<engine::ObjectHandle>& out) {
    visit_active_descendants(e, o, [&out](engine::SceneObject& c) { out.push_back(c.handle()); });
}

// A handle that no longer resolves gives the world origin.
glm::vec3 position_of(engine::Engine& e, engine::ObjectHandle h) {
    const engine::SceneObject* o = e.get(h);
    return o ? o->world_position() : glm::vec3(0.0f);
}

}  // namespace

WaveManager* WaveManager::get() {
    engine::Engine* e = engine::Engine::current();
    return e ? e->get(Instance()) : nullptr;
}

// Must run before the waves start, since spawning reads the factors set here. A negative level
// changes nothing, and a level past the end of a factor table gets 1.0, which leaves the prefab's
// own values.
void WaveManager::use_level(int level_no) {
    if (level_no < 0) return;
    const auto n = static_cast<std::size_t>(level_no);
    if (n < level_start_Enemies_by_level.size()) level_start_Enemies = level_start_Enemies_by_level[n];
    // The prefab table holds four entries a level, for kinds 1 to 4: level 2 reads entries 8 to
    // 11. An empty or absent entry keeps the prefab already in that slot, and slot 0 is not
    // touched.
    for (std::size_t k = 1; k <= 4 && k < enemies.size(); ++k)
        if (4 * n + k - 1 < enemies_by_level.size() && !enemies_by_level[4 * n + k - 1].empty())
            enemies[k] = enemies_by_level[4 * n + k - 1];
    const auto entry = [n](const std::vector<float>& table) { return n < table.size() ? table[n] : 1.0f; };
    health_ = entry(health_by_level);
    damage_ = entry(damage_by_level);
    spread_ = entry(spread_by_level);
    reaction_ = entry(reaction_by_level);
}

// Multiplies the values the clone already has, so it must run once per clone; a second call would
// scale them again.
void WaveManager::make_level_enemy(engine::ObjectHandle clone) {
    engine::SceneObject* o = engine().get(clone);
    if (!o) return;
    if (auto* c = o->get_component<kit::CharacterController>()) {
        c->max_health *= health_;
        // Current health follows the scaled maximum, otherwise the enemy would start with the
        // prefab's health against a different maximum.
        c->health = c->max_health;
    }
    if (auto* ai = o->get_component<kit::EnemyAI>()) {
        ai->weapon.damage *= damage_;
        ai->weapon.spread *= spread_;
        ai->spread_per_metre *= spread_;
        ai->reaction_time *= reaction_;
    }
}

void WaveManager::start() {
    Instance() = handle().as<WaveManager>();
    reserve_spawn_points();
    off_waves();
}

// Counts what rebuild_spawn_points would list: one for the group itself plus its active
// descendants. A dead group counts 0, which most_alive takes as a group without a wave.
std::size_t WaveManager::spawn_points_of(engine::ObjectHandle group) {
    const engine::SceneObject* g = engine().get(group);
    if (!g) return 0;
    std::size_t n = 1;
    visit_active_descendants(engine(), *g, [&n](engine::SceneObject&) { ++n; });
    return n;
}

void WaveManager::reserve_spawn_points() {
    std::size_t most = 0;
    // Room for the largest group is enough, because sponPoint is cleared before it is filled for
    // another one.
    for (auto h : waves) most = std::max(most, spawn_points_of(h));
    sponPoint.reserve(most);
}

void WaveManager::off_waves() {
    for (auto h : waves) engine().set_active(h, false);
}

void WaveManager::rebuild_spawn_points(engine::ObjectHandle group) {
    sponPoint.clear();
    const engine::SceneObject* g = engine().get(group);
    if (!g) return;
    // The group takes index 0, so its first active descendant is point 1, and kind k lands on the
    // k-th descendant in hierarchy order.
    sponPoint.push_back(group);
    active_descendants(engine(), *g, sponPoint);
}

void WaveManager::active_wave(int number) {
    // Entering the current wave again spawns nothing. Going to another wave and back does start it
    // anew, because check remembers one number.
    if (number == check) {
        engine::log::info("game", "you enter again");
        return;
    }
    // Tested before anything is switched off, so a bad number leaves the running wave and check as
    // they were.
    if (number < 0 || static_cast<std::size_t>(number) >= waves.size() || !engine().alive(waves[number])) {
        engine::log::error("game", "WaveManager: no wave group {}", number);
        return;
    }
    off_waves();
    engine().set_active(waves[number], true);
    check = number;
    rebuild_spawn_points(waves[number]);
    auto& random = engine().random();
    // Inside the callbacks sponPoint must not change: draw_wave was given its size beforehand and
    // passes indices into it.
    draw_wave(
        sponPoint.size(), [&random](int lo, int hi) { return random.range(lo, hi); },
        [this](std::size_t kind, std::size_t point) {
            make_level_enemy(engine().instantiate(enemies[kind], position_of(engine(), sponPoint[point]), identity));
        });
}

// The wave start's draws: the enemy count, from 1 to level_start_Enemies - 1;
// then, one enemy a turn for no more turns than there are kinds, its kind k
// from 1 up. Kind k comes at spawn point k (kind 4 held back to kind 3 before
// level 4); a group without a point k puts it, kind 4 as drawn, at point i.
template <class Draw, class Spawn> void WaveManager::draw_wave(std::size_t points, Draw&& draw, Spawn&& spawn) const {
    // The upper bound is exclusive: with level_start_Enemies at 4 the count is 1, 2 or 3.
    const int count = draw(1, level_start_Enemies);
    if (count < 1) return;
    const int kinds = static_cast<int>(enemies.size());
    const int sites = static_cast<int>(points);
    for (int i = 0; i < count; ++i) {
        // Later turns make no draw, which also limits how many wheels most_alive has to walk.
        if (i >= kinds) continue;
        int k = draw(1, kinds);
        // With 5 entries in enemies and 3 points, a draw of 2 puts kind 2 at point 2. A draw of 4
        // has no point 4, so on turn 0 it goes to point 0 as kind 4. When the turn has no point
        // either, nothing spawns.
        if (k < sites) {
            if (k == 4 && GameManager1::level_no() < 4) k = 3;
            spawn(static_cast<std::size_t>(k), static_cast<std::size_t>(k));
        } else if (i < sites) {
            spawn(static_cast<std::size_t>(k), static_cast<std::size_t>(i));
        }
    }
}

// Every sequence of draws a group's wave start can make, walked one by one
// (an odometer over the draws, each wheel as wide as its range): the most
// of each kind any one of them spawns. Every group's wave can be out at once,
// so their most add up; the reinforcements are kind 1.
std::vector<std::size_t> WaveManager::most_alive() {
    std::vector<std::size_t> most(enemies.size(), 0);
    std::vector<std::size_t> of_group(enemies.size()), in_walk(enemies.size());
    std::vector<int> wheel, width;
    for (auto group : waves) {
        const std::size_t points = spawn_points_of(group);
        if (points == 0) continue;
        std::fill(of_group.begin(), of_group.end(), 0);
        wheel.clear();
        width.clear();
        for (;;) {
            std::fill(in_walk.begin(), in_walk.end(), 0);
            std::size_t at = 0;
            draw_wave(
                points,
                [&](int lo, int hi) {
                    // A draw reached for the first time adds a wheel at 0; draws before it repeat
                    // their current wheel. Wheel widths may therefore depend on earlier draws, as
                    // the number of kind draws depends on the count.
                    if (at == wheel.size()) {
                        wheel.push_back(0);
                        width.push_back(std::max(hi - lo, 1));  // an empty range draws lo
                    }
                    return lo + wheel[at++];
                },
                [&](std::size_t kind, std::size_t) { ++in_walk[kind]; });
            for (std::size_t k = 0; k < most.size(); ++k) of_group[k] = std::max(of_group[k], in_walk[k]);
            wheel.resize(at);
            width.resize(at);
            // Wheels at their last value are dropped from the back, then the one before moves on.
            // With a count of 1 or 2 and four kinds, this walks 4 sequences for one enemy and 16
            // for two, then runs out of wheels.
            while (!wheel.empty() && wheel.back() + 1 >= width.back()) {
                wheel.pop_back();
                width.pop_back();
            }
            if (wheel.empty()) break;
            ++wheel.back();
        }
        // The maximum is taken within a group and the sum across groups, since one group makes a
        // single sequence of draws per start.
        for (std::size_t k = 0; k < most.size(); ++k) most[k] += of_group[k];
    }
    if (most.size() > 1) most[1] += kReinforcementsAhead;
    return most;
}

void WaveManager::wave_random_change() {
    if (check < 0 || static_cast<std::size_t>(check) >= waves.size()) return;
    rebuild_spawn_points(waves[check]);
    const int count = engine().random().range(1, 2);  // always one
    if (enemies.size() < 2) return;
    for (int n = 0; n < count; ++n) {
        // Reinforcements alternate between points 2 and 3. After point 2, a group with four points
        // gives 3; one with three points falls back to 2; one with fewer spawns nothing.
        int index = last == 2 ? 3 : 2;
        if (index >= static_cast<int>(sponPoint.size())) index = 2;
        last = index;
        if (index >= static_cast<int>(sponPoint.size())) return;
        make_level_enemy(engine().instantiate(enemies[1], position_of(engine(), sponPoint[index]), identity));
    }
}

void activeWave::on_trigger_enter(engine::Collider& other) {
    if (other.object().tag() != "Player") return;
    if (check == wave_no) {
        engine::log::info("game", "you enter again");
        return;
    }
    engine::log::info("game", "I AM ENTER NOW");
    // Set before the manager is asked, so this trigger counts the wave as entered even when no
    // manager exists or the number is refused.
    check = wave_no;
    if (WaveManager* w = WaveManager::get()) w->active_wave(wave_no);
}

void EnemyDead::EnemyDeadFunc() {
    if (interactiveSound* s = interactiveSound::get()) s->play_death_sound();
    if (ingamegui* gui = ingamegui::get()) gui->counter();
    engine().destroy(object_handle(), 4.0f);
}

void persondestroy::person_death() {
    if (interactiveSound* s = interactiveSound::get()) {
        if (is_famle) s->femalePlay();
        else s->malePlay();
    }
    const glm::vec3 at = object().world_position();
    if (!blood.empty()) engine().instantiate(blood, at, identity);
    if (!death.empty()) engine().instantiate(death, at, identity);
    // The object is switched off right after this, so the delayed call is what brings it back 10
    // seconds later.
    invoke("enable_now", 10.0f);
    object().set_active(false);
}

void persondestroy::enable_now() { object().set_active(true); }

void DeadMe::dead_me() { invoke("die", 2.0f); }

void DeadMe::die() {
    if (ingamegui* gui = ingamegui::get()) gui->failed_game();
}

void RobotDeadbodyBlast::on_enable() {
    // The body and its parts, held still until the blast; the list keeps its storage from one death to the next.
    thisRigidbodies.clear();
    auto hold = [this](engine::SceneObject& o) {
        // Walks the whole component list rather than asking for one body, and leaves disabled
        // bodies out of the blast.
        for (const auto& c : o.components())
            if (auto* rb = dynamic_cast<engine::RigidBody*>(c.get()); rb && rb->enabled()) {
                rb->set_use_gravity(false);
                rb->set_kinematic(true);
                thisRigidbodies.push_back(rb->handle().as<engine::RigidBody>());
            }
    };
    // The visitor covers descendants only, so the root's own bodies are held first.
    hold(object());
    visit_active_descendants(engine(), object(), hold);
    if (destroy_now) explode_now();
    // Removal is timed from enabling, not from the explosion; without destroy_now the parts stay
    // held until explode_now is called.
    invoke("destroy_me", destroy_time);
}

// Reserves for one body's parts whatever count is passed, so that filling the list on a death need
// not allocate up to kPartsAhead parts.
void RobotDeadbodyBlast::reserve_ahead(engine::Engine&, std::size_t) { thisRigidbodies.reserve(kPartsAhead); }

void RobotDeadbodyBlast::explode_now() {
    for (auto h : thisRigidbodies) {
        engine::RigidBody* rb = engine().get(h);
        if (!rb) continue;
        rb->set_use_gravity(true);
        rb->set_kinematic(false);
    }
    start_routine(push_parts());
}

// A body that was kinematic turns dynamic at the next physics step, and a push
// given before then would be lost: the parts get it once they are free.
engine::Routine RobotDeadbodyBlast::push_parts() {
    co_await engine::next_frame{};
    const glm::vec3 centre = object().world_position();
    // The handles are looked up again because a part may have been destroyed during the frame's
    // wait.
    for (auto h : thisRigidbodies)
        if (engine::RigidBody* rb = engine().get(h))
            rb->add_explosion_force(force, centre, radius, upwardmodifier, engine::ForceMode::impulse);
}

void RobotDeadbodyBlast::destroy_me() { engine().destroy(object_handle()); }
