// Scene-file names and fields of the kit's characters, shooters, cameras and vehicles.
#include "engine/registry.h"
#include "kit/aim.h"
#include "kit/character.h"
#include "kit/shooter.h"
#include "kit/vehicle.h"

namespace engine {
namespace {

// Reads {"key": value, ...} into a struct, one reader per known key; unknown keys are errors.
template <class T>
bool read_struct(const JsonView& j, T& out, ReadContext& ctx, const char* what,
                 const std::function<bool(std::string_view, const JsonView&, T&, ReadContext&, bool&)>& member) {
    // `what` is only the wording for the error, the shape the file should have had.
    if (j.kind() != JsonView::Kind::object) return ctx.expected(what, j);
    // After the first failure the remaining members are still visited but skipped, so one error is
    // reported per struct. Members read before it keep their new values: on false, `out` may be
    // half filled.
    bool ok = true;
    j.for_each_member([&](std::string_view key, JsonView v) {
        if (!ok) return;
        // Pushed before the value is read, so an error inside it carries the key, such as .damage.
        // The early return above comes before the push, which keeps push and pop in pairs.
        ctx.push("." + std::string(key));
        // Starts false for each key; the reader that recognises the key sets it.
        bool known = false;
        ok = member(key, v, out, ctx, known);
        // Asked only when nothing has failed yet, so a bad value is not reported a second time as
        // an unknown field.
        if (ok && !known) ok = ctx.fail("unknown field");
        ctx.pop();
    });
    return ok;
}

// One link of an && chain. A key that is not its own returns true to let the chain go on, and only
// a failed read returns false and ends it. For "damage", the links for name and fire_rate pass,
// the third reads the value, and those after it pass because known is set. F comes from the member
// pointer, so the member's type picks the reader.
template <class F, class T>
bool one(std::string_view key, const char* name, const JsonView& v, F T::*m, T& out, ReadContext& ctx, bool& known) {
    if (known || key != name) return true;
    known = true;
    return FieldTraits<F>::read(v, out.*m, ctx);
}

// The figures a shooter divides by or counts down with: a shot of no pellets,
// a magazine or a time below zero is an error of the file, not a weapon.
bool sensible_weapon_figure(std::string_view k, const kit::Weapon& w, ReadContext& c) {
    // Looks only at the figure whose key was just read, so the error lands on the line at fault
    // and not on a neighbour that happens to follow it. {"pellets": 0} fails at .pellets.
    if (k == "pellets" && w.pellets < 1) return c.fail("must be 1 or more");
    // Zero passes for all four of these, and only a value below it is refused.
    const bool below_zero = (k == "magazine" && w.magazine < 0) || (k == "reload_time" && w.reload_time < 0.0f) ||
                            (k == "fire_rate" && w.fire_rate < 0.0f) || (k == "damage" && w.damage < 0.0f);
    // When the figure is bad, the right-hand side both reports it and supplies the result.
    return !below_zero || c.fail("must not be below 0");
}

}  // namespace

// Keys absent from the file leave the members of `out` as they were, so the caller's values serve
// as defaults.
bool FieldTraits<kit::Weapon>::read(const JsonView& j, kit::Weapon& out, ReadContext& ctx) {
    using W = kit::Weapon;
    return read_struct<W>(j, out, ctx, "weapon object", [](std::string_view k, const JsonView& v, W& w, ReadContext& c, bool& known) {
        // The order matters at the end: sensible_weapon_figure() looks at w, so it must come after
        // the link that stores the value, and && skips it if that read failed. A key no link knows
        // falls through all of them as true, and read_struct() then turns it down. A new weapon
        // member needs a link here and an entry in write() below.
        return one(k, "name", v, &W::name, w, c, known) && one(k, "fire_rate", v, &W::fire_rate, w, c, known) &&
               one(k, "damage", v, &W::damage, w, c, known) && one(k, "pellets", v, &W::pellets, w, c, known) &&
               one(k, "magazine", v, &W::magazine, w, c, known) && one(k, "reload_time", v, &W::reload_time, w, c, known) &&
               one(k, "model", v, &W::model, w, c, known) &&
               one(k, "projectile_speed", v, &W::projectile_speed, w, c, known) &&
               one(k, "range", v, &W::range, w, c, known) && one(k, "spread", v, &W::spread, w, c, known) &&
               one(k, "impact", v, &W::impact, w, c, known) && one(k, "muzzle", v, &W::muzzle, w, c, known) &&
               one(k, "projectile", v, &W::projectile, w, c, known) && one(k, "look", v, &W::look, w, c, known) &&
               one(k, "flash", v, &W::flash, w, c, known) && one(k, "flash_time", v, &W::flash_time, w, c, known) &&
               one(k, "sound", v, &W::sound, w, c, known) && sensible_weapon_figure(k, w, c);
    });
}

// Writes the same keys that read() accepts, so a saved weapon loads again; a key written here but
// unknown there would make the file fail. model and muzzle refer to scene objects and go out as
// paths.
JsonValue FieldTraits<kit::Weapon>::write(const kit::Weapon& w, const WriteContext& ctx) {
    return {{"name", w.name}, {"fire_rate", w.fire_rate}, {"damage", w.damage}, {"pellets", w.pellets}, {"magazine", w.magazine},
            {"reload_time", w.reload_time}, {"model", ctx.object_path(w.model)}, {"projectile_speed", w.projectile_speed},
            {"range", w.range}, {"spread", w.spread}, {"impact", w.impact}, {"muzzle", ctx.object_path(w.muzzle)},
            {"projectile", w.projectile}, {"look", w.look}, {"flash", w.flash}, {"flash_time", w.flash_time}, {"sound", w.sound}};
}

// Works like the weapon reader but has no check of the figures after the links. Absent keys again
// leave the wheel's own values in place.
bool FieldTraits<kit::VehicleWheel>::read(const JsonView& j, kit::VehicleWheel& out, ReadContext& ctx) {
    using V = kit::VehicleWheel;
    return read_struct<V>(j, out, ctx, "wheel object", [](std::string_view k, const JsonView& v, V& w, ReadContext& c, bool& known) {
        return one(k, "visual", v, &V::visual, w, c, known) && one(k, "connection", v, &V::connection, w, c, known) &&
               one(k, "radius", v, &V::radius, w, c, known) && one(k, "front", v, &V::front, w, c, known);
    });
}

JsonValue FieldTraits<kit::VehicleWheel>::write(const kit::VehicleWheel& w, const WriteContext& ctx) {
    // connection is a vector, so it goes through the vec3 traits, which keeps its form the same as
    // the one read() takes. visual refers to a scene object and is written as its path.
    return {{"visual", ctx.object_path(w.visual)}, {"connection", FieldTraits<glm::vec3>::write(w.connection, ctx)},
            {"radius", w.radius}, {"front", w.front}};
}

}  // namespace engine

