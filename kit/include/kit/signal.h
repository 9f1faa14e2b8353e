#pragma once
// Traffic signals at crossings and the vehicles that stop for them.
//
// A TrafficSignal stands on a corner facing the traffic it governs (that
// traffic comes towards its face, along its -z). It runs a fixed cycle in
// the scene's scaled time: green, amber, then red while the crossing's other
// street has its green and amber, with a moment of red both ways between
// them. Two signals of one crossing share `offset` and differ in `phase`.
// Its mesh's lamps (sub-meshes 1, 2, 3: red, amber, green) are lit or dim as
// it shows.
//
// A SignalStop on a vehicle beside its PathFollower looks for the nearest
// signal ahead on its way that governs its direction of travel; while that
// signal shows red, or amber further off than the vehicle could stop, the
// follower is held short of the signal's stop line (PathFollower::hold_at),
// a vehicle length behind each vehicle already waiting there. At green the
// hold is let go.
#include <array>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/handle.h"
#include "engine/object.h"

namespace kit {

struct Material;
class PathFollower;

class TrafficSignal : public engine::Component {
public:
    enum class Aspect : std::uint8_t { Green, Amber, Red };

    float green = 9.0f;        ///< seconds of green
    float amber = 2.5f;        ///< seconds of amber after it
    float all_red = 1.5f;      ///< seconds both ways show red before the other street's green
    int phase = 0;             ///< 0: green first in the cycle; 1: half a cycle later (the crossing street)
    float offset = 0.0f;       ///< seconds the crossing's cycle is ahead of the scene's clock
    /// The stop line, in the signal's own space: where the traffic it governs waits.
    glm::vec3 stop_offset{0.0f, 0.0f, 4.0f};
    float reach = 3.0f;        ///< metres either side of the stop line a vehicle counts as in its lane

    /// Seconds of one whole cycle (both streets).
    float cycle() const { return 2.0f * (green + amber + all_red); }
    /// What it shows now.
    Aspect aspect() const { return aspect_at(clock_); }
    /// What it shows `t` seconds after the scene's clock started.
    Aspect aspect_at(float t) const;
    /// The stop line in world space.
    glm::vec3 stop_point() const;
    /// The unit direction, in world space, of the traffic it governs (towards its face).
    glm::vec3 governs() const;

    /// Vehicles waiting at the stop line: `who` is `along` metres short of it (kept up each frame).
    void wait(const void* who, float along);
    /// `who` waits here no longer.
    void leave(const void* who);
    /// How many other vehicles wait nearer the stop line than `along`.
    int waiting_ahead(const void* who, float along) const;

    void start() override;
    void update() override;

private:
    void show(Aspect a);

    struct Waiting {
        const void* who = nullptr;
        float along = 0.0f;
    };
    std::array<Waiting, 8> waiting_{};
    float clock_ = 0.0f;
    Aspect shown_ = Aspect::Green;
    bool looks_ = false;
    std::array<std::shared_ptr<Material>, 3> lit_, dim_;  // red, amber, green
};

class SignalStop : public engine::Component {
public:
    float look_ahead = 30.0f;  ///< metres ahead it looks for a signal
    float gap = 7.5f;          ///< metres from one waiting vehicle to the next
    float commit = 5.0f;       ///< at amber, a stop line nearer than this is driven over

    /// The signal it waits at (nullptr when it drives on).
    const TrafficSignal* waiting_at() const;

    void start() override;
    void update() override;
    void on_disable() override;

private:
    void let_go();

    engine::Handle<engine::Component> follower_;
    engine::Handle<engine::Component> waiting_;
};

}  // namespace kit
