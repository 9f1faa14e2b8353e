// The tag and type index (core/object_index.h): the lists of objects by tag
// and watched name, and of components by exact type, kept as objects change.
#include "core/object_index.h"

#include <algorithm>

#include "scene/plan.h"

namespace engine {

// The place in type_lists_ of the list of components of exactly this type, made on first use.
std::uint32_t ObjectIndex::type_list_of(const std::type_info* type) {
    auto it = type_index_.find(type);
    if (it == type_index_.end()) {
        it = type_index_.emplace(type, static_cast<std::uint32_t>(type_lists_.size())).first;
        type_lists_.emplace_back();
    }
    return it->second;
}

// After a move or a destroy: every object of the subtree (and its components)
// listed as its state says, and the lists it is in re-sorted when next asked for.
void ObjectIndex::relist_subtree(SceneObject& root) {
    auto& stack = relist_stack_;  // no callbacks in here
    stack.clear();
    stack.push_back({&root, doomed(root)});
    while (!stack.empty()) {
        auto [o, dying] = stack.back();
        stack.pop_back();
        dying = dying || o->destroy_queued_;
        set_listed(*o, o->active_in_hierarchy_ && !dying);
        if (o->tag_slot_ != SceneObject::kUnlisted) tags_.find(std::string_view(*o->tag_))->second.ordered = false;
        if (o->name_slot_ != SceneObject::kUnlisted) names_.find(std::string_view(o->name_))->second.ordered = false;
        for (auto& c : o->components_) {
            list_component(*c, !dying && !c->destroyed_);
            if (c->type_slot_ != 0xffffffffu) type_lists_[c->type_list_].ordered = false;
        }
        for (auto h : o->children_)
            if (SceneObject* c = get(h)) stack.push_back({c, dying});
    }
}

void ObjectIndex::retag(SceneObject& o, std::string tag) {
    const bool listed = o.tag_slot_ != SceneObject::kUnlisted;
    list_in(tags_, *o.tag_, &SceneObject::tag_slot_, o, false);
    o.tag_ = SceneObject::shared_tag(tag);
    list_in(tags_, *o.tag_, &SceneObject::tag_slot_, o, listed);
}

void ObjectIndex::rename(SceneObject& o, std::string name) {
    list_in(names_, o.name_, &SceneObject::name_slot_, o, false);
    o.name_ = std::move(name);
    if (o.tag_slot_ != SceneObject::kUnlisted && watched(o.name_)) list_in(names_, o.name_, &SceneObject::name_slot_, o, true);
}

// Hierarchy order is the order of each object's path of stamps from its root
// (an ancestor's path is a prefix of its descendants', so it sorts first).
void ObjectIndex::hierarchy_order(std::size_t n, FunctionRef<const SceneObject*(std::size_t)> object_of,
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

void ObjectIndex::order_tag_list(TagList& l, std::uint32_t SceneObject::*slot) const {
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

void ObjectIndex::order_type_list(TypeList& l) const {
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

void ObjectIndex::for_each_component_of(std::type_index type, bool (*is)(const Component&), FunctionRef<void(Component&)> f) const {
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

ObjectHandle ObjectIndex::find_by_name(std::string_view name) const {
    auto it = names_.find(name);
    if (it == names_.end()) {
        // The first lookup of a name lists its objects; from then on the list is kept.
        it = names_.emplace(std::string(name), TagList{}).first;
        watched_lengths_ |= std::uint64_t{1} << (name.size() & 63);
        engine_.walk([&](SceneObject& o) {
            if (o.active_in_hierarchy_ && o.name_ == name) list_in(names_, o.name_, &SceneObject::name_slot_, o, true);
        });
    }
    if (it->second.members.empty()) return {};
    order_tag_list(it->second, &SceneObject::name_slot_);
    return it->second.members.front();
}

std::span<const ObjectHandle> ObjectIndex::with_tag(std::string_view tag) const {
    TagMap::value_type* entry = find_list(tags_, tag);
    if (!entry) return {};
    order_tag_list(entry->second, &SceneObject::tag_slot_);
    return entry->second.members;
}

// Every list the plan's objects and components join while they are alive.
void ObjectIndex::make_room_for_clones(const ScenePlan& plan, std::size_t count, std::unordered_map<const void*, std::size_t>& lists) {
    auto at_least = [](auto& v, std::size_t n) {
        if (v.capacity() < n) v.reserve(n);
    };
    at_least(relist_stack_, plan.entries.size());
    // The lists of the clones' tags, names and component types (made now if
    // they are new), and the scratch that puts them in order.
    std::size_t longest = 0;
    for (const auto& e : plan.entries) {
        const SceneObject& o = *e.object;
        TagMap::value_type* tag = find_list(tags_, *o.tag_);
        if (!tag) tag = &*tags_.emplace(*o.tag_, TagList{}).first;
        auto& tagged = tag->second.members;
        at_least(tagged, tagged.size() + (lists[tag] += count));
        longest = std::max(longest, tagged.capacity());
        if (TagMap::value_type* named = find_list(names_, o.name_)) {
            auto& members = named->second.members;
            at_least(members, members.size() + (lists[named] += count));
            longest = std::max(longest, members.capacity());
        }
        for (const auto& c : o.components_) {
            const Component& component = *c;  // typeid of a named reference: clang warns on *c's call
            const std::type_info* type = &typeid(component);
            auto& members = type_lists_[type_list_of(type)].members;
            at_least(members, members.size() + (lists[type] += count));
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

// The engine's lookups, here so the index's code is compiled into them.
ObjectHandle Engine::find_by_name(std::string_view name) const { return index_->find_by_name(name); }

std::span<const ObjectHandle> Engine::with_tag(std::string_view tag) const { return index_->with_tag(tag); }

void Engine::for_each_component_of(std::type_index type, bool (*is)(const Component&), FunctionRef<void(Component&)> f) const {
    index_->for_each_component_of(type, is, f);
}

}  // namespace engine
