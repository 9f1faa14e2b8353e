// The scheduler (core/scheduler.h): delayed calls by name (Component::invoke),
// delayed destroys, and routines (Component::start_routine). Due calls run once a frame in
// (due time, scheduling order); routines resume once a frame after the
// updates, each at most once, and a finished one's entry is kept spare for
// the next. Stopping a component stops its routines; a destroyed one's
// delayed calls find no target and are dropped.
#include "core/scheduler.h"

#include <algorithm>
#include <functional>

#include "engine/log.h"

namespace engine {
namespace {

// A frame that services more delayed calls than this is reported: something
// keeps scheduling itself with no delay.
constexpr int kMaxTimersPerFrame = 100000;

}  // namespace

void Component::invoke(std::string_view method, float seconds) {
    ENGINE_FAIL_IF(!engine_, , "component is not attached");
    const MethodInfo* m = type_ ? type_->method(method) : nullptr;
    ENGINE_FAIL_IF(!m || m->arity != 0, , "\"{}\" on \"{}\": no method \"{}\" without arguments", type_name(), object_->path(), method);
    Scheduler::Timer t;
    t.due = engine_->time_.time + std::max(0.0f, seconds);
    t.target = self_;
    t.method = m;
    engine_->scheduler_->schedule(std::move(t));
}

void Component::cancel_invoke(std::string_view method) {
    if (engine_) engine_->scheduler_->cancel(self_, method);
}

void Scheduler::end_routines() {
    for (auto& r : routines_)
        if (r->h) r->h.destroy();
    routines_.clear();
}

void Scheduler::cancel(Handle<Component> target, std::string_view method) {
    for (auto& t : timers_)
        if (t.target == target && t.method && t.method->name == method) t.cancelled = true;
}

void Scheduler::schedule(Timer t) {
    t.seq = timer_seq_++;
    timers_.push_back(std::move(t));
    std::push_heap(timers_.begin(), timers_.end(), std::greater<>{});
}

// Due calls run in (due time, scheduling order); each is unlinked before it
// runs. One scheduled while servicing waits for the next frame.
void Scheduler::run_due_timers() {
    const std::uint64_t seq_limit = timer_seq_;
    int serviced = 0;
    while (!timers_.empty() && timers_.front().due <= engine_.time().time && timers_.front().seq < seq_limit) {
        std::pop_heap(timers_.begin(), timers_.end(), std::greater<>{});
        Timer t = std::move(timers_.back());
        timers_.pop_back();
        if (t.cancelled) continue;
        if (++serviced > kMaxTimersPerFrame) {
            log::error("engine", "more than {} delayed calls in one frame; the rest wait", kMaxTimersPerFrame);
            schedule(std::move(t));
            break;
        }
        if (t.method) {
            Component* c = engine_.get(t.target);
            if (!c) continue;
            Value result;
            std::string error;
            if (!engine_.call_method(*c, *t.method, {}, result, error))
                log::error("engine", "delayed call \"{}\" on \"{}\": {}", t.method->name, c->object_->path(), error);
        } else if (t.destroy.is_set()) {
            engine_.destroy(t.destroy);
        }
    }
}

// ---------------------------------------------------------------- routines

void Component::start_routine(Routine routine) {
    ENGINE_FAIL_IF(!engine_, , "component is not attached");
    auto h = routine.release();
    if (!h) return;
    ENGINE_FAIL_IF(!object_->active_in_hierarchy_, (void)h.destroy(), "\"{}\": cannot start a routine on an inactive object", object_->path());
    h.promise().engine = engine_;
    engine_->scheduler_->start(*this, h);
}

void Scheduler::start(Component& c, Routine::handle_type h) {
    std::unique_ptr<RoutineEntry> entry;
    if (!spare_routines_.empty()) {
        entry = std::move(spare_routines_.back());
        spare_routines_.pop_back();
        *entry = RoutineEntry{};
    } else {
        entry = std::make_unique<RoutineEntry>();
    }
    entry->owner = c.self_;
    entry->h = h;
    ++c.routines_;
    RoutineEntry& ref = *entry;
    routines_.push_back(std::move(entry));
    resume(ref);
}

void Component::stop_all_routines() {
    if (engine_ && routines_ > 0) engine_->scheduler_->stop_routines_of(*this);
}

void Scheduler::resume(RoutineEntry& r) {
    r.h.promise().wait = Routine::Wait::none;
    r.h.resume();
    r.suspended_frame = engine_.time().frame_count;
    if (auto thrown = std::exchange(r.h.promise().exception, nullptr)) {
        try {
            std::rethrow_exception(thrown);
        } catch (...) {
            if (Component* c = engine_.get(r.owner)) engine_.report_exception(*c, "routine");
        }
    }
    if (r.h.done() && !r.dead) {
        r.dead = true;
        if (Component* c = engine_.get(r.owner)) --c->routines_;
    }
}

void Scheduler::stop_routines_of(Component& c) {
    for (auto& r : routines_)
        if (!r->dead && r->owner == c.self_) {
            r->dead = true;
            --c.routines_;
        }
}

void Scheduler::run_routines() {
    const Time& time_ = engine_.time();
    const std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n; ++i) {
        RoutineEntry& r = *routines_[i];
        if (r.dead) continue;
        Component* c = engine_.get(r.owner);
        if (!c || !c->object().active_in_hierarchy()) {
            r.dead = true;
            if (c) --c->routines_;
            continue;
        }
        const auto& p = r.h.promise();
        bool ready = false;
        switch (p.wait) {
        case Routine::Wait::none:
        case Routine::Wait::next_frame: ready = time_.frame_count > r.suspended_frame; break;
        case Routine::Wait::scaled_until: ready = time_.time >= p.until; break;
        case Routine::Wait::real_until: ready = time_.unscaled_time >= p.until; break;
        case Routine::Wait::operation: ready = !p.operation || p.operation->is_done(); break;
        }
        if (ready) resume(r);
    }
    // Compact in place: the dead ones' frames go, the living keep their order.
    // (remove_if would leave moved-from entries behind, not the dead ones.)
    // The dead ones' entries are kept for the next routines started.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < routines_.size(); ++i) {
        if (routines_[i]->dead) {
            routines_[i]->h.destroy();
            if (spare_routines_.size() < kSpareRoutines) spare_routines_.push_back(std::move(routines_[i]));
            routines_[i].reset();
        } else if (keep++ != i) {
            routines_[keep - 1] = std::move(routines_[i]);
        }
    }
    routines_.resize(keep);
}

void Scheduler::make_room(std::size_t timers, std::size_t routines) {
    if (timers_.capacity() < timers_.size() + timers) timers_.reserve(timers_.size() + timers);
    if (routines_.capacity() < routines_.size() + routines) routines_.reserve(routines_.size() + routines);
    while (spare_routines_.size() < std::min<std::size_t>(routines, kSpareRoutines))
        spare_routines_.push_back(std::make_unique<RoutineEntry>());
}

}  // namespace engine
