/*
 * Carries out what interface and audio components do at run time, reads and writes their fields as
 * JSON, and registers them under the names that scenes and bindings use. A click binding is
 * checked while it is read, its references are resolved later through deferred callbacks, and
 * run_bindings() finds the target and component anew at each run. A button runs its bindings first
 * and its code listeners after them. An animator changes state when a parameter is set, while its
 * update() only advances time and handles the end of a state. An audio source keeps its own play
 * count and state whether or not an audio backend exists.
 */
#include "engine/builtin.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "ui/binding_copies.h"

namespace engine {

// ---------------------------------------------------------------- Image

void Image::set_fill_amount(float f) { fill_amount_ = std::clamp(f, 0.0f, 1.0f); }

// ---------------------------------------------------------------- Button

bool FieldTraits<ClickBinding>::read(const JsonView& j, ClickBinding& out, ReadContext& ctx) {
    if (j.kind() != JsonView::Kind::object) return ctx.expected("{\"target\", \"type\", \"method\", \"arg\"}", j);
    // References are only collected here and deferred after the loop, because members may come in
    // any order and the target check needs the final "type".
    std::optional<RefSpec> target_ref, arg_ref;
    bool ok = true;
    j.for_each_member([&](std::string_view key, JsonView v) {
        // Once a member fails, the rest are skipped, so a later one cannot set `ok` back to true.
        if (!ok) return;
        ctx.push("." + std::string(key));
        if (key == "target") {
            if (v.is_null()) out.target = {};
            else if (RefSpec r; (ok = read_ref(v, r, ctx))) target_ref = std::move(r);
            if (ok && target_ref && (target_ref->names_component() || target_ref->index != 0))
                ok = ctx.fail("the target is an object; \"type\" names its component");
        } else if (key == "type") ok = FieldTraits<std::string>::read(v, out.type, ctx);
        else if (key == "method") ok = FieldTraits<std::string>::read(v, out.method, ctx);
        else if (key == "arg") {
            // The JSON kind alone picks the alternative stored in `arg`: an integer becomes an
            // int, a real a float. Whether the method accepts it is decided further down, when all
            // members are known.
            switch (v.kind()) {
            case JsonView::Kind::boolean: out.arg = *v.as_bool(); break;
            case JsonView::Kind::integer: {
                int n = 0;
                ok = FieldTraits<int>::read(v, n, ctx);
                out.arg = n;
                break;
            }
            case JsonView::Kind::real: {
                float x = 0.0f;
                ok = FieldTraits<float>::read(v, x, ctx);
                out.arg = x;
                break;
            }
            case JsonView::Kind::string: out.arg = std::string(*v.as_string()); break;
            case JsonView::Kind::null: out.arg = std::monostate{}; break;
            // An object is a reference, not a value. It waits in arg_ref, and out.arg gets its
            // handle only when the deferred callback applies it.
            case JsonView::Kind::object:
                if (RefSpec r; (ok = read_ref(v, r, ctx))) arg_ref = std::move(r);
                break;
            default: ok = ctx.expected("bool, int, float, string, {\"ref\": path} or null", v);
            }
        } else {
            ok = ctx.fail("unknown field");
        }
        ctx.pop();
    });
    if (!ok) return false;
    // "target" may be left out: run_bindings() then uses the `self` its caller passes.
    if (out.type.empty() || out.method.empty()) return ctx.fail("a binding needs \"type\" and \"method\"");

    // The call is checked now, so a faulty binding refuses the file instead of failing at the click.
    const bool has_arg = arg_ref || !std::holds_alternative<std::monostate>(out.arg);
    // Stays null for "GameObject" and when there is no registry. The deferred argument then goes
    // by the form of the reference instead of the parameter's kind.
    const ParamInfo* param = nullptr;
    // Adds the part's name to the context path for the one message, so the error points at the
    // field at fault. The result is always false, so callers can return it directly.
    auto fail_at = [&](const char* part, const std::string& what) {
        ctx.push(part);
        ctx.fail(what);
        ctx.pop();
        return false;
    };
    // "GameObject" is no component type, so it is settled before the registry lookup. A reference
    // as "arg" is refused here too, since only a bool held in out.arg passes.
    if (out.type == "GameObject") {
        if (out.method != "SetActive" || !std::holds_alternative<bool>(out.arg))
            return ctx.fail("a \"GameObject\" binding is \"SetActive\" with a bool \"arg\"");
    } else if (ctx.registry) {
        const TypeInfo* t = ctx.registry->find(out.type);
        if (!t) return fail_at(".type", "no component type \"" + out.type + "\"");
        const MethodInfo* m = t->method(out.method);
        if (!m) return fail_at(".method", "type \"" + out.type + "\" has no method \"" + out.method + "\"");
        // A binding carries at most one argument, so a method with two or more parameters is
        // refused. A null "arg" counts as none: it suits a method without parameters and fails for
        // one with a single parameter.
        if (m->params.size() != (has_arg ? 1u : 0u))
            return fail_at(".arg", out.type + "." + out.method + " takes " + std::to_string(m->params.size()) +
                            " argument(s), the binding passes " + (has_arg ? "1" : "0"));
        if (has_arg) {
            param = &m->params[0];
            const bool by_ref = param->kind == ParamInfo::Kind::object || param->kind == ParamInfo::Kind::component;
            const char* found = arg_ref ? "a reference" : value_kind(out.arg);
            // A reference needs an object or component parameter; a plain value is left to
            // takes(). A string given to a component parameter and a reference given to a bool one
            // both end here, with the kind expected and the kind found in the message.
            if (arg_ref ? !by_ref : !param->takes(out.arg))
                return fail_at(".arg", out.type + "." + out.method + " takes " + param->kind_name() + ", found " + found);
            // A component name or a non-zero index would select a component, which means nothing
            // to a parameter that wants the whole object.
            if (arg_ref && param->kind == ParamInfo::Kind::object && (arg_ref->names_component() || arg_ref->index != 0))
                return fail_at(".arg", out.type + "." + out.method + " takes an object, found a component reference");
        }
    }
    if (target_ref) {
        ctx.push(".target");
        // The callback reports a problem as text and success as an empty string. It reads b.type
        // through `dest`, so the component check uses the type as finally read.
        ctx.defer(target_ref->path, &out, [](SceneObject& target, void* dest, bool apply) -> std::string {
            ClickBinding& b = *static_cast<ClickBinding*>(dest);
            if (b.type != "GameObject" && !find_component_if(target, [&](const Component& c) { return c.type_name() == b.type; }))
                return "has no component \"" + b.type + "\" for the binding";
            // With `apply` false the callback only checks and leaves the binding untouched.
            if (apply) b.target = handle_of(target);
            return {};
        });
        ctx.pop();
    }
    if (arg_ref) {
        // The parameter's kind decides between object and component. Without a known parameter, a
        // reference that names a component gives a component handle and any other gives an object
        // handle.
        const bool as_object = param ? param->kind == ParamInfo::Kind::object : !arg_ref->names_component();
        bool (*fits)(const Component&) = param ? param->fits : nullptr;
        ctx.push(".arg");
        ctx.defer(arg_ref->path, &out, [spec = std::move(*arg_ref), as_object, fits](SceneObject& target, void* dest, bool apply) -> std::string {
            ClickBinding& b = *static_cast<ClickBinding*>(dest);
            if (as_object) {
                if (apply) b.arg = handle_of(target);
                return {};
            }
            std::string why;
            // `fits` narrows the choice to components the parameter accepts; it is null when the
            // parameter is unknown. If no component is picked, `why` carries the reason back as
            // the error.
            Component* c = pick_component(target, spec, fits, why);
            if (!c) return why;
            if (apply) b.arg = handle_of(*c);
            return {};
        });
        ctx.pop();
    }
    return true;
}

JsonValue FieldTraits<ClickBinding>::write(const ClickBinding& v, const WriteContext& ctx) {
    // The argument goes out as a list of none or one: true gives [true], and no argument gives [].
    JsonValue args = JsonValue::array();
    std::visit([&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, ObjectHandle>) {
            args.push_back(ctx.object_path(a));
        } else if constexpr (std::is_same_v<A, Handle<Component>>) {
            // The component may be gone by the time of writing, so its type name falls back to
            // "?".
            const Component* c = component_of(a);
            args.push_back({{"ref", ctx.object_path(owner_of(a))}, {"component", c ? c->type_name() : "?"}});
        } else if constexpr (!std::is_same_v<A, std::monostate>) {
            args.push_back(a);
        }
    }, v.arg);
    return {{"target", ctx.object_path(v.target)}, {"type", v.type}, {"method", v.method}, {"args", args}};
}

