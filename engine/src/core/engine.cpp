#include <array>
#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <future>
#include <tuple>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/audio.h"
#include "engine/log.h"
#include "core/clone_pool.h"
#include "core/object_index.h"
#include "core/scheduler.h"
#include "engine/notices.h"
#include "engine/physics.h"
#include "scene/plan.h"

namespace engine {
namespace {

Engine* g_current = nullptr;

// Engines of one process count from 1, so a handle made by one never names an
// object of a later one.
std::atomic<std::uint32_t> g_engine_serials{0};

// Sounds the headless record keeps; past it the older half goes.
constexpr std::size_t kSoundRecord = 10000;

BuildSettings read_build_settings(const AssetRoot& assets) {
    BuildSettings b;
    const std::string file = (assets.folder() / "project.json").string();
    JsonDocument doc;
    std::string error;
    if (!doc.load(assets, file, error)) {
        log::error("scene", "{}: {}; no scenes in the build", file, error);
        return b;
    }
    auto read_list = [&](const char* key, std::vector<std::string>& out) {
        auto list = doc.root().member(key);
        if (!list) return;
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto s = list->at(i).as_string();
            if (!s) {
                log::error("scene", "{}: field \"{}\"[{}]: expected string, found {}", file, key, i, list->at(i).brief());
                continue;
            }
            out.emplace_back(*s);
        }
    };
    read_list("scenes", b.scenes);
    read_list("layers", b.layers);
    if (b.layers.empty()) b.layers.push_back("Default");
    if (auto fallback = doc.root().member("fallback_scene")) {
        const auto name = fallback->as_string();
        const auto at = name ? std::find(b.scenes.begin(), b.scenes.end(), *name) : b.scenes.end();
        if (at == b.scenes.end())
            log::error("scene", "{}: field \"fallback_scene\": expected the name of a scene of the build, found {}; a failed load changes nothing",
                       file, fallback->brief());
        else
            b.fallback_scene = static_cast<int>(at - b.scenes.begin());
    }
    return b;
}

}  // namespace

struct AsyncOperation::Pending {
    std::future<std::pair<std::unique_ptr<ScenePlan>, std::string>> result;
    std::shared_ptr<PlanProgress> progress = std::make_shared<PlanProgress>();
    std::unique_ptr<ScenePlan> plan;
    int steps_reported = 0;
    bool ready = false;
};

Engine::Engine(EngineConfig config, PrefsStore prefs, Registry& registry)
    : config_(std::move(config)), assets_(config_.assets, config_.reader), prefs_(std::move(prefs)), registry_(registry), random_(config_.seed),
      serial_(++g_engine_serials) {
    build_ = read_build_settings(assets_);
    template_cache_ = std::make_unique<TemplateCache>();
    clone_pools_ = std::make_unique<ClonePools>();
    index_ = std::make_unique<ObjectIndex>(*this);
    scheduler_ = std::make_unique<Scheduler>(*this);
    objects_.reserve_live(256);
    components_.reserve_live(1024);
    g_current = this;
    // What opening the profile had to do (damage set aside, a newer profile
    // left alone) is the first thing the player reads, over the first screen.
    if (!prefs_.notice().empty()) service<Notices>().show(prefs_.notice(), profile_notice_seconds);
}

Engine::~Engine() {
    // Finish loads still running on a worker before the objects go.
    for (auto& op : async_loads_)
        if (op->pending_ && op->pending_->result.valid()) op->pending_->result.wait();
    scheduler_->end_routines();
    // Scene teardown: every root goes, persistent ones too.
    tear_down(false);
    while (!services_.empty()) services_.pop_back();
    prefs_.commit();
    if (g_current == this) g_current = nullptr;
}

Engine* Engine::current() { return g_current; }

// ---------------------------------------------------------------- objects

SceneObject* Engine::get(ObjectHandle h) const {
    if (h.owner != serial_) return nullptr;
    const auto* s = objects_.find(h.slot, h.gen);
    return s ? s->item.get() : nullptr;
}

Component* Engine::get(Handle<Component> h) const {
    if (h.owner != serial_) return nullptr;
    const auto* s = components_.find(h.slot, h.gen);
    return (s && s->item && !s->item->destroyed_) ? s->item : nullptr;
}

ObjectHandle Engine::adopt(std::unique_ptr<SceneObject> o) {
    const std::uint32_t slot = objects_.take();
    auto& s = objects_.at(slot);
    o->engine_ = this;
    o->self_ = ObjectHandle{slot, s.gen, serial_};
    s.item = std::move(o);
    return s.item->self_;
}

