#pragma once
// The run's state: what a game keeps for one run of the engine (the level
// picked, the weapon worn, the ad networks set up, the menu panel to open)
// lives in objects the running engine owns, one of each type, made on first
// use and destroyed with the engine, after its scene objects. A new engine is
// a new run and starts from the types' initialisers: nothing is reset by hand.
//
// A game declares a state type as a Service with default member values and
// reaches it through static accessors that read as its rules do:
//
//     struct LevelRun : engine::Service { int level_no = 0; };
//     struct GameManager1 {
//         static int& level_no() { return engine::run_state<LevelRun>().level_no; }
//     };
#include "engine/engine.h"

namespace engine {

/// The engine of the run under way: Engine::current(). Without one there is
/// no run state to hand out: a programming error, logged with `who` (the
/// state's type), and the process stops.
Engine& running_engine(const char* who);

/// The current run's T, made as T() (or T(Engine&)) on its first use in the run.
template <class T> T& run_state() { return running_engine(typeid(T).name()).service<T>(); }

}  // namespace engine
