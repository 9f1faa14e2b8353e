/*
 * Hands out the engine now running, or logs who asked and aborts when there is none.
 */
#include "engine/run_state.h"

#include <cstdlib>

#include "engine/log.h"

namespace engine {

Engine& running_engine(const char* who) {
    Engine* e = Engine::current();
    if (!e) {
        log::error("engine", "run state {} asked for outside any engine run", who);
        std::abort();
    }
    return *e;
}

}  // namespace engine