// A component takes its slot and its place in the update and type lists;
// nothing of it is called here.
void Engine::join(SceneObject& o, Component& c, bool listed) {
    const std::uint32_t slot = components_.take();
    auto& s = components_.at(slot);
    s.item = &c;
    c.self_ = Handle<Component>{slot, s.gen, serial_};
    c.object_ = &o;
    c.engine_ = this;
    c.serial_ = next_serial_++;
    c.update_index_ = updatables_.size();
    updatables_.push_back(&c);
    index_->list_component(c, listed);
}

void Engine::attach(SceneObject& o, Component& c) {
    join(o, c, !index_->doomed(o));
    if (o.active_in_hierarchy_) {
        c.awoken_ = true;
        guarded(c, "awake", [&] { c.awake(); });
        refresh_live(c);
    }
}

ObjectHandle Engine::create_object(std::string name, ObjectHandle parent) {
    auto h = adopt(std::make_unique<SceneObject>(std::move(name)));
    SceneObject& o = *get(h);
    link(get(parent), o);
    propagate_active(o);
    return h;
}

bool Engine::is_root(const SceneObject& o) const { return !get(o.parent_); }

// Every object joins a child list (or the roots) at its end, here: the stamp
// orders siblings as their list does, which lookups by tag sort by.
void Engine::link(SceneObject* parent, SceneObject& child) {
    child.link_stamp_ = ++link_seq_;
    if (parent) {
        child.parent_ = parent->self_;
        parent->children_.push_back(child.self_);
    } else {
        child.parent_ = {};
        roots_.push_back(child.self_);
    }
}

void Engine::refresh_live(Component& c) {
    const bool want = c.enabled_ && c.object_->active_in_hierarchy_ && !c.destroyed_;
    if (want == c.live_) return;
    c.live_ = want;
    if (want) {
        guarded(c, "on_enable", [&] { c.on_enable(); });
        if (!c.started_ && !c.start_queued_ && c.live_) {
            c.start_queued_ = true;
            start_queue_.push_back(c.self_);
        }
    } else {
        guarded(c, "on_disable", [&] { c.on_disable(); });
    }
}

// Enable and disable go down the subtree parent first, in hierarchy order.
// The subtree is taken as a snapshot; callbacks that change it affect the
// objects they touch directly, and the walk skips objects that died.
void Engine::propagate_active(SceneObject& root) {
    const SceneObject* parent = get(root.parent_);
    const bool parent_active = parent ? parent->active_in_hierarchy_ : true;
    // The snapshot sits on top of walk_; walks started by callbacks stack above it and go before it resumes.
    const std::size_t base = walk_.size();
    walk_.push_back(root.self_);
    for (std::size_t i = base; i < walk_.size(); ++i)
        if (auto* o = get(walk_[i])) walk_.insert(walk_.end(), o->children_.begin(), o->children_.end());
    const std::size_t end = walk_.size();
    for (std::size_t k = base; k < end; ++k) {
        SceneObject* o = get(walk_[k]);
        if (!o || o->destroy_queued_) continue;
        const SceneObject* p = get(o->parent_);
        const bool up = (o == &root) ? parent_active : (p ? p->active_in_hierarchy_ : true);
        const bool want = up && o->active_self_;
        if (want == o->active_in_hierarchy_) continue;
        o->active_in_hierarchy_ = want;
        index_->set_listed(*o, want && !index_->doomed(*o));
        const std::size_t n = o->components_.size();
        for (std::size_t i = 0; i < n && i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (c.destroyed_) continue;
            if (want && !c.awoken_) {
                c.awoken_ = true;
                guarded(c, "awake", [&] { c.awake(); });
            }
            if (!o->active_in_hierarchy_ && want) break;  // awake deactivated its own object
            refresh_live(c);
            if (!want && c.routines_ > 0) scheduler_->stop_routines_of(c);
        }
        if (want) o->ever_active_ = true;
    }
    walk_.resize(base);
}

void Engine::destroy(ObjectHandle h, float delay) {
    SceneObject* o = get(h);
    if (!o) return;
    if (delay > 0.0f) {
        Scheduler::Timer t;
        t.due = time_.time + delay;
        t.destroy = h;
        scheduler_->schedule(std::move(t));
        return;
    }
    if (o->destroy_queued_) return;
    o->destroy_queued_ = true;
    destroy_queue_.push_back(h);
    index_->relist_subtree(*o);
}

