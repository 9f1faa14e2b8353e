#include "kit/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/json_view.h"
#include "engine/log.h"

namespace kit {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Most cycles one simulate() runs through: a tiny duration cannot spin the frame.
constexpr int kMaxCyclesPerStep = 64;

float lerp(float a, float b, float t) { return a + (b - a) * t; }

void refresh_look(const ParticleSystem& s, Particle& p) {
    const float t = p.lifetime > 0.0f ? std::clamp(p.age / p.lifetime, 0.0f, 1.0f) : 1.0f;
    p.size = p.start_size * lerp(s.size_over_life.x, s.size_over_life.y, t);
    p.color = s.start_color + (s.end_color - s.start_color) * t;
}

}  // namespace

// ---------------------------------------------------------------- ParticleSystem

void ParticleSystem::awake() {
    if (play_on_awake) play(false);
}

void ParticleSystem::update() {
    const auto& t = engine().time();
    simulate(use_unscaled_time ? t.unscaled_delta_time : t.delta_time);
}

namespace {

// The systems on the objects under `o`, depth first, parents before children.
void each_system_below(const engine::Engine& e, const engine::SceneObject& o, engine::FunctionRef<void(ParticleSystem&)> f) {
    for (engine::ObjectHandle h : o.children()) {
        const engine::SceneObject* c = e.get(h);
        if (!c) continue;
        for (const auto& comp : c->components())
            if (auto* p = dynamic_cast<ParticleSystem*>(comp.get())) f(*p);
        each_system_below(e, *c, f);
    }
}

}  // namespace

// This system, then (with `children`) those below it; nothing is listed, so a
// play at every spawn allocates nothing.
void ParticleSystem::each_system(bool children, engine::FunctionRef<void(ParticleSystem&)> f) {
    f(*this);
    if (children) each_system_below(engine(), object(), f);
}

void ParticleSystem::play(bool children) {
    each_system(children, [](ParticleSystem& s) {
        if (s.emitting_) return;
        // The seed is taken at the first emission, so fields set right after play() count.
        s.seeded_ = false;
        s.clock_ = 0.0f;
        s.rate_carry_ = 0.0;
        s.emitting_ = true;
    });
}

void ParticleSystem::stop(bool children, bool clear_them) {
    each_system(children, [clear_them](ParticleSystem& s) {
        s.emitting_ = false;
        if (clear_them) s.clear();
    });
}

void ParticleSystem::clear() { particles_.clear(); }

std::size_t ParticleSystem::most_alive() const {
    if (max_particles <= 0) return 0;
    // Cycles whose particles can overlap, each with its bursts and its rate.
    const float cycle = std::max(duration, 1e-3f);
    const double cycles = looping ? std::ceil(max_lifetime() / cycle) + 1.0 : 1.0;
    double per_cycle = std::ceil(static_cast<double>(std::max(0.0f, rate_over_time)) * std::min(cycle, max_lifetime())) + 1.0;
    for (const Burst& b : bursts) per_cycle += std::max(0, b.count);
    return static_cast<std::size_t>(std::min(cycles * per_cycle, static_cast<double>(max_particles)));
}

void ParticleSystem::reserve_ahead(engine::Engine&, std::size_t) { particles_.reserve(most_alive()); }

void ParticleSystem::emit(int count) {
    if (!seeded_) {
        current_seed_ = seed != 0 ? seed : engine().random().next();
        rng_.reseed(current_seed_);
        seeded_ = true;
    }
    // Room for the whole emission at once (a burst is one allocation, not a doubling per few particles).
    if (count > 0 && max_particles > 0) {
        const std::size_t want = std::min(particles_.size() + static_cast<std::size_t>(count), static_cast<std::size_t>(max_particles));
        if (want > particles_.capacity()) particles_.reserve(std::max(want, particles_.capacity() * 2));
    }
    for (int i = 0; i < count && static_cast<int>(particles_.size()) < max_particles; ++i) emit_one();
}

void ParticleSystem::emit_one() {
    Particle p;
    // Draw order is part of what a seed means: keep it.
    p.lifetime = rng_.range(std::min(start_lifetime.x, start_lifetime.y), std::max(start_lifetime.x, start_lifetime.y));
    const float speed = rng_.range(std::min(start_speed.x, start_speed.y), std::max(start_speed.x, start_speed.y));
    p.start_size = rng_.range(std::min(start_size.x, start_size.y), std::max(start_size.x, start_size.y));
    const float azimuth = rng_.range(0.0f, 2.0f * kPi);
    const float tilt = rng_.range(0.0f, std::clamp(shape_angle, 0.0f, 180.0f)) * kPi / 180.0f;
    const float radius = shape_radius > 0.0f ? shape_radius * std::sqrt(rng_.value()) : 0.0f;

    const glm::vec3 dir{std::sin(tilt) * std::cos(azimuth), std::cos(tilt), std::sin(tilt) * std::sin(azimuth)};
    const glm::vec3 start{radius * std::cos(azimuth), 0.0f, radius * std::sin(azimuth)};
    if (world_space) {
        p.position = glm::vec3(object().world_matrix() * glm::vec4(start, 1.0f));
        p.velocity = object().world_rotation() * dir * speed;
    } else {
        p.position = start;
        p.velocity = dir * speed;
    }
    refresh_look(*this, p);
    particles_.push_back(p);
}

