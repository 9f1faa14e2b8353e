// The scheduler: the engine's delayed calls (Component::invoke), delayed
// destroys (Engine::destroy with a delay) and routines
// (Component::start_routine), with their state. The frame services it twice:
// due calls after the updates, then routines whose wait is over
// (engine/src/core/scheduler.cpp); the rest of the engine stops a
// component's routines as it goes, and makes room ahead of play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace engine {

class Scheduler {
public:
    /// A delayed call (or a delayed destroy) waiting in the heap of timers.
    struct Timer {
        double due = 0.0;
        std::uint64_t seq = 0;
        Handle<Component> target;   // delayed call, or
        const MethodInfo* method = nullptr;
        ObjectHandle destroy;       // delayed destroy
        bool cancelled = false;
        bool operator>(const Timer& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };
    /// A running routine.
    struct RoutineEntry {
        Handle<Component> owner;
        Routine::handle_type h;
        std::uint64_t suspended_frame = 0;
        bool dead = false;
    };

    explicit Scheduler(Engine& engine) : engine_(engine) {}
    ~Scheduler() { end_routines(); }
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    /// Ends every routine still running: their frames go, and nothing of them runs again.
    void end_routines();
    /// Queues a delayed call or destroy; it runs in (due time, scheduling order).
    void schedule(Timer t);
    /// Marks the component's pending calls of `method` cancelled.
    void cancel(Handle<Component> target, std::string_view method);
    /// Runs the routine of `c` up to its first wait and keeps it.
    void start(Component& c, Routine::handle_type h);
    /// Ends every routine of `c`.
    void stop_routines_of(Component& c);
    /// The frame's delayed calls that are due, then its routines whose wait is over.
    void run_due_timers();
    void run_routines();
    /// Room for `timers` more pending calls and `routines` more routines alive
    /// (spare entries made for them now), so none of them allocates.
    void make_room(std::size_t timers, std::size_t routines);

private:
    void resume(RoutineEntry& r);

    Engine& engine_;
    std::vector<Timer> timers_;  // binary heap on (due, seq)
    std::uint64_t timer_seq_ = 0;
    std::vector<std::unique_ptr<RoutineEntry>> routines_;
    std::vector<std::unique_ptr<RoutineEntry>> spare_routines_;  // entries of ended routines, for the next ones
    static constexpr std::size_t kSpareRoutines = 256;          // most entries kept spare
};

}  // namespace engine