// Roots last first, keeping persistent ones when asked. Each root's subtree
// goes as in destroy_now, but the root list is swept once at the end, so
// leaving a scene costs the same per object whatever the number of roots.
void Engine::tear_down(bool keep_persistent) {
    const auto old = roots_;
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        if (SceneObject* o = get(*it); o && !(keep_persistent && o->persistent_)) destroy_now(*o, true);
    sweep_unlinked();
    clone_pools_->clear();
    clone_room_ = {};
}

// Drops the handles of freed objects from the lists destroy_now(batch) left them in.
void Engine::sweep_unlinked() {
    auto dead = [this](ObjectHandle h) { return get(h) == nullptr; };
    if (roots_unlinked_) {
        roots_.erase(std::remove_if(roots_.begin(), roots_.end(), dead), roots_.end());
        roots_unlinked_ = false;
    }
    for (ObjectHandle h : unlinked_parents_)
        if (SceneObject* p = get(h)) {
            p->children_.erase(std::remove_if(p->children_.begin(), p->children_.end(), dead), p->children_.end());
            p->unlink_pending_ = false;
        }
    unlinked_parents_.clear();
}

// Callbacks for the whole subtree (last child first), then the slots are freed.
// With `batch` the top stays in its parent's list (or the roots) as a dead
// handle until sweep_unlinked(): one sweep for many destroys.
void Engine::destroy_now(SceneObject& top, bool batch) {
    // The subtree on top of walk_, as in propagate_active.
    const std::size_t base = walk_.size();
    walk_.push_back(top.self_);
    for (std::size_t i = base; i < walk_.size(); ++i)
        if (auto* o = get(walk_[i])) walk_.insert(walk_.end(), o->children_.begin(), o->children_.end());
    const std::size_t end = walk_.size();
    for (std::size_t k = end; k-- > base;) {
        SceneObject* o = get(walk_[k]);
        if (!o) continue;
        o->destroy_queued_ = true;
        index_->set_listed(*o, false);
        for (auto& cp : o->components_) {
            Component& c = *cp;
            if (c.destroyed_) continue;
            if (c.live_) {
                c.live_ = false;
                guarded(c, "on_disable", [&] { c.on_disable(); });
            }
            if (c.awoken_) guarded(c, "on_destroy", [&] { c.on_destroy(); });
            if (c.routines_ > 0) scheduler_->stop_routines_of(c);
            index_->list_component(c, false);
            c.destroyed_ = true;
        }
    }
    // Unlink the top from its parent, then free bottom-up.
    if (SceneObject* p = get(top.parent_)) {
        if (!batch) {
            auto& ch = p->children_;
            ch.erase(std::remove(ch.begin(), ch.end(), top.self_), ch.end());
        } else if (!p->unlink_pending_) {
            p->unlink_pending_ = true;
            unlinked_parents_.push_back(p->self_);
        }
    } else if (!batch) {
        roots_.erase(std::remove(roots_.begin(), roots_.end(), top.self_), roots_.end());
    } else {
        roots_unlinked_ = true;
    }
    for (std::size_t k = end; k-- > base;)
        if (SceneObject* o = get(walk_[k])) free_object(*o);
    walk_.resize(base);
}

void Engine::free_object(SceneObject& o) {
    index_->set_listed(o, false);
    for (auto& cp : o.components_) {
        index_->list_component(*cp, false);
        updatables_[cp->update_index_] = nullptr;
        ++dead_updatables_;
        components_.release(cp->self_.slot);
    }
    clone_pools_->park(objects_.release(o.self_.slot));  // a template's clone waits for the next instantiate; the rest is deleted
}

std::size_t Engine::parked_clones() const { return clone_pools_->parked(); }

void Engine::set_parent(ObjectHandle child, ObjectHandle parent) {
    SceneObject* c = get(child);
    if (!c) return;
    SceneObject* p = get(parent);
    for (SceneObject* a = p; a; a = get(a->parent_))
        ENGINE_FAIL_IF(a == c, , "cannot move \"{}\" under its own descendant", c->path());
    if (SceneObject* old = get(c->parent_)) {
        auto& ch = old->children_;
        ch.erase(std::remove(ch.begin(), ch.end(), child), ch.end());
    } else {
        roots_.erase(std::remove(roots_.begin(), roots_.end(), child), roots_.end());
    }
    link(p, *c);
    // Its world pose moved with no transform set: whoever watches the counter looks again.
    Transform::next_version();
    propagate_active(*c);
    index_->relist_subtree(*c);
}

ObjectHandle Engine::find(std::string_view path) const {
    const std::vector<ObjectHandle>* level = &roots_;
    ObjectHandle found;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        found = {};
        for (auto h : *level)
            if (auto* o = get(h); o && !o->destroy_queued_ && o->name_ == part) { found = h; break; }
        if (!found.is_set()) return {};
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
        level = &get(found)->children_;
    }
    return found;
}

