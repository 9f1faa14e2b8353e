#pragma once
// Routines: step sequences written as C++20 coroutines, owned by a component.
//   engine::Routine Loading::sequence() {
//       operation = engine().load_scene_async(scen_index, false);
//       while (!operation->is_done()) { ...; co_await engine::next_frame(); }
//   }
// A routine runs at once until its first wait when started; afterwards the
// engine resumes it once per frame, after the updates and delayed calls.
#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>

namespace engine {

class Engine;
class AsyncOperation;

class Routine {
public:
    enum class Wait { none, next_frame, scaled_until, real_until, operation };

    struct promise_type {
        Engine* engine = nullptr;
        Wait wait = Wait::none;
        double until = 0.0;
        std::shared_ptr<AsyncOperation> operation;
        std::exception_ptr exception;  ///< what the routine threw; the engine logs it and the routine ends

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { exception = std::current_exception(); }
        /// Frames come from the engine's small-block pools: a routine started
        /// every shot allocates nothing once the pools are warm.
        static void* operator new(std::size_t size);
        static void operator delete(void* p, std::size_t size) noexcept;
    };
    using handle_type = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(handle_type h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) { reset(); h_ = o.h_; o.h_ = {}; }
        return *this;
    }
    Routine(const Routine&) = delete;
    ~Routine() { reset(); }

    /// Hands the coroutine frame over (the engine owns it from then on).
    handle_type release() { auto h = h_; h_ = {}; return h; }

private:
    void reset() { if (h_) h_.destroy(); h_ = {}; }
    handle_type h_;
};

/// Waits until the next frame.
struct next_frame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) const noexcept { h.promise().wait = Routine::Wait::next_frame; }
    void await_resume() const noexcept {}
};

/// Waits a number of scaled seconds (stands still while the time scale is 0).
struct wait_seconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) const noexcept;
    void await_resume() const noexcept {}
};

/// Waits a number of real seconds (goes on while the time scale is 0).
struct wait_real_seconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) const noexcept;
    void await_resume() const noexcept {}
};

/// Waits until an engine operation (an asynchronous scene load) is done.
struct wait_for {
    std::shared_ptr<AsyncOperation> operation;
    bool await_ready() const noexcept;
    void await_suspend(Routine::handle_type h) const noexcept {
        h.promise().wait = Routine::Wait::operation;
        h.promise().operation = operation;
    }
    void await_resume() const noexcept {}
};

}  // namespace engine
