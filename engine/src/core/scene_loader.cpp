// The scene loader: scenes opened, loaded, restarted and loaded on a worker
// (plans read from the files, a restart's plan kept, the fallback scene after
// a failed load), and templates cloned (their plans kept in the template
// cache, destroyed clones parked in the clone pools and taken again, clones
// reserved ahead of play with room for them in every list they join). A
// plan is built into the scene's objects here; their callbacks run as the
// engine activates them.
#include "core/scene_loader.h"

#include <algorithm>
#include <tuple>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/clone_pool.h"
#include "core/current.h"
#include "core/object_index.h"
#include "core/scheduler.h"
#include "engine/log.h"
#include "engine/notices.h"
#include "engine/physics.h"

namespace engine {

std::string Engine::scene_file(int index, std::string& error) const {
    const std::string& name = build_.scenes[static_cast<std::size_t>(index)];
    std::string why;
    const std::filesystem::path file = assets_.file("scenes", name, ".json", why);
    if (file.empty())
        error = (config_.assets / "project.json").string() + ": field \"scenes\"[" + std::to_string(index) + "]: \"" + name + "\" " + why +
                "; scene not loaded";
    return file.string();
}

void Engine::fall_back_after(int failed) {
    if (build_.fallback_scene < 0 || pending_scene_ || pending_replan_) return;
    for (const int index : {build_.fallback_scene, 0}) {
        if (index == failed || index >= static_cast<int>(build_.scenes.size())) continue;
        std::string error;
        auto plan = plan_scene(index, error);
        if (!plan) {
            log::error("scene", "{}", error);
            continue;
        }
        log::warn("scene", "the game goes back to scene \"{}\" (build index {}): the scene asked for could not be loaded", build_.scenes[index], index);
        pending_scene_ = std::move(plan);
        pending_scene_index_ = index;
        service<Notices>().show(std::string(load_failed_notice), 6.0);
        return;
    }
}

int Engine::scene_index_of(std::string_view name) const {
    for (std::size_t i = 0; i < build_.scenes.size(); ++i)
        if (build_.scenes[i] == name) return static_cast<int>(i);
    return -1;
}

// `cache` (game thread only) keeps templates parsed between loads.
static std::unique_ptr<ScenePlan> plan_scene_file(const Registry& registry, const std::vector<std::string>& layers,
                                                  const AssetRoot& assets, const std::string& file, TemplateCache* cache,
                                                  std::string& error, PlanProgress* progress = nullptr) {
    ScenePlanner planner(registry, layers, assets, cache);
    planner.report_to(progress);
    return planner.compile_file(file, error);
}

// On a worker: reads and plans the file, telling `progress` as it goes.
static std::pair<std::unique_ptr<ScenePlan>, std::string> plan_file(const Registry& registry, const std::vector<std::string>& layers,
                                                                   const AssetRoot& assets, const std::string& file,
                                                                   PlanProgress& progress) {
    std::string error;
    auto plan = plan_scene_file(registry, layers, assets, file, nullptr, error, &progress);
    progress.finish(plan != nullptr);
    return {std::move(plan), error};
}

std::shared_ptr<ScenePlan> Engine::plan_scene(int index, std::string& error) {
    if (index < 0 || index >= static_cast<int>(build_.scenes.size())) {
        error = "no scene with build index " + std::to_string(index);
        return nullptr;
    }
    // A restart copies the plan kept by the restart before.
    if (scene_plan_ && scene_plan_index_ == index) return scene_plan_;
    const std::string file = scene_file(index, error);
    if (file.empty()) return nullptr;
    // The text lives only while it is planned (the mapped file, parsed a root
    // object at a time), which nothing reads once its objects are planned.
    std::shared_ptr<ScenePlan> plan = plan_scene_file(registry_, build_.layers, assets_, file, template_cache_.get(), error);
    if (plan) keep_if_restart(plan, index);
    return plan;
}

// The current scene loaded again is a restart, which a player repeats: its
// plan is kept and copied from then on. Any other load is built by moving.
void Engine::keep_if_restart(const std::shared_ptr<ScenePlan>& plan, int index) {
    if (!config_.keep_restart_plan || !plan->copyable || index != scene_index_) return;
    plan->kept = true;
    scene_plan_ = plan;
    scene_plan_index_ = index;
}

bool Engine::load_scene(std::string_view name) {
    const int index = scene_index_of(name);
    if (index < 0) {
        log::error("scene", "no scene named \"{}\" in the build", name);
        fall_back_after(-1);
        return false;
    }
    return load_scene(index);
}

bool Engine::load_scene(int build_index) {
    // A restart that keeps no plan is planned once the old scene is torn
    // down: the new objects take the old ones' blocks in the pools instead of
    // the pools growing by a whole second scene. A file that cannot be read
    // is refused now, while the scene is still there to keep.
    if (!config_.keep_restart_plan && build_index == scene_index_ && !scene_plan_) {
        std::string error;
        const std::string file = scene_file(build_index, error);
        if (file.empty() || !assets_.exists(file)) {
            if (error.empty()) error = file + ": cannot read the file; scene not loaded";
            log::error("scene", "{}", error);
            fall_back_after(build_index);
            return false;
        }
        pending_scene_.reset();
        pending_scene_index_ = build_index;
        pending_replan_ = true;
        return true;
    }
    pending_replan_ = false;
    // Any other load is planned before the old scene goes: a file that does
    // not plan leaves the scene as it is, with the reason in the log.
    std::string error;
    auto plan = plan_scene(build_index, error);
    if (!plan) {
        log::error("scene", "{}", error);
        fall_back_after(build_index);
        return false;
    }
    pending_scene_ = std::move(plan);
    pending_scene_index_ = build_index;
    return true;
}

bool Engine::open_scene(int build_index) {
    const RunningScope running(*this);  // the new scene's objects wake in this engine's run
    std::string error;
    auto plan = plan_scene(build_index, error);
    if (!plan) {
        log::error("scene", "{}", error);
        fall_back_after(build_index);
        if (!pending_scene_) return false;
        plan = std::move(pending_scene_);
        build_index = pending_scene_index_;
    }
    switch_scene(std::move(plan), build_index);
    return true;
}

std::shared_ptr<AsyncOperation> Engine::load_scene_async(std::string_view name, bool allow_activation) {
    const int index = scene_index_of(name);
    if (index < 0) {
        auto op = std::make_shared<AsyncOperation>();
        op->allow_scene_activation = allow_activation;
        op->fail("no scene named \"" + std::string(name) + "\" in the build; scene not loaded");
        fall_back_after(-1);
        return op;
    }
    return load_scene_async(index, allow_activation);
}

void AsyncOperation::fail(std::string error) {
    log::error("scene", "{}", error);
    error_ = std::move(error);
    failed_ = true;
    done_ = true;
}

std::shared_ptr<AsyncOperation> Engine::load_scene_async(int build_index, bool allow_activation) {
    auto op = std::make_shared<AsyncOperation>();
    op->allow_scene_activation = allow_activation;
    op->index_ = build_index;
    if (build_index < 0 || build_index >= static_cast<int>(build_.scenes.size())) {
        op->fail("no scene with build index " + std::to_string(build_index) + "; scene not loaded");
        fall_back_after(build_index);
        return op;
    }
    std::string refused;
    const std::string file = scene_file(build_index, refused);
    if (file.empty()) {
        op->fail(refused);
        fall_back_after(build_index);
        return op;
    }
    op->pending_ = std::make_shared<AsyncOperation::Pending>();
    // The worker only reads the file and the registry (filled before the first frame).
    op->pending_->result = std::async(std::launch::async, [this, file, progress = op->pending_->progress] {
        try {
            return plan_file(registry_, build_.layers, assets_, file, *progress);
        } catch (...) {
            progress->finish(false);  // a frame waiting for a step wakes and takes the error from the result
            throw;
        }
    });
    async_loads_.push_back(op);
    return op;
}

void Engine::finish_async_loads() {
    for (auto& op : async_loads_) {
        auto& p = *op->pending_;
        if (p.ready) continue;
        // A held-back load reports one step of its planning a frame, so a
        // loading bar moves through the values in between and every run sees
        // the same value on the same frame: the frame waits for the worker to
        // reach the step (it is normally far ahead). A load allowed to switch
        // is waited for whole, so the switch lands on the same frame in every run.
        if (!op->allow_scene_activation && p.steps_reported + 1 < PlanProgress::kSteps) {
            if (p.progress->wait_for_step(p.steps_reported + 1)) {
                p.steps_reported += 1;
                op->progress_ = 0.9f * static_cast<float>(p.steps_reported) / PlanProgress::kSteps;
                continue;
            }
            // Planning stopped short of the step: the file is faulty, the result says why.
        }
        std::unique_ptr<ScenePlan> plan;
        std::string error;
        try {
            std::tie(plan, error) = p.result.get();
        } catch (...) {
            error = "scene \"" + build_.scenes[op->index_] + "\": the load stopped: " + current_exception_text() + "; scene not loaded";
        }
        p.ready = true;
        if (!plan) {
            op->fail(error);
            fall_back_after(op->index_);
            continue;
        }
        p.plan = std::move(plan);
        p.steps_reported = PlanProgress::kSteps;
        op->progress_ = 0.9f;
    }
    // The first load ready and allowed switches; the others are dropped with the old scene.
    for (auto& op : async_loads_) {
        if (op->failed_ || !op->pending_->ready || !op->allow_scene_activation || !op->pending_->plan) continue;
        std::shared_ptr<ScenePlan> plan = std::move(op->pending_->plan);
        keep_if_restart(plan, op->index_);
        op->progress_ = 1.0f;
        op->done_ = true;
        const int index = op->index_;
        async_loads_.erase(std::remove_if(async_loads_.begin(), async_loads_.end(),
                                          [](const auto& o) { return o->done_ || o->failed_; }),
                           async_loads_.end());
        switch_scene(std::move(plan), index);
        return;
    }
    async_loads_.erase(std::remove_if(async_loads_.begin(), async_loads_.end(), [](const auto& o) { return o->failed_; }),
                       async_loads_.end());
}

void Engine::build_plan(ScenePlan& plan, ObjectHandle parent, bool as_scene, std::vector<ObjectHandle>& tops, std::uint32_t pool) {
    std::vector<ObjectHandle>& handles = plan_handles_;  // no callbacks run in here: the scratch is ours
    handles.assign(plan.entries.size(), ObjectHandle{});
    tops.clear();
    // A kept plan stays as planned for the next build; any other gives its objects up.
    const bool copy = plan.kept;
    if (!copy) plan.spent = true;
    const bool reuse = clone_pools_->can_take(pool);
    if (pool && !reuse) clone_pools_->made_anew(pool);
    // Room for all of the plan's objects and components at once: a city's
    // scene grew these lists by doubling, which touched twice their memory
    // (all of it new in a fresh process) and moved them several times.
    // The planner counted the components: a city's objects are out of the
    // cache by now, and a pass to count them cost a read of each.
    // Lists that grow get their new pages at once (a fresh process's first
    // scene fills megabytes of them), including the start queue every
    // component of a scene joins as it wakes.
    const std::size_t comps = plan.components;
    auto reserve_mapped = [](auto& table, std::size_t more) {
        if (!table.reserve_more(more)) return;
        const auto [at, bytes] = table.spare_storage();
        detail::prefault(at, bytes);
    };
    reserve_mapped(objects_, plan.entries.size());
    reserve_mapped(components_, comps);
    grow_mapped(updatables_, comps);
    if (as_scene) grow_mapped(start_queue_, comps);
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        auto& e = plan.entries[i];
        std::unique_ptr<SceneObject> made = reuse ? clone_pools_->take(pool, i) : copy ? copy_planned(*e.object) : std::move(e.object);
        if (pool) ClonePools::mark(*made, pool, i);
        SceneObject* raw = made.get();
        handles[i] = adopt(std::move(made));
        if (e.parent >= 0) {
            link(get(handles[e.parent]), *raw);
        } else {
            link(get(parent), *raw);
            tops.push_back(handles[i]);
        }
        if (!as_scene && e.parent < 0) raw->persistent_ = false;
        // Components join without callbacks; activation below wakes them.
        for (auto& c : raw->components_) join(*raw, *c, true);
    }
    for (auto& r : plan.refs) {
        void* dest = r.dest;
        if (copy) dest = r.place->in(get(handles[r.owner])->components_[static_cast<std::size_t>(r.component)].get());
        r.binder(*get(handles[r.target]), dest, true);
    }
}

