/*
 * Routine frames take their memory from the block pool, and the wait types record in the promise
 * what a suspended routine waits for.
 */
#include "engine/routine.h"

#include "core/block_pool.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace engine {

void* Routine::promise_type::operator new(std::size_t size) { return detail::take_block(size); }
void Routine::promise_type::operator delete(void* p, std::size_t size) noexcept { detail::give_block(p, size); }

// The deadline is fixed once, at suspension: waiting 2 seconds at time 10 stores 12. Without an
// engine it counts from 0.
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

// A null operation counts as done, so the routine goes on without suspending.
bool wait_for::await_ready() const noexcept { return !operation || operation->is_done(); }

}  // namespace engine
