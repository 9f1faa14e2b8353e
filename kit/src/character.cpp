#include "kit/character.h"

#include <algorithm>
#include <cmath>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace kit {
namespace {

// Kept between the capsule and what it touches, metres.
constexpr float kSkin = 0.02f;
constexpr int kSlideIterations = 4;
// How far two overlapping characters part in one step, metres (3 m/s at 60 steps a second).
constexpr float kPartingStep = 0.05f;

glm::vec3 flat(glm::vec3 v) { return {v.x, 0.0f, v.z}; }

}  // namespace

void fire_bindings(engine::Engine& e, const std::vector<engine::ClickBinding>& bindings, engine::ObjectHandle self, const char* event) {
    engine::run_bindings(e, bindings, self, "kit", std::string(event));
}

CharacterController::CharacterController() {
    radius = 0.35f;
    height = 1.8f;
    center = {0.0f, 0.9f, 0.0f};
}

void CharacterController::awake() {
    health = std::min(health, max_health);
    if (overlaps_.capacity() < kOverlapsAhead) overlaps_.reserve(kOverlapsAhead);
}

void CharacterController::reserve_ahead(engine::Engine& e, std::size_t clones) {
    CapsuleCollider::reserve_ahead(e, clones);
    overlaps_.reserve(kOverlapsAhead);
}

void CharacterController::on_enable() {
    CapsuleCollider::on_enable();
    step_callback_ = engine().service<engine::Physics>().add_step_callback(*this, [this](float dt) { step(dt); });
}

void CharacterController::on_disable() {
    CapsuleCollider::on_disable();
    if (auto* p = engine().find_service<engine::Physics>()) p->remove_step_callback(step_callback_);
    step_callback_ = 0;
    vertical_ = 0.0f;
    velocity_ = glm::vec3(0.0f);
}

void CharacterController::set_move(glm::vec3 direction, bool run) {
    direction = flat(direction);
    const float len = glm::length(direction);
    move_ = std::isfinite(len) ? (len > 1.0f ? direction / len : direction) : glm::vec3(0.0f);
    run_ = run;
}

void CharacterController::set_facing(glm::vec3 direction) {
    direction = flat(direction);
    const float len = glm::length(direction);
    facing_ = (std::isfinite(len) && len > 1e-4f) ? direction / len : glm::vec3(0.0f);
}

glm::vec3 CharacterController::bottom_at(glm::vec3 origin) const {
    return origin + glm::vec3(center.x, center.y - height * 0.5f + radius, center.z);
}

glm::vec3 CharacterController::top_at(glm::vec3 origin) const {
    return origin + glm::vec3(center.x, center.y + height * 0.5f - radius, center.z);
}

glm::vec3 CharacterController::chest() const { return object().world_position() + glm::vec3(0.0f, center.y + height * 0.2f, 0.0f); }

engine::QueryFilter CharacterController::filter() const {
    engine::QueryFilter f;
    f.skip_root = object_handle();
    f.layer_mask = 0;
    const auto& physics = engine().service<engine::Physics>();
    for (int l = 0; l < 32; ++l)
        if (physics.layers_collide(object().layer(), l)) f.layer_mask |= 1u << l;
    return f;
}

