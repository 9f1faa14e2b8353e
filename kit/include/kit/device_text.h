#pragma once
// A text that names the controls of the device the player uses (keys and
// mouse, a gamepad, touch): hints and captions say "E", "Y" or "CAR" as the
// player's hands are on the keyboard, the gamepad or the screen.
#include <string>

#include "engine/object.h"
#include "engine/ui.h"
#include "kit/input.h"

namespace kit {

/// Shows one of three texts by kit::InputActions::device(), refreshed when the
/// device changes and whenever its object is shown.
class DeviceText : public engine::Component {
public:
    /// The text it writes; unset: the Text on its own object.
    engine::Handle<engine::Text> text;
    std::string keyboard_mouse;  ///< shown while the player uses keys and mouse
    std::string gamepad;         ///< shown while the player uses a gamepad
    std::string touch;           ///< shown while the player uses the touch screen

    /// The text for a device.
    const std::string& for_device(Device d) const;

    void on_enable() override;
    void update() override;

private:
    void show(Device d);
    Device shown_ = Device::keyboard_mouse;
    bool written_ = false;
};

}  // namespace kit
