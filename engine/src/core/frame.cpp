// The frame: one call of Engine::frame runs the steps of a frame in their
// order (input, time, starts, fixed steps, updates, delayed calls, routines,
// the frame's end, drawing), as the comment at the top of engine/engine.h
// lists them and the frame-order probe test pins them. Each step hands its
// work to the part that owns it (the scheduler, the scene loader, the frame
// hooks); what belongs to the frame alone lives here: the hooks, the update
// list's compaction, the room the frame's queues get and the profile's
// commit at the frame's end.
#include "engine/engine.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/current.h"
#include "core/scheduler.h"
#include "engine/notices.h"

namespace engine {

void Engine::add_hook(FrameHook* hook) { hooks_.push_back(hook); }
void Engine::remove_hook(FrameHook* hook) { hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end()); }

void Engine::compact_updatables() {
    std::size_t w = 0;
    for (Component* c : updatables_)
        if (c) {
            c->update_index_ = static_cast<std::uint32_t>(w);
            updatables_[w++] = c;
        }
    updatables_.resize(w);
    dead_updatables_ = 0;
}

void Engine::commit_prefs() {
    prefs_.commit();
    // The store keeps what it could not write and tries again every frame;
    // the player hears of it once per run of failures, whatever the scene.
    const bool failing = !prefs_.save_error().empty();
    if (failing && !saves_failing_) service<Notices>().show(std::string(save_failed_notice), 6.0);
    saves_failing_ = failing;
}

void Engine::frame(double real_dt) {
    const RunningScope running(*this);
    // 1. input
    back_down_ = back_pending_;
    back_pending_ = false;
    // The hooks as they stood when the frame began, copied into last frame's storage (no allocation).
    hooks_walk_.assign(hooks_.begin(), hooks_.end());
    const auto& hooks = hooks_walk_;
    for (auto* h : hooks) guarded_hook(*h, "begin_frame", [&] { h->begin_frame(*this); });

    // 2. time
    const float dt = static_cast<float>(std::clamp(real_dt, 0.0, static_cast<double>(time_.max_delta)));
    time_.unscaled_delta_time = dt;
    time_.delta_time = dt * effective_time_scale();
    time_.unscaled_time += dt;
    time_.time += time_.delta_time;
    ++time_.frame_count;

    // 3. start
    // Swapped with last frame's list, so both keep their storage.
    starting_.clear();
    starting_.swap(start_queue_);
    for (auto h : starting_) {
        Component* c = get(h);
        if (!c) continue;
        c->start_queued_ = false;
        if (c->started_) continue;
        if (!c->live_) continue;  // queued again when it comes back
        c->started_ = true;
        guarded(*c, "start", [c] { c->start(); });
    }

    // 4. fixed steps
    if (effective_time_scale() > 0.0f && !hooks.empty()) {
        fixed_accumulator_ += time_.delta_time;
        int steps = 0;
        while (fixed_accumulator_ >= config_.fixed_dt && steps < config_.max_fixed_steps) {
            fixed_accumulator_ -= config_.fixed_dt;
            ++steps;
            for (auto* h : hooks) guarded_hook(*h, "fixed_step", [&] { h->fixed_step(*this, config_.fixed_dt); });
        }
        if (steps == config_.max_fixed_steps) fixed_accumulator_ = 0.0;
    }

    // 5. update, over the list as it stood when the walk began. The barrier
    // sits around the loop, not each call: a throw resumes after the thrower.
    const std::size_t n = updatables_.size();
    for (std::size_t i = 0; i < n;) {
        try {
            for (; i < n; ++i) {
                Component* c = updatables_[i];
                if (c && c->live_ && c->started_) c->update();
            }
        } catch (...) {
            report_exception(*updatables_[i], "update");
            ++i;
        }
    }

    // 6. delayed calls, 7. routines
    scheduler_->run_due_timers();
    scheduler_->run_routines();

    // 8. frame end
    doomed_.clear();
    doomed_.swap(destroy_queue_);
    for (auto h : doomed_)
        if (SceneObject* o = get(h)) destroy_now(*o, true);
    sweep_unlinked();
    if (pending_scene_) {
        auto plan = std::move(pending_scene_);
        switch_scene(std::move(plan), pending_scene_index_);
    } else if (pending_replan_) {
        pending_replan_ = false;
        replan_scene(pending_scene_index_);
    } else if (!async_loads_.empty()) {
        finish_async_loads();
        // A load that failed there goes back to the fallback scene now.
        if (pending_scene_) {
            auto plan = std::move(pending_scene_);
            switch_scene(std::move(plan), pending_scene_index_);
        }
    }
    if (dead_updatables_ > 64 && dead_updatables_ * 2 > updatables_.size()) compact_updatables();
    if (queue_room_ > 0) {
        for (auto* q : {&start_queue_, &starting_})
            if (q->capacity() < queue_room_) q->reserve(queue_room_);
        for (auto* q : {&destroy_queue_, &doomed_})
            if (q->capacity() < queue_room_) q->reserve(queue_room_);
        // A destroy's parents, one for each object the queue can hold.
        if (unlinked_parents_.capacity() < queue_room_) unlinked_parents_.reserve(queue_room_);
        queue_room_ = 0;
        // The lists grown for the clones left their old storage behind: its
        // pages go back to the system, as after a scene load.
        trim_at_frame_end_ = true;
    }
    if (trim_at_frame_end_) {
        trim_at_frame_end_ = false;
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    }
    commit_prefs();

    // 9. drawing
    for (auto* h : hooks) guarded_hook(*h, "end_frame", [&] { h->end_frame(*this); });
}

}  // namespace engine