// Runs the bindings in list order. One that cannot run is logged with `who` and skipped, so the
// ones after it still get their turn.
void run_bindings(Engine& e, const std::vector<ClickBinding>& bindings, ObjectHandle self, const char* log_tag,
                  const std::string& who) {
    // Work from a copy (ui/binding_copies.h tells why and whose).
    BindingCopies& kept = e.service<BindingCopies>();
    // Used only when eight runs are already under way: depths 0 to 7 take a kept copy, and the
    // ninth nested run falls back to this local one.
    std::vector<ClickBinding> own;
    std::vector<ClickBinding>& list = kept.depth < BindingCopies::kept_depth ? kept.copies[kept.depth] : own;
    // Assigning into a kept vector reuses the room it already has. The slot must be chosen before
    // `deeper` raises the depth, so that a run started by one of these bindings takes the next
    // slot and leaves this list alone.
    list = bindings;
    // Lowers the depth again however the function is left, an exception included; otherwise the
    // slot would stay taken for good.
    struct Deeper {
        std::size_t& depth;
        explicit Deeper(std::size_t& d) : depth(d) { ++depth; }
        ~Deeper() { --depth; }
    } deeper(kept.depth);
    for (const auto& b : list) {
        // Looked up for each binding and not once for the list, since an earlier binding may have
        // destroyed the object. An unset target means `self`.
        SceneObject* target = e.get(b.target.is_set() ? b.target : self);
        if (!target) {
            log::error(log_tag, "{}: binding {}.{} has no target", who, b.type, b.method);
            continue;
        }
        if (b.type == "GameObject") {
            // Tested again because a binding built in code has not gone through the reader's
            // checks.
            const bool* on = std::get_if<bool>(&b.arg);
            if (b.method != "SetActive" || !on) {
                log::error(log_tag, "{}: GameObject binding must be SetActive with a bool", who);
                continue;
            }
            target->set_active(*on);
            continue;
        }
        Component* receiver = nullptr;
        // The first component of that exact type name receives the call. A second one of the same
        // type on the object is never reached.
        for (auto& c : target->components())
            if (c->type() && c->type()->name() == b.type) { receiver = c.get(); break; }
        if (!receiver) {
            log::error(log_tag, "{}: \"{}\" has no component \"{}\"", who, target->path(), b.type);
            continue;
        }
        Value result;
        std::string error;
        // The span points at the argument inside the copied list, so it stays valid even if the
        // call changes the list the bindings came from.
        std::span<const Value> args = std::holds_alternative<std::monostate>(b.arg) ? std::span<const Value>{}
                                                                                     : std::span<const Value>(&b.arg, 1);
        if (!e.call(*receiver, b.method, args, result, error))
            log::error(log_tag, "{}: {}.{} on \"{}\": {}", who, b.type, b.method, target->path(), error);
    }
}

