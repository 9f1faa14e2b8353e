#pragma once
// Input actions: one map from the game's named actions to their values for
// the current frame. Devices (the driver headless; keyboard, mouse, gamepad
// and touch in a window) write into it between frames; components read it.
//
//   auto& in = engine().service<kit::InputActions>();
//   glm::vec2 move = in.axis2(kit::Action::move);
//   if (in.pressed(kit::Action::jump)) ...
//
// Frame semantics. What a device sets is latched at the start of the next
// frame (the engine's input step, before any start() or update()), so every
// component sees the same values for the whole frame:
// - axes (move, look, steer, accelerate, brake) keep the last value set until
//   a device sets another;
// - a button goes down in the first frame after the device pressed it:
//   pressed() is true in exactly that frame, down() from that frame until the
//   frame after the release, released() in exactly that frame;
// - each change a device reports is seen by one frame, in order, at most one
//   per button per frame: a press and release between two frames (a tap) is
//   down and pressed in the next frame and released in the one after, so a
//   tap is never lost. Repeated changes with no frame between them queue up
//   to a few; beyond that the oldest press/release pairs are dropped.
// Values set while a frame runs (a touch button clicked from an update) are
// seen from the next frame, like any other.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/engine.h"

namespace kit {

/// The game's actions.
enum class Action : std::uint8_t { move, look, fire, jump, enter_vehicle, accelerate, brake, steer, reload };

/// How an action's value is shaped.
enum class ActionKind : std::uint8_t {
    axis2,   ///< two axes: move (x right, y forward), look (x right, y up); each -1..1
    axis1,   ///< one axis: steer -1 (left) .. 1 (right); accelerate, brake 0..1
    button,  ///< down / pressed this frame / released this frame: fire, jump, enter_vehicle, reload
};

/// The kind of device the player used last: hints name its controls, and aim
/// assist helps only the devices that aim coarsely (gamepad, touch).
enum class Device : std::uint8_t { keyboard_mouse, gamepad, touch };

/// Device names as drivers and recordings write them, in enum order.
inline constexpr std::array<std::string_view, 3> device_names{"keyboard_mouse", "gamepad", "touch"};
/// The name of a device kind ("gamepad").
std::string_view device_name(Device d);
/// The device kind with this name, or nullopt.
std::optional<Device> device_from_name(std::string_view name);

/// How looking turns the aim; the game fills these from the player's settings.
struct LookSettings {
    float degrees_per_pixel = 0.15f;  ///< pointer motion (mouse, a finger dragging to look) per pixel
    bool invert_y = false;            ///< moving the pointer or stick up looks down
    bool aim_assist = true;           ///< slow-down over a target and a little bullet magnetism, gamepad and touch only
};

/// Number of actions.
inline constexpr std::size_t action_count = 9;

/// Action names as drivers and scene files write them, in enum order.
inline constexpr std::array<std::string_view, action_count> action_names{
    "move", "look", "fire", "jump", "enter_vehicle", "accelerate", "brake", "steer", "reload"};

/// The action with this name, or nullopt.
std::optional<Action> action_from_name(std::string_view name);
/// The name of an action ("move").
std::string_view action_name(Action a);
/// The shape of an action's value.
ActionKind action_kind(Action a);

/// The engine's input actions (an engine service: engine.service<kit::InputActions>()).
class InputActions : public engine::Service, private engine::FrameHook {
public:
    explicit InputActions(engine::Engine& engine);
    ~InputActions() override;
    InputActions(const InputActions&) = delete;
    InputActions& operator=(const InputActions&) = delete;

    // ---- reading: this frame's values ----
    /// Two-axis value of move or look; (0, 0) for other actions.
    glm::vec2 axis2(Action a) const;
    /// One-axis value of steer, accelerate or brake; for a button 1 while down, else 0;
    /// for move and look the length of the vector.
    float axis(Action a) const;
    /// Button held this frame (fire, jump, enter_vehicle, reload); false for axes.
    bool down(Action a) const;
    /// Button went down in this frame.
    bool pressed(Action a) const;
    /// Button went up in this frame.
    bool released(Action a) const;
    /// Pointer motion (mouse, or a finger dragging to look) summed since the
    /// last frame, in pixels, x right, y up; none is lost or clipped.
    glm::vec2 look_motion() const { return motion_; }
    /// Degrees the aim turns this frame, x right, y up: the pointer motion at
    /// look_settings.degrees_per_pixel (whatever the frame rate) plus the look
    /// axis (a stick, -1..1) at `stick_speed` degrees per second over `dt`
    /// seconds; y flipped when look_settings.invert_y.
    glm::vec2 look_turn(float dt, float stick_speed) const;
    /// The kind of device the player used last.
    Device device() const { return device_; }

    /// The player's look settings (the game writes them; devices and aimers read them).
    LookSettings look_settings;

    // ---- writing: devices, between frames ----
    /// Sets move or look. Each axis is held to -1..1. False (nothing changes) for other actions.
    bool set_axis2(Action a, glm::vec2 value);
    /// Sets steer (held to -1..1), accelerate or brake (held to 0..1). A button
    /// takes it as down when value >= 0.5. False for move and look.
    bool set_axis(Action a, float value);
    /// Presses or releases a button. For accelerate and brake down sets 1 and up 0;
    /// false (nothing changes) for move, look and steer.
    bool set_button(Action a, bool is_down);
    /// Adds pointer motion in pixels (x right, y up), summed until the next latch.
    void add_look_motion(glm::vec2 pixels);
    /// Notes the kind of device the player just used.
    void set_device(Device d) { device_ = d; }
    /// Every action back to rest (axes 0, buttons released, edges seen next frame as releases).
    void release_all();

    /// Latches what devices set since the last latch. The engine calls it at the
    /// start of every frame; call it yourself only with no engine frames running.
    void latch();

    /// Frames latched so far.
    std::uint64_t latched_frames() const { return latched_; }

private:
    void begin_frame(engine::Engine&) override { latch(); }

    struct Button {
        bool device_down = false;          // the device's latest state
        std::array<bool, 8> queue{};       // pending changes, oldest first (true: press)
        std::uint8_t queued = 0;
        bool down = false;                 // this frame
        bool pressed = false;
        bool released = false;
    };
    struct Slot {
        glm::vec2 pending{0.0f};
        glm::vec2 value{0.0f};
        Button button;
    };
    Slot& slot(Action a) { return slots_[static_cast<std::size_t>(a)]; }
    const Slot& slot(Action a) const { return slots_[static_cast<std::size_t>(a)]; }

    engine::Engine& engine_;
    std::array<Slot, action_count> slots_{};
    glm::vec2 pending_motion_{0.0f}, motion_{0.0f};
    Device device_ = Device::keyboard_mouse;
    std::uint64_t latched_ = 0;
};

}  // namespace kit
