#pragma once
namespace engine { class Registry; }

/// Registers every game behaviour and run-wide static under its code name.
void register_game_types(engine::Registry& r);
