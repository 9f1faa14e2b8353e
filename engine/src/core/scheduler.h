// The scheduler's entries: a delayed call (or a delayed destroy) waiting in
// the engine's heap of timers, and a running routine. The engine's frame
// services both (engine/src/core/scheduler.cpp); the rest of the engine only
// makes room for them ahead of play.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace engine {

struct Engine::Timer {
    double due = 0.0;
    std::uint64_t seq = 0;
    Handle<Component> target;   // delayed call, or
    const MethodInfo* method = nullptr;
    ObjectHandle destroy;       // delayed destroy
    bool cancelled = false;
    bool operator>(const Timer& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

struct Engine::RoutineEntry {
    Handle<Component> owner;
    Routine::handle_type h;
    std::uint64_t suspended_frame = 0;
    bool dead = false;
};

}  // namespace engine
