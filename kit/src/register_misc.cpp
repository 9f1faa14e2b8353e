// Scene-file names and fields of the kit's input, path, minimap, tween, walk,
// particle and mesh types.
#include "engine/registry.h"
#include "kit/device_text.h"
#include "kit/flee.h"
#include "kit/mesh.h"
#include "kit/minimap.h"
#include "kit/particles.h"
#include "kit/path.h"
#include "kit/signal.h"
#include "kit/tween.h"
#include "kit/walk.h"

namespace kit {

// Ties the names used in scene files and calls to C++ members. The strings are the outside
// contract: renaming a member is harmless as long as its string stays, while changing a string
// breaks the scenes that use it. A field_custom entry has its own reader and writer; the ones here
// refuse to be read from a file and write a live value, so a scene that tries to set such a result
// gets an error and is not quietly ignored.
void register_misc_types(engine::Registry& r) {
    // After a change to points, path or closed, call rebuild(): the length table is made only
    // there, while wrap() and eval() look at closed at once. distance is both the starting place
    // and the running one, as advance() writes it back. A negative speed runs the path backwards,
    // and end_mode counts only on an open path. paused cannot be set from a file, because start()
    // takes the first state from start_paused.
    r.component<PathFollower>("PathFollower")
        .field("points", &PathFollower::points)
        .field("path", &PathFollower::path)
        .field("closed", &PathFollower::closed)
        .field("speed", &PathFollower::speed)
        .field("end_mode", &PathFollower::end_mode)
        .field("face_tangent", &PathFollower::face_tangent)
        .field("start_paused", &PathFollower::start_paused)
        .field("rejoin_nearest", &PathFollower::rejoin_nearest)
        .field("distance", &PathFollower::distance)
        .field_custom(
            "paused", [](PathFollower&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only: use start_paused"); },
            [](const PathFollower& p, const engine::WriteContext&) { return engine::JsonValue(p.is_paused()); })
        .method("pause", &PathFollower::pause)
        .method("resume", &PathFollower::resume)
        .method("rebuild", &PathFollower::rebuild)
        .method("is_paused", &PathFollower::is_paused)
        .method("release_hold", &PathFollower::release_hold)
        .method("holding", &PathFollower::holding);

    // phase is an ordinary field here and can be set from a scene, unlike the phase of WalkCycle
    // below, which comes from a getter and is refused.
    r.component<TrafficSignal>("TrafficSignal")
        .field("green", &TrafficSignal::green)
        .field("amber", &TrafficSignal::amber)
        .field("all_red", &TrafficSignal::all_red)
        .field("phase", &TrafficSignal::phase)
        .field("offset", &TrafficSignal::offset)
        .field("stop_offset", &TrafficSignal::stop_offset)
        .field("reach", &TrafficSignal::reach);

    r.component<SignalStop>("SignalStop")
        .field("look_ahead", &SignalStop::look_ahead)
        .field("gap", &SignalStop::gap)
        .field("commit", &SignalStop::commit);

    // fleeing is a method, so it is asked for by a call and is not among the fields a scene holds.
    r.component<Flee>("Flee")
        .field("radius", &Flee::radius)
        .field("speed", &Flee::speed)
        .field("time", &Flee::time)
        .field("walk_speed", &Flee::walk_speed)
        .method("fleeing", &Flee::fleeing);

    r.component<DeviceText>("DeviceText")
        .field("text", &DeviceText::text)
        .field("keyboard_mouse", &DeviceText::keyboard_mouse)
        .field("gamepad", &DeviceText::gamepad)
        .field("touch", &DeviceText::touch);
    r.component<MinimapIcon>("MinimapIcon").field("kind", &MinimapIcon::kind);
    r.component<MinimapOutline>("MinimapOutline")
        .field("streets", &MinimapOutline::streets)
        .field("water", &MinimapOutline::water)
        .field("blocks", &MinimapOutline::blocks)
        .field("parks", &MinimapOutline::parks)
        .field("squares", &MinimapOutline::squares);
    // Everything but markers is a setting. markers is a result, listed afresh from m.markers()
    // each time it is written.
    r.component<Minimap>("Minimap")
        .field("target", &Minimap::target)
        .field("centre", &Minimap::centre)
        .field("size", &Minimap::size)
        .field("zoom", &Minimap::zoom)
        .field("rotate_with_target", &Minimap::rotate_with_target)
        .field("show_outside", &Minimap::show_outside)
        .field("player_tag", &Minimap::player_tag)
        .field("enemy_tags", &Minimap::enemy_tags)
        .field("vehicle_tags", &Minimap::vehicle_tags)
        .field_custom(
            "markers", [](Minimap&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only"); },
            [](const Minimap& m, const engine::WriteContext& ctx) {
                // Starts as an array, so a map without markers still writes a list, only an empty
                // one.
                auto list = engine::JsonValue::array();
                // The object goes out as its scene path, since a handle means nothing outside the
                // running engine, and the kind goes through its own traits, so it is written the
                // same way as in any MarkerKind field.
                for (const MinimapMarker& k : m.markers())
                    list.push_back({{"kind", engine::FieldTraits<MarkerKind>::write(k.kind, ctx)},
                                    {"path", ctx.object_path(k.object)},
                                    {"position", engine::JsonValue::array({k.position.x, k.position.y})},
                                    {"heading", k.heading},
                                    {"inside", k.inside}});
                return list;
            });

    // run_speed is a setting while speed is a result, and so is phase: both come from getters and
    // refuse to be read from a file.
    r.component<WalkCycle>("WalkCycle")
        .field("stride", &WalkCycle::stride)
        .field("leg_swing", &WalkCycle::leg_swing)
        .field("arm_swing", &WalkCycle::arm_swing)
        .field("run_speed", &WalkCycle::run_speed)
        .field("limb_top", &WalkCycle::limb_top)
        .field("left_leg", &WalkCycle::left_leg)
        .field("right_leg", &WalkCycle::right_leg)
        .field("left_arm", &WalkCycle::left_arm)
        .field("right_arm", &WalkCycle::right_arm)
        .field_custom(
            "phase", [](WalkCycle&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only"); },
            [](const WalkCycle& w, const engine::WriteContext&) { return engine::JsonValue(w.phase()); })
        .field_custom(
            "speed", [](WalkCycle&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only"); },
            [](const WalkCycle& w, const engine::WriteContext&) { return engine::JsonValue(w.speed()); });

    // state can be seen but not assigned; play, cancel and finish are the calls offered for
    // steering the tween. Its writer uses the traits of the State enum, so the value takes the
    // form those traits give it.
    r.component<RectTween>("RectTween")
        .field("from", &RectTween::from)
        .field("to", &RectTween::to)
        .field("duration", &RectTween::duration)
        .field("delay", &RectTween::delay)
        .field("easing", &RectTween::easing)
        .field("real_time", &RectTween::real_time)
        .field("play_on_start", &RectTween::play_on_start)
        .field("on_complete", &RectTween::on_complete)
        .field_custom(
            "state", [](RectTween&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only"); },
            [](const RectTween& t, const engine::WriteContext& ctx) { return engine::FieldTraits<RectTween::State>::write(t.state(), ctx); })
        .method("play", &RectTween::play)
        .method("cancel", &RectTween::cancel)
        .method("finish", &RectTween::finish);

    // play and stop lead to play_all and stop_all, as the C++ play() and stop() take flags. The
    // two ends of start_lifetime, start_speed and start_size may come in either order, because
    // emit_one() sorts them. A seed of 0 means a fresh one from the engine's random source at the
    // first emission after play(); any other value repeats the same draws. max_particles of 0 or
    // less emits nothing. Each entry of bursts is read by the Burst traits, which refuse unknown
    // keys, and a burst fires once per cycle, when the clock passes its time.
    r.component<ParticleSystem>("ParticleSystem")
        .field("duration", &ParticleSystem::duration)
        .field("looping", &ParticleSystem::looping)
        .field("play_on_awake", &ParticleSystem::play_on_awake)
        .field("start_lifetime", &ParticleSystem::start_lifetime)
        .field("start_speed", &ParticleSystem::start_speed)
        .field("start_size", &ParticleSystem::start_size)
        .field("start_color", &ParticleSystem::start_color)
        .field("end_color", &ParticleSystem::end_color)
        .field("size_over_life", &ParticleSystem::size_over_life)
        .field("gravity_modifier", &ParticleSystem::gravity_modifier)
        .field("max_particles", &ParticleSystem::max_particles)
        .field("world_space", &ParticleSystem::world_space)
        .field("use_unscaled_time", &ParticleSystem::use_unscaled_time)
        .field("seed", &ParticleSystem::seed)
        .field("rate_over_time", &ParticleSystem::rate_over_time)
        .field("bursts", &ParticleSystem::bursts)
        .field("shape_angle", &ParticleSystem::shape_angle)
        .field("shape_radius", &ParticleSystem::shape_radius)
        .field_custom(
            "particle_count", [](ParticleSystem&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only"); },
            [](const ParticleSystem& p, const engine::WriteContext&) { return engine::JsonValue(p.particle_count()); })
        .field_custom(
            "emitting", [](ParticleSystem&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only: use play/stop"); },
            [](const ParticleSystem& p, const engine::WriteContext&) { return engine::JsonValue(p.is_emitting()); })
        .method("play", &ParticleSystem::play_all)
        .method("stop", &ParticleSystem::stop_all)
        .method("clear", &ParticleSystem::clear)
        .method("emit", &ParticleSystem::emit);

    // time is both how long a point lives and the span over which width and colour go from start
    // to end, so changing it on a live trail reshapes the points already laid. destroy_when_faded
    // acts only once the trail has had points, has stopped emitting or been detached, and the last
    // point has died; it then destroys the whole object, not just this component. detach keeps the
    // object's place in the world while taking it from its parent, and no point is added after it.
    r.component<Trail>("Trail")
        .field("time", &Trail::time)
        .field("min_point_distance", &Trail::min_point_distance)
        .field("start_width", &Trail::start_width)
        .field("end_width", &Trail::end_width)
        .field("start_color", &Trail::start_color)
        .field("end_color", &Trail::end_color)
        .field("emitting", &Trail::emitting)
        .field("destroy_when_faded", &Trail::destroy_when_faded)
        .field("use_unscaled_time", &Trail::use_unscaled_time)
        .field_custom(
            "point_count", [](Trail&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only"); },
            [](const Trail& t, const engine::WriteContext&) { return engine::JsonValue(t.points().size()); })
        .method("detach", &Trail::detach)
        .method("clear", &Trail::clear);

    r.component<MeshRenderer>("MeshRenderer")
        .field("mesh", &MeshRenderer::mesh)
        .field("materials", &MeshRenderer::materials)
        .field("cast_shadows", &MeshRenderer::cast_shadows);

    r.component<Environment>("Environment")
        .field("sun_direction", &Environment::sun_direction)
        .field("sun_color", &Environment::sun_color)
        .field("ambient", &Environment::ambient)
        .field("sky_zenith", &Environment::sky_zenith)
        .field("sky_horizon", &Environment::sky_horizon)
        .field("fog_start", &Environment::fog_start)
        .field("fog_end", &Environment::fog_end)
        .field("shadow_distance", &Environment::shadow_distance)
        .field("lights", &Environment::lights)
        .field("rain", &Environment::rain);
}

}  // namespace kit