void Engine::switch_scene(std::shared_ptr<ScenePlan> plan, int index) {
    tear_down(true);
    // The plan kept for restarts of another scene goes with it.
    if (scene_plan_index_ != index) {
        scene_plan_.reset();
        scene_plan_index_ = -1;
    }
    // Pending loads of the old scene go with it.
    pending_scene_.reset();
    pending_replan_ = false;
    std::vector<ObjectHandle> tops;
    build_plan(*plan, {}, true, tops);
    scene_name_ = build_.scenes[index];
    scene_index_ = index;
    // The old scene and the planning are freed by now: their pages go back to
    // the system at the end of the new scene's first frame, once its starts
    // (a level made) have taken what they need of them.
    trim_at_frame_end_ = true;
    log::info("scene", "scene \"{}\" loaded (build index {})", scene_name_, index);
    for (auto h : tops)
        if (SceneObject* o = get(h)) propagate_active(*o);
    auto subscribers = scene_loaded_;
    for (auto& [id, f] : subscribers) {
        try {
            f(scene_name_, index);
        } catch (...) {
            log::error("engine", "a listener of scene loads threw: {}; the game goes on", current_exception_text());
        }
    }
}

// The current scene again, planned from its file after the old objects are
// gone. A file that no longer plans (changed since it was loaded) cannot give
// the old scene back: the game goes on from the build's first scene, with the
// reason in the log, and nothing stored is touched.
void Engine::replan_scene(int index) {
    tear_down(true);
    std::string error;
    auto plan = plan_scene(index, error);
    if (!plan && build_.fallback_scene >= 0) {
        log::error("scene", "{}", error);
        fall_back_after(index);
        if (!pending_scene_) return;
        plan = std::move(pending_scene_);
        index = pending_scene_index_;
    } else if (!plan && index != 0) {
        log::error("scene", "{}; the game goes on from scene \"{}\"", error, build_.scenes[0]);
        plan = plan_scene(0, error);
        index = 0;
    }
    if (!plan) {
        log::error("scene", "{}", error);
        return;
    }
    switch_scene(std::move(plan), index);
}

