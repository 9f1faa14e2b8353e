#include "kit/shooter.h"

#include <algorithm>
#include <cmath>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "kit/input.h"
#include "kit/navigation.h"
#include "kit/view.h"

namespace kit {
namespace {

glm::vec3 flat(glm::vec3 v) { return {v.x, 0.0f, v.z}; }

// Yaw 0 points along +z and yaw 90 along +x; positive pitch points up. facing() uses the same
// convention in reverse.
glm::vec3 direction_of(float yaw_deg, float pitch_deg) {
    const float yaw = glm::radians(yaw_deg), pitch = glm::radians(pitch_deg);
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// The rotation that turns +z onto `dir`.
glm::quat facing(glm::vec3 dir) {
    // The pitch is negated because a positive turn about +x tips +z downwards. The direction must
    // have unit length for asin to give the right angle.
    const float yaw = std::atan2(dir.x, dir.z);
    const float pitch = std::asin(std::clamp(dir.y, -1.0f, 1.0f));
    return glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(-pitch, glm::vec3(1, 0, 0));
}

// Turns off the bodies and colliders of the object and everything under it
// (depth first, last child first; nothing listed, so a shot allocates nothing here).
void disable_physics(engine::Engine& e, engine::ObjectHandle h) {
    engine::SceneObject* o = e.get(h);
    if (!o) return;
    for (auto& c : o->components())
        if (dynamic_cast<engine::RigidBody*>(c.get()) || dynamic_cast<engine::Collider*>(c.get())) c->set_enabled(false);
    // The child list is read live, so the index is checked again before each use in case the list
    // has shrunk.
    for (std::size_t i = o->children().size(); i-- > 0;)
        if (i < o->children().size()) disable_physics(e, o->children()[i]);
}

// Finds the nearest controller at or above the object, so a hit on a child collider still counts
// against the whole character.
CharacterController* character_of(engine::Engine& e, engine::ObjectHandle h) {
    for (engine::SceneObject* o = e.get(h); o; o = e.get(o->parent()))
        if (auto* c = o->get_component<CharacterController>()) return c;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- Shooter

glm::vec3 Shooter::muzzle_of(const Weapon& w) const {
    if (const engine::SceneObject* m = engine().get(w.muzzle)) return m->world_position();
    const glm::vec3 fwd = object().world_rotation() * glm::vec3(0, 0, 1);
    // Without a muzzle object the shot starts half a unit ahead at chest height: a capsule with
    // center.y 0.9 and height 1.8 gives 0.9 + 0.36 = 1.26.
    float chest = 1.3f;
    if (auto* c = object().get_component<CharacterController>()) chest = c->center.y + c->height * 0.2f;
    return object().world_position() + glm::vec3(0.0f, chest, 0.0f) + flat(fwd) * 0.5f;
}

void Shooter::reserve_looks(engine::Engine& e, const Weapon& w, std::size_t shooters) const {
    // The service and the shooter's list of tags, made before the first shot.
    e.service<Projectiles>().tag_list(pass_through_tags);
    reserve_flashes(e, w, shooters);
    if (w.projectile.empty() || !(w.projectile_speed > 0.0f) || !(w.fire_rate > 0.0f)) return;
    // A look flies at most range/speed seconds and stays kLookAfterHit after a hit.
    const float life = w.range / w.projectile_speed + Projectiles::kLookAfterHit;
    const auto each = static_cast<std::size_t>(std::ceil(w.fire_rate * life) * std::max(w.pellets, 1)) + 2;
    e.reserve_clones(w.projectile, each * std::max<std::size_t>(shooters, 1));
}

void Shooter::reserve_flashes(engine::Engine& e, const Weapon& w, std::size_t shooters) const {
    if (w.flash.empty() || !(w.fire_rate > 0.0f)) return;
    const auto each = static_cast<std::size_t>(std::ceil(w.fire_rate * std::max(w.flash_time, 0.0f))) + 1;
    e.reserve_clones(w.flash, each * std::max<std::size_t>(shooters, 1));
}

// The muzzle flash and the gunshot of a shot leaving `from` along `direction`.
void Shooter::show_shot(const Weapon& w, glm::vec3 from, glm::vec3 direction) {
    if (!w.flash.empty()) {
        const engine::ObjectHandle flash = engine().instantiate(w.flash, from, facing(direction));
        disable_physics(engine(), flash);
        engine().destroy(flash, std::max(w.flash_time, 0.0f));
    }
    if (!w.sound.empty())
        if (auto* source = object().get_component<engine::AudioSource>()) source->play_one_shot(w.sound, 1.0f);
}

void Shooter::update() {
    const float dt = engine().time().delta_time;
    cooldown_ = std::max(0.0f, cooldown_ - dt);
    if (reload_left_ > 0.0f) {
        reload_left_ -= dt;
        if (reload_left_ <= 0.0f) {
            reload_left_ = 0.0f;
            rounds_ = magazine_;
        }
    }
}

void Shooter::load(const Weapon& w) {
    rounds_ = w.magazine > 0 ? w.magazine : -1;
    reload_left_ = 0.0f;
}

bool Shooter::reload_weapon(const Weapon& w) {
    if (w.magazine <= 0 || reload_left_ > 0.0f || rounds_ == w.magazine) return false;
    magazine_ = w.magazine;
    reload_time_ = std::max(w.reload_time, 0.0f);
    // A reload of no time is over at once.
    if (reload_time_ <= 0.0f) {
        rounds_ = magazine_;
        return true;
    }
    reload_left_ = reload_time_;
    return true;
}

float Shooter::reload_progress() const {
    if (reload_left_ <= 0.0f || reload_time_ <= 0.0f) return 1.0f;
    return std::clamp(1.0f - reload_left_ / reload_time_, 0.0f, 1.0f);
}

bool Shooter::fire_weapon(const Weapon& w, glm::vec3 direction) { return fire_weapon(w, direction, w.spread); }

bool Shooter::fire_weapon(const Weapon& w, glm::vec3 direction, float spread) {
    // Nobody fires while the game is paused (time scale 0) or while the weapon cools down.
    if (cooldown_ > 0.0f || !is_active_and_enabled() || engine().effective_time_scale() <= 0.0f) return false;
    const float len = glm::length(direction);
    if (!(len > 1e-6f) || !(w.projectile_speed > 0.0f)) return false;
    if (w.magazine > 0) {
        // The first shot of a weapon nobody loaded finds its magazine full.
        if (rounds_ < 0 || rounds_ > w.magazine) rounds_ = w.magazine;
        if (reload_left_ > 0.0f) return false;
        if (rounds_ == 0) {
            reload_weapon(w);
            return false;
        }
    }
    direction /= len;
    cooldown_ = w.fire_rate > 0.0f ? 1.0f / w.fire_rate : 0.0f;
    const glm::vec3 from = muzzle_of(w);
    const auto pass_through = engine().service<Projectiles>().tag_list(pass_through_tags);
    const int pellets = std::max(w.pellets, 1);
    for (int p = 0; p < pellets; ++p) {
        glm::vec3 d = direction;
        if (spread > 0.0f) {
            auto& rnd = engine().random();
            const float yaw = glm::radians(rnd.range(-spread, spread));
            const float pitch = glm::radians(rnd.range(-spread, spread));
            const glm::vec3 right = glm::normalize(glm::cross(d, glm::vec3(0, 1, 0)) + glm::vec3(1e-6f, 0, 0));
            d = glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * (glm::angleAxis(pitch, right) * d);
        }
        ++shots_;
        Projectiles::Shot s;
        s.position = s.origin = from;
        s.velocity = d * w.projectile_speed;
        s.life = w.range / w.projectile_speed;
        s.damage = w.damage;
        s.impact = w.impact;
        s.shooter = object_handle();
        s.source = handle().as<Shooter>();
        s.pass_through = pass_through;
        if (!w.projectile.empty()) {
            s.look = engine().instantiate(w.projectile, s.position, facing(d));
            // The look is drawn only: the flight and the hit test are the projectile's own.
            disable_physics(engine(), s.look);
        }
        engine().service<Projectiles>().launch(std::move(s));
        // One flash and one bang a shot, along the first pellet.
        if (p == 0) show_shot(w, from, d);
    }
    if (w.magazine > 0 && --rounds_ == 0) reload_weapon(w);
    return true;
}

// ---------------------------------------------------------------- Projectiles

Projectiles::Projectiles(engine::Engine& e) : engine_(e) {
    // The physics world first, so shots step after it and test the poses it wrote.
    e.service<engine::Physics>();
    // Paired with remove_hook() in the destructor, so the engine keeps no pointer to a destroyed
    // service.
    e.add_hook(this);
    shots_.reserve(kShotsAhead);
    flying_.reserve(kShotsAhead);
    kept_.reserve(kShotsAhead);
    strike_contacts_.reserve(4);
    strike_receivers_.reserve(16);
}

Projectiles::~Projectiles() { engine_.remove_hook(this); }

void Projectiles::launch(Shot s) { shots_.push_back(std::move(s)); }

// Equal lists share one stored copy. Each copy sits behind its own pointer, so spans handed out
// earlier stay valid when tag_lists_ grows.
std::span<const std::string> Projectiles::tag_list(const std::vector<std::string>& tags) {
    if (tags.empty()) return {};
    for (const auto& l : tag_lists_)
        if (*l == tags) return *l;
    tag_lists_.push_back(std::make_unique<const std::vector<std::string>>(tags));
    return *tag_lists_.back();
}

void Projectiles::step(float dt) {
    auto& physics = engine_.service<engine::Physics>();
    // Hooks may fire new shots: those fly from the next step. The three lists
    // trade their storage round, so a steady stream of shots allocates nothing.
    flying_.clear();
    // shots_ is empty after the swap and collects what hooks launch during the loop, so launch()
    // cannot disturb the list being walked.
    flying_.swap(shots_);
    kept_.clear();
    for (auto& s : flying_) {
        const glm::vec3 next = s.position + s.velocity * dt;
        engine::QueryFilter f;
        f.skip_root = s.shooter;
        f.skip_tags = s.pass_through;
        // The whole stretch covered in this step is tested, not just its end. At 100 units a
        // second and a step of 0.02 a shot moves 2 units and could otherwise skip a thin wall. The
        // shooter's own objects are left out of the test.
        if (auto hit = physics.linecast(s.position, next, f)) {
            strike(s, *hit);
            continue;
        }
        s.position = next;
        // Life is charged after the hit test, so a shot can still strike during its last step.
        s.life -= dt;
        if (engine::SceneObject* look = engine_.get(s.look)) look->set_world_position(s.position);
        if (s.life <= 0.0f) {
            engine_.destroy(s.look);
            continue;
        }
        kept_.push_back(std::move(s));
    }
    // Shots launched during the loop join behind the survivors, not yet moved.
    kept_.insert(kept_.end(), std::make_move_iterator(shots_.begin()), std::make_move_iterator(shots_.end()));
    shots_.swap(kept_);
}

void Projectiles::strike(const Shot& s, const engine::RaycastHit& hit) {
    ProjectileHit h;
    h.collider = hit.collider;
    h.object = hit.object;
    h.rigidbody = hit.rigidbody;
    h.point = hit.point;
    h.normal = hit.normal;
    h.direction = glm::normalize(s.velocity);
    h.shooter = s.shooter;
    h.projectile = s.look;
    h.damage = s.damage;
    if (Shooter* src = engine_.get(s.source)) {
        src->struck_any_ = true;
        src->last_strike_point_ = hit.point;
        src->last_strike_object_ = hit.object;
    }
    // 1. the game's hook, 2. the shooter's own handling.
    if (Shooter* src = engine_.get(s.source); src && src->hit_hook) {
        auto hook = src->hit_hook;  // the hook may replace itself
        engine_.guarded(*src, "hit_hook", [&] { hook(h); });
    }
    if (CharacterController* c = character_of(engine_, hit.object)) {
        Shooter* src = engine_.get(s.source);
        const bool alive = !c->is_dead();
        if (src && alive) ++src->hits_;
        c->damage_from(s.damage, s.origin);
        if (src && alive && c->is_dead()) ++src->kills_;
    }
    if (auto* rb = engine_.get(hit.rigidbody); rb && s.impact > 0.0f) rb->add_impulse(h.direction * s.impact);
    if (engine::SceneObject* look = engine_.get(s.look)) {
        look->set_world_position(hit.point);
        // The contact list and the receivers borrow the service's kept storage
        // (a strike inside a receiver's call finds it taken and makes its own).
        engine::Collision col;
        col.contacts.swap(strike_contacts_);
        col.contacts.clear();
        col.collider = hit.collider;
        col.object = hit.object;
        col.rigidbody = hit.rigidbody;
        col.relative_velocity = -s.velocity;
        col.contacts.push_back({hit.point, hit.normal, 0.0f});
        std::vector<engine::Handle<engine::Component>> receivers;
        receivers.swap(strike_receivers_);
        receivers.clear();
        for (auto& c : look->components()) receivers.push_back(c->handle());
        for (auto r : receivers)
            if (engine::Component* c = engine_.get(r); c && c->is_active_and_enabled())
                engine_.guarded(*c, "on_collision_enter", [&] { c->on_collision_enter(col); });
        strike_contacts_.swap(col.contacts);
        strike_receivers_.swap(receivers);
        // A look with nothing to end it goes soon after the hit.
        engine_.destroy(s.look, kLookAfterHit);
    }
}

// ---------------------------------------------------------------- ThirdPersonShooter

void ThirdPersonShooter::reserve_ahead(engine::Engine& e, std::size_t clones) {
    for (const Weapon& w : weapons) reserve_looks(e, w, clones);
}

void ThirdPersonShooter::awake() {
    // The looks of its shots, ready before the first one is fired.
    for (const Weapon& w : weapons) reserve_looks(engine(), w, 1);
    if (weapon()) set_weapon(current_weapon);
    face_as_placed();
}

// Aim starts the way the hero faces.
void ThirdPersonShooter::face_as_placed() {
    const glm::vec3 fwd = object().world_rotation() * glm::vec3(0, 0, 1);
    if (glm::length(flat(fwd)) > 1e-4f) aim_yaw = glm::degrees(std::atan2(fwd.x, fwd.z));
    aim_pitch = 0.0f;
}

void ThirdPersonShooter::pitch_parts() {
    // The parts' poses before the first pitch are their rest.
    if (!rest_taken_) {
        rest_taken_ = true;
        for (auto h : aim_parts)
            if (const engine::SceneObject* o = engine().get(h)) rest_.push_back({h, o->transform().position(), o->transform().rotation()});
    }
    if (aim_pitch == posed_pitch_) return;
    posed_pitch_ = aim_pitch;
    const glm::vec3 pivot(0.0f, shoulder_height, 0.0f);
    const glm::quat q = glm::angleAxis(-glm::radians(aim_pitch), glm::vec3(1, 0, 0));
    for (const Rest& r : rest_)
        if (engine::SceneObject* o = engine().get(r.part)) {
            o->transform().set_position(pivot + q * (r.position - pivot));
            o->transform().set_rotation(q * r.rotation);
        }
}

glm::vec3 ThirdPersonShooter::aim() const { return direction_of(aim_yaw, aim_pitch); }

const Weapon* ThirdPersonShooter::weapon() const {
    // The index is a plain field that may hold anything, so it is checked on each use and null
    // stands for no weapon.
    if (current_weapon < 0 || current_weapon >= static_cast<int>(weapons.size())) return nullptr;
    return &weapons[current_weapon];
}

bool ThirdPersonShooter::fire() {
    const Weapon* w = weapon();
    ENGINE_FAIL_IF(!w, false, "\"{}\": no weapon {} (it has {})", object().path(), current_weapon, weapons.size());
    auto* c = object().get_component<CharacterController>();
    if (c && c->is_dead()) return false;
    if (c) c->set_facing(flat(aim()));
    // Toward what the crosshair covers (or the enemy assist bends to); a point
    // not ahead of the muzzle (a wall beside the camera) leaves the aim as it is.
    glm::vec3 direction = aim();
    refresh_aim();
    if (const Crosshair* x = crosshair()) {
        const glm::vec3 to = x->magnet_point().value_or(x->point()) - muzzle_of(*w);
        if (glm::dot(to, direction) > 0.5f) direction = to;
    }
    return fire_weapon(*w, direction);
}

glm::vec3 ThirdPersonShooter::muzzle() const {
    static const Weapon kNone;
    const Weapon* w = weapon();
    return muzzle_of(w ? *w : kNone);
}

ThirdPersonCamera* ThirdPersonShooter::camera() {
    auto follows = [this](const ThirdPersonCamera& c) { return c.target == object_handle() && c.is_active_and_enabled(); };
    if (ThirdPersonCamera* c = engine().get(camera_); c && follows(*c)) return c;
    camera_ = {};
    engine().each_component<ThirdPersonCamera>([&](ThirdPersonCamera& c) {
        if (!camera_.is_set() && follows(c)) camera_ = c.handle().as<ThirdPersonCamera>();
    });
    return engine().get(camera_);
}

Crosshair* ThirdPersonShooter::crosshair() {
    ThirdPersonCamera* c = camera();
    Crosshair* x = c ? c->object().get_component<Crosshair>() : nullptr;
    return x && x->is_active_and_enabled() ? x : nullptr;
}

void ThirdPersonShooter::refresh_aim() {
    pitch_parts();
    if (ThirdPersonCamera* c = camera()) c->place();
    if (Crosshair* x = crosshair()) x->trace();
}

void ThirdPersonShooter::next_weapon() {
    // Wraps round after the last: with three weapons, index 2 goes to 0.
    if (!weapons.empty()) set_weapon((current_weapon + 1) % static_cast<int>(weapons.size()));
}

void ThirdPersonShooter::set_weapon(int index) {
    ENGINE_FAIL_IF(index < 0 || index >= static_cast<int>(weapons.size()), , "\"{}\": no weapon {}", object().path(), index);
    current_weapon = index;
    for (int i = 0; i < static_cast<int>(weapons.size()); ++i)
        if (weapons[i].model.is_set() && i != index) engine().set_active(weapons[i].model, false);
    engine().set_active(weapons[index].model, true);
    load(weapons[index]);
    cooldown_ = 0.0f;
}

bool ThirdPersonShooter::reload() {
    const Weapon* w = weapon();
    auto* c = object().get_component<CharacterController>();
    if (!w || (c && c->is_dead())) return false;
    return reload_weapon(*w);
}

void ThirdPersonShooter::update() {
    Shooter::update();
    auto* c = object().get_component<CharacterController>();
    if (!use_input || !c || c->is_dead()) {
        if (c && c->is_dead()) c->set_move(glm::vec3(0.0f), false);
        refresh_aim();
        return;
    }
    const auto& in = engine().service<InputActions>();
    // Degrees this frame (pointer motion whatever the frame rate, the stick at
    // look_speed), slowed over a target when the crosshair's assist is on.
    const Crosshair* x = crosshair();
    // Paused (time scale 0), looking turns nothing: the pause panel's view stands still.
    const bool paused = engine().effective_time_scale() <= 0.0f;
    const glm::vec2 turn = paused ? glm::vec2(0.0f) : in.look_turn(engine().time().delta_time, look_speed) * (x ? x->look_scale() : 1.0f);
    aim_yaw = std::remainder(aim_yaw + turn.x, 360.0f);
    aim_pitch = std::clamp(aim_pitch + turn.y, min_pitch, max_pitch);
    refresh_aim();
    // Moves are relative to the camera, which looks along the aim: up on the
    // stick walks where the hero looks, sideways strafes.
    const glm::vec2 m = in.axis2(Action::move);
    const float yaw = glm::radians(aim_yaw);
    const glm::vec3 fwd(std::sin(yaw), 0.0f, std::cos(yaw)), right(std::cos(yaw), 0.0f, -std::sin(yaw));
    c->set_move(fwd * m.y + right * m.x, glm::length(m) > run_threshold);
    // He faces the aim all the time on foot, so a burst's first shot leaves a gun already turned.
    c->set_facing(fwd);
    if (in.pressed(Action::jump)) c->jump();
    if (in.pressed(Action::reload)) reload();
    if (in.down(Action::fire) && weapon()) fire();
}

// ---------------------------------------------------------------- EnemyAI

void EnemyAI::reserve_ahead(engine::Engine& e, std::size_t clones) {
    // Awake's default list, given room now and known to the service.
    if (pass_through_tags.empty()) {
        pass_through_tags = {kPassThrough};
        reserve_looks(e, weapon, clones);
        // The default was put in only for the reservation; the field goes back to empty so that
        // awake() still sees it as unset.
        pass_through_tags.clear();
    } else {
        reserve_looks(e, weapon, clones);
    }
}

void EnemyAI::awake() {
    if (pass_through_tags.empty()) pass_through_tags = {kPassThrough};
    reserve_looks(engine(), weapon, 1);
}

bool EnemyAI::alive() const {
    const auto* c = object().get_component<CharacterController>();
    return is_active_and_enabled() && c && !c->is_dead();
}

namespace {

glm::vec3 chest_of(const engine::SceneObject& t) {
    if (auto* c = t.get_component<CharacterController>()) return c->chest();
    return t.world_position() + glm::vec3(0.0f, 1.2f, 0.0f);
}

}  // namespace

bool EnemyAI::can_see(const engine::SceneObject& t) const {
    const glm::vec3 eye = object().world_position() + glm::vec3(0.0f, eye_height, 0.0f);
    engine::QueryFilter f;
    f.skip_root = object_handle();
    f.skip_tags = pass_through_tags;
    auto hit = engine().service<engine::Physics>().linecast(eye, chest_of(t), f);
    return !hit || engine().is_under(hit->object, t.handle());
}

bool EnemyAI::clear_shot(const engine::SceneObject& t) const {
    engine::QueryFilter f;
    f.skip_root = object_handle();
    f.skip_tags = pass_through_tags;
    auto hit = engine().service<engine::Physics>().linecast(muzzle_of(weapon), chest_of(t), f);
    return !hit || engine().is_under(hit->object, t.handle());
}

float EnemyAI::spread_at(float metres, float speed) const {
    return std::max(weapon.spread, 0.0f) + spread_per_metre * std::max(metres, 0.0f) + spread_per_speed * std::max(speed, 0.0f);
}

glm::vec3 EnemyAI::way_end() const {
    return corners_count_ > 0 && on_way() ? corners_[corners_count_ - 1] : object().world_position();
}

// Whether the player's screen shows where it stands.
bool EnemyAI::off_screen() const {
    const ScreenPoint p = engine().service<View>().project(object().world_position() + glm::vec3(0.0f, eye_height, 0.0f));
    return !p.in_front || std::abs(p.ndc.x) > 1.0f || std::abs(p.ndc.y) > 1.0f;
}

// The clock of sight: it runs while the target is seen, holds through short
// losses and starts over after sight_grace seconds out of sight. Taking the
// target into sight from off the player's screen sounds the cue and holds the
// first shot back for the cue's lead.
void EnemyAI::track_sight(bool sees, float dt) {
    if (!sees) {
        unseen_time_ += dt;
        if (unseen_time_ > sight_grace) sight_time_ = 0.0f;
        return;
    }
    if (sight_time_ <= 0.0f || unseen_time_ > sight_grace) {
        sight_time_ = 0.0f;
        first_shot_after_ = reaction_time;
        warnings_left_ = warning_shots;
        if (!cue_sound.empty() && off_screen()) {
            if (auto* source = object().get_component<engine::AudioSource>()) source->play_one_shot(cue_sound, 1.0f);
            ++cues_;
            first_shot_after_ = std::max(reaction_time, cue_lead);
        }
    }
    unseen_time_ = 0.0f;
    sight_time_ += dt;
    unshown_time_ = off_screen_misses > 0.0f && off_screen() ? unshown_time_ + dt : 0.0f;
}

// Whether the next shot is a warning: one of the sighting's first, or one
// fired from off the player's screen before off_screen_misses have passed.
bool EnemyAI::warning_due() const {
    return warnings_left_ > 0 || (unshown_time_ > 0.0f && unshown_time_ < off_screen_misses);
}

// Where a shot at the target is sent: its chest, or for a warning beside it
// (alternately right and left, a little high).
glm::vec3 EnemyAI::aim_point(const engine::SceneObject& t, bool warning) const {
    const glm::vec3 chest = chest_of(t);
    if (!warning) return chest;
    const glm::vec3 along = flat(chest - muzzle_of(weapon));
    const float len = glm::length(along);
    const glm::vec3 side = len > 1e-4f ? glm::vec3(-along.z, 0.0f, along.x) / len : glm::vec3(1, 0, 0);
    return chest + side * (warnings_ % 2 == 0 ? 1.4f : -1.4f) + glm::vec3(0.0f, 0.5f, 0.0f);
}

// A new way to `goal` on the navigation mesh; false when there is no mesh
// here or no way (the way is dropped).
bool EnemyAI::walk_to(glm::vec3 goal) {
    corners_count_ = corner_ = 0;
    const Navigation* nav = engine().find_service<Navigation>();
    if (!nav || !nav->ready() || !engine().alive(nav->root())) return false;
    corners_count_ = nav->find_path(object().world_position(), goal, corners_);
    // The first corner is where it stands.
    corner_ = corners_count_ > 1 ? 1 : corners_count_;
    return corners_count_ > 0;
}

void EnemyAI::follow_way(CharacterController& c) {
    const glm::vec3 at = object().world_position();
    while (on_way() && glm::length(flat(corners_[corner_] - at)) < 0.5f) ++corner_;
    if (!on_way()) {
        c.set_move(glm::vec3(0.0f), false);
        return;
    }
    const glm::vec3 to = flat(corners_[corner_] - at);
    const float len = glm::length(to);
    c.set_move(len > 1e-4f ? to / len : glm::vec3(0.0f), run);
}

// The spot to fight from next: when hurt below half, the nearest spot the
// target cannot see; else a flank (a side drawn at random, the other side
// next) or the same bearing, at the distance it keeps, none where another
// enemy stands or walks to. False when none is within walking.
bool EnemyAI::pick_spot(const engine::SceneObject& t, const CharacterController& c) {
    const Navigation* nav = engine().find_service<Navigation>();
    if (!nav || !nav->ready()) return false;
    const glm::vec3 me = object().world_position(), hero = t.world_position();
    glm::vec3 away = flat(me - hero);
    const float r = glm::length(away);
    away = r > 1e-3f ? away / r : glm::vec3(0, 0, 1);
    auto taken = [&](glm::vec3 p) {
        bool near = false;
        engine().each_component<EnemyAI>([&](const EnemyAI& other) {
            if (&other == this || near || !other.alive()) return;
            near = glm::length(flat(other.object().world_position() - p)) < 2.0f || glm::length(flat(other.way_end() - p)) < 2.0f;
        });
        return near;
    };
    auto try_spot = [&](glm::vec3 wanted) {
        const std::optional<glm::vec3> p = nav->nearest(wanted, 3.0f);
        if (!p || taken(*p) || !nav->reaches(me, *p, 1.5f)) return false;
        return walk_to(*p);
    };
    auto turned = [](glm::vec3 v, float deg) { return glm::angleAxis(glm::radians(deg), glm::vec3(0, 1, 0)) * v; };
    if (c.health < c.max_health * 0.5f) {
        engine::QueryFilter f;
        f.skip_root = object_handle();
        f.skip_tags = pass_through_tags;
        auto& physics = engine().service<engine::Physics>();
        for (float deg = 0.0f; deg < 360.0f; deg += 45.0f) {
            const glm::vec3 spot = me + turned(away, deg) * 5.0f;
            auto hit = physics.linecast(spot + glm::vec3(0.0f, eye_height, 0.0f), chest_of(t), f);
            if (hit && !engine().is_under(hit->object, t.handle()) && try_spot(spot)) return true;
        }
    }
    const float want = std::clamp(r, keep_distance, std::max(keep_distance, attack_range * 0.8f));
    const float side = engine().random().value() < 0.5f ? 1.0f : -1.0f;
    for (float deg : {35.0f * side, -35.0f * side, 0.0f})
        if (try_spot(hero + turned(away, deg) * want)) return true;
    return false;
}

// Straight at the target when the way is clear, else the first clear turn
// (right before left, nearer before wider).
glm::vec3 EnemyAI::steer(glm::vec3 wanted) const {
    auto& physics = engine().service<engine::Physics>();
    engine::QueryFilter f;
    f.skip_root = object_handle();
    const glm::vec3 from = object().world_position() + glm::vec3(0.0f, 0.9f, 0.0f);
    for (float turn : {0.0f, 35.0f, -35.0f, 70.0f, -70.0f, 105.0f, -105.0f}) {
        const glm::vec3 d = glm::angleAxis(glm::radians(-turn), glm::vec3(0, 1, 0)) * wanted;
        auto hit = physics.raycast(from, d, 1.5f, f);
        if (!hit || engine().is_under(hit->object, target_)) return d;
    }
    return glm::vec3(0.0f);
}

void EnemyAI::update() {
    Shooter::update();
    auto* c = object().get_component<CharacterController>();
    if (!c) return;
    if (c->is_dead()) {
        state_ = State::Dead;
        c->set_move(glm::vec3(0.0f), false);
        return;
    }
    engine::SceneObject* t = engine().get(target_);
    if (!t || !t->active_in_hierarchy()) {
        target_ = {};
        t = engine().get(engine().find_first_with_tag(target_tag));
        if (t) target_ = t->handle();
    }
    auto* tc = t ? t->get_component<CharacterController>() : nullptr;
    if (!t || (tc && tc->is_dead())) {
        state_ = State::Idle;
        sight_time_ = 0.0f;
        corners_count_ = corner_ = 0;
        c->set_move(glm::vec3(0.0f), false);
        c->set_facing(glm::vec3(0.0f));
        return;
    }
    const float dt = engine().time().delta_time;
    const glm::vec3 to = flat(t->world_position() - object().world_position());
    const float d = glm::length(to);
    const bool sees = d <= give_up_range && can_see(*t);
    if (state_ == State::Idle) {
        if (d > notice_range || !sees) return;
        state_ = State::Chase;
    }
    if (d > give_up_range) {
        state_ = State::Idle;
        sight_time_ = 0.0f;
        corners_count_ = corner_ = 0;
        c->set_move(glm::vec3(0.0f), false);
        return;
    }
    track_sight(sees, dt);
    const glm::vec3 dir = d > 1e-4f ? to / d : glm::vec3(0, 0, 1);
    c->set_facing(dir);
    const bool in_range = sees && d <= attack_range;
    const Navigation* nav = engine().find_service<Navigation>();
    const bool navigating = nav && nav->ready() && engine().alive(nav->root()) && nav->nearest(object().world_position());
    bool may_fire = in_range;
    if (!navigating) {
        // Off the mesh: straight at the target until it is near enough and in sight.
        moving_ = false;
        if (d > keep_distance || !sees) {
            state_ = State::Chase;
            c->set_move(steer(dir), run);
        } else {
            state_ = State::Attack;
            c->set_move(glm::vec3(0.0f), false);
        }
    } else if (moving_) {
        // Between bursts: on its way to the next spot, holding fire.
        state_ = State::Chase;
        move_left_ -= dt;
        follow_way(*c);
        if (!on_way() || move_left_ <= 0.0f) {
            moving_ = false;
            corners_count_ = corner_ = 0;
            c->set_move(glm::vec3(0.0f), false);
        }
        may_fire = false;
    } else if (!in_range) {
        // To the target along the mesh, the way looked for again as it moves.
        state_ = State::Chase;
        repath_left_ -= dt;
        if (repath_left_ <= 0.0f || !on_way()) {
            repath_left_ = 0.5f;
            walk_to(t->world_position());
        }
        follow_way(*c);
    } else {
        state_ = State::Attack;
        corners_count_ = corner_ = 0;
        c->set_move(glm::vec3(0.0f), false);
        if (burst_left_ <= 0) burst_left_ = std::max(burst, 1);
    }
    if (!may_fire || sight_time_ < first_shot_after_ || !clear_shot(*t)) return;
    const bool warning = warning_due();
    const glm::vec3 aim_at = aim_point(*t, warning);
    const float speed = tc ? glm::length(flat(tc->velocity())) : 0.0f;
    if (!fire_weapon(weapon, aim_at - muzzle_of(weapon), spread_at(d, speed))) return;
    if (warning) {
        warnings_left_ = std::max(warnings_left_ - 1, 0);
        ++warnings_;
    }
    if (navigating && --burst_left_ <= 0 && pick_spot(*t, *c)) {
        moving_ = true;
        move_left_ = move_time;
    }
}

}  // namespace kit
