/*
 * Keeps freed clones of scene templates in lists, one list per object of the template, and hands
 * them out again after a reset. pool_of gives a plan its number, and mark writes that number and
 * the object's index in the plan into a copy. Engine::free_object passes freed objects to park,
 * which reads both back to find the list. take does no checks of its own, so can_take has to say
 * yes first. reserve and made_anew size the lists before they are needed.
 */
#include "core/clone_pool.h"

#include <algorithm>

#include "engine/object.h"
#include "engine/registry.h"
#include "scene/plan.h"

namespace engine {

std::uint32_t ClonePools::pool_of(const ScenePlan& plan) {
    for (std::size_t i = 0; i < pools_.size(); ++i)
        if (pools_[i].plan == &plan) return pools_[i].usable ? static_cast<std::uint32_t>(i + 1) : 0;
    // A plan that cannot be pooled gets an entry too, so its component types are checked once and
    // later calls return 0 from the loop above.
    Pool p;
    p.plan = &plan;
    p.usable = plan.copyable && !plan.entries.empty();
    for (const auto& e : plan.entries)
        for (const auto& c : e.object->components_)
            if (!c->type_ || !c->type_->assignable()) p.usable = false;
    p.parked.resize(plan.entries.size());
    pools_.push_back(std::move(p));
    return pools_.back().usable ? static_cast<std::uint32_t>(pools_.size()) : 0;
}

bool ClonePools::can_take(std::uint32_t pool) const {
    if (pool == 0 || pool > pools_.size() || !pools_[pool - 1].plan) return false;
    for (const auto& list : pools_[pool - 1].parked)
        if (list.empty()) return false;
    return true;
}

void ClonePools::mark(SceneObject& o, std::uint32_t pool, std::size_t entry) {
    o.clone_pool_ = pool;
    o.clone_entry_ = static_cast<std::uint32_t>(entry);
}

void ClonePools::made_anew(std::uint32_t pool) {
    if (pool == 0 || pool > pools_.size()) return;
    Pool& p = pools_[pool - 1];
    p.made = std::min(p.made + 1, kMaxParked);
    // Doubling keeps this from reallocating for each new clone: at capacity 8, a ninth clone makes
    // room for 16.
    for (auto& list : p.parked)
        if (list.capacity() < p.made) list.reserve(std::min(std::max(p.made, 2 * list.capacity()), kMaxParked));
}

std::unique_ptr<SceneObject> ClonePools::take(std::uint32_t pool, std::size_t entry) {
    Pool& p = pools_[pool - 1];
    std::unique_ptr<SceneObject> o = std::move(p.parked[entry].back());
    p.parked[entry].pop_back();
    const SceneObject& planned = *p.plan->entries[entry].object;
    // What copy_planned gives a fresh copy, and what a freshly made object has.
    copy_planned_state(planned, *o);
    // propagate_active skips an object whose flag already has the wanted value, so a stale true
    // here would leave the clone without awake and on_enable.
    o->active_in_hierarchy_ = false;
    o->destroy_queued_ = false;
    o->ever_active_ = false;
    o->unlink_pending_ = false;
    o->tag_slot_ = SceneObject::kUnlisted;
    o->name_slot_ = SceneObject::kUnlisted;
    o->link_stamp_ = 0;
    o->parent_ = {};
    o->self_ = {};
    // clear() keeps the capacity, so the room reserve made for the child handles survives each
    // reuse.
    o->children_.clear();
    o->world_ = SceneObject::WorldCache{};
    // Pairing components by index holds because park accepts only objects with the same component
    // types in the same order.
    for (std::size_t k = 0; k < o->components_.size(); ++k) {
        Component& c = *o->components_[k];
        const Component& from = *planned.components_[k];
        from.type_->assign(c, from);
        c.engine_ = nullptr;
        c.self_ = {};
        c.serial_ = 0;
        c.update_index_ = 0;
        c.type_slot_ = 0xffffffffu;
        c.type_list_ = 0;
        c.routines_ = 0;
        // destroy_now left destroyed_ set, which makes Engine::get return null for the component;
        // the other flags decide whether awake, on_enable and start run again.
        c.live_ = false;
        c.awoken_ = false;
        c.started_ = false;
        c.start_queued_ = false;
        c.destroyed_ = false;
    }
    return o;
}

// Owns the object from here on, so each early return deletes it.
void ClonePools::park(std::unique_ptr<SceneObject> o) {
    if (!o || o->clone_pool_ == 0 || o->clone_pool_ > pools_.size()) return;
    Pool& p = pools_[o->clone_pool_ - 1];
    if (!p.plan || o->clone_entry_ >= p.parked.size()) return;
    auto& list = p.parked[o->clone_entry_];
    if (list.size() >= kMaxParked) return;
    // Only as the template made it: a component added or removed since, and it is deleted.
    const SceneObject& planned = *p.plan->entries[o->clone_entry_].object;
    if (o->components_.size() != planned.components_.size()) return;
    for (std::size_t k = 0; k < planned.components_.size(); ++k)
        if (o->components_[k]->type_ != planned.components_[k]->type_) return;
    list.push_back(std::move(o));
}

std::size_t ClonePools::reserve(std::uint32_t pool, std::size_t count, std::vector<SceneObject*>& made, std::string_view user) {
    made.clear();
    if (pool == 0 || pool > pools_.size()) return 0;
    Pool& p = pools_[pool - 1];
    if (user.empty()) {
        p.direct = std::max(p.direct, count);
    } else {
        auto mine = std::find_if(p.asked.begin(), p.asked.end(), [&](const auto& a) { return a.first == user; });
        if (mine == p.asked.end()) mine = p.asked.insert(p.asked.end(), {std::string(user), 0});
        mine->second = std::max(mine->second, count);
    }
    // With users asking for 3 and 5 and the game for 6, the target is max(8, 6) = 8; if 3 were
    // reserved before, 5 more clones are made. A repeated or smaller request adds nothing.
    count = 0;
    for (const auto& a : p.asked) count += a.second;
    count = std::min(std::max(count, p.direct), kMaxParked);
    if (count <= p.reserved) return 0;
    const std::size_t more = count - p.reserved;
    p.reserved = count;
    p.made = std::min(p.made + more, kMaxParked);
    const auto& entries = p.plan->entries;
    // Each object's children, as a copy links them: its list is sized once here.
    std::vector<std::size_t> children(entries.size(), 0);
    // Parents -1, 0, 0 give the counts 2, 0, 0; a negative parent marks an object with none in the
    // plan.
    for (const auto& e : entries)
        if (e.parent >= 0) ++children[static_cast<std::size_t>(e.parent)];
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& list = p.parked[i];
        // Every clone reserved, parked at once, without the list growing.
        if (list.capacity() < list.size() + more) list.reserve(std::max(list.size() + more, std::min(kMaxParked, p.reserved)));
        for (std::size_t k = 0; k < more; ++k) {
            std::unique_ptr<SceneObject> o = copy_planned(*entries[i].object);
            mark(*o, pool, i);
            o->children_.reserve(children[i]);
            made.push_back(o.get());
            list.push_back(std::move(o));
        }
    }
    return made.size();
}

// Engine::tear_down calls this after its destroys, since those park the clones they free. The
// pools themselves stay, so their numbers remain valid.
void ClonePools::clear() {
    for (auto& p : pools_) {
        for (auto& list : p.parked) list.clear();
        p.reserved = 0;
        p.made = 0;
        p.asked.clear();
        p.direct = 0;
    }
}

void ClonePools::forget(const ScenePlan& plan) {
    for (auto& p : pools_)
        if (p.plan == &plan) {
            // The entry is emptied, not erased: erasing would shift the numbers that clones of
            // later pools carry.
            p = Pool{};  // unusable, planless: pool_of never finds it, park deletes what comes
            return;
        }
}

// Counts objects, not clones: one parked clone of a three-object template adds 3.
std::size_t ClonePools::parked() const {
    std::size_t n = 0;
    for (const auto& p : pools_)
        for (const auto& list : p.parked) n += list.size();
    return n;
}

}  // namespace engine