// Sweeps the capsule (a little thinner than itself) along `motion`, sliding
// along each surface met. Horizontal moves treat steep ground as a wall, so
// the character never climbs what it cannot walk.
glm::vec3 CharacterController::slide(glm::vec3 origin, glm::vec3 motion, bool horizontal) {
    auto& physics = engine().service<engine::Physics>();
    const engine::QueryFilter f = filter();
    const float r = std::max(radius - kSkin, 0.01f);
    const float walkable = std::cos(glm::radians(slope_limit));
    const glm::vec3 wanted = glm::normalize(motion + glm::vec3(1e-9f));
    for (int i = 0; i < kSlideIterations; ++i) {
        const float len = glm::length(motion);
        if (len < 1e-5f) break;
        auto hit = physics.capsule_cast(bottom_at(origin), top_at(origin), r, motion, f);
        if (!hit) {
            origin += motion;
            break;
        }
        const glm::vec3 dir = motion / len;
        const float go = std::max(hit->distance - kSkin, 0.0f);
        origin += dir * go;
        glm::vec3 n = hit->normal;
        if (horizontal && n.y < walkable) {
            n = flat(n);
            const float nl = glm::length(n);
            n = nl > 1e-4f ? n / nl : -dir;
        }
        glm::vec3 rest = motion - dir * go;
        rest -= n * glm::dot(rest, n);
        // Never slide back against the wanted direction (corners).
        if (glm::dot(rest, wanted) <= 0.0f) break;
        motion = rest;
    }
    return origin;
}

// Pushes the capsule out of whatever it overlaps (a door closed on it, a body
// landed on it). Another character is soft: two that overlap (cloned at one
// spawn point, or shoved together) part along the line between them, each
// taking itself half the way, at most kPartingStep a step and swept like a
// walk, so neither is thrown across the street or through a wall. Both would
// get the same push from the contact's normal and travel on together.
void CharacterController::depenetrate(glm::vec3& origin) {
    auto& physics = engine().service<engine::Physics>();
    const engine::QueryFilter f = filter();
    glm::vec3 parting(0.0f);
    for (int i = 0; i < 3; ++i) {
        physics.capsule_overlaps(bottom_at(origin), top_at(origin), radius, f, overlaps_);
        bool pushed = false;
        for (const auto& p : overlaps_) {
            if (const auto* other = dynamic_cast<const CharacterController*>(engine().get(p.collider))) {
                if (i == 0) parting += parting_from(*other, origin);
                continue;
            }
            origin += p.normal * std::min(p.depth + 0.001f, 0.5f);
            pushed = true;
        }
        if (!pushed) break;
    }
    const float len = glm::length(parting);
    if (len > kPartingStep) parting *= kPartingStep / len;
    if (len > 1e-6f) origin = slide(origin, parting, true);
}

// Half the overlap with `other`, away from it. Standing on one spot, the one
// made first steps to +x and the other to -x.
glm::vec3 CharacterController::parting_from(const CharacterController& other, glm::vec3 origin) const {
    const glm::vec3 d = flat(origin - other.object().world_position());
    const float dist = glm::length(d);
    const float overlap = radius + other.radius - dist;
    if (overlap <= 0.0f) return glm::vec3(0.0f);
    const glm::vec3 away = dist > 1e-4f ? d / dist : glm::vec3(object_handle().slot < other.object_handle().slot ? 1.0f : -1.0f, 0.0f, 0.0f);
    return away * (overlap * 0.5f + 0.001f);
}

bool CharacterController::ground_below(glm::vec3 origin, float reach, float* distance) const {
    auto& physics = engine().service<engine::Physics>();
    const float r = std::max(radius - kSkin, 0.01f);
    const float walkable = std::cos(glm::radians(slope_limit));
    auto hit = physics.capsule_cast(bottom_at(origin), top_at(origin), r, {0.0f, -reach, 0.0f}, filter());
    if (hit && hit->normal.y >= walkable) {
        if (distance) *distance = hit->distance;
        return true;
    }
    // The round bottom may rest on an edge (a kerb beside it): the ground under the feet decides.
    const glm::vec3 feet = origin + glm::vec3(center.x, center.y - height * 0.5f + kSkin, center.z);
    auto ray = physics.raycast(feet, {0.0f, -1.0f, 0.0f}, reach + kSkin, filter());
    if (!ray || ray->normal.y < walkable) return false;
    if (distance) *distance = ray->distance;
    return true;
}

