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
    for (auto& r : routines_)
        if (r->h) r->h.destroy();
    routines_.clear();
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
    list_component(c, listed);
}

void Engine::attach(SceneObject& o, Component& c) {
    join(o, c, !doomed(o));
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

// ---------------------------------------------------------------- tag lists

bool Engine::doomed(const SceneObject& o) const {
    for (const SceneObject* a = &o; a; a = get(a->parent_))
        if (a->destroy_queued_) return true;
    return false;
}

// Lists or unlists one object under its tag, and under its name when that
// name was ever looked up (the engine keeps lists only for names asked for).
void Engine::set_listed(SceneObject& o, bool listed) {
    list_in(tags_, o.tag_, &SceneObject::tag_slot_, o, listed);
    if (o.name_slot_ != SceneObject::kUnlisted || (listed && watched(o.name_))) list_in(names_, o.name_, &SceneObject::name_slot_, o, listed);
}

// Removal moves the last member into the gap, so the list is put back in
// order when next asked for.
void Engine::list_in(TagMap& map, const std::string& key, std::uint32_t SceneObject::*slot, SceneObject& o, bool listed) {
    if (listed == (o.*slot != SceneObject::kUnlisted)) return;
    if (listed) {
        TagMap::value_type* entry = find_list(map, key);
        if (!entry) entry = &*map.emplace(key, TagList{}).first;
        TagList& l = entry->second;
        o.*slot = static_cast<std::uint32_t>(l.members.size());
        l.members.push_back(o.self_);
        if (l.members.size() > 1) l.ordered = false;
        return;
    }
    TagList& l = find_list(map, key)->second;
    const std::uint32_t at = o.*slot;
    if (at + 1 != l.members.size()) {
        const ObjectHandle last = l.members.back();
        l.members[at] = last;
        get(last)->*slot = at;
        l.ordered = false;
    }
    l.members.pop_back();
    o.*slot = SceneObject::kUnlisted;
}

// Lists or unlists a component under its exact type, as list_in does. Types
// are told apart by their type_info's address (two addresses for one type
// would make two lists, both found by queries, which merge what they find).
void Engine::list_component(Component& c, bool listed) {
    constexpr std::uint32_t kUnlisted = 0xffffffffu;
    if (listed == (c.type_slot_ != kUnlisted)) return;
    if (listed) {
        const std::type_info* type = &typeid(c);
        auto it = type_index_.find(type);
        if (it == type_index_.end()) {
            it = type_index_.emplace(type, static_cast<std::uint32_t>(type_lists_.size())).first;
            type_lists_.emplace_back();
        }
        c.type_list_ = it->second;
        TypeList& l = type_lists_[c.type_list_];
        c.type_slot_ = static_cast<std::uint32_t>(l.members.size());
        l.members.push_back(&c);
        if (l.members.size() > 1) l.ordered = false;
        return;
    }
    TypeList& l = type_lists_[c.type_list_];
    const std::uint32_t at = c.type_slot_;
    if (at + 1 != l.members.size()) {
        Component* last = l.members.back();
        l.members[at] = last;
        last->type_slot_ = at;
        l.ordered = false;
    }
    l.members.pop_back();
    c.type_slot_ = kUnlisted;
}

// After a move or a destroy: every object of the subtree (and its components)
// listed as its state says, and the lists it is in re-sorted when next asked for.
void Engine::relist_subtree(SceneObject& root) {
    auto& stack = relist_stack_;  // no callbacks in here
    stack.clear();
    stack.push_back({&root, doomed(root)});
    while (!stack.empty()) {
        auto [o, dying] = stack.back();
        stack.pop_back();
        dying = dying || o->destroy_queued_;
        set_listed(*o, o->active_in_hierarchy_ && !dying);
        if (o->tag_slot_ != SceneObject::kUnlisted) tags_.find(std::string_view(o->tag_))->second.ordered = false;
        if (o->name_slot_ != SceneObject::kUnlisted) names_.find(std::string_view(o->name_))->second.ordered = false;
        for (auto& c : o->components_) {
            list_component(*c, !dying && !c->destroyed_);
            if (c->type_slot_ != 0xffffffffu) type_lists_[c->type_list_].ordered = false;
        }
        for (auto h : o->children_)
            if (SceneObject* c = get(h)) stack.push_back({c, dying});
    }
}

void Engine::retag(SceneObject& o, std::string tag) {
    const bool listed = o.tag_slot_ != SceneObject::kUnlisted;
    list_in(tags_, o.tag_, &SceneObject::tag_slot_, o, false);
    o.tag_ = std::move(tag);
    list_in(tags_, o.tag_, &SceneObject::tag_slot_, o, listed);
}

void Engine::rename(SceneObject& o, std::string name) {
    list_in(names_, o.name_, &SceneObject::name_slot_, o, false);
    o.name_ = std::move(name);
    if (o.tag_slot_ != SceneObject::kUnlisted && watched(o.name_)) list_in(names_, o.name_, &SceneObject::name_slot_, o, true);
}

bool Engine::watched(const std::string& name) const {
    return (watched_lengths_ >> (name.size() & 63) & 1) && names_.find(std::string_view(name)) != names_.end();
}

// Hierarchy order is the order of each object's path of stamps from its root
// (an ancestor's path is a prefix of its descendants', so it sorts first).
void Engine::hierarchy_order(std::size_t n, FunctionRef<const SceneObject*(std::size_t)> object_of,
                             FunctionRef<std::uint64_t(std::size_t)> extra) const {
    order_keys_.clear();
    order_index_.clear();
    order_extra_.clear();
    std::vector<std::size_t>& starts = order_index_;
    for (std::size_t i = 0; i < n; ++i) {
        starts.push_back(order_keys_.size());
        const std::size_t first = order_keys_.size();
        for (const SceneObject* a = object_of(i); a; a = get(a->parent_)) order_keys_.push_back(a->link_stamp_);
        std::reverse(order_keys_.begin() + static_cast<std::ptrdiff_t>(first), order_keys_.end());
        order_extra_.push_back(extra(i));
    }
    starts.push_back(order_keys_.size());
    std::vector<std::size_t>& idx = order_perm_;
    idx.resize(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = i;
    auto key = [&](std::size_t i) {
        return std::span<const std::uint64_t>(order_keys_.data() + starts[i], starts[i + 1] - starts[i]);
    };
    std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        const auto ka = key(a), kb = key(b);
        if (std::equal(ka.begin(), ka.end(), kb.begin(), kb.end())) return order_extra_[a] < order_extra_[b];
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
    });
}