namespace kit {

// Binds names to members for this group of types. The struct readers above come into play through
// it: a list of weapons or wheels is registered as one field, and its elements are read by their
// own traits.
void register_play_types(engine::Registry& r) {
    using CC = CharacterController;
    // radius, height and center belong to the collider base classes. In C++ a pointer to an
    // inherited member has the base's type, and the casts turn it into one of CC, to match the
    // component being registered. damage, revive and jump are actions, while is_dead, hits_taken
    // and grounded are questions answered by a call and so are not part of the scene's fields.
    r.component<CC>("CharacterController")
        .field("radius", static_cast<float CC::*>(&engine::CapsuleCollider::radius))
        .field("height", static_cast<float CC::*>(&engine::CapsuleCollider::height))
        .field("center", static_cast<glm::vec3 CC::*>(&engine::Collider::center))
        .field("walk_speed", &CC::walk_speed)
        .field("run_speed", &CC::run_speed)
        .field("turn_speed", &CC::turn_speed)
        .field("jump_speed", &CC::jump_speed)
        .field("gravity", &CC::gravity)
        .field("slope_limit", &CC::slope_limit)
        .field("step_offset", &CC::step_offset)
        .field("max_health", &CC::max_health)
        .field("health", &CC::health)
        .field("on_damage", &CC::on_damage)
        .field("on_death", &CC::on_death)
        .method("damage", &CC::damage)
        .method("revive", &CC::revive)
        .method("jump", &CC::jump)
        .method("is_dead", &CC::is_dead)
        .method("hits_taken", &CC::hits_taken)
        .method("grounded", &CC::grounded);
    // tilt and fallen are methods: they give the state of the moment and cannot be set from a
    // scene, unlike the angles, times and sound above them.
    r.component<HitReaction>("HitReaction")
        .field("flinch_angle", &HitReaction::flinch_angle)
        .field("flinch_time", &HitReaction::flinch_time)
        .field("fall_time", &HitReaction::fall_time)
        .field("lie_height", &HitReaction::lie_height)
        .field("hurt_sound", &HitReaction::hurt_sound)
        .method("tilt", &HitReaction::tilt)
        .method("fallen", &HitReaction::fallen);
    using TPS = ThirdPersonShooter;
    // Members from Shooter, such as pass_through_tags, rounds and hits, are cast to TPS for the
    // same reason as the collider's above. weapons is registered twice over: as a field, and
    // through names_templates, which tells the engine which strings inside it name templates. A
    // further template name added to Weapon has to be passed to the sink here and in EnemyAI.
    r.component<TPS>("ThirdPersonShooter")
        .field("weapons", &TPS::weapons)
        .names_templates("weapons",
                         [](const TPS& s, const engine::TemplateSink& sink) {
                             // The second argument says where in the field the name stands. With
                             // three weapons of which the middle one has no projectile, the sink
                             // gets [0].projectile and [2].projectile, so the numbers stay those
                             // of the list.
                             for (std::size_t i = 0; i < s.weapons.size(); ++i)
                                 if (!s.weapons[i].projectile.empty()) sink(s.weapons[i].projectile, "[" + std::to_string(i) + "].projectile");
                         })
        .field("current_weapon", &TPS::current_weapon)
        .field("pass_through_tags", static_cast<std::vector<std::string> TPS::*>(&Shooter::pass_through_tags))
        .field("look_speed", &TPS::look_speed)
        .field("aim_yaw", &TPS::aim_yaw)
        .field("aim_pitch", &TPS::aim_pitch)
        .field("min_pitch", &TPS::min_pitch)
        .field("max_pitch", &TPS::max_pitch)
        .field("aim_parts", &TPS::aim_parts)
        .field("shoulder_height", &TPS::shoulder_height)
        .field("run_threshold", &TPS::run_threshold)
        .field("use_input", &TPS::use_input)
        .method("fire", &TPS::fire)
        .method("reload", &TPS::reload)
        .method("rounds", static_cast<int (TPS::*)() const>(&Shooter::rounds))
        .method("reloading", static_cast<bool (TPS::*)() const>(&Shooter::reloading))
        .method("reload_progress", static_cast<float (TPS::*)() const>(&Shooter::reload_progress))
        .method("next_weapon", &TPS::next_weapon)
        .method("set_weapon", &TPS::set_weapon)
        .method("shots", static_cast<int (TPS::*)() const>(&Shooter::shots))
        .method("hits", static_cast<int (TPS::*)() const>(&Shooter::hits))
        .method("kills", static_cast<int (TPS::*)() const>(&Shooter::kills));
    // Holds a single weapon where the player's shooter has a list. state is written through its
    // enum traits and refused on reading, so a scene cannot start an enemy in a chosen state.
    // shots comes from Shooter and needs the cast, cues does not.
    r.component<EnemyAI>("EnemyAI")
        .field("target_tag", &EnemyAI::target_tag)
        .field("notice_range", &EnemyAI::notice_range)
        .field("give_up_range", &EnemyAI::give_up_range)
        .field("keep_distance", &EnemyAI::keep_distance)
        .field("eye_height", &EnemyAI::eye_height)
        .field("run", &EnemyAI::run)
        .field("weapon", &EnemyAI::weapon)
        .field("attack_range", &EnemyAI::attack_range)
        .field("reaction_time", &EnemyAI::reaction_time)
        .field("sight_grace", &EnemyAI::sight_grace)
        .field("spread_per_metre", &EnemyAI::spread_per_metre)
        .field("spread_per_speed", &EnemyAI::spread_per_speed)
        .field("burst", &EnemyAI::burst)
        .field("move_time", &EnemyAI::move_time)
        .field("cue_sound", &EnemyAI::cue_sound)
        .field("cue_lead", &EnemyAI::cue_lead)
        .field("warning_shots", &EnemyAI::warning_shots)
        .field("off_screen_misses", &EnemyAI::off_screen_misses)
        .names_templates("weapon",
                         [](const EnemyAI& a, const engine::TemplateSink& sink) {
                             // No index in the place, as there is one weapon and not a list.
                             if (!a.weapon.projectile.empty()) sink(a.weapon.projectile, ".projectile");
                         })
        .field("pass_through_tags", static_cast<std::vector<std::string> EnemyAI::*>(&Shooter::pass_through_tags))
        .field_custom(
            "state", [](EnemyAI&, const engine::JsonView&, engine::ReadContext& ctx) { return ctx.fail("read-only"); },
            [](const EnemyAI& a, const engine::WriteContext& ctx) { return engine::FieldTraits<EnemyAI::State>::write(a.state(), ctx); })
        .method("shots", static_cast<int (EnemyAI::*)() const>(&Shooter::shots))
        .method("cues", &EnemyAI::cues);
    // pass_through_tags is set apart from the list of the same name on the shooters: a tag added
    // for shots does not reach the camera, and has to be added here too.
    r.component<ThirdPersonCamera>("ThirdPersonCamera")
        .field("target", &ThirdPersonCamera::target)
        .field("distance", &ThirdPersonCamera::distance)
        .field("height", &ThirdPersonCamera::height)
        .field("shoulder", &ThirdPersonCamera::shoulder)
        .field("margin", &ThirdPersonCamera::margin)
        .field("return_speed", &ThirdPersonCamera::return_speed)
        .field("pass_through_tags", &ThirdPersonCamera::pass_through_tags);
    // on_enemy, blocked and assist_on are results to call for; only the ranges and strengths of
    // the assist are settings a scene can hold.
    r.component<Crosshair>("Crosshair")
        .field("range", &Crosshair::range)
        .field("assist_range", &Crosshair::assist_range)
        .field("assist_radius", &Crosshair::assist_radius)
        .field("assist_slowdown", &Crosshair::assist_slowdown)
        .field("magnetism", &Crosshair::magnetism)
        .method("on_enemy", &Crosshair::on_enemy)
        .method("blocked", &Crosshair::blocked)
        .method("assist_on", &Crosshair::assist_on);
    r.component<CrosshairView>("CrosshairView")
        .field("aim", &CrosshairView::aim)
        .field("ticks", &CrosshairView::ticks)
        .field("dot", &CrosshairView::dot)
        .field("gap", &CrosshairView::gap)
        .field("enemy_gap", &CrosshairView::enemy_gap)
        .field("color", &CrosshairView::color)
        .field("enemy_color", &CrosshairView::enemy_color)
        .field("blocked_color", &CrosshairView::blocked_color);
    using VC = VehicleController;
    // Each entry of wheels goes through the VehicleWheel traits above, so a misspelt key in one
    // wheel fails the read. set_controls is the way in for a caller that drives by script, and
    // speed is read by a call, not stored as a field.
    r.component<VC>("VehicleController")
        .field("wheels", &VC::wheels)
        .field("max_engine_force", &VC::max_engine_force)
        .field("max_brake", &VC::max_brake)
        .field("max_steer", &VC::max_steer)
        .field("suspension_rest", &VC::suspension_rest)
        .field("suspension_stiffness", &VC::suspension_stiffness)
        .field("friction_slip", &VC::friction_slip)
        .field("use_input", &VC::use_input)
        .field("engine_sounds", &VC::engine_sounds)
        .method("set_controls", &VC::set_controls)
        .method("speed", &VC::speed);
    r.component<VehicleCamera>("VehicleCamera")
        .field("target", &VehicleCamera::target)
        .field("distance", &VehicleCamera::distance)
        .field("height", &VehicleCamera::height)
        .field("pivot_height", &VehicleCamera::pivot_height)
        .field("margin", &VehicleCamera::margin);
}

}  // namespace kit