glm::vec3 CharacterController::move(glm::vec3 motion) {
    glm::vec3 origin = object().world_position();
    depenetrate(origin);
    const glm::vec3 horizontal = flat(motion);
    if (glm::length(horizontal) > 1e-6f) {
        glm::vec3 moved = slide(origin, horizontal, true);
        // Blocked on the ground: try to step up, across and back down. Tried
        // whenever the walk fell short by more than a hundredth, not only when
        // it was nearly stopped: a kerb's edge met with the round bottom can
        // give any part of the move, and a threshold that a last-bit
        // difference crosses must not decide between a kerb and a wall. The
        // step is kept only where it gets farther than the slide did.
        const float wanted = glm::length(horizontal);
        if (grounded_ && glm::length(flat(moved - origin)) < wanted * 0.99f && step_offset > 0.0f) {
            // Across far enough for the round bottom to stand on the step's top, not its edge.
            glm::vec3 up = slide(origin, {0.0f, step_offset, 0.0f}, false);
            glm::vec3 across = slide(up, horizontal / wanted * std::max(wanted, radius), true);
            float down = 0.0f;
            if (ground_below(across, (up.y - origin.y) + kSkin * 2.0f, &down)) {
                glm::vec3 landed = across - glm::vec3(0.0f, std::max(down - kSkin, 0.0f), 0.0f);
                if (glm::length(flat(landed - origin)) > glm::length(flat(moved - origin)) + 1e-3f) moved = landed;
            }
        }
        origin = moved;
    }
    if (std::abs(motion.y) > 1e-6f) {
        const glm::vec3 before = origin;
        origin = slide(origin, {0.0f, motion.y, 0.0f}, false);
        if (motion.y > 0.0f && origin.y < before.y + motion.y - 1e-4f) vertical_ = 0.0f;  // head hit a ceiling
    }
    object().set_world_position(origin);
    return origin;
}

void CharacterController::step(float dt) {
    const glm::vec3 start = object().world_position();
    const bool was_grounded = grounded_;
    glm::vec3 horizontal(0.0f);
    if (!dead_) {
        horizontal = move_ * (run_ ? run_speed : walk_speed);
        // Turn towards the facing asked for, else the way it walks.
        const glm::vec3 want = glm::length(facing_) > 0.0f ? facing_ : (glm::length(move_) > 1e-3f ? glm::normalize(move_) : glm::vec3(0.0f));
        if (glm::length(want) > 0.0f) {
            const glm::quat q = object().world_rotation();
            const glm::vec3 fwd = flat(q * glm::vec3(0, 0, 1));
            const float now = std::atan2(fwd.x, fwd.z);
            const float target = std::atan2(want.x, want.z);
            float diff = std::remainder(target - now, 2.0f * glm::pi<float>());
            const float max_turn = glm::radians(turn_speed) * dt;
            diff = std::clamp(diff, -max_turn, max_turn);
            object().set_world_rotation(glm::angleAxis(now + diff, glm::vec3(0, 1, 0)));
        }
        if (jump_ && grounded_) {
            vertical_ = jump_speed;
            grounded_ = false;
        }
    }
    jump_ = false;
    if (grounded_ && vertical_ <= 0.0f) vertical_ = 0.0f;
    else vertical_ -= gravity * dt;
    move(horizontal * dt + glm::vec3(0.0f, vertical_ * dt, 0.0f));

    // Ground check; walking down a slope or off a kerb keeps the feet on the ground.
    glm::vec3 origin = object().world_position();
    float down = 0.0f;
    if (vertical_ <= 0.0f && ground_below(origin, kSkin * 3.0f, &down)) {
        grounded_ = true;
    } else if (was_grounded && vertical_ <= 0.0f && ground_below(origin, step_offset, &down)) {
        origin.y -= std::max(down - kSkin, 0.0f);
        object().set_world_position(origin);
        grounded_ = true;
    } else {
        grounded_ = false;
    }
    if (grounded_ && vertical_ < 0.0f) vertical_ = 0.0f;
    velocity_ = (object().world_position() - start) / dt;
}