void Engine::walk(const std::function<void(SceneObject&)>& f) const {
    std::vector<ObjectHandle> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        auto h = stack.back();
        stack.pop_back();
        SceneObject* o = get(h);
        if (!o || o->destroy_queued_) continue;
        f(*o);
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
    }
}

ObjectHandle Engine::find_by_name(std::string_view name) const { return index_->find_by_name(name); }

std::span<const ObjectHandle> Engine::with_tag(std::string_view tag) const { return index_->with_tag(tag); }

void Engine::for_each_component_of(std::type_index type, bool (*is)(const Component&), FunctionRef<void(Component&)> f) const {
    index_->for_each_component_of(type, is, f);
}

std::vector<ObjectHandle> Engine::find_with_tag(std::string_view tag) const {
    auto l = with_tag(tag);
    return {l.begin(), l.end()};
}

void Engine::dont_destroy_on_load(ObjectHandle h) {
    SceneObject* o = get(h);
    ENGINE_FAIL_IF(!o, , "object is gone");
    ENGINE_FAIL_IF(!is_root(*o), , "\"{}\" is not a root object; only roots survive scene loads", o->path());
    o->persistent_ = true;
}

// ---------------------------------------------------------------- calls by name

bool Engine::call(Component& c, std::string_view method, std::span<const Value> args, Value& result, std::string& error) {
    const TypeInfo* t = c.type_;
    const MethodInfo* m = t ? t->method(method) : nullptr;
    if (!m) {
        error = "type \"" + c.type_name() + "\" has no method \"" + std::string(method) + "\"";
        return false;
    }
    return call_method(c, *m, args, result, error);
}

std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

namespace {

// The hook's C++ type as written in code ("kit::Projectiles").
std::string hook_type_name(const FrameHook& h) {
    const char* raw = typeid(h).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : raw;
    std::free(plain);
    return name;
}

std::string describe_call(const Component& c, std::string_view method) {
    return fmt::format("\"{}\" component \"{}\" method \"{}\"", c.object().path(), c.type_name(), method);
}

}  // namespace

// Every call by name (buttons, messages, delayed calls, the driver) passes
// here: a method that throws is a failed call whose error names what threw,
// and the caller logs it once with its own context.
bool Engine::call_method(Component& c, const MethodInfo& m, std::span<const Value> args, Value& result, std::string& error) {
    try {
        return m.call(c, args, result, error);
    } catch (...) {
        error = describe_call(c, m.name) + " threw: " + current_exception_text();
        return false;
    }
}

void Engine::report_exception(const Component& c, std::string_view method) {
    const std::string what = current_exception_text();
    const auto key = std::make_pair(c.serial_, std::string(method));
    if (!thrown_.insert(key).second) return;
    log::error("engine", "{} threw: {}; the game goes on (later throws of this method are not logged)", describe_call(c, method),
               what);
}

void Engine::report_hook_exception(const FrameHook& h, std::string_view method) {
    const std::string what = current_exception_text();
    if (!hooks_thrown_.insert({&h, std::string(method)}).second) return;
    log::error("engine", "frame hook \"{}\" method \"{}\" threw: {}; the game goes on (later throws of this method are not logged)",
               hook_type_name(h), method, what);
}

bool Engine::send_message(ObjectHandle target, std::string_view method, const Value& arg, bool required) {
    SceneObject* o = get(target);
    if (!o || !o->active_in_hierarchy_) return false;
    bool received = false;
    // The receivers are listed before any runs (one may add or remove
    // components); an object of up to 16 components lists them on the stack,
    // so a message sent in a steady frame (an animator's timer) allocates nothing.
    const std::size_t n = o->components_.size();
    constexpr std::size_t kOnStack = 16;
    std::array<Handle<Component>, kOnStack> on_stack;
    std::vector<Handle<Component>> on_heap;
    if (n > kOnStack) on_heap.resize(n);
    const std::span<Handle<Component>> receivers = n > kOnStack ? std::span<Handle<Component>>(on_heap) : std::span<Handle<Component>>(on_stack.data(), n);
    for (std::size_t i = 0; i < n; ++i) receivers[i] = o->components_[i]->self_;
    for (auto h : receivers) {
        Component* c = get(h);
        if (!c || !c->type_) continue;
        const MethodInfo* m = c->type_->method(method);
        if (!m) continue;
        received = true;
        Value result;
        std::string error;
        std::span<const Value> args = std::holds_alternative<std::monostate>(arg) ? std::span<const Value>{} : std::span<const Value>(&arg, 1);
        if (!call_method(*c, *m, args, result, error))
            log::error("engine", "message \"{}\" to \"{}\": {}", method, o->path(), error);
    }
    if (!received && required)
        log::error("engine", "message \"{}\" to \"{}\" has no receiver", method, o->path());
    return received;
}