// Returns false, with nothing run, when the button does not take input. Otherwise it returns true,
// even if some bindings failed and were only logged.
bool Button::click() {
    if (!takes_input()) return false;
    run_bindings(engine(), on_click, {}, "ui", "button \"" + object().path() + "\"");
    // Listeners run from a copy, so they may add or remove listeners meanwhile. One removed during
    // the click still runs this time, and one added waits for the next click.
    auto listeners = listeners_;
    for (auto& [id, f] : listeners) engine().guarded(*this, "on_click listener", f);
    return true;
}

// Ids come from a counter that only goes up, so removing a listener does not free its id for
// another.
int Button::add_listener(std::function<void()> f) {
    listeners_.emplace_back(next_listener_, std::move(f));
    return next_listener_++;
}

// An id that is not in the list removes nothing.
void Button::remove_listener(int id) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; }),
                     listeners_.end());
}

// ---------------------------------------------------------------- Animator

bool FieldTraits<AnimatorState>::read(const JsonView& j, AnimatorState& out, ReadContext& ctx) {
    // Absent members leave what `out` already holds, and unknown ones are an error, so a misspelt
    // name is caught at load.
    if (j.kind() != JsonView::Kind::object) return ctx.expected("state object", j);
    bool ok = true;
    j.for_each_member([&](std::string_view key, JsonView v) {
        if (!ok) return;
        ctx.push("." + std::string(key));
        if (key == "name") ok = FieldTraits<std::string>::read(v, out.name, ctx);
        else if (key == "length") ok = FieldTraits<float>::read(v, out.length, ctx);
        else if (key == "deactivate_at_end") ok = FieldTraits<bool>::read(v, out.deactivate_at_end, ctx);
        else if (key == "message_at_end") ok = FieldTraits<std::string>::read(v, out.message_at_end, ctx);
        else if (key == "loop") ok = FieldTraits<bool>::read(v, out.loop, ctx);
        else ok = ctx.fail("unknown field");
        ctx.pop();
    });
    return ok;
}