void Engine::order_tag_list(TagList& l, std::uint32_t SceneObject::*slot) const {
    if (l.ordered) return;
    const std::size_t n = l.members.size();
    hierarchy_order(n, [&](std::size_t i) -> const SceneObject* { return get(l.members[i]); }, [](std::size_t) { return std::uint64_t{0}; });
    // Put back into the list's own storage (room made ahead for clones stays with the list).
    order_members_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_members_[i] = l.members[order_perm_[i]];
    std::copy(order_members_.begin(), order_members_.end(), l.members.begin());
    for (std::size_t i = 0; i < n; ++i) get(l.members[i])->*slot = static_cast<std::uint32_t>(i);
    l.ordered = true;
}

// A component's place on its object, for the order of two on one object.
static std::uint64_t place_on_object(const Component& c) {
    const auto& list = c.object().components();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &c) return i;
    return list.size();
}

void Engine::order_type_list(TypeList& l) const {
    if (l.ordered) return;
    const std::size_t n = l.members.size();
    hierarchy_order(n, [&](std::size_t i) -> const SceneObject* { return l.members[i]->object_; },
                    [&](std::size_t i) { return place_on_object(*l.members[i]); });
    order_components_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_components_[i] = l.members[order_perm_[i]];
    std::copy(order_components_.begin(), order_components_.end(), l.members.begin());
    for (std::size_t i = 0; i < n; ++i) l.members[i]->type_slot_ = static_cast<std::uint32_t>(i);
    l.ordered = true;
}

