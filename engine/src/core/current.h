#pragma once
// The current engine (Engine::current()) while one engine's frame or scene
// opening runs: what it calls reads that engine's run state even when a newer
// engine is alive (tests and benchmarks keep two at once).
namespace engine {

class Engine;

/// Makes `e` the current engine; returns the one that was.
Engine* exchange_current(Engine* e);

/// `e` is the current engine for the scope, the one before again after it.
class RunningScope {
public:
    explicit RunningScope(Engine& e) : before_(exchange_current(&e)) {}
    ~RunningScope() { exchange_current(before_); }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    Engine* before_;
};

}  // namespace engine
