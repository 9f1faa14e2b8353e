// The tag and type index: the lists behind Engine::with_tag, find_by_name
// and find_components, kept as objects activate, deactivate, change tag or
// name and die, so a lookup walks nothing.
//
// Every active object not queued for destruction is listed under its tag,
// and under its name once that name has been looked up (the engine keeps
// lists only for names asked for); every component of such an object under
// its exact C++ type. A removal moves the last member into the gap, so a list
// is put back in hierarchy order (each object's path of link stamps from its
// root, then a component's place on its object) when next asked for. The
// index holds no objects: it names them by handle and reads them through the
// engine that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace engine {

class ObjectIndex {
public:
    explicit ObjectIndex(const Engine& engine) : engine_(engine) {}

    /// Whether the object or one of its ancestors is queued for destruction.
    bool doomed(const SceneObject& o) const;
    /// Lists or unlists one object under its tag (and its name, when watched).
    void set_listed(SceneObject& o, bool listed);
    /// Lists or unlists a component under its exact type.
    void list_component(Component& c, bool listed);
    /// After a move or a destroy: the subtree listed as its state says.
    void relist_subtree(SceneObject& root);
    /// Changes the object's tag, moving it between the lists.
    void retag(SceneObject& o, std::string tag);
    /// Changes the object's name, moving it between the lists of watched names.
    void rename(SceneObject& o, std::string name);
    /// Engine::find_by_name, Engine::with_tag, Engine::for_each_component_of.
    ObjectHandle find_by_name(std::string_view name) const;
    std::span<const ObjectHandle> with_tag(std::string_view tag) const;
    void for_each_component_of(std::type_index type, bool (*is)(const Component&), FunctionRef<void(Component&)> f) const;
    /// Room in the lists of the plan's tags, watched names and component types
    /// (made now when new) for `count` more clones, and in the scratch that
    /// orders them. `lists` counts the room asked for per list since the
    /// scene loaded.
    void make_room_for_clones(const ScenePlan& plan, std::size_t count, std::unordered_map<const void*, std::size_t>& lists);

private:
    struct TagList {
        std::vector<ObjectHandle> members;  // active, not queued for destruction
        bool ordered = true;                // members are in hierarchy order
    };
    struct TagHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using TagMap = std::unordered_map<std::string, TagList, TagHash, std::equal_to<>>;
    // type lists: the components of each exact C++ type on objects alive and
    // not queued for destruction, put in hierarchy order when next asked for
    struct TypeList {
        std::vector<Component*> members;
        bool ordered = true;
    };
    struct TypeQuery {
        std::vector<std::size_t> lists;    // indexes into type_lists_ of types that are the asked one
        std::vector<std::size_t> unknown;  // lists that were empty when asked (nothing to test yet)
        std::size_t seen = 0;              // type_lists_ looked at so far
    };

    SceneObject* get(ObjectHandle h) const { return engine_.get(h); }
    void list_in(TagMap& map, const std::string& key, std::uint32_t SceneObject::*slot, SceneObject& o, bool listed) const;
    TagMap::value_type* find_list(TagMap& map, std::string_view key) const;
    bool watched(const std::string& name) const;
    void order_tag_list(TagList& list, std::uint32_t SceneObject::*slot) const;
    // The permutation (in order_perm_) that puts n objects in hierarchy order,
    // ties broken by `extra` (a component's place on its object).
    void hierarchy_order(std::size_t n, FunctionRef<const SceneObject*(std::size_t)> object_of,
                         FunctionRef<std::uint64_t(std::size_t)> extra) const;
    void order_type_list(TypeList& l) const;
    std::uint32_t type_list_of(const std::type_info* type);

    const Engine& engine_;
    mutable TagMap tags_;
    mutable TagMap::value_type* last_tag_ = nullptr;  // the tag list found last
    mutable TagMap names_;                  // only names looked up so far
    mutable std::uint64_t watched_lengths_ = 0;  // bit (length % 64) set for each of those names
    mutable std::vector<TypeList> type_lists_;
    std::unordered_map<const std::type_info*, std::uint32_t> type_index_;  // exact type → its place in type_lists_
    mutable std::unordered_map<std::type_index, TypeQuery> type_queries_;
    mutable std::vector<Component*> order_components_;
    mutable std::vector<std::uint64_t> order_keys_;   // scratch of order_tag_list, kept between calls
    mutable std::vector<std::size_t> order_index_;
    mutable std::vector<ObjectHandle> order_members_;
    mutable std::vector<std::uint64_t> order_extra_;
    mutable std::vector<std::size_t> order_perm_;
    static constexpr std::size_t kOrderDepth = 8;  // ancestors an object has, as room is made for ordering
    std::vector<std::pair<SceneObject*, bool>> relist_stack_;
};

// Called for every object and component as scenes are built and torn down:
// compiled into their callers.

inline bool ObjectIndex::doomed(const SceneObject& o) const {
    for (const SceneObject* a = &o; a; a = get(a->parent_))
        if (a->destroy_queued_) return true;
    return false;
}

// Lists or unlists one object under its tag, and under its name when that
// name was ever looked up (the engine keeps lists only for names asked for).
inline void ObjectIndex::set_listed(SceneObject& o, bool listed) {
    list_in(tags_, *o.tag_, &SceneObject::tag_slot_, o, listed);
    if (o.name_slot_ != SceneObject::kUnlisted || (listed && watched(o.name_))) list_in(names_, o.name_, &SceneObject::name_slot_, o, listed);
}

// Removal moves the last member into the gap, so the list is put back in
// order when next asked for.
inline void ObjectIndex::list_in(TagMap& map, const std::string& key, std::uint32_t SceneObject::*slot, SceneObject& o, bool listed) const {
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
inline void ObjectIndex::list_component(Component& c, bool listed) {
    constexpr std::uint32_t kUnlisted = 0xffffffffu;
    if (listed == (c.type_slot_ != kUnlisted)) return;
    if (listed) {
        c.type_list_ = type_list_of(&typeid(c));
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

inline bool ObjectIndex::watched(const std::string& name) const {
    return (watched_lengths_ >> (name.size() & 63) & 1) && names_.find(std::string_view(name)) != names_.end();
}

// Behaviours ask for one tag ("Player") frame after frame, and a scene's
// objects mostly share one ("Untagged"): the tag list found last is tried
// before the map (lists live as long as the engine).
inline ObjectIndex::TagMap::value_type* ObjectIndex::find_list(TagMap& map, std::string_view key) const {
    const bool tags = &map == &tags_;
    if (tags && last_tag_ && last_tag_->first == key) return last_tag_;
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    if (tags) last_tag_ = &*it;
    return &*it;
}

}  // namespace engine
