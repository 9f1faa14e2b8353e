// The engine's façade and its object model: every scene object and
// component in the object table (slots, generations), the hierarchy, enable
// and disable down a subtree, destroys, calls by name and the error barrier,
// and the services (sounds, addresses, the profile). The other parts are
// rooms of their own: the tag and type index (core/object_index.h), the
// scheduler (core/scheduler.h), the scene loader (core/scene_loader.cpp) and
// the frame (core/frame.cpp).
#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <utility>

#include "engine/audio.h"
#include "engine/log.h"
#include "core/clone_pool.h"
#include "core/object_index.h"
#include "core/scene_loader.h"
#include "core/scheduler.h"
#include "engine/notices.h"
#include "scene/plan.h"
#include "core/current.h"
#include "ui/binding_copies.h"

namespace engine {
namespace {

// Engines alive, oldest first. The newest is the current one, and one being
// destroyed is current while its objects and its run's state go.
std::vector<Engine*>& live_engines() {
    static std::vector<Engine*> live;
    return live;
}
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
    live_engines().push_back(this);
    g_current = this;
    service<BindingCopies>();  // the first click or death of the run allocates nothing
    // What opening the profile had to do (damage set aside, a newer profile
    // left alone) is the first thing the player reads, over the first screen.
    if (!prefs_.notice().empty()) service<Notices>().show(prefs_.notice(), profile_notice_seconds);
}

Engine::~Engine() {
    g_current = this;
    // Finish loads still running on a worker before the objects go.
    for (auto& op : async_loads_)
        if (op->pending_ && op->pending_->result.valid()) op->pending_->result.wait();
    scheduler_->end_routines();
    // Scene teardown: every root goes, persistent ones too.
    tear_down(false);
    while (!services_.empty()) services_.pop_back();
    prefs_.commit();
    auto& live = live_engines();
    live.erase(std::find(live.begin(), live.end(), this));
    g_current = live.empty() ? nullptr : live.back();
}

Engine* Engine::current() { return g_current; }

Engine* exchange_current(Engine* e) { return std::exchange(g_current, e); }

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
    c.update_index_ = static_cast<std::uint32_t>(updatables_.size());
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
