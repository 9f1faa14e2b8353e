/*
 * Collects input from devices and gives the game a steady view of it. The setters write only to
 * pending values and button queues; latch() moves these into the state that axis(), down(),
 * pressed() and the other readers see, so readings hold still between two latches. The kind of an
 * action, from action_kind(), decides which setters and readers accept it. Button changes leave
 * their queue one per latch, so a quick tap isn't lost.
 */
#include "kit/input.h"

#include <algorithm>
#include <cmath>

namespace kit {

std::optional<Action> action_from_name(std::string_view name) {
    // The position in the table is the enum value, so both must keep the same order.
    for (std::size_t i = 0; i < action_names.size(); ++i)
        if (action_names[i] == name) return static_cast<Action>(i);
    return std::nullopt;
}

std::string_view action_name(Action a) {
    const auto i = static_cast<std::size_t>(a);
    return i < action_names.size() ? action_names[i] : std::string_view("?");
}

std::string_view device_name(Device d) {
    const auto i = static_cast<std::size_t>(d);
    return i < device_names.size() ? device_names[i] : std::string_view("?");
}

std::optional<Device> device_from_name(std::string_view name) {
    for (std::size_t i = 0; i < device_names.size(); ++i)
        if (device_names[i] == name) return static_cast<Device>(i);
    return std::nullopt;
}

ActionKind action_kind(Action a) {
    switch (a) {
        case Action::move:
        case Action::look: return ActionKind::axis2;
        case Action::accelerate:
        case Action::brake:
        case Action::steer: return ActionKind::axis1;
        case Action::fire:
        case Action::jump:
        case Action::enter_vehicle:
        case Action::reload: return ActionKind::button;
    }
    return ActionKind::button;
}

InputActions::InputActions(engine::Engine& engine) : engine_(engine) { engine_.add_hook(this); }

InputActions::~InputActions() { engine_.remove_hook(this); }

glm::vec2 InputActions::axis2(Action a) const {
    return action_kind(a) == ActionKind::axis2 ? slot(a).value : glm::vec2(0.0f);
}

float InputActions::axis(Action a) const {
    switch (action_kind(a)) {
        // The sides are clamped one by one, so a full diagonal (1, 1) gives about 1.41.
        case ActionKind::axis2: return glm::length(slot(a).value);
        case ActionKind::axis1: return slot(a).value.x;
        case ActionKind::button: return slot(a).button.down ? 1.0f : 0.0f;
    }
    return 0.0f;
}

bool InputActions::down(Action a) const { return action_kind(a) == ActionKind::button && slot(a).button.down; }
bool InputActions::pressed(Action a) const { return action_kind(a) == ActionKind::button && slot(a).button.pressed; }
bool InputActions::released(Action a) const { return action_kind(a) == ActionKind::button && slot(a).button.released; }

bool InputActions::set_axis2(Action a, glm::vec2 value) {
    if (action_kind(a) != ActionKind::axis2) return false;
    // NaN from a broken device reads as rest, not as a poisoned position later
    for (int i = 0; i < 2; ++i)
        value[i] = std::isnan(value[i]) ? 0.0f : std::clamp(value[i], -1.0f, 1.0f);
    slot(a).pending = value;
    return true;
}

bool InputActions::set_axis(Action a, float value) {
    if (std::isnan(value)) value = 0.0f;
    switch (action_kind(a)) {
        case ActionKind::axis2: return false;
        case ActionKind::axis1:
            // Steering has two directions; the other single axes run from rest to full.
            slot(a).pending.x = a == Action::steer ? std::clamp(value, -1.0f, 1.0f) : std::clamp(value, 0.0f, 1.0f);
            return true;
        // An analogue value presses a button from half way up.
        case ActionKind::button: return set_button(a, value >= 0.5f);
    }
    return false;
}

bool InputActions::set_button(Action a, bool is_down) {
    switch (action_kind(a)) {
        case ActionKind::axis2: return false;
        case ActionKind::axis1:
            // A button can't say which way to steer.
            if (a == Action::steer) return false;
            slot(a).pending.x = is_down ? 1.0f : 0.0f;
            return true;
        case ActionKind::button: break;
    }
    Button& b = slot(a).button;
    // Compared with the last state the device reported, not the latched one, which may lag behind
    // by the queue. This keeps the queued changes alternating.
    if (b.device_down == is_down) return true;  // a repeat (key auto-repeat) is no change
    b.device_down = is_down;
    if (b.queued == b.queue.size()) {
        // Full: drop the oldest press/release pair; the order of the rest stays.
        std::copy(b.queue.begin() + 2, b.queue.end(), b.queue.begin());
        b.queued = static_cast<std::uint8_t>(b.queued - 2);
    }
    b.queue[b.queued++] = is_down;
    return true;
}

void InputActions::add_look_motion(glm::vec2 pixels) {
    // Motion adds up over several events until the next latch; one NaN would spoil the whole sum.
    if (std::isfinite(pixels.x) && std::isfinite(pixels.y)) pending_motion_ += pixels;
}

glm::vec2 InputActions::look_turn(float dt, float stick_speed) const {
    // Pointer motion is already a distance, so it isn't scaled by dt; the stick gives a rate. A
    // stick at 0.5 with speed 180 and dt 0.02 adds 1.8 degrees.
    glm::vec2 turn = motion_ * look_settings.degrees_per_pixel + axis2(Action::look) * stick_speed * dt;
    if (look_settings.invert_y) turn.y = -turn.y;
    return turn;
}

void InputActions::release_all() {
    for (std::size_t i = 0; i < action_count; ++i) {
        const auto a = static_cast<Action>(i);
        // The release goes through the queue, so readers see it at a later latch, after any
        // changes already waiting.
        if (action_kind(a) == ActionKind::button) set_button(a, false);
        else slots_[i].pending = glm::vec2(0.0f);
    }
    pending_motion_ = glm::vec2(0.0f);
}

void InputActions::latch() {
    ++latched_;
    motion_ = pending_motion_;
    pending_motion_ = glm::vec2(0.0f);
    for (auto& s : slots_) {
        s.value = s.pending;
        Button& b = s.button;
        b.pressed = false;
        b.released = false;
        // pressed and released were cleared just above, so each lasts for a single latch.
        if (b.queued == 0) continue;
        // Takes one change only: a press and release between two latches reads as down after the
        // first and released after the second.
        const bool press = b.queue[0];
        std::copy(b.queue.begin() + 1, b.queue.begin() + b.queued, b.queue.begin());
        --b.queued;
        // Changes alternate, so a queued press only arrives while up and a release while down.
        if (press && !b.down) {
            b.down = true;
            b.pressed = true;
        } else if (!press && b.down) {
            b.down = false;
            b.released = true;
        }
    }
}

}  // namespace kit
