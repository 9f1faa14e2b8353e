#pragma once
// Parked clones of templates, for instantiate() to take again instead of
// building anew: a shot's projectile, its trail and its hit effect come and
// go many times a second, and a steady frame allocates nothing.
//
// The seam, in Engine: destroying a clone runs every callback a destroy runs
// (on_disable, on_destroy; routines stopped, delayed calls cancelled) and
// frees its handles as ever (they read unset from then on); only the C++
// objects are kept here instead of being deleted. instantiate() of a
// template with a parked object for each of its objects takes those: each
// gets the template's name, tag, layer, flags and transform again, each
// component the template's field values (copy assignment, which keeps the
// buffers) and the state of a component never attached, then it joins the
// scene exactly as a fresh copy does: new handles, the end of the update
// order, awake, on_enable, and start in the next frame. Game code cannot
// tell the two apart.
//
// A template is pooled when its plan is kept for copies and every component
// type in it can be assigned. An object goes back to its pool only as its
// template made it (the same components; objects moved elsewhere in the scene
// go back on their own when they are destroyed). Pools are emptied when a
// scene is torn down.
//
// Filled ahead (Engine::reserve_clones): when the game knows how many clones
// of a template can be alive at once (a level's enemies, the hero's shots in
// flight), that many fresh copies are parked before play, each with its child
// lists sized and its components told (Component::reserve_ahead) so their
// buffers are sized too; the lists they are parked in hold them all. Then no
// instantiate and no destroy of those clones allocates, the first included.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class ScenePlan;
class SceneObject;

class ClonePools {
public:
    /// The pool of `plan` (1-based), made on first use; 0 when its clones
    /// cannot be reset in place (a plan not kept for copies, or a component
    /// type without copy assignment).
    std::uint32_t pool_of(const ScenePlan& plan);
    /// Whether every object of the pool's template has a parked one.
    bool can_take(std::uint32_t pool) const;
    /// A parked object for object `entry` of the template, reset to it and
    /// detached (no handles, no parent, no children). Only after can_take().
    std::unique_ptr<SceneObject> take(std::uint32_t pool, std::size_t entry);
    /// Marks a fresh copy of object `entry` of the pool's template as its clone.
    static void mark(SceneObject& o, std::uint32_t pool, std::size_t entry);
    /// A clone of the pool's template built anew (none parked to take): each
    /// of its lists gets room for one more, so parking any of its objects
    /// later never grows a list in the frame of a destroy.
    void made_anew(std::uint32_t pool);
    /// Keeps a freed object that is an unchanged clone of a pooled template
    /// (its handles are already freed and its callbacks run); anything else is deleted.
    void park(std::unique_ptr<SceneObject> o);
    /// Parks fresh copies of the template until it holds what its users asked
    /// for since the pool was last emptied, and room in its lists for every
    /// one of them. `user` names who asks (the template whose copies need
    /// these clones, "" for the game itself): one user's reservations count
    /// up to the largest it asked for, and different users' add up, so two
    /// enemy kinds firing the same muzzle flash each get theirs; what the game
    /// asks for itself is an "at least" over all of them. Returns how
    /// many objects it made; `made` gets each new one (to be told of its
    /// reservation), valid until the pools next change.
    std::size_t reserve(std::uint32_t pool, std::size_t count, std::vector<SceneObject*>& made, std::string_view user = {});
    /// Clones of the pool's template its users have asked for in all (what reserve fills to).
    std::size_t reserved(std::uint32_t pool) const { return pool == 0 || pool > pools_.size() ? 0 : pools_[pool - 1].reserved; }
    /// Deletes every parked object.
    void clear();
    /// The pool of `plan`, which is about to go, closed: its parked objects
    /// deleted, and clones of it that are destroyed later deleted too.
    void forget(const ScenePlan& plan);
    /// Objects parked now, all pools together.
    std::size_t parked() const;

private:
    struct Pool {
        const ScenePlan* plan = nullptr;
        bool usable = false;
        std::size_t reserved = 0;  // clones filled ahead since the pool was last emptied
        std::size_t made = 0;      // clones made since then, filled ahead or built anew: no list holds more
        std::vector<std::pair<std::string, std::size_t>> asked;  // the largest count each template user asked for
        std::size_t direct = 0;  // the largest count the game asked for itself
        std::vector<std::vector<std::unique_ptr<SceneObject>>> parked;  // by the template's object
    };
    // Most objects kept for one object of a template: a burst beyond it is freed.
    static constexpr std::size_t kMaxParked = 256;
    std::vector<Pool> pools_;
};

}  // namespace engine