void Engine::for_each_component_of(std::type_index type, bool (*is)(const Component&), FunctionRef<void(Component&)> f) const {
    TypeQuery& q = type_queries_[type];
    for (; q.seen < type_lists_.size(); ++q.seen) q.unknown.push_back(q.seen);
    // A list is tested on one of its members; an empty one waits until it has one.
    for (std::size_t i = 0; i < q.unknown.size();) {
        const TypeList& l = type_lists_[q.unknown[i]];
        if (l.members.empty()) { ++i; continue; }
        if (is(*l.members.front())) q.lists.push_back(q.unknown[i]);
        q.unknown[i] = q.unknown.back();
        q.unknown.pop_back();
    }
    std::size_t n = 0, only = 0;
    for (std::size_t k : q.lists)
        if (!type_lists_[k].members.empty()) ++n, only = k;
    if (n == 0) return;
    if (n == 1) {
        TypeList& l = type_lists_[only];
        order_type_list(l);
        for (Component* c : l.members) f(*c);
        return;
    }
    // Several types (a base class asked for): merged, in hierarchy order.
    std::vector<Component*> all;
    for (std::size_t k : q.lists) all.insert(all.end(), type_lists_[k].members.begin(), type_lists_[k].members.end());
    hierarchy_order(all.size(), [&](std::size_t i) -> const SceneObject* { return all[i]->object_; },
                    [&](std::size_t i) { return place_on_object(*all[i]); });
    const std::vector<std::size_t> perm = order_perm_;
    for (std::size_t i : perm) f(*all[i]);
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
        set_listed(*o, want && !doomed(*o));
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
            if (!want && c.routines_ > 0) stop_routines_of(c);
        }
        if (want) o->ever_active_ = true;
    }
    walk_.resize(base);
}

