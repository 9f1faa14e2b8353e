/*
 * Moves a RectTransform's anchored position between two points over time. play() resets the clock
 * and places the rect at `from`; update() then adds frame time, passes the progress through ease()
 * and hands the result to apply(). Reaching the end, or calling finish() while playing, sets the
 * exact end position and runs the completion handlers, while cancel() leaves the rect where it is
 * and runs none.
 */
#include "kit/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"

namespace kit {

float ease(Ease e, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (e) {
        case Ease::Linear: return t;
        case Ease::EaseInQuad: return t * t;
        case Ease::EaseOutQuad: return t * (2.0f - t);
        case Ease::EaseInOutQuad: return t < 0.5f ? 2.0f * t * t : 1.0f - (2.0f - 2.0f * t) * (2.0f - 2.0f * t) * 0.5f;
        // Overshoots before settling: t = 0.5 gives u = -0.5 and a result of about 1.088, so
        // apply() carries the rect past `to`.
        case Ease::EaseOutBack: {
            constexpr float c1 = 1.70158f, c3 = c1 + 1.0f;
            const float u = t - 1.0f;
            return 1.0f + c3 * u * u * u + c1 * u * u;
        }
    }
    return t;
}

void RectTween::start() {
    if (play_on_start && !played_ever_) play();
}

void RectTween::play() {
    played_ever_ = true;
    elapsed_ = 0.0;
    played_frame_ = engine().time().frame_count;
    state_ = delay > 0.0f ? State::Waiting : State::Running;
    apply(0.0f);
}

void RectTween::cancel() {
    if (is_playing()) state_ = State::Cancelled;
}

void RectTween::finish() {
    if (!is_playing()) return;
    apply(1.0f);
    complete();
}

void RectTween::apply(float eased) {
    auto* rect = object().get_component<engine::RectTransform>();
    ENGINE_FAIL_IF(rect == nullptr, , "\"{}\": a RectTween needs a RectTransform on its object", object().path());
    rect->anchored_position = from + (to - from) * eased;
}

void RectTween::update() {
    if (!is_playing()) return;
    const engine::Time& t = engine().time();
    if (t.frame_count == played_frame_) return;  // the clock starts the frame after play()
    elapsed_ += real_time ? t.unscaled_delta_time : t.delta_time;

    const double d = std::max(0.0f, delay);
    const double end = d + std::max(0.0f, duration);
    // Frame deltas are floats: allow for their rounding when the sum lands on the end.
    const double slack = 1e-5 * std::max(1.0, end);
    // With a zero or negative duration, end equals d, so update() returns here or in the waiting
    // check; the division by duration below only sees positive values.
    if (elapsed_ + slack >= end) {
        apply(1.0f);
        complete();
        return;
    }
    if (elapsed_ < d + slack) return;  // still waiting (at `from`) until the delay is over
    state_ = State::Running;
    // With delay 0.5 and duration 2, an elapsed time of 1.5 gives progress 0.5.
    apply(ease(easing, static_cast<float>(std::max(0.0, (elapsed_ - d) / duration))));
}

void RectTween::complete() {
    // Set before the handlers run, so a handler that calls play() keeps its new state.
    state_ = State::Done;
    engine::Engine& e = engine();
    // Bindings may destroy this object or load a scene: work from copies.
    const auto bindings = on_complete;
    const auto callback = callback_;
    engine::run_bindings(e, bindings, {}, "ui", "tween \"" + object().path() + "\"");
    if (callback) callback();
}

RectTween& tween_position(engine::RectTransform& rect, glm::vec2 from, glm::vec2 to, float duration, Ease easing, float delay) {
    auto& t = rect.object().add_component<RectTween>();
    t.from = from;
    t.to = to;
    t.duration = duration;
    t.easing = easing;
    t.delay = delay;
    t.play_on_start = false;
    // play() reads `delay` and `from`, so they must be set first.
    t.play();
    return t;
}

bool cancel_tweens(engine::SceneObject& o) {
    bool any = false;
    for (const auto& c : o.components())
        if (auto* t = dynamic_cast<RectTween*>(c.get())) {
            t->cancel();
            any = true;
        }
    return any;
}

}  // namespace kit
