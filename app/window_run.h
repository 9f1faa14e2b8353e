#pragma once
// The windowed side of the runner (linked into `ironstreet` only): opens the
// window on the engine, plugs in the play kit's 3D content and input and the
// ad overlay, and plays the run in it.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ui_layout.h"

#include "runner.h"

namespace engine { class Engine; class Window; class Platform; }

/// Plays the run in a window: the driver (fixed 1/60 s frames, each drawn),
/// N frames (with --screenshot, the picture of frame N), or the player
/// interactively until the window is closed or the game quits. nullopt when no
/// window could be opened.
std::optional<int> run_windowed(engine::Engine& e, const RunnerOptions& options);

/// Draws the kit's meshes, particles and trails and feeds the devices into its input actions.
void attach_kit_to_window(engine::Engine& e, engine::Window& w);
/// Draws the ad sandbox's banners and full-screen ads on top of everything and
/// takes presses on them; gives raw images the sandbox's pictures.
void attach_ads_to_window(engine::Engine& e, engine::Window& w);
/// The banners shown now and where they lie on a screen of `screen` pixels
/// (top-left corner, pixels), with their network's name.
std::vector<std::pair<std::string, engine::ScreenRect>> shown_banners(engine::Engine& e, glm::vec2 screen);
/// Shared text to the clipboard and the bridge's notices on screen; with
/// `open_browser`, web addresses go to the system browser (the returned
/// platform must outlive the run; detach before the window closes).
std::unique_ptr<engine::Platform> attach_menu_to_window(engine::Engine& e, engine::Window& w, bool open_browser);
void detach_menu_from_window(engine::Engine& e);