bool Engine::set_field(Component& c, std::string_view field, std::string_view json_text, std::string& error) {
    const FieldInfo* f = c.type_ ? c.type_->field(field) : nullptr;
    if (!f) {
        error = "type \"" + c.type_name() + "\" has no field \"" + std::string(field) + "\"";
        return false;
    }
    JsonDocument doc;
    if (!doc.parse(json_text, error)) return false;
    // A scratch copy takes the value first, so a bad value or reference leaves the live field as it was.
    std::unique_ptr<Component> scratch = c.type_->create();
    ReadContext check;
    check.registry = &registry_;
    if (!f->read(*scratch, doc.root(), check)) {
        error = "field \"" + std::string(field) + "\"" + check.error;
        return false;
    }
    for (auto& r : check.refs) {
        SceneObject* target = get(find(r.path));
        std::string why = target ? r.bind(*target, false) : "names no object";
        if (!why.empty()) {
            error = "field \"" + std::string(field) + "\"" + r.where + ": reference \"" + std::string(r.path) + "\" " + why;
            return false;
        }
    }
    ReadContext ctx;
    ctx.registry = &registry_;
    f->read(c, doc.root(), ctx);
    for (auto& r : ctx.refs) r.bind(*get(find(r.path)), true);
    return true;
}

// ---------------------------------------------------------------- scenes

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
    // Room for all of the plan's objects and components at once: a city's
    // scene grew these lists by doubling, which touched twice their memory
    // (all of it new in a fresh process) and moved them several times.
    // The planner counted the components: a city's objects are out of the
    // cache by now, and a pass to count them cost a read of each.
    const std::size_t comps = plan.components;
    objects_.reserve_more(plan.entries.size());
    components_.reserve_more(comps);
    grow_for(updatables_, comps);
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
        void* dest = r.ref.dest;
        if (copy) dest = r.ref.place.in(get(handles[r.owner])->components_[static_cast<std::size_t>(r.component)].get());
        r.ref.binder(*get(handles[r.target]), dest, true);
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
    // the system instead of waiting in the allocator's free lists.
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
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

// ---------------------------------------------------------------- services

void Engine::set_master_volume(float v) { master_volume_ = std::clamp(v, 0.0f, 1.0f); }

namespace {
// The object's path ("Parent/Child") written onto `out`, with no string of its own.
void append_path(const Engine& e, const SceneObject& o, std::string& out) {
    if (const SceneObject* parent = e.get(o.parent())) {
        append_path(e, *parent, out);
        out += '/';
    }
    out += o.name();
}
}  // namespace

void Engine::record_sound(const AudioSource& source, const std::string& clip) {
    // Room for the whole record at once: it never grows while the game plays.
    constexpr std::size_t kTextPerSound = 64;
    if (played_ends_.capacity() == 0) {
        played_ends_.reserve(kSoundRecord + 1);
        played_text_.reserve(kSoundRecord * kTextPerSound);
    }
    append_path(*this, source.object(), played_text_);
    played_text_ += ':';
    played_text_ += clip;
    played_ends_.push_back(static_cast<std::uint32_t>(played_text_.size()));
    if (played_ends_.size() > kSoundRecord) {
        const std::uint32_t cut = played_ends_[kSoundRecord / 2 - 1];
        played_text_.erase(0, cut);
        played_ends_.erase(played_ends_.begin(), played_ends_.begin() + kSoundRecord / 2);
        for (auto& end : played_ends_) end -= cut;
    }
}

std::vector<std::string> Engine::played_sounds() const {
    std::vector<std::string> out;
    out.reserve(played_ends_.size());
    std::uint32_t start = 0;
    for (const std::uint32_t end : played_ends_) {
        out.emplace_back(played_text_, start, end - start);
        start = end;
    }
    return out;
}

bool Engine::open_url(std::string_view url) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!web) {
        log::warn("engine", "refused to open \"{}\": only http and https addresses are opened", url);
        return false;
    }
    opened_urls_.emplace_back(url);
    log::info("engine", "open url {}", url);
    if (platform_) platform_->open_url(std::string(url));
    return true;
}

void Engine::quit() {
    quit_requested_ = true;
    commit_prefs();
}

}  // namespace engine
