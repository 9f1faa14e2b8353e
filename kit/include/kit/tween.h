#pragma once
// Position tweens on interface rectangles: the RectTransform's anchored
// position goes from `from` to `to` in `duration` seconds after `delay`,
// along an easing curve, on real time (the default: the interface goes on
// during a pause) or scaled time.
//
// Timing: play() puts the rectangle at `from` at once; the clock runs from the
// next frame on, one frame delta per frame, so the tween reaches `to` (and
// calls its completion bindings and callback, once) in the frame where
// delay + duration seconds have gone by. cancel() (also the method "cancel"
// by name) stops it where it stands and calls nothing.
#include <functional>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/ui.h"

namespace kit {

/// Easing curves: progress 0–1 in, eased progress out (0 at 0, 1 at 1).
enum class Ease : std::uint8_t { Linear, EaseInQuad, EaseOutQuad, EaseInOutQuad, EaseOutBack };

/// The eased value of t (held to 0–1 first). EaseOutBack overshoots 1 before it settles.
float ease(Ease e, float t);

/// Tweens the anchored position of the RectTransform on the same object.
class RectTween : public engine::Component {
public:
    enum class State : std::uint8_t { Idle, Waiting, Running, Done, Cancelled };

    glm::vec2 from{0.0f};
    glm::vec2 to{0.0f};
    float duration = 1.0f;    ///< seconds from `from` to `to`
    float delay = 0.0f;       ///< seconds before it moves
    Ease easing = Ease::EaseOutQuad;
    bool real_time = true;    ///< false: scaled time (stands still at time scale 0)
    bool play_on_start = true;
    /// Called by name when it completes (as button bindings are).
    std::vector<engine::ClickBinding> on_complete;

    /// Starts (or restarts) from `from`.
    void play();
    /// Stops where it is; no completion call. The tween stays until played again.
    void cancel();
    /// Jumps to the end now and completes (bindings and callback) if it was playing.
    void finish();
    /// Code's completion callback (after the bindings); one, replaced by each call.
    void set_on_complete(std::function<void()> f) { callback_ = std::move(f); }

    State state() const { return state_; }
    bool is_playing() const { return state_ == State::Waiting || state_ == State::Running; }
    /// Seconds since play(), delay included.
    float elapsed() const { return static_cast<float>(elapsed_); }

    void start() override;
    void update() override;

private:
    void apply(float eased);
    void complete();

    State state_ = State::Idle;
    double elapsed_ = 0.0;
    std::uint64_t played_frame_ = 0;
    bool played_ever_ = false;
    std::function<void()> callback_;
};

/// Adds a RectTween to the object of `rect` and plays it at once; returns it (for this callback only).
RectTween& tween_position(engine::RectTransform& rect, glm::vec2 from, glm::vec2 to, float duration, Ease easing = Ease::EaseOutQuad,
                        float delay = 0.0f);

/// Cancels every RectTween on the object; false when it has none.
bool cancel_tweens(engine::SceneObject& o);

}  // namespace kit

namespace engine {
template <> struct EnumNames<kit::Ease> {
    static constexpr std::array<std::string_view, 5> names{"Linear", "EaseInQuad", "EaseOutQuad", "EaseInOutQuad", "EaseOutBack"};
};
template <> struct EnumNames<kit::RectTween::State> {
    static constexpr std::array<std::string_view, 5> names{"Idle", "Waiting", "Running", "Done", "Cancelled"};
};
}  // namespace engine
