#pragma once
namespace engine { class Registry; struct EngineConfig; }

/// Registers every game behaviour and run-wide static under its code name.
void register_game_types(engine::Registry& r);

/// Registers everything the game's scene files may name: the engine's
/// components, the play kit's, the ad layer's and the game's own.
void register_scene_types(engine::Registry& r);

/// The engine settings the game runs with, in the window and headless (the
/// benchmarks take them too, to time what the game does): restarts plan the
/// scene file again instead of keeping a second copy of the city's objects.
void game_engine_settings(engine::EngineConfig& c);