JsonValue FieldTraits<AnimatorState>::write(const AnimatorState& v, const WriteContext&) {
    return {{"name", v.name}, {"length", v.length}, {"deactivate_at_end", v.deactivate_at_end}, {"message_at_end", v.message_at_end},
            {"loop", v.loop}};
}

// State names are not checked against the animator's states here. An unknown "to" comes to light
// in evaluate(), when the transition would be taken.
bool FieldTraits<AnimatorTransition>::read(const JsonView& j, AnimatorTransition& out, ReadContext& ctx) {
    if (j.kind() != JsonView::Kind::object) return ctx.expected("transition object", j);
    bool ok = true;
    j.for_each_member([&](std::string_view key, JsonView v) {
        if (!ok) return;
        ctx.push("." + std::string(key));
        if (key == "from") ok = FieldTraits<std::string>::read(v, out.from, ctx);
        else if (key == "to") ok = FieldTraits<std::string>::read(v, out.to, ctx);
        else if (key == "when") ok = FieldTraits<std::string>::read(v, out.when, ctx);
        else if (key == "value") ok = FieldTraits<bool>::read(v, out.value, ctx);
        else ok = ctx.fail("unknown field");
        ctx.pop();
    });
    return ok;
}

JsonValue FieldTraits<AnimatorTransition>::write(const AnimatorTransition& v, const WriteContext&) {
    return {{"from", v.from}, {"to", v.to}, {"when", v.when}, {"value", v.value}};
}

// Keeps the parameters as they stand at awake, which is what rebind() goes back to. Values set
// before then become part of that starting point.
void Animator::awake() { initial_ = parameters; }

// Evaluates even when the value is unchanged. This is the only place that starts a transition.
void Animator::set_bool(const std::string& name, bool v) {
    parameters[name] = v;
    evaluate();
}

// A parameter that was never set reads as false, so a transition waiting for false on it can be
// taken.
bool Animator::get_bool(const std::string& name) const {
    auto it = parameters.find(name);
    return it != parameters.end() && it->second;
}

// Goes straight to the first state without evaluating, so a transition that already holds is taken
// only at the next set_bool().
void Animator::rebind() {
    parameters = initial_;
    state_ = 0;
    state_time_ = 0.0f;
    end_fired_ = false;
}

// The name is returned by reference into `states`, so it must not be kept across a change to that
// list. Without a valid state it is an empty string.
const std::string& Animator::current_state() const {
    static const std::string none;
    return state_ < states.size() ? states[state_].name : none;
}

// Takes at most one transition for each call, the first in list order that holds. With A to B and
// B to C both true, one set_bool() moves from A to B and the next moves on to C. An empty "from"
// matches every state.
void Animator::evaluate() {
    for (const auto& t : transitions) {
        if (!t.from.empty() && t.from != current_state()) continue;
        // Skipping a transition into the current state keeps a repeated set_bool() from restarting
        // that state's time.
        if (t.to == current_state()) continue;
        if (get_bool(t.when) != t.value) continue;
        for (std::size_t i = 0; i < states.size(); ++i)
            if (states[i].name == t.to) {
                state_ = i;
                state_time_ = 0.0f;
                end_fired_ = false;
                return;
            }
        // An unknown state is logged and the search goes on, so a later transition can still be
        // taken.
        log::error("ui", "animator on \"{}\": transition to unknown state \"{}\"", object().path(), t.to);
    }
}