void Engine::destroy(ObjectHandle h, float delay) {
    SceneObject* o = get(h);
    if (!o) return;
    if (delay > 0.0f) {
        Timer t;
        t.due = time_.time + delay;
        t.destroy = h;
        schedule(std::move(t));
        return;
    }
    if (o->destroy_queued_) return;
    o->destroy_queued_ = true;
    destroy_queue_.push_back(h);
    relist_subtree(*o);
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
        set_listed(*o, false);
        for (auto& cp : o->components_) {
            Component& c = *cp;
            if (c.destroyed_) continue;
            if (c.live_) {
                c.live_ = false;
                guarded(c, "on_disable", [&] { c.on_disable(); });
            }
            if (c.awoken_) guarded(c, "on_destroy", [&] { c.on_destroy(); });
            if (c.routines_ > 0) stop_routines_of(c);
            list_component(c, false);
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
    set_listed(o, false);
    for (auto& cp : o.components_) {
        list_component(*cp, false);
        updatables_[cp->update_index_] = nullptr;
        ++dead_updatables_;
        components_.release(cp->self_.slot);
    }
    clone_pools_->park(objects_.release(o.self_.slot));  // a template's clone waits for the next instantiate; the rest is deleted
}

std::size_t Engine::parked_clones() const { return clone_pools_->parked(); }

void Engine::compact_updatables() {
    std::size_t w = 0;
    for (Component* c : updatables_)
        if (c) {
            c->update_index_ = w;
            updatables_[w++] = c;
        }
    updatables_.resize(w);
    dead_updatables_ = 0;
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
    relist_subtree(*c);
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

ObjectHandle Engine::find_by_name(std::string_view name) const {
    auto it = names_.find(name);
    if (it == names_.end()) {
        // The first lookup of a name lists its objects; from then on the list is kept.
        it = names_.emplace(std::string(name), TagList{}).first;
        watched_lengths_ |= std::uint64_t{1} << (name.size() & 63);
        auto* self = const_cast<Engine*>(this);
        walk([&](SceneObject& o) {
            if (o.active_in_hierarchy_ && o.name_ == name) self->list_in(names_, o.name_, &SceneObject::name_slot_, o, true);
        });
    }
    if (it->second.members.empty()) return {};
    order_tag_list(it->second, &SceneObject::name_slot_);
    return it->second.members.front();
}

std::vector<ObjectHandle> Engine::find_with_tag(std::string_view tag) const {
    auto l = with_tag(tag);
    return {l.begin(), l.end()};
}

// Behaviours ask for one tag ("Player") frame after frame, and a scene's
// objects mostly share one ("Untagged"): the tag list found last is tried
// before the map (lists live as long as the engine).
Engine::TagMap::value_type* Engine::find_list(TagMap& map, std::string_view key) const {
    const bool tags = &map == &tags_;
    if (tags && last_tag_ && last_tag_->first == key) return last_tag_;
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    if (tags) last_tag_ = &*it;
    return &*it;
}

std::span<const ObjectHandle> Engine::with_tag(std::string_view tag) const {
    TagMap::value_type* entry = find_list(tags_, tag);
    if (!entry) return {};
    order_tag_list(entry->second, &SceneObject::tag_slot_);
    return entry->second.members;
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
    at_least(relist_stack_, plan.entries.size());
    at_least(clone_tops_, 1);
    // A delayed call or destroy for each of the clones' components.
    at_least(timers_, timers_.size() + clone_room_.components);
    at_least(plan_handles_, plan.entries.size());
    // A routine for each clone alive (a shot's end, a wreck's push).
    at_least(routines_, routines_.size() + clone_room_.roots);
    while (spare_routines_.size() < std::min<std::size_t>(clone_room_.roots, kSpareRoutines))
        spare_routines_.push_back(std::make_unique<RoutineEntry>());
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
    // The lists of the clones' tags, names and component types (made now if
    // they are new), and the scratch that puts them in order.
    std::size_t longest = 0;
    for (const auto& e : plan.entries) {
        const SceneObject& o = *e.object;
        TagMap::value_type* tag = find_list(tags_, o.tag_);
        if (!tag) tag = &*tags_.emplace(o.tag_, TagList{}).first;
        auto& tagged = tag->second.members;
        at_least(tagged, tagged.size() + (clone_room_.lists[tag] += count));
        longest = std::max(longest, tagged.capacity());
        if (TagMap::value_type* named = find_list(names_, o.name_)) {
            auto& members = named->second.members;
            at_least(members, members.size() + (clone_room_.lists[named] += count));
            longest = std::max(longest, members.capacity());
        }
        for (const auto& c : o.components_) {
            const Component& component = *c;  // typeid of a named reference: clang warns on *c's call
            const std::type_info* type = &typeid(component);
            auto it = type_index_.find(type);
            if (it == type_index_.end()) {
                it = type_index_.emplace(type, static_cast<std::uint32_t>(type_lists_.size())).first;
                type_lists_.emplace_back();
            }
            auto& members = type_lists_[it->second].members;
            at_least(members, members.size() + (clone_room_.lists[type] += count));
            longest = std::max(longest, members.capacity());
        }
    }
    at_least(order_members_, longest);
    at_least(order_components_, longest);
    at_least(order_perm_, longest);
    at_least(order_extra_, longest);
    at_least(order_index_, longest + 1);
    at_least(order_keys_, kOrderDepth * longest);
}

void Engine::make_room_for_shown(std::size_t objects, std::size_t bodies) {
    clone_room_.roots += objects;
    clone_room_.bodies += bodies;
    if (timers_.capacity() < timers_.size() + clone_room_.roots) timers_.reserve(timers_.size() + clone_room_.roots);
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

void Engine::commit_prefs() {
    prefs_.commit();
    // The store keeps what it could not write and tries again every frame;
    // the player hears of it once per run of failures, whatever the scene.
    const bool failing = !prefs_.save_error().empty();
    if (failing && !saves_failing_) service<Notices>().show(std::string(save_failed_notice), 6.0);
    saves_failing_ = failing;
}

void Engine::add_hook(FrameHook* hook) { hooks_.push_back(hook); }
void Engine::remove_hook(FrameHook* hook) { hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end()); }

// ---------------------------------------------------------------- the frame

void Engine::frame(double real_dt) {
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
    run_due_timers();
    run_routines();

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
