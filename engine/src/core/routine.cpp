#include "engine/routine.h"

#include "engine/engine.h"
#include "engine/log.h"

namespace engine {

void wait_seconds::await_suspend(Routine::handle_type h) const noexcept {
    auto& p = h.promise();
    p.wait = Routine::Wait::scaled_until;
    p.until = (p.engine ? p.engine->time().time : 0.0) + seconds;
}

void wait_real_seconds::await_suspend(Routine::handle_type h) const noexcept {
    auto& p = h.promise();
    p.wait = Routine::Wait::real_until;
    p.until = (p.engine ? p.engine->time().unscaled_time : 0.0) + seconds;
}

bool wait_for::await_ready() const noexcept { return !operation || operation->is_done(); }

}  // namespace engine
