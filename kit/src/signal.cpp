/*
 * Runs traffic lights from a clock and makes vehicles that follow a path stop at them. A signal
 * works out its aspect from time and repaints its lamps only when that changes. Each frame a
 * vehicle picks the nearest signal governing its heading, enters itself in that signal's waiting
 * list with its distance to the line, and holds its PathFollower short of the line by one gap per
 * vehicle ahead. Once no signal stops it, it gives up both the entry and the hold.
 */
#include "kit/signal.h"

#include <algorithm>
#include <cmath>

#include "kit/mesh.h"
#include "kit/path.h"

namespace kit {

namespace {

// Lamps on their sub-meshes, in Aspect order's opposite: red 1, amber 2, green 3.
constexpr std::size_t kLampOf[3] = {3, 2, 1};  // Green, Amber, Red
const glm::vec3 kLampColour[3] = {{0.1f, 0.85f, 0.3f}, {1.0f, 0.62f, 0.08f}, {0.95f, 0.1f, 0.08f}};
constexpr float kDim = 0.18f;

}  // namespace

// The phase flag shifts the signal by half a cycle. With a cycle of 24, green 10 and amber 2, such
// a signal at t = 5 and offset 0 gets -7, wraps to 17 and is red.
TrafficSignal::Aspect TrafficSignal::aspect_at(float t) const {
    const float c = cycle();
    if (!(c > 0.0f)) return Aspect::Green;
    float u = std::fmod(t + offset - (phase ? c * 0.5f : 0.0f), c);
    // fmod keeps the sign of its dividend, so a negative remainder must be moved into the cycle or
    // it would read as green.
    if (u < 0.0f) u += c;
    if (u < green) return Aspect::Green;
    if (u < green + amber) return Aspect::Amber;
    return Aspect::Red;
}

glm::vec3 TrafficSignal::stop_point() const {
    return glm::vec3(object().world_matrix() * glm::vec4(stop_offset, 1.0f));
}

// Traffic drives towards the lamps, so the result is the local +Z axis reversed, flattened and
// normalised; one pointing straight up or down gives world -Z.
glm::vec3 TrafficSignal::governs() const {
    glm::vec3 face = glm::vec3(object().world_matrix() * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
    face.y = 0.0f;
    const float len = glm::length(face);
    return len > 0.0f ? -face / len : glm::vec3(0.0f, 0.0f, -1.0f);
}

// The whole list is searched before a free slot is used, so a vehicle never holds two entries;
// when the list is full, a newcomer goes unrecorded.
void TrafficSignal::wait(const void* who, float along) {
    Waiting* free = nullptr;
    for (Waiting& w : waiting_) {
        if (w.who == who) {
            w.along = along;
            return;
        }
        if (!w.who && !free) free = &w;
    }
    if (free) *free = {who, along};
}

void TrafficSignal::leave(const void* who) {
    for (Waiting& w : waiting_)
        if (w.who == who) w = {};
}

int TrafficSignal::waiting_ahead(const void* who, float along) const {
    int n = 0;
    for (const Waiting& w : waiting_) n += w.who && w.who != who && w.along < along;
    return n;
}

void TrafficSignal::start() {
    // Lit and dim lamps of its own: the template's materials may be shared by every signal.
    if (auto* r = object().get_component<MeshRenderer>(); r && r->materials.size() > 3) {
        for (int a = 0; a < 3; ++a) {
            Material lit = r->material(kLampOf[a]);
            lit.color = glm::vec4(kLampColour[a], 1.0f);
            lit.glow = kLampColour[a];
            Material dim = lit;
            dim.color = glm::vec4(kLampColour[a] * kDim, 1.0f);
            dim.glow = glm::vec3(0.0f);
            lit_[static_cast<std::size_t>(a)] = std::make_shared<Material>(lit);
            dim_[static_cast<std::size_t>(a)] = std::make_shared<Material>(dim);
        }
        looks_ = true;
    }
    // Painted unconditionally, since update skips an aspect equal to shown_.
    show(aspect());
}

void TrafficSignal::update() {
    clock_ += engine().time().delta_time;
    if (const Aspect a = aspect(); a != shown_) show(a);
}

void TrafficSignal::show(Aspect a) {
    // Stored before the early returns, or update would call this every frame on a signal without
    // lamps.
    shown_ = a;
    if (!looks_) return;
    auto* r = object().get_component<MeshRenderer>();
    if (!r) return;
    for (std::size_t k = 0; k < 3; ++k)
        r->materials[kLampOf[k]].material = (static_cast<std::size_t>(a) == k ? lit_ : dim_)[k];
}

// ---------------------------------------------------------------- the vehicle

const TrafficSignal* SignalStop::waiting_at() const { return engine().get(waiting_.as<TrafficSignal>()); }

void SignalStop::start() {
    if (auto* f = object().get_component<PathFollower>()) follower_ = f->handle();
}

void SignalStop::let_go() {
    if (auto* s = engine().get(waiting_.as<TrafficSignal>())) s->leave(this);
    waiting_ = {};
    if (auto* f = engine().get(follower_.as<PathFollower>())) f->release_hold();
}

// The signal keeps this component's raw pointer, so the entry must go or others would queue behind
// it.
void SignalStop::on_disable() { let_go(); }

void SignalStop::update() {
    auto* f = engine().get(follower_.as<PathFollower>());
    if (!f || f->length() <= 0.0f) return;
    if (f->is_paused()) {
        // Stopped for the hero or driven by him: nobody waits behind it at a signal.
        if (waiting_.is_set()) let_go();
        return;
    }
    const glm::vec3 at = object().world_position();
    glm::vec3 heading = f->tangent_at(f->distance) * (f->speed < 0.0f ? -1.0f : 1.0f);
    heading.y = 0.0f;
    if (glm::length(heading) <= 0.0f) return;
    heading = glm::normalize(heading);

    // The nearest signal ahead whose traffic this is.
    TrafficSignal* next = nullptr;
    float next_along = look_ahead;
    engine().each_component<TrafficSignal>([&](TrafficSignal& s) {
        if (!s.is_active_and_enabled()) return;
        const glm::vec3 d = s.governs();
        if (glm::dot(heading, d) < 0.8f) return;
        glm::vec3 r = s.stop_point() - at;
        r.y = 0.0f;
        const float along = glm::dot(r, d);
        // The signal it waits at stays its own up to the line; any other only well before it.
        if (along < (waiting_ == s.handle() ? -1.0f : 0.5f) || along >= next_along) return;
        if (glm::length(r - along * d) > s.reach) return;
        next = &s;
        next_along = along;
    });

    // Amber stops a vehicle that is farther off than commit or already waits here; a closer one
    // drives on.
    const bool stop = next && (next->aspect() == TrafficSignal::Aspect::Red ||
                               (next->aspect() == TrafficSignal::Aspect::Amber &&
                                (next_along > commit || (waiting_.is_set() && waiting_ == next->handle()))));
    if (!stop) {
        if (waiting_.is_set()) let_go();
        return;
    }
    if (waiting_.is_set() && waiting_ != next->handle())
        if (auto* s = engine().get(waiting_.as<TrafficSignal>())) s->leave(this);
    waiting_ = next->handle();
    next->wait(this, next_along);
    const float short_of = gap * static_cast<float>(next->waiting_ahead(this, next_along));
    f->hold_at(f->distance + std::max(0.0f, next_along - short_of) * (f->speed < 0.0f ? -1.0f : 1.0f));
}

}  // namespace kit