void CharacterController::damage(float amount) { damage_from(amount, object().world_position()); }

void CharacterController::damage_from(float amount, glm::vec3 from) {
    if (dead_ || !(amount > 0.0f)) return;
    ++hits_taken_;
    last_hit_from_ = from;
    health = std::max(health - amount, 0.0f);
    fire_bindings(engine(), on_damage, object_handle(), "on_damage");
    if (health <= 0.0f && !dead_) {
        dead_ = true;
        move_ = glm::vec3(0.0f);
        fire_bindings(engine(), on_death, object_handle(), "on_death");
    }
}

void CharacterController::revive() {
    dead_ = false;
    health = max_health;
}

// ---------------------------------------------------------------- HitReaction

void HitReaction::start() {
    if (const auto* c = object().get_component<CharacterController>()) seen_hits_ = c->hits_taken();
    upright_ = posed_ = object().world_rotation();
}

// The axis, in the figure's own space, about which a positive turn tips its
// top the way the blow from `from` pushes it.
glm::vec3 HitReaction::tip_axis(glm::vec3 from) const {
    glm::vec3 push = glm::inverse(upright_) * (object().world_position() - from);
    push.y = 0.0f;
    const float len = glm::length(push);
    // A blow from nowhere (or from straight above) tips it backwards.
    push = len > 1e-3f ? push / len : glm::vec3(0.0f, 0.0f, -1.0f);
    return glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), push);
}

void HitReaction::flinch(glm::vec3 from) {
    if (fallen_ || !(flinch_time > 0.0f)) return;
    axis_ = tip_axis(from);
    flinch_left_ = flinch_time;
    pose(flinch_angle);
    if (!hurt_sound.empty())
        if (auto* a = object().get_component<engine::AudioSource>()) a->play_one_shot(hurt_sound, 1.0f);
}

void HitReaction::fall(glm::vec3 from) {
    if (fallen_) return;
    axis_ = tip_axis(from);
    fallen_ = true;
    fall_clock_ = 0.0f;
    flinch_left_ = 0.0f;
    ground_ = object().world_position();
    if (auto* c = object().get_component<CharacterController>()) c->set_enabled(false);
}

void HitReaction::pose(float degrees) {
    tilt_ = degrees;
    posed_ = upright_ * glm::angleAxis(glm::radians(degrees), axis_);
    object().set_world_rotation(posed_);
    if (fallen_) object().set_world_position(ground_ + glm::vec3(0.0f, lie_height * degrees / 90.0f, 0.0f));
}

void HitReaction::update() {
    auto* c = object().get_component<CharacterController>();
    if (!c) return;
    // A rotation the character wrote itself since the last pose (a turn) is the new upright.
    const glm::quat now = object().world_rotation();
    if (std::abs(glm::dot(now, posed_)) < 1.0f - 1e-6f) upright_ = now;
    if (c->is_dead() && !fallen_) {
        fall(c->last_hit_from());
    } else if (!c->is_dead() && fallen_) {
        // Revived: up again, the capsule back in the world.
        fallen_ = false;
        pose(0.0f);
        c->set_enabled(true);
    } else if (c->hits_taken() != seen_hits_) {
        flinch(c->last_hit_from());
    }
    seen_hits_ = c->hits_taken();
    const float dt = engine().time().delta_time;
    if (!(dt > 0.0f)) return;  // paused: hold the pose
    if (fallen_) {
        if (tilt_ >= 90.0f) return;
        fall_clock_ = std::min(fall_clock_ + dt, fall_time);
        // A topple: slow off the feet, fast at the end.
        const float t = fall_time > 0.0f ? fall_clock_ / fall_time : 1.0f;
        pose(90.0f * t * t);
    } else if (flinch_left_ > 0.0f) {
        flinch_left_ = std::max(flinch_left_ - dt, 0.0f);
        pose(flinch_angle * flinch_left_ / flinch_time);
    }
}

}  // namespace kit
