#pragma once
namespace engine { class Registry; }

/// Registers every game behaviour and run-wide static under its code name.
void register_game_types(engine::Registry& r);

/// Registers everything the game's scene files may name: the engine's
/// components, the play kit's, the ad layer's and the game's own.
void register_scene_types(engine::Registry& r);
