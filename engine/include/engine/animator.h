#pragma once
// Animator: bool parameters by name driving a small state machine given as
// data. Each state has a clip length; a transition moves to its state when its
// bool has the wanted value. A state may deactivate its object, or send a
// message to it, once its clip has played, so "back" followed by a 1.4 s
// closing clip and a deactivate is plain data:
//   "states": [{"name": "Idle"}, {"name": "Closing", "length": 1.4, "deactivate_at_end": true}],
//   "transitions": [{"to": "Closing", "when": "back"}]
// A looping state repeats its clip, so a timer that calls a method every 25 s is
//   "states": [{"name": "Every25s", "length": 25, "loop": true, "message_at_end": "wave_random_change"}]
#include <map>
#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/object.h"

namespace engine {

struct AnimatorState {
    std::string name;
    float length = 0.0f;            ///< seconds of its clip
    bool deactivate_at_end = false; ///< deactivate the object when the clip ends
    std::string message_at_end;     ///< method sent to the object when the clip ends
    bool loop = false;              ///< the clip plays again at its end (its end message each time)
};

struct AnimatorTransition {
    std::string from;   ///< state name; empty for any state
    std::string to;
    std::string when;   ///< bool parameter
    bool value = true;
};

template <> struct FieldTraits<AnimatorState> {
    static bool read(const JsonView& j, AnimatorState& out, ReadContext& ctx);
    static JsonValue write(const AnimatorState& v, const WriteContext&);
};
template <> struct FieldTraits<AnimatorTransition> {
    static bool read(const JsonView& j, AnimatorTransition& out, ReadContext& ctx);
    static JsonValue write(const AnimatorTransition& v, const WriteContext&);
};

class Animator : public Component {
public:
    std::vector<AnimatorState> states;   ///< the first is the entry state
    std::vector<AnimatorTransition> transitions;
    /// Bool parameters declared in the file (others are created by the first set).
    std::map<std::string, bool> parameters;
    /// Runs in real time (interface animations under a paused game).
    bool unscaled_time = false;

    void set_bool(const std::string& name, bool v);
    bool get_bool(const std::string& name) const;
    /// Back to the entry state with every parameter as the file gave it.
    void rebind();
    const std::string& current_state() const;
    /// Seconds spent in the current state.
    float state_time() const { return state_time_; }

    void awake() override;
    void update() override;

private:
    void evaluate();
    std::map<std::string, bool> initial_;
    std::size_t state_ = 0;
    float state_time_ = 0.0f;
    bool end_fired_ = false;
};

}  // namespace engine
