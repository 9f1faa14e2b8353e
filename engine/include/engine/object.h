#pragma once
// Scene objects and components.
//
// A scene object has a name, a tag, a layer, an active flag, a transform and
// an ordered list of components. The Engine owns every object; game code holds
// Handles. Lifecycle callbacks (awake, on_enable, start, update, on_disable,
// on_destroy) are described on Component.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/handle.h"
#include "engine/value.h"

namespace engine {

class Engine;
class TypeInfo;
class Routine;
class Collider;
struct Collision;

/// Position, rotation and scale relative to the parent (or the world for roots).
/// Every set changes version(), so caches (world matrices, physics poses) can tell
/// a transform that moved from one that did not without comparing values.
class Transform {
public:
    /// Local position, in metres.
    glm::vec3 position() const { return position_; }
    void set_position(glm::vec3 p) {
        position_ = p;
        touch();
    }
    /// Local rotation.
    glm::quat rotation() const { return rotation_; }
    void set_rotation(glm::quat q) {
        rotation_ = q;
        touch();
    }
    /// Local scale, per axis.
    glm::vec3 scale() const { return scale_; }
    void set_scale(glm::vec3 s) {
        scale_ = s;
        touch();
    }
    /// Moves by `d` in the parent's space.
    void translate(glm::vec3 d) { set_position(position_ + d); }
    /// Local rotation from Euler angles in degrees (x, then y, then z).
    void set_euler_degrees(glm::vec3 deg);
    glm::vec3 euler_degrees() const;
    glm::mat4 local_matrix() const;

    /// Changes on every set. Values are unique across all transforms of the process,
    /// so a copied-in transform never passes for an unchanged one.
    std::uint64_t version() const { return version_; }

    /// A fresh value from the counter behind every version.
    static std::uint64_t next_version();
    /// The last value the counter gave: while it stays the same, no transform
    /// anywhere was set (nor a world pose recomputed).
    static std::uint64_t last_version();

private:
    void touch() { version_ = next_version(); }
    std::uint64_t version_ = next_version();
    glm::vec3 position_{0.0f};
    glm::quat rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale_{1.0f};
};

class SceneObject {
public:
    SceneObject(std::string name = "GameObject");
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    /// From the components' size-class pools (the plain heap in sanitizer builds).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    const std::string& name() const { return name_; }
    /// Renames; lookups by name see the change at once.
    void set_name(std::string n);
    const std::string& tag() const { return *tag_; }
    /// Changes the tag; lookups by tag see the change at once.
    void set_tag(std::string t);
    int layer() const { return layer_; }
    void set_layer(int l) { layer_ = l; }

    /// The object's own flag.
    bool active_self() const { return active_self_; }
    /// It and every ancestor are active.
    bool active_in_hierarchy() const { return active_in_hierarchy_; }
    /// Activates or deactivates; enable/disable callbacks go down the subtree parent first.
    void set_active(bool on);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    /// World-space matrix, position and rotation. Cached: a read costs a walk up the
    /// parents comparing counters, and recomputes only what moved since the last read.
    glm::mat4 world_matrix() const { return world().matrix; }
    glm::vec3 world_position() const { return glm::vec3(world().matrix[3]); }
    glm::quat world_rotation() const { return world().rotation; }
    /// Changes whenever the world matrix may have changed (this transform or an ancestor's
    /// was set, or the object moved to another parent); unique across objects.
    std::uint64_t world_version() const { return world().version; }
    /// Sets the world position (converted into the parent's space).
    void set_world_position(glm::vec3 p);
    void set_world_rotation(glm::quat q);

    ObjectHandle handle() const { return self_; }
    ObjectHandle parent() const { return parent_; }
    const std::vector<ObjectHandle>& children() const { return children_; }
    /// Path from the scene root: names joined by "/".
    std::string path() const;
    /// Child by name (direct children only), or unset.
    ObjectHandle child(std::string_view name) const;

    /// Survives scene loads (only meaningful for root objects).
    bool persistent() const { return persistent_; }
    void set_persistent(bool p) { persistent_ = p; }