void ParticleSystem::run_emission(float from, float to) {
    rate_carry_ += static_cast<double>(std::max(0.0f, rate_over_time)) * (to - from);
    // frame deltas are floats: 29.9999999 after a second at 30 per second is 30
    const auto n = static_cast<int>(std::floor(rate_carry_ + 1e-6));
    rate_carry_ -= n;
    emit(n);
    for (const Burst& b : bursts)
        if (b.time >= from && b.time < to) emit(b.count);
}

void ParticleSystem::simulate(float dt) {
    if (!(dt > 0.0f)) return;  // paused (time scale 0), or a bad delta

    glm::vec3 gravity = particle_gravity * gravity_modifier;
    if (!world_space) gravity = glm::inverse(object().world_rotation()) * gravity;
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
        refresh_look(*this, p);
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });

    if (!emitting_) return;
    const float cycle = std::max(duration, 1e-3f);
    float left = dt;
    for (int i = 0; i < kMaxCyclesPerStep && emitting_; ++i) {
        const float end = std::min(clock_ + left, cycle);
        run_emission(clock_, end);
        left -= end - clock_;
        clock_ = end;
        if (clock_ < cycle) break;
        if (!looping) {
            emitting_ = false;
            break;
        }
        clock_ = 0.0f;
        if (left <= 0.0f) break;
    }
}

// ---------------------------------------------------------------- Trail

glm::vec4 Trail::color_of(const Point& p) const {
    const float t = time > 0.0f ? std::clamp(p.age / time, 0.0f, 1.0f) : 1.0f;
    return start_color + (end_color - start_color) * t;
}

float Trail::width_of(const Point& p) const {
    const float t = time > 0.0f ? std::clamp(p.age / time, 0.0f, 1.0f) : 1.0f;
    return start_width + (end_width - start_width) * t;
}

void Trail::detach() {
    detach_in_place(engine(), object_handle());
    detached_ = true;
}

void Trail::reserve_ahead(engine::Engine& e, std::size_t) {
    // As simulate() sizes it on the first step, for a step no longer than the fixed one.
    const float dt = std::min(e.config().fixed_dt, 1.0f / 60.0f);
    if (time > 0.0f && dt > 0.0f) points_.reserve(static_cast<std::size_t>(std::clamp(std::ceil(time / dt) + 2.0f, 4.0f, 512.0f)));
}

void Trail::update() {
    const auto& t = engine().time();
    simulate(use_unscaled_time ? t.unscaled_delta_time : t.delta_time);
}

void Trail::simulate(float dt) {
    if (!(dt > 0.0f)) return;
    for (Point& p : points_) p.age += dt;
    // oldest first, so the dead ones are a prefix
    const auto alive = std::find_if(points_.begin(), points_.end(), [&](const Point& p) { return p.age < time; });
    points_.erase(points_.begin(), alive);

    if (emitting && !detached_) {
        // At most one point a step, each living `time` seconds: the list is
        // sized once for that, not grown point by point as the shot flies.
        if (points_.capacity() == 0 && time > 0.0f)
            points_.reserve(static_cast<std::size_t>(std::clamp(std::ceil(time / dt) + 2.0f, 4.0f, 512.0f)));
        const glm::vec3 head = object().world_position();
        if (points_.empty() || glm::distance(points_.back().position, head) >= min_point_distance) points_.push_back({head, 0.0f});
    }
    if (!points_.empty()) had_points_ = true;
    if (destroy_when_faded && (detached_ || !emitting) && had_points_ && points_.empty()) {
        had_points_ = false;  // one destroy
        engine().destroy(object_handle());
    }
}

// ---------------------------------------------------------------- detaching

void detach_in_place(engine::Engine& e, engine::ObjectHandle h) {
    engine::SceneObject* o = e.get(h);
    ENGINE_FAIL_IF(o == nullptr, , "no object to detach");
    if (!o->parent().is_set()) return;
    const glm::mat4 m = o->world_matrix();
    const glm::vec3 position = o->world_position();
    const glm::quat rotation = o->world_rotation();
    const glm::vec3 scale{glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))};
    e.set_parent(h, {});
    o->transform().set_position(position);
    o->transform().set_rotation(rotation);
    o->transform().set_scale(scale);
}

}  // namespace kit

namespace engine {

bool FieldTraits<kit::Burst>::read(const JsonView& j, kit::Burst& out, ReadContext& ctx) {
    if (j.kind() != JsonView::Kind::object) return ctx.expected("{\"time\": seconds, \"count\": n}", j);
    bool ok = true;
    j.for_each_member([&](std::string_view key, JsonView v) {
        if (!ok) return;
        ctx.push("." + std::string(key));
        if (key == "time") ok = FieldTraits<float>::read(v, out.time, ctx);
        else if (key == "count") ok = FieldTraits<int>::read(v, out.count, ctx);
        else ok = ctx.fail("unknown field");
        ctx.pop();
    });
    return ok;
}

JsonValue FieldTraits<kit::Burst>::write(const kit::Burst& v, const WriteContext&) {
    return {{"time", v.time}, {"count", v.count}};
}

}  // namespace engine
