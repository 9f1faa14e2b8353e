/*
 * Makes an object on a path run from gunfire and then return to the spot where it broke off. While
 * walking, PathFollower does the moving; a shot heard pauses it and starts the running phase,
 * which lasts `time` seconds from the last shot heard. The returning phase then steps through the
 * waypoints in way_ and resumes PathFollower at the end, so that only one of the two moves the
 * object at a time.
 */
#include "kit/flee.h"

#include <cmath>

#include "engine/physics.h"
#include "kit/navigation.h"
#include "kit/path.h"
#include "kit/shooter.h"

namespace kit {
namespace {

glm::vec3 flat(glm::vec3 v) { return {v.x, 0.0f, v.z}; }

}  // namespace

void Flee::on_enable() {
    // Back after a fall (or a level start), it walks its path again.
    if (phase_ != Phase::walking)
        if (auto* p = object().get_component<PathFollower>()) p->resume();
    phase_ = Phase::walking;
}

// The nearest shot just fired near it (its first few metres of flight) or
// flying close by; `from` is where it was fired.
bool Flee::hears_gunfire(glm::vec3& from) const {
    const Projectiles* shots = engine().find_service<Projectiles>();
    if (!shots) return false;
    const glm::vec3 me = object().world_position();
    float best = 1e30f;
    for (const Projectiles::Shot& s : shots->in_flight()) {
        const float fired = glm::length(flat(s.origin - me));
        const float passing = glm::length(flat(s.position - me));
        const bool just_fired = glm::length(s.position - s.origin) < kJustFired;
        // A passing shot counts only within half the radius: with radius 10, one flying by 4 m
        // away is heard and one 6 m away is not. Among the shots heard, the nearest firing point
        // wins, not the nearest bullet.
        if (((just_fired && fired <= radius) || passing <= radius * 0.5f) && fired < best) {
            best = fired;
            from = s.origin;
        }
    }
    return best < 1e30f;
}

// Moves `metres` along `dir` (flat, unit), kept on the ground under it.
void Flee::step_towards(glm::vec3 dir, float metres) {
    glm::vec3 p = object().world_position() + dir * metres;
    engine::QueryFilter f;
    f.skip_root = object_handle();
    // The ray starts 1 m above the new point and reaches 1 m below it; with no ground in that span
    // the height stays as it was.
    if (auto hit = engine().service<engine::Physics>().raycast(p + glm::vec3(0, 1.0f, 0), glm::vec3(0, -1, 0), 2.0f, f)) p.y = hit->point.y;
    object().set_world_position(p);
    if (glm::length(dir) > 1e-4f) object().set_world_rotation(glm::angleAxis(std::atan2(dir.x, dir.z), glm::vec3(0, 1, 0)));
}

void Flee::update() {
    const float dt = engine().time().delta_time;
    if (dt <= 0.0f) return;
    glm::vec3 from(0.0f);
    if (hears_gunfire(from)) {
        if (phase_ == Phase::walking) {
            // Saved only on leaving the walk, so a shot heard on the way back doesn't replace the
            // spot to return to.
            left_at_ = object().world_position();
            if (auto* p = object().get_component<PathFollower>()) p->pause();
        }
        const glm::vec3 away = flat(object().world_position() - from);
        // The direction is set once per run: further shots only renew the time, so a turn made at
        // a wall isn't undone.
        if (phase_ != Phase::running && glm::length(away) > 1e-3f) away_dir_ = glm::normalize(away);
        phase_ = Phase::running;
        left_ = time;
    }
    if (phase_ == Phase::walking) return;
    auto& physics = engine().service<engine::Physics>();
    engine::QueryFilter f;
    f.skip_root = object_handle();
    const glm::vec3 chest = object().world_position() + glm::vec3(0, 0.9f, 0);
    if (phase_ == Phase::running) {
        // A wall ahead turns it to the more open side.
        if (physics.raycast(chest, away_dir_, 1.2f, f)) {
            const glm::vec3 right(away_dir_.z, 0.0f, -away_dir_.x);
            const auto r = physics.raycast(chest, right, 6.0f, f), l = physics.raycast(chest, -right, 6.0f, f);
            // A side with no hit counts as 6 m open; equal sides choose the right.
            const float rd = r ? r->distance : 6.0f, ld = l ? l->distance : 6.0f;
            away_dir_ = rd >= ld ? right : -right;
        }
        step_towards(away_dir_, speed * dt);
        left_ -= dt;
        if (left_ > 0.0f) return;
        // Calm again: back the way the ground allows.
        phase_ = Phase::returning;
        way_count_ = way_next_ = 0;
        if (const Navigation* nav = engine().find_service<Navigation>(); nav && nav->ready())
            way_count_ = nav->find_path(object().world_position(), left_at_, way_);
        // Without a route it heads straight for the saved spot.
        if (way_count_ == 0) {
            way_[0] = left_at_;
            way_count_ = 1;
        }
        return;
    }
    // Returning.
    while (way_next_ < way_count_ && glm::length(flat(way_[way_next_] - object().world_position())) < 0.2f) ++way_next_;
    if (way_next_ >= way_count_) {
        phase_ = Phase::walking;
        if (auto* p = object().get_component<PathFollower>()) p->resume();
        return;
    }
    const glm::vec3 to = flat(way_[way_next_] - object().world_position());
    const float len = glm::length(to);
    // The loop above leaves a waypoint at least 0.2 m away, so len is not zero here; the min keeps
    // a long frame from overshooting it.
    step_towards(to / len, std::min(len, walk_speed * dt));
}

}  // namespace kit