int Engine::on_scene_loaded(std::function<void(const std::string&, int)> f) {
    const int id = next_subscription_++;
    scene_loaded_.emplace_back(id, std::move(f));
    return id;
}

void Engine::remove_scene_loaded(int id) {
    scene_loaded_.erase(std::remove_if(scene_loaded_.begin(), scene_loaded_.end(), [id](const auto& p) { return p.first == id; }),
                        scene_loaded_.end());
}

ScenePlan* Engine::clone_plan(std::string_view name, std::unique_ptr<ScenePlan>& fresh) {
    if (const std::string why = asset_name_fault(name); !why.empty()) {
        log::error("scene", "template \"{}\": the name {}", name, why);
        return nullptr;
    }
    // Planned on the first use and kept: later clones copy the plan and read nothing.
    std::string error;
    ScenePlan* plan = nullptr;
    if (auto kept = template_cache_->plans.find(name); kept != template_cache_->plans.end()) plan = kept->second.get();
    if (!plan) {
        ScenePlanner planner(registry_, build_.layers, assets_, template_cache_.get());
        plan = planner.template_plan(name, error, fresh);
    }
    if (!plan) {
        log::error("scene", "template \"{}\": {}", name, error);
        return nullptr;
    }
    if (plan->entries.empty() || (plan->entries.size() > 1 && plan->entries[1].parent < 0)) {
        log::error("scene", "{}: a template holds exactly one root object", plan->file);
        return nullptr;
    }
    return plan;
}

