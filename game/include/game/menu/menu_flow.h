#pragma once
// Small pieces both menu families share: their two kinds of click sound, the
// canvas mode, and the one-load rule.
#include "engine/engine.h"
#include "engine/ui.h"

namespace menu {

/// The mainManu family's click: the message "Click" to the main camera, no receiver required.
void send_click(engine::Engine& e);
/// The other family's click: plays the audio source of the object named "ClickSound".
void play_click_sound(engine::Engine& e);
/// Sets the render mode of the canvas on the object named "Canvas" (skipped when there is none).
void set_canvas_mode(engine::Engine& e, engine::Canvas::RenderMode mode);
/// Whether a load of the play scene has started in this scene (a loading panel is up or
/// the mission list is loading): from then on further level, mission and play choices
/// do nothing, so one press never starts a second load.
bool play_load_started(engine::Engine& e);

}  // namespace menu

/// The receiver of "Click" on the menu's main camera: plays the button sound
/// from the audio source on the same object.
class ClickReceiver : public engine::Behaviour {
public:
    void Click();
};