void Animator::update() {
    if (state_ >= states.size()) return;
    state_time_ += unscaled_time ? engine().time().unscaled_delta_time : engine().time().delta_time;
    const AnimatorState& s = states[state_];
    // A length of zero or less means the state has no end: no message, no deactivation. end_fired_
    // makes the end of a state that does not loop happen once, until evaluate() or rebind() clears
    // it.
    if (end_fired_ || s.length <= 0.0f || state_time_ < s.length) return;
    // Subtracting keeps the overshoot, so loops do not drift: with length 1.0, a time of 1.05 goes
    // on from 0.05. Only one end is handled per update, so a time of 2.5 drops to 1.5 and ends
    // again on the next.
    if (s.loop) state_time_ -= s.length;
    else end_fired_ = true;
    // The message goes out before the object is switched off below.
    if (!s.message_at_end.empty()) engine().send_message(object_handle(), s.message_at_end, {}, false);
    if (s.deactivate_at_end) object().set_active(false);
}

// ---------------------------------------------------------------- AudioSource

float distance_gain(float distance, float min_distance, float max_distance) {
    // Full gain up to the minimum distance, then falling as its inverse: with a minimum of 2, a
    // distance of 4 gives 0.5. The floor of 0.01 keeps the divisor above zero.
    const float near = std::max(min_distance, 0.01f);
    // A hard cut and not a fade: with 2 and 50 the gain is about 0.04 just short of 50 and 0 from
    // there on. It comes first, so it wins even inside the minimum distance.
    if (distance >= max_distance) return 0.0f;
    return distance <= near ? 1.0f : near / distance;
}

// Works out loudness and left-right balance as heard from the object tagged "MainCamera". A source
// with no spatial blend gets the default Heard, wherever it is.
Heard AudioSource::heard() const {
    Heard h;
    const float blend = std::clamp(spatial_blend, 0.0f, 1.0f);
    if (!(blend > 0.0f)) return h;
    const SceneObject* listener = engine().get(engine().find_first_with_tag("MainCamera"));
    // Without a camera the distance is measured from the world origin, and the balance below is
    // left alone.
    const glm::mat4 m = listener ? listener->world_matrix() : glm::mat4(1.0f);
    const glm::vec3 to = object().world_position() - glm::vec3(m[3]);
    const float d = glm::length(to);
    // Only the blended share fades with distance: a blend of 0.5 and a distance gain of 0.5 give
    // 0.5 + 0.25 = 0.75.
    h.gain = 1.0f - blend + blend * distance_gain(d, min_distance, max_distance);
    // Almost on top of the listener there is no usable direction, and dividing by `d` would blow
    // up.
    if (listener && d > 1e-3f) {
        // The first matrix column is the camera's right axis, normalized so that scale does not
        // count. Only the far ear is turned down: side 1 gives left 0.2 and right 1, side -0.5
        // gives left 1 and right 0.6.
        const float side = glm::dot(to / d, glm::normalize(glm::vec3(m[0]))) * blend;  // -1 left .. 1 right
        h.left = std::clamp(1.0f - std::max(side, 0.0f) * 0.8f, 0.0f, 1.0f);
        h.right = std::clamp(1.0f + std::min(side, 0.0f) * 0.8f, 0.0f, 1.0f);
    }
    return h;
}

// State, count and record are updated before the backend is asked for, so plays can be observed
// with no audio output at all.
void AudioSource::play() {
    playing_ = true;
    ++plays_;
    engine().record_sound(*this, clip);
    if (AudioBackend* b = engine().audio_backend()) b->play(*this, clip, 1.0f, false);
}

// Counts as a play but leaves playing_ alone, so a one-shot does not make the source appear to be
// playing its own clip.
void AudioSource::play_one_shot(const std::string& other_clip, float volume_scale) {
    ++plays_;
    engine().record_sound(*this, other_clip);
    if (AudioBackend* b = engine().audio_backend()) b->play(*this, other_clip, volume_scale, true);
}

void AudioSource::stop() {
    playing_ = false;
    if (AudioBackend* b = engine().audio_backend()) b->stop(*this);
}

// Runs at every enable, so a source with play_on_awake starts again each time it is switched back
// on.
void AudioSource::on_enable() {
    if (play_on_awake) play();
}