ObjectHandle Engine::instantiate(std::string_view name, glm::vec3 position, glm::quat rotation, ObjectHandle parent) {
    std::unique_ptr<ScenePlan> fresh;
    ScenePlan* plan = clone_plan(name, fresh);
    if (!plan) return {};
    build_plan(*plan, parent, false, clone_tops_, config_.reuse_clones ? clone_pools_->pool_of(*plan) : 0);
    SceneObject* o = get(clone_tops_.front());
    o->transform_.set_position(position);
    o->transform_.set_rotation(rotation);
    propagate_active(*o);
    return o->self_;
}

bool Engine::reserve_clones(std::string_view name, std::size_t count) {
    std::unique_ptr<ScenePlan> fresh;
    ScenePlan* plan = clone_plan(name, fresh);
    if (!plan) return false;
    // A template planned anew for each clone has nothing to park.
    if (count == 0 || fresh || !config_.reuse_clones) return true;
    const std::uint32_t pool = clone_pools_->pool_of(*plan);
    // Asked from a reserve_ahead of another template's copies: that template is the user.
    const std::string_view user = reserving_for_.empty() ? std::string_view{} : std::string_view(reserving_for_.back());
    if (clone_pools_->reserve(pool, count, clones_made_, user) == 0) return true;
    const std::size_t more = clones_made_.size() / plan->entries.size();
    make_room_for_clones(*plan, more);
    // Told after the pools are filled: a component may reserve the templates
    // it clones (a shot's hit effect), which fills other pools and moves these.
    std::vector<SceneObject*> made;
    made.swap(clones_made_);
    // Each copy's components reserve for all the clones of it there can be, every user's.
    const std::size_t all = clone_pools_->reserved(pool);
    reserving_for_.emplace_back(name);
    for (SceneObject* o : made)
        for (auto& c : o->components_) guarded(*c, "reserve_ahead", [&] { c->reserve_ahead(*this, all); });
    reserving_for_.pop_back();
    return true;
}

