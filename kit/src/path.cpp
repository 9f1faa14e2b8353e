/*
 * Runs an object along a smooth curve through control points at a speed measured in world units.
 * rebuild() turns the points into ctrl_ and then into samples_, a table of curve length against
 * segment and t, with total_ as the whole length. advance() moves distance along that length and
 * place() puts the object there, through position_at(), locate() and eval(). start() has to build
 * the table first, since advance() does nothing without one. With a rigid body on the object the
 * physics step drives advance(), otherwise update() does.
 */
#include "kit/path.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/physics.h"

namespace kit {

namespace {

// Samples per segment for the arc-length table: enough for a steady speed on city curves.
constexpr int kSamplesPerSegment = 32;
// Control points closer than this are one point (a zero-length segment has no direction).
constexpr float kSamePoint = 1e-4f;
// Metres before a hold over which the follower slows, and the least of its speed there.
constexpr float kBrake = 6.0f;
// The floor lets the follower reach its hold, where a speed falling with the room left would only
// creep towards it. With 3 m left it runs at half speed, and from 0.9 m on at 0.15 of it.
constexpr float kCrawl = 0.15f;

}  // namespace

// told_ records that someone has decided, so a later start() leaves paused_ alone.
void PathFollower::pause() {
    paused_ = true;
    told_ = true;
}

// Before start() this only clears the flag, as there is no table to search. Afterwards, with
// rejoin_nearest, the follower goes on from the curve point nearest to where the object stands
// now, which matters if something else moved it during the pause. The object itself moves at the
// next advance().
void PathFollower::resume() {
    told_ = true;
    if (!paused_) return;
    paused_ = false;
    if (rejoin_nearest && built_ && total_ > 0.0f) distance = nearest_distance(object().world_position());
}

// Takes a copy of the points as they are now: moving a child of the path object or editing points
// changes nothing until the next call.
void PathFollower::rebuild() {
    std::vector<glm::vec3> raw;
    if (path.is_set()) {
        engine::SceneObject* p = engine().get(path);
        if (p)
            for (auto h : p->children())
                if (engine::SceneObject* c = engine().get(h)) raw.push_back(c->world_position());
    } else {
        // Listed points count as world positions, like the children's above: place() hands the
        // curve to set_world_position() unchanged.
        raw = points;
    }
    ctrl_.clear();
    // One point that is not finite would spoil every length summed after it, so it is dropped
    // here.
    for (const auto& p : raw)
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
            (ctrl_.empty() || glm::distance(ctrl_.back(), p) > kSamePoint))
            ctrl_.push_back(p);
    // A loop written as A, B, C, A becomes A, B, C: the closing segment is implied, and a repeated
    // A would give it no length.
    if (closed && ctrl_.size() > 1 && glm::distance(ctrl_.back(), ctrl_.front()) <= kSamePoint) ctrl_.pop_back();

    samples_.clear();
    total_ = 0.0f;
    // Set even when the points do not suffice; total_ stays 0 then, and that keeps advance() and
    // place() still.
    built_ = true;
    if (ctrl_.size() < 2) {
        engine::log::error("kit", "path follower \"{}\": a path needs at least 2 distinct control points, found {}", object().path(),
                           ctrl_.size());
        return;
    }
    // Four points make four segments when closed, the last one running back to the first, and
    // three when open.
    const int segments = static_cast<int>(closed ? ctrl_.size() : ctrl_.size() - 1);
    glm::vec3 prev = eval(0, 0.0f);
    for (int seg = 0; seg < segments; ++seg)
        for (int k = 0; k < kSamplesPerSegment; ++k) {
            // t stops at 31/32, because a segment's end is the next one's start. Only the very
            // last end is added after the loop, so 3 segments give 97 samples.
            const float t = static_cast<float>(k) / kSamplesPerSegment;
            const glm::vec3 p = eval(seg, t);
            total_ += glm::distance(prev, p);
            prev = p;
            samples_.push_back({total_, seg, t});
        }
    const glm::vec3 last = eval(segments - 1, 1.0f);
    total_ += glm::distance(prev, last);
    samples_.push_back({total_, segments - 1, 1.0f});
    distance = wrap(distance);
}

