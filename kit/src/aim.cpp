#include "kit/aim.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "kit/input.h"
#include "kit/shooter.h"

namespace kit {
namespace {

glm::vec3 direction_of(float yaw_deg, float pitch_deg) {
    const float yaw = glm::radians(yaw_deg), pitch = glm::radians(pitch_deg);
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// The rotation that turns +z onto the direction of (yaw, pitch), y staying up.
glm::quat looking(float yaw_deg, float pitch_deg) {
    return glm::angleAxis(glm::radians(yaw_deg), glm::vec3(0, 1, 0)) *
           glm::angleAxis(-glm::radians(pitch_deg), glm::vec3(1, 0, 0));
}

}  // namespace

// ---------------------------------------------------------------- CameraArm

glm::vec3 CameraArm::reach(engine::Physics& physics, glm::vec3 pivot, glm::vec3 wanted, const engine::QueryFilter& filter,
                           float dt, std::uint64_t frame) {
    if (frame != frame_) {
        frame_ = frame;
        before_ = length_;
    }
    const glm::vec3 arm = wanted - pivot;
    const float full = glm::length(arm);
    if (!(full > 1e-4f)) {
        length_ = 0.0f;
        return pivot;
    }
    // A hair more than the sphere's skin, so the camera's own sphere never touches the wall it stopped at.
    float allowed = full;
    if (auto hit = physics.capsule_cast(pivot, pivot, radius, arm, filter)) allowed = std::max(hit->distance - 0.02f, 0.0f);
    length_ = before_ < 0.0f ? allowed : std::min(allowed, before_ + return_speed * std::max(dt, 0.0f));
    return pivot + arm / full * length_;
}

// ---------------------------------------------------------------- ThirdPersonCamera

void ThirdPersonCamera::on_enable() {
    // Back from a car ride (or any time away): the arm starts from the sweep, not from where it was left.
    side_set_ = false;
    back_.reset();
    place();
    if (auto* x = object().get_component<Crosshair>(); x && x->is_active_and_enabled()) x->trace();
}

// Metres of the pivot right of the head (negative: left) this frame.
// Called again in the frame, it springs from where the frame began.
float ThirdPersonCamera::side_at(glm::vec3 head, glm::vec3 right, const engine::QueryFilter& f) {
    const auto& time = engine().time();
    if (time.frame_count != side_frame_) {
        side_frame_ = time.frame_count;
        side_before_ = side_set_ ? side_ : kUnset;
    }
    auto& physics = engine().service<engine::Physics>();
    auto room = [&](glm::vec3 way) {
        auto hit = physics.capsule_cast(head, head, margin, way * shoulder, f);
        return hit ? std::max(hit->distance - 0.02f, 0.0f) : shoulder;
    };
    const float right_room = room(right), left_room = room(-right);
    // Right while it has three quarters of the shoulder or more room than the left.
    const float want = right_room >= 0.75f * shoulder || right_room >= left_room ? shoulder : -shoulder;
    float s = want;
    if (side_before_ != kUnset && (side_before_ >= 0.0f) == (want >= 0.0f))
        s = side_before_ + std::clamp(want - side_before_, -return_speed * time.delta_time, return_speed * time.delta_time);
    side_set_ = true;
    side_ = std::clamp(s, -left_room, right_room);
    return side_;
}

void ThirdPersonCamera::place() {
    const engine::SceneObject* t = engine().get(target);
    if (!t) return;
    if (const auto* s = t->get_component<ThirdPersonShooter>()) {
        yaw_ = s->aim_yaw;
        pitch_ = std::clamp(s->aim_pitch, -85.0f, 85.0f);
    } else {
        const glm::vec3 fwd = t->world_rotation() * glm::vec3(0, 0, 1);
        yaw_ = glm::degrees(std::atan2(fwd.x, fwd.z));
        pitch_ = 0.0f;
    }
    const float yaw = glm::radians(yaw_);
    const glm::vec3 right(std::cos(yaw), 0.0f, -std::sin(yaw));
    const glm::vec3 head = t->world_position() + glm::vec3(0.0f, height, 0.0f);
    engine::QueryFilter f;
    f.skip_root = target;
    f.skip_tags = pass_through_tags;
    auto& physics = engine().service<engine::Physics>();
    const auto& time = engine().time();
    back_.radius = margin;
    back_.return_speed = return_speed;
    // Out to the shoulder first (a wall at the hero's side keeps it in), then
    // back along the aim, so the camera's ray passes through the pivot.
    pivot_ = head + right * side_at(head, right, f);
    const glm::vec3 at = back_.reach(physics, pivot_, pivot_ - direction_of(yaw_, pitch_) * distance, f,
                                     time.delta_time, time.frame_count);
    object().set_world_position(at);
    object().set_world_rotation(looking(yaw_, pitch_));
}

// ---------------------------------------------------------------- Crosshair

bool Crosshair::assist_on() const {
    const auto* in = engine().find_service<InputActions>();
    return in && in->look_settings.aim_assist && in->device() != Device::keyboard_mouse;
}

void Crosshair::update() {
    if (traced_frame_ != engine().time().frame_count) trace();
}

void Crosshair::trace() {
    traced_frame_ = engine().time().frame_count;
    origin_ = object().world_position();
    direction_ = glm::normalize(object().world_rotation() * glm::vec3(0, 0, 1));
    engine::QueryFilter f;
    const ThirdPersonShooter* shooter = nullptr;
    if (const auto* cam = object().get_component<ThirdPersonCamera>()) {
        f.skip_root = cam->target;
        // The hero's own shots pass through these, so what the crosshair covers is what they strike.
        if (const engine::SceneObject* hero = engine().get(cam->target)) shooter = hero->get_component<ThirdPersonShooter>();
        if (shooter) f.skip_tags = shooter->pass_through_tags;
    }
    auto& physics = engine().service<engine::Physics>();
    if (auto hit = physics.raycast(origin_, direction_, range, f)) {
        point_ = hit->point;
        distance_ = hit->distance;
        target_ = hit->object;
    } else {
        point_ = origin_ + direction_ * range;
        distance_ = range;
        target_ = {};
    }
    const EnemyAI* e = is_live_enemy(engine(), target_) ? enemy_of(engine(), target_) : nullptr;
    enemy_ = e ? e->object_handle() : engine::ObjectHandle{};
    // The shot's own line, from the muzzle to a hand short of the point; what
    // the crosshair covers, met a little early at its edge, is no block.
    blocked_ = false;
    if (shooter) {
        const glm::vec3 from = shooter->muzzle(), to = point_ - from;
        const float length = glm::length(to);
        if (length > 0.2f && glm::dot(to, direction_) > 0.0f)
            if (auto hit = physics.linecast(from, from + to * ((length - 0.1f) / length), f))
                blocked_ = hit->object != target_ && !(e && enemy_of(engine(), hit->object) == e);
    }
    assist(f);
}

// The live enemy nearest the ray (by angle, within assist_radius of it and
// ahead within assist_range) slows the look; if nothing but it stands between
// the camera and its chest and it lies within `magnetism` degrees, shots go to its chest.
void Crosshair::assist(const engine::QueryFilter& f) {
    slowed_ = false;
    magnet_.reset();
    if (!assist_on()) return;
    const EnemyAI* best = nullptr;
    glm::vec3 best_chest{0.0f};
    float best_angle = 180.0f;
    engine().each_component<EnemyAI>([&](const EnemyAI& ai) {
        if (!ai.alive()) return;
        const glm::vec3 chest = ai.object().get_component<CharacterController>()->chest();
        const glm::vec3 to = chest - origin_;
        const float along = glm::dot(to, direction_);
        if (along <= 0.0f || along > assist_range) return;
        const float off = glm::length(to - direction_ * along);
        if (off > assist_radius) return;
        const float angle = glm::degrees(std::atan2(off, along));
        if (angle < best_angle) best = &ai, best_angle = angle, best_chest = chest;
    });
    if (!best) return;
    // Never through walls: the first thing on the way to its chest is the enemy itself.
    const auto hit = engine().service<engine::Physics>().linecast(origin_, best_chest, f);
    if (hit && enemy_of(engine(), hit->object) != best) return;
    slowed_ = true;
    if (best_angle <= magnetism) magnet_ = best_chest;
}

// ---------------------------------------------------------------- CrosshairView

void CrosshairView::update() {
    const Crosshair* x = engine().get(aim);
    const bool shown = x && x->is_active_and_enabled();
    const bool enemy = shown && x->on_enemy();
    glm::vec4 fill = shown && x->blocked() ? blocked_color : enemy ? enemy_color : color, edge = outline;
    if (!shown) fill.a = edge.a = 0.0f;
    auto paint = [&](engine::SceneObject& o) {
        if (auto* im = o.get_component<engine::Image>()) im->color = edge;
        if (!o.children().empty())
            if (engine::SceneObject* f = engine().get(o.children().front()))
                if (auto* im = f->get_component<engine::Image>()) im->color = fill;
    };
    const float g = enemy ? enemy_gap : gap;
    static constexpr glm::vec2 kWays[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    for (std::size_t i = 0; i < ticks.size() && i < 4; ++i) {
        engine::SceneObject* o = engine().get(ticks[i]);
        if (!o) continue;
        if (auto* r = o->get_component<engine::RectTransform>()) r->anchored_position = kWays[i] * g;
        paint(*o);
    }
    if (engine::SceneObject* o = engine().get(dot)) paint(*o);
}

// ---------------------------------------------------------------- enemies

EnemyAI* enemy_of(engine::Engine& e, engine::ObjectHandle object) {
    for (engine::SceneObject* o = e.get(object); o; o = e.get(o->parent()))
        if (auto* ai = o->get_component<EnemyAI>()) return ai;
    return nullptr;
}

bool is_live_enemy(engine::Engine& e, engine::ObjectHandle object) {
    const EnemyAI* ai = enemy_of(e, object);
    return ai && ai->alive();
}

}  // namespace kit
