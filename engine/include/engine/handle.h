#pragma once
// Handles: references to scene objects and components that read as unset once
// the target is destroyed. A handle is a 1-based slot, the generation the slot
// had when the target was made, and the serial of the engine that made it (a
// handle kept in a run-wide static reads as unset in every later engine of the
// process); slot zero (the default) is unset.
#include <cstdint>
#include <functional>

namespace engine {

class SceneObject;
class Component;

/// Reference to a SceneObject or to a component of type T. Resolve it with
/// Engine::get (or the helpers on Component); never keep the pointer you get.
template <class T>
struct Handle {
    using target_type = T;
    std::uint32_t slot = 0;  ///< 1-based slot; 0 means unset
    std::uint32_t gen = 0;   ///< generation of the slot when the target was made
    std::uint32_t owner = 0; ///< serial of the engine that made the target (engines count from 1 per process)

    /// Whether the handle names something (it may have died since; Engine::alive tells).
    bool is_set() const { return slot != 0; }
    friend bool operator==(const Handle&, const Handle&) = default;

    /// The same reference seen as another type (component handles share one slot table).
    template <class U> Handle<U> as() const { return Handle<U>{slot, gen, owner}; }
};

using ObjectHandle = Handle<SceneObject>;

}  // namespace engine

template <class T>
struct std::hash<engine::Handle<T>> {
    std::size_t operator()(const engine::Handle<T>& h) const noexcept {
        return ((static_cast<std::size_t>(h.gen) << 32) ^ h.slot) * 31u + h.owner;
    }
};