// Catmull-Rom by repeated interpolation over four points: t = 0 gives control point `segment`, t =
// 1 the one after it, and the outer two only shape the bend.
glm::vec3 PathFollower::eval(int segment, float t) const {
    const int n = static_cast<int>(ctrl_.size());
    auto at = [&](int i) -> glm::vec3 {
        // The second modulo is for negative indices: with 4 points, -1 becomes 3.
        if (closed) return ctrl_[static_cast<std::size_t>(((i % n) + n) % n)];
        // Open ends continue straight on, so the curve leaves the end points along their segment.
        if (i < 0) return 2.0f * ctrl_[0] - ctrl_[1];
        if (i >= n) return 2.0f * ctrl_[static_cast<std::size_t>(n - 1)] - ctrl_[static_cast<std::size_t>(n - 2)];
        return ctrl_[static_cast<std::size_t>(i)];
    };
    const glm::vec3 p0 = at(segment - 1), p1 = at(segment), p2 = at(segment + 1), p3 = at(segment + 2);
    // Centripetal knots (square root of the chord): no cusps or loops within a segment.
    const float t0 = 0.0f;
    // The lower bound keeps the knots apart, so none of the divisions below is by zero.
    const float t1 = t0 + std::sqrt(std::max(glm::distance(p0, p1), kSamePoint));
    const float t2 = t1 + std::sqrt(std::max(glm::distance(p1, p2), kSamePoint));
    const float t3 = t2 + std::sqrt(std::max(glm::distance(p2, p3), kSamePoint));
    const float u = t1 + (t2 - t1) * t;
    const glm::vec3 a1 = ((t1 - u) * p0 + (u - t0) * p1) / (t1 - t0);
    const glm::vec3 a2 = ((t2 - u) * p1 + (u - t1) * p2) / (t2 - t1);
    const glm::vec3 a3 = ((t3 - u) * p2 + (u - t2) * p3) / (t3 - t2);
    const glm::vec3 b1 = ((t2 - u) * a1 + (u - t0) * a2) / (t2 - t0);
    const glm::vec3 b2 = ((t3 - u) * a2 + (u - t1) * a3) / (t3 - t1);
    return ((t2 - u) * b1 + (u - t1) * b2) / (t2 - t1);
}

// fmod keeps the sign, hence the added length: on a closed path of 100, -10 becomes 90. An open
// path stops at its ends.
float PathFollower::wrap(float s) const {
    if (total_ <= 0.0f || !std::isfinite(s)) return 0.0f;
    if (closed) {
        s = std::fmod(s, total_);
        return s < 0.0f ? s + total_ : s;
    }
    return std::clamp(s, 0.0f, total_);
}

void PathFollower::locate(float s, int& segment, float& t) const {
    s = wrap(s);
    auto it = std::upper_bound(samples_.begin(), samples_.end(), s, [](float v, const Sample& x) { return v < x.s; });
    if (it == samples_.begin()) {
        segment = samples_.front().segment;
        t = samples_.front().t;
        return;
    }
    // An open path's very end lands here, as no sample lies beyond total_.
    if (it == samples_.end()) {
        segment = samples_.back().segment;
        t = samples_.back().t;
        return;
    }
    const Sample& a = *(it - 1);
    const Sample& b = *it;
    // Where b opens the next segment its t is 0, but seen from a's segment the same point is t =
    // 1. Without this, t would run backwards from 31/32 to 0.
    const float tb = b.segment == a.segment ? b.t : 1.0f;
    const float span = b.s - a.s;
    const float f = span > 0.0f ? (s - a.s) / span : 0.0f;
    segment = a.segment;
    t = a.t + (tb - a.t) * f;
}

glm::vec3 PathFollower::position_at(float s) const {
    if (ctrl_.empty()) return object().world_position();
    if (samples_.empty()) return ctrl_.front();
    int seg = 0;
    float t = 0.0f;
    locate(s, seg, t);
    return eval(seg, t);
}

glm::vec3 PathFollower::tangent_at(float s) const {
    if (total_ <= 0.0f) return {0.0f, 0.0f, 1.0f};
    const float h = std::min(0.05f, total_ * 0.01f);
    float lo = s - h, hi = s + h;
    if (!closed) {
        // Near an open end the two probes would clamp onto each other; this keeps them at least h
        // apart.
        lo = std::clamp(lo, 0.0f, total_ - h);
        hi = std::clamp(hi, h, total_);
    }
    const glm::vec3 d = position_at(hi) - position_at(lo);
    const float len = glm::length(d);
    return len > 0.0f ? d / len : glm::vec3(0.0f, 0.0f, 1.0f);
}