// Every list a clone joins while it is alive, sized for `count` more of the
// plan's (once they are all reserved, play never reaches past them).
void Engine::make_room_for_clones(const ScenePlan& plan, std::size_t count) {
    const std::size_t comps = plan.components;
    clone_room_.objects += count * plan.entries.size();
    clone_room_.components += count * comps;
    clone_room_.roots += count * plan.entries.size();  // an object may leave its clone for the roots (a trail left behind)
    auto at_least = [](auto& v, std::size_t n) {
        if (v.capacity() < n) v.reserve(n);
    };
    objects_.reserve_live(objects_.live() + clone_room_.objects);
    components_.reserve_live(components_.live() + clone_room_.components);
    // The update list holds up to as many dead entries as live ones before it is compacted.
    at_least(updatables_, 2 * (updatables_.size() - dead_updatables_ + clone_room_.components) + 65);
    at_least(roots_, roots_.size() + clone_room_.roots);
    // The frame's start and destroy queues trade storage with the lists the
    // frame walks (which a reservation from a callback must not move): all
    // four get their room at the frame's end.
    queue_room_ = std::max({queue_room_, start_queue_.size() + count * comps, destroy_queue_.size() + clone_room_.roots});
    at_least(walk_, walk_.size() + 2 * plan.entries.size());
    at_least(clone_tops_, 1);
    at_least(plan_handles_, plan.entries.size());
    // A delayed call or destroy for each of the clones' components, and a
    // routine for each clone alive (a shot's end, a wreck's push).
    scheduler_->make_room(clone_room_.components, clone_room_.roots);
    // The physics world: an entry for each body and standalone collider, and
    // the shapes they get (their objects' scales as the template sets them).
    std::size_t bodies = 0;
    for (std::size_t i = 0; i < plan.entries.size(); ++i)
        for (const auto& c : plan.entries[i].object->components_)
            if (dynamic_cast<const RigidBody*>(c.get()) || dynamic_cast<const Collider*>(c.get())) ++bodies;
    if (bodies > 0) {
        clone_room_.bodies += count * bodies;
        Physics& physics = service<Physics>();
        physics.make_room(clone_room_.bodies);
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            glm::vec3 scale(1.0f);
            for (int k = static_cast<int>(i); k >= 0; k = plan.entries[static_cast<std::size_t>(k)].parent)
                scale *= plan.entries[static_cast<std::size_t>(k)].object->transform_.scale();
            for (const auto& c : plan.entries[i].object->components_)
                if (const auto* col = dynamic_cast<const Collider*>(c.get())) physics.prepare_shape(*col, scale);
        }
    }
    index_->make_room_for_clones(plan, count, clone_room_.lists);
}

void Engine::make_room_for_shown(std::size_t objects, std::size_t bodies) {
    clone_room_.roots += objects;
    clone_room_.bodies += bodies;
    scheduler_->make_room(clone_room_.roots, 0);
    queue_room_ = std::max(queue_room_, destroy_queue_.size() + clone_room_.roots);
    if (bodies > 0) service<Physics>().make_room(clone_room_.bodies);
}

std::size_t Engine::parked_clones() const { return clone_pools_->parked(); }

}  // namespace engine
