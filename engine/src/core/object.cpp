/*
 * Holds the behaviour of scene objects, their transforms and the components attached to them. An
 * object without an engine just changes its own fields; once it has one, changes of name, tag and
 * active state also go through the engine or its index. World matrices are worked out on demand
 * and cached, with versions from one process-wide counter showing when a cache is stale.
 */
#include "engine/object.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "core/object_index.h"

namespace engine {

namespace {
// Engines of one process may run on different threads (tests); values only need to be unique.
std::atomic<std::uint64_t> g_versions{0};
}  // namespace

// fetch_add returns the old count, so the first version is 1 and 0 stays free to mean "not
// computed" or "no parent" in world().
std::uint64_t Transform::next_version() { return g_versions.fetch_add(1, std::memory_order_relaxed) + 1; }

std::uint64_t Transform::last_version() { return g_versions.load(std::memory_order_relaxed); }

void Transform::set_euler_degrees(glm::vec3 deg) { set_rotation(glm::quat(glm::radians(deg))); }

// Derived from the quaternion, so the angles may differ from those set: 370 degrees about x reads
// back as about 10.
glm::vec3 Transform::euler_degrees() const { return glm::degrees(glm::eulerAngles(rotation_)); }

// Points are scaled, then rotated, then moved: with scale 2 and position (1,0,0), unrotated,
// (1,0,0) lands on (3,0,0).
glm::mat4 Transform::local_matrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position_);
    m *= glm::mat4_cast(rotation_);
    return glm::scale(m, scale_);
}

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}
SceneObject::~SceneObject() = default;

void SceneObject::set_name(std::string n) {
    if (engine_) engine_->index_->rename(*this, std::move(n));
    else name_ = std::move(n);
}

void SceneObject::set_tag(std::string t) {
    if (engine_) engine_->index_->retag(*this, std::move(t));
    else tag_ = shared_tag(t);
}

namespace {
// is_transparent lets find() take a string_view without building a std::string.
struct TagHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
}  // namespace

// The copies live as long as the process (the tags a game uses are a few
// names); the last one asked for is answered without the lock, as a scene's
// objects mostly share theirs with the object before.
const std::string* SceneObject::shared_tag(std::string_view tag) {
    thread_local const std::string* last = nullptr;
    if (last && *last == tag) return last;
    static std::mutex mutex;
    static auto* tags = new std::unordered_set<std::string, TagHash, std::equal_to<>>;  // never destroyed: objects may outlive statics
    std::lock_guard lock(mutex);
    auto it = tags->find(tag);
    if (it == tags->end()) it = tags->emplace(tag).first;
    // Elements of an unordered_set keep their address through a rehash, so the pointer stays good
    // as tags are added.
    last = &*it;
    return last;
}

void SceneObject::set_active(bool on) {
    if (active_self_ == on) return;
    active_self_ = on;
    if (engine_) engine_->propagate_active(*this);
}

const SceneObject::WorldCache& SceneObject::world() const {
    const SceneObject* p = engine_ ? engine_->get(parent_) : nullptr;
    // Parents first: their versions are current once their own caches are.
    const WorldCache* up = p ? &p->world() : nullptr;
    const std::uint64_t parent_version = up ? up->version : 0;
    // If a parent moves and its version goes from 9 to 12, a child that stored 9 recomputes and
    // takes a new version, which makes its own children stale in turn.
    if (world_.version != 0 && world_.local == transform_.version() && world_.parent == parent_version) return world_;
    world_.local = transform_.version();
    world_.parent = parent_version;
    world_.matrix = up ? up->matrix * transform_.local_matrix() : transform_.local_matrix();
    world_.rotation = up ? up->rotation * transform_.rotation() : transform_.rotation();
    world_.version = Transform::next_version();
    return world_;
}

void SceneObject::set_world_position(glm::vec3 pos) {
    const SceneObject* p = engine_ ? engine_->get(parent_) : nullptr;
    // Undoes the parent's transform: under an unrotated parent at (10,0,0) with scale 2, world
    // (14,0,0) becomes local (2,0,0).
    transform_.set_position(p ? glm::vec3(glm::inverse(p->world_matrix()) * glm::vec4(pos, 1.0f)) : pos);
}

void SceneObject::set_world_rotation(glm::quat q) {
    const SceneObject* p = engine_ ? engine_->get(parent_) : nullptr;
    transform_.set_rotation(p ? glm::inverse(p->world_rotation()) * q : q);
}

std::string SceneObject::path() const {
    std::string p = name_;
    const SceneObject* o = engine_ ? engine_->get(parent_) : nullptr;
    while (o) {
        p = o->name_ + "/" + p;
        o = o->engine_->get(o->parent_);
    }
    return p;
}

// Looks at direct children only; the first match wins, and handles that no longer resolve are
// skipped.
ObjectHandle SceneObject::child(std::string_view name) const {
    if (!engine_) return {};
    for (auto h : children_)
        if (auto* c = engine_->get(h); c && c->name_ == name) return h;
    return {};
}

Component& SceneObject::add_component_ptr(std::unique_ptr<Component> c) {
    // Taken before the move below, which leaves c null.
    Component& ref = *c;
    if (!ref.type_) ref.type_ = Registry::global().find(std::type_index(typeid(ref)));
    components_.push_back(std::move(c));
    if (engine_) engine_->attach(*this, ref);
    return ref;
}

Component::~Component() = default;

ObjectHandle Component::object_handle() const { return object_ ? object_->handle() : ObjectHandle{}; }

const std::string& Component::type_name() const {
    static const std::string unknown = "?";
    return type_ ? type_->name() : unknown;
}

void Component::set_enabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Before the component has awoken only the flag changes.
    if (engine_ && awoken_) engine_->refresh_live(*this);
}

}  // namespace engine