float PathFollower::nearest_distance(glm::vec3 p) const {
    if (samples_.empty()) return 0.0f;
    auto d2_at = [&](float s) {
        const glm::vec3 d = position_at(s) - p;
        return glm::dot(d, d);
    };
    std::size_t best_i = 0;
    float best_d2 = -1.0f;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        const glm::vec3 d = eval(samples_[i].segment, samples_[i].t) - p;
        const float d2 = glm::dot(d, d);
        if (best_d2 < 0.0f || d2 < best_d2) {
            best_d2 = d2;
            best_i = i;
        }
    }
    // Refine between the neighbouring samples, zooming in twice.
    float lo = samples_[best_i > 0 ? best_i - 1 : 0].s;
    float hi = samples_[std::min(best_i + 1, samples_.size() - 1)].s;
    float best = samples_[best_i].s;
    // Each round narrows the range to one step either side of the best, an eighth of what it was,
    // so the steps are 1/16, 1/128 and 1/1024 of the first range.
    for (int round = 0; round < 3; ++round) {
        const float step = (hi - lo) / 16.0f;
        for (int k = 0; k <= 16; ++k) {
            const float s = lo + step * static_cast<float>(k);
            const float d2 = d2_at(s);
            if (d2 < best_d2) {
                best_d2 = d2;
                best = s;
            }
        }
        lo = best - step;
        hi = best + step;
    }
    // Zooming in around the seam of a closed path can leave best below 0 or past total_.
    return wrap(best);
}

void PathFollower::place() {
    if (total_ <= 0.0f) return;
    object().set_world_position(position_at(distance));
    if (!face_tangent) return;
    // Faces the way it travels: a negative speed or a PingPong return turns it round, both
    // together cancel out.
    glm::vec3 dir = tangent_at(distance) * ((speed * direction_) < 0.0f ? -1.0f : 1.0f);
    // Straight up or down has no heading: keep the last one.
    if (std::abs(glm::dot(dir, glm::vec3(0.0f, 1.0f, 0.0f))) > 0.999f) return;
    last_rotation_ = glm::quatLookAtLH(dir, glm::vec3(0.0f, 1.0f, 0.0f));
    object().set_world_rotation(last_rotation_);
}

void PathFollower::hold_at(float s) {
    holding_ = true;
    hold_ = s;
}

void PathFollower::advance(float dt) {
    if (paused_ || finished_ || !built_ || total_ <= 0.0f || !(dt > 0.0f)) return;
    float step = speed * direction_ * dt;
    if (holding_ && step != 0.0f) {
        // Metres left to the hold the way it runs; on a closed path a hold just behind is reached already.
        const float way = step > 0.0f ? 1.0f : -1.0f;
        // On a closed path of 100, going forward from 95 to a hold at 5 gives -90, which the wrap
        // below makes 10 m ahead.
        float room = (hold_ - distance) * way;
        if (closed) {
            room = std::fmod(room, total_);
            if (room < 0.0f) room += total_;
            // Having overrun the hold by 0.2 m leaves nearly a whole lap of room; this reads it as
            // arrived instead of sending the follower round again.
            if (room > total_ - 0.5f) room = 0.0f;
        }
        room = std::max(room, 0.0f);
        const float slow = std::clamp(room / kBrake, kCrawl, 1.0f);
        // Capped by the room left, so even a long step ends on the hold and not past it.
        step = way * std::min(std::abs(step) * slow, room);
        if (step == 0.0f) return;
    }
    float s = distance + step;
    if (closed || end_mode == EndMode::Loop) {
        // An open Loop jumps from one end to the other: on a length of 100, 103 becomes 3 and -3
        // becomes 97.
        s = closed ? wrap(s) : (s > total_ ? std::fmod(s, total_) : s < 0.0f ? total_ + std::fmod(s, total_) : s);
    } else if (end_mode == EndMode::PingPong) {
        // Bounce off the ends; a step longer than the path bounces more than once.
        for (int i = 0; i < 8 && (s > total_ || s < 0.0f); ++i) {
            // On a length of 10, 12 is mirrored to 8 and the direction flips with it.
            s = s > total_ ? 2.0f * total_ - s : -s;
            direction_ = -direction_;
        }
        s = std::clamp(s, 0.0f, total_);
    } else {
        if (s >= total_ || s <= 0.0f) finished_ = true;
        s = std::clamp(s, 0.0f, total_);
    }
    distance = s;
    place();
}

void PathFollower::start() {
    if (!told_) paused_ = start_paused;  // a pause() or resume() before the start wins
    rebuild();
    // A body has to move in step with the physics, so update() then leaves the driving to the
    // callback.
    in_steps_ = object().get_component<engine::RigidBody>() != nullptr;
    if (in_steps_) engine().service<engine::Physics>().add_step_callback(*this, [this](float dt) { advance(dt); });
    // A follower that starts paused stays where the scene put it until it first advances.
    if (!paused_) place();
}

void PathFollower::update() {
    if (!in_steps_) advance(engine().time().delta_time);
}

}  // namespace kit
