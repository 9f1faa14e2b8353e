/*
 * Keeps a text in step with the input device in use: update() compares the current device with the
 * one last shown and rewrites the text only on a difference.
 */
#include "kit/device_text.h"

namespace kit {

const std::string& DeviceText::for_device(Device d) const {
    switch (d) {
        case Device::keyboard_mouse: return keyboard_mouse;
        case Device::gamepad: return gamepad;
        case Device::touch: return touch;
    }
    return keyboard_mouse;
}

void DeviceText::show(Device d) {
    engine::Text* t = engine().get(text);
    if (!t) t = object().get_component<engine::Text>();
    if (!t) return;
    t->text = for_device(d);
    shown_ = d;
    written_ = true;
}

void DeviceText::on_enable() { show(engine().service<InputActions>().device()); }

void DeviceText::update() {
    const Device d = engine().service<InputActions>().device();
    // written_ stays false until a text is found, so a missing one is looked for again.
    if (!written_ || d != shown_) show(d);
}

}  // namespace kit