void AudioSource::on_disable() { stop(); }

// ---------------------------------------------------------------- registration

void register_engine_types(Registry& r) {
    register_physics_types(r);
    r.component<Canvas>("Canvas")
        .field("render_mode", &Canvas::render_mode)
        .field("reference_resolution", &Canvas::reference_resolution)
        .field("match_width_or_height", &Canvas::match_width_or_height)
        .field("sorting_order", &Canvas::sorting_order);
    r.component<RectTransform>("RectTransform")
        .field("anchor_min", &RectTransform::anchor_min)
        .field("anchor_max", &RectTransform::anchor_max)
        .field("pivot", &RectTransform::pivot)
        .field("anchored_position", &RectTransform::anchored_position)
        .field("size_delta", &RectTransform::size_delta);
    r.component<Text>("Text")
        .field("text", &Text::text)
        .field("font_size", &Text::font_size)
        .field("color", &Text::color)
        .field("alignment", &Text::alignment)
        .field("wrap", &Text::wrap)
        .field("takes_presses", &Text::takes_presses);
    r.component<Image>("Image")
        .field("sprite", &Image::sprite)
        .field("color", &Image::color)
        .field("fill_method", &Image::fill_method)
        .field("rotation", &Image::rotation)
        .field("takes_presses", &Image::takes_presses)
        .field_custom(
            "fill_amount",
            [](Image& i, const JsonView& j, ReadContext& ctx) {
                // Goes through the setter so that a value from a file is clamped as well: 1.4 is
                // stored as 1.
                float f = 0.0f;
                if (!FieldTraits<float>::read(j, f, ctx)) return false;
                i.set_fill_amount(f);
                return true;
            },
            [](const Image& i, const WriteContext&) { return JsonValue(i.fill_amount()); });
    r.component<RawImage>("RawImage").field("texture", &RawImage::texture).field("color", &RawImage::color);
    // Registering click() lets a binding on one object press a button on another.
    r.component<Button>("Button")
        .field("interactable", &Button::interactable)
        .field("on_click", &Button::on_click)
        .method("click", &Button::click);
    // set_bool() takes two arguments, more than a ClickBinding can carry, so bindings cannot call
    // it.
    r.component<Animator>("Animator")
        .field("states", &Animator::states)
        .field("transitions", &Animator::transitions)
        .field("unscaled_time", &Animator::unscaled_time)
        .field_custom(
            "parameters",
            [](Animator& a, const JsonView& j, ReadContext& ctx) {
                if (j.kind() != JsonView::Kind::object) return ctx.expected("object of bool parameters", j);
                bool ok = true;
                j.for_each_member([&](std::string_view k, JsonView v) {
                    if (!ok) return;
                    auto b = v.as_bool();
                    if (!b) { ctx.push("." + std::string(k)); ok = ctx.expected("bool", v); ctx.pop(); return; }
                    // Entries are merged into the map, so parameters the JSON does not mention
                    // keep their values.
                    a.parameters[std::string(k)] = *b;
                });
                return ok;
            },
            [](const Animator& a, const WriteContext&) {
                JsonValue out = JsonValue::object();
                for (const auto& [name, on] : a.parameters) out.add(name, on);
                return out;
            })
        .method("set_bool", &Animator::set_bool)
        .method("get_bool", &Animator::get_bool)
        .method("rebind", &Animator::rebind);
    // "plays" can be written out for inspection, but reading it is an error, so the count cannot
    // be set from data.
    r.component<AudioSource>("AudioSource")
        .asset_name_field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("loop", &AudioSource::loop)
        .field("play_on_awake", &AudioSource::play_on_awake)
        .field("mute", &AudioSource::mute)
        .field("spatial_blend", &AudioSource::spatial_blend)
        .field("min_distance", &AudioSource::min_distance)
        .field("max_distance", &AudioSource::max_distance)
        .field_custom(
            "plays", [](AudioSource&, const JsonView&, ReadContext& ctx) { return ctx.fail("read-only: the number of plays"); },
            [](const AudioSource& a, const WriteContext&) { return JsonValue(a.plays()); })
        .method("play", &AudioSource::play)
        .method("stop", &AudioSource::stop);
}

}  // namespace engine