    /// First component of type T (or derived), or nullptr. Valid for this callback only.
    template <class T> T* get_component() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    /// Adds a component of type T; on a live object it awakes and enables at once when active.
    template <class T> T& add_component() { return static_cast<T&>(add_component_ptr(std::make_unique<T>())); }
    Component& add_component_ptr(std::unique_ptr<Component> c);
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    /// The engine that owns the object (nullptr while it is still part of a load plan).
    Engine* engine() const { return engine_; }

private:
    friend class Engine;
    friend class ObjectIndex;
    friend class Component;
    friend class ScenePlanner;
    friend class ClonePools;
    friend std::unique_ptr<SceneObject> copy_planned(const SceneObject& o);
    friend void copy_planned_state(const SceneObject& from, SceneObject& to);
    std::string name_;
    // Tags are a handful of names shared by thousands of objects: each
    // object points at the one copy of its tag (SceneObject::shared_tag).
    const std::string* tag_ = shared_tag("Untagged");
    static const std::string* shared_tag(std::string_view tag);
    int layer_ = 0;
    bool active_self_ = true;
    bool active_in_hierarchy_ = false;
    bool persistent_ = false;
    bool destroy_queued_ = false;
    bool ever_active_ = false;
    bool unlink_pending_ = false;  // holds dead children until the engine's sweep
    std::uint32_t tag_slot_ = kUnlisted;   // place in the engine's list of its tag, while listed
    std::uint32_t name_slot_ = kUnlisted;  // and in its list of the name
    std::uint64_t link_stamp_ = 0;        // when it joined its parent's child list (or the roots)
    static constexpr std::uint32_t kUnlisted = 0xffffffffu;
    struct WorldCache {
        glm::mat4 matrix{1.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        std::uint64_t version = 0;
        // What it was computed from: this transform's version and the parent's world version.
        std::uint64_t local = 0;
        std::uint64_t parent = 0;
    };
    const WorldCache& world() const;
    // The parent beside the transform's version: a physics step reads the two for every body.
    ObjectHandle parent_;
    Transform transform_;
    mutable WorldCache world_;
    ObjectHandle self_;
    std::vector<ObjectHandle> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Engine* engine_ = nullptr;
    // Clones of a template: which pool of parked objects it goes back to
    // (1-based; 0 for any other object) and which object of the template it is.
    std::uint32_t clone_pool_ = 0;
    std::uint32_t clone_entry_ = 0;
};

/// Base of every component, engine and game alike. Callbacks, all optional:
/// - awake: once, when the object first becomes active in the hierarchy (enabled or not);
/// - on_enable / on_disable: each time it becomes / stops being enabled and active
///   (on_disable also before destruction);
/// - start: once, before its first update, the frame after it became enabled and active;
/// - update: every frame while enabled and active, in creation order;
/// - on_destroy: when destroyed or its scene unloads, if it had awoken.
class Component {
public:
    virtual ~Component();
    Component() = default;

    /// Components come from size-class pools, so those made one after another
    /// (a scene's, a spawned wave's) sit side by side in memory and the frame's
    /// update walk stays in the cache. Sanitizer builds use the plain heap.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, std::align_val_t align);
    static void operator delete(void* p, std::size_t size) noexcept;
    static void operator delete(void* p, std::size_t size, std::align_val_t align) noexcept;

    /// The object carrying this component. Valid once the component is attached.
    SceneObject& object() const { return *object_; }
    ObjectHandle object_handle() const;
    Handle<Component> handle() const { return self_; }
    const TypeInfo* type() const { return type_; }
    /// Registered type name, or "?" for an unregistered type.
    const std::string& type_name() const;
    Engine& engine() const { return *engine_; }

    bool enabled() const { return enabled_; }
    /// Enables or disables (on_enable/on_disable follow when the object is active).
    void set_enabled(bool on);
    /// Enabled and its object active in the hierarchy.
    bool is_active_and_enabled() const { return live_; }

    // ---- calls by name, delayed calls, routines ----
    /// Calls `method` (no arguments) after `seconds` of scaled time. Still runs if the
    /// object is deactivated meanwhile; cancelled when the component or object is destroyed.
    void invoke(std::string_view method, float seconds);
    /// Cancels the pending delayed calls of `method` on this component.
    void cancel_invoke(std::string_view method);
    /// Starts a routine owned by this component; it runs until its first wait at once.
    /// Deactivating the object or destroying it stops the routine; disabling does not.
    void start_routine(Routine routine);
    /// Stops every routine this component owns.
    void stop_all_routines();

    // ---- lifecycle, for subclasses ----
    virtual void awake() {}
    virtual void on_enable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void on_disable() {}
    virtual void on_destroy() {}
    /// Physics contacts, after the step that found them, to the components of both objects.
    virtual void on_trigger_enter(Collider& /*other*/) {}
    virtual void on_trigger_exit(Collider& /*other*/) {}
    virtual void on_collision_enter(const Collision& /*contact*/) {}
    /// A clone made ahead of play (Engine::reserve_clones, `clones` of its
    /// template reserved in all), parked before it is ever attached (no
    /// object or engine of its own yet): size the buffers its life will fill
    /// and reserve the templates it clones in turn, so its first use
    /// allocates nothing. What the game can see stays as the template's.
    virtual void reserve_ahead(Engine& /*engine*/, std::size_t /*clones*/) {}

protected:
    /// A copy of a component not yet attached (the planned one of a template
    /// or scene): its fields and its enabled flag, nothing of a live one. A
    /// type whose members cannot be copied is planned from its file each time.
    Component(const Component& other) : type_(other.type_), enabled_(other.enabled_) {}
    /// The same for a parked clone taking its template's values again: the
    /// engine resets what belongs to a live component itself.
    Component& operator=(const Component& other) {
        type_ = other.type_;
        enabled_ = other.enabled_;
        return *this;
    }

private:
    friend class Engine;
    friend class ObjectIndex;
    friend class Scheduler;
    friend class ClonePools;
    friend class SceneObject;
    friend class ScenePlanner;
    SceneObject* object_ = nullptr;
    Engine* engine_ = nullptr;
    const TypeInfo* type_ = nullptr;
    Handle<Component> self_;
    std::uint64_t serial_ = 0;
    std::uint32_t update_index_ = 0;  // place in the engine's update list
    std::uint32_t type_slot_ = 0xffffffffu;  // place in the engine's list of its type, while listed
    std::uint32_t type_list_ = 0;            // which list that is
    int routines_ = 0;
    bool enabled_ = true;
    bool live_ = false;
    bool awoken_ = false;
    bool started_ = false;
    bool start_queued_ = false;
    bool destroyed_ = false;
};

/// Game behaviours derive from this; it is a component with no extra state.
class Behaviour : public Component {};

}  // namespace engine
