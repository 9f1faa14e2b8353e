#pragma once
// The walkable ground of a level as a navigation mesh, and the ways across it.
// An engine service (engine.service<kit::Navigation>()): build() voxelises the
// static colliders under a root object (colliders with no rigid body, not
// triggers, not moving by themselves, their objects active) into a polygon
// mesh of the ground a walker of `agent_radius` and `agent_height` can stand
// on, kerbs up to `max_climb` climbed; the queries after it find paths along
// it. Queries are answered from buffers the service keeps, so a steady stream
// of them allocates nothing; only build() allocates.
//
// A level's mesh is baked by the build (tools/navbake) into the assets'
// baked_name(source) file: the mesh's tile data after a small header (a magic,
// a version and a hash of the colliders' triangles and the settings it was
// built from). build() with a source reads it instead of building when the
// hash matches what stands under the root now; a missing, unreadable or stale
// file is logged as a warning naming it, and the mesh built as before.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/engine.h"
#include "engine/object.h"

namespace kit {

/// What a navigation mesh is built for and how finely.
struct NavSettings {
    float cell_size = 0.5f;     ///< metres: the voxel's side on the ground
    float cell_height = 0.25f;  ///< metres: the voxel's height
    float agent_radius = 0.4f;  ///< metres kept clear of walls
    float agent_height = 1.8f;  ///< metres of headroom a walker needs
    float max_climb = 0.45f;    ///< metres: a step up to this is walked
    float max_slope = 45.0f;    ///< degrees: steeper ground is a wall
    /// Colliders whose object, or a parent of it, has one of these tags stay out (people who walk about).
    std::vector<std::string> skip_tags;

    bool operator==(const NavSettings&) const = default;
};

class Navigation : public engine::Service {
public:
    /// Longest path, in mesh polygons, a query follows.
    static constexpr std::size_t kMaxPolys = 512;

    explicit Navigation(engine::Engine& e);
    ~Navigation() override;
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    /// Builds the mesh from the static colliders under `root` (the one before it goes); false, logged, when nothing walkable was found.
    bool build(engine::ObjectHandle root, const NavSettings& settings = {});
    /// As build(), for ground made from `source` (a level's template, always
    /// made in the same place): when the mesh standing was built from that
    /// source with the same settings, it is kept and only takes `root` (a
    /// restart makes the same level again; its mesh would come out the same).
    /// The source's baked mesh is read when it was baked from these colliders
    /// and settings (else built, with a warning naming the file).
    bool build(engine::ObjectHandle root, const NavSettings& settings, std::string_view source);
    /// The assets' name of the file `source`'s mesh is baked into ("nav/levels/Level3.nav").
    static std::string baked_name(std::string_view source);
    /// The standing mesh as its baked file holds it (header and tile data); empty when none stands.
    std::string baked() const;
    /// Whether the standing mesh was read from its baked file rather than built.
    bool from_baked() const { return from_baked_; }
    /// Drops the mesh: queries find nothing until the next build.
    void clear();
    /// Whether a mesh is built.
    bool ready() const;
    /// The root the mesh was built from (unset when none).
    engine::ObjectHandle root() const { return root_; }
    /// Polygons of the mesh (0 when none).
    std::size_t polygon_count() const;
    /// Static colliders the last build took in.
    std::size_t collider_count() const { return colliders_; }

    /// The point of the mesh nearest `p` within `reach` metres across and
    /// twice that up and down; nullopt when none is.
    std::optional<glm::vec3> nearest(glm::vec3 p, float reach = 2.0f) const;
    /// The corners of the way from `from` to `to` (both first taken to the
    /// mesh), `to`'s end last, into `corners`; returns how many were written
    /// (0: no way, or a point off the mesh). When `to` cannot be reached the
    /// way ends at the reachable point nearest it: compare the last corner.
    std::size_t find_path(glm::vec3 from, glm::vec3 to, std::span<glm::vec3> corners) const;
    /// Whether a walker at `from` can walk to within `tolerance` metres of `to`.
    bool reaches(glm::vec3 from, glm::vec3 to, float tolerance = 1.0f) const;
    /// Whether the straight walk on the mesh from `from` to `to` meets no edge of it.
    bool clear_walk(glm::vec3 from, glm::vec3 to) const;

    struct Impl;

private:
    // The static colliders under `root` as triangles into the build's input lists; false, logged, when none.
    bool gather(engine::ObjectHandle root, const NavSettings& settings);
    // The mesh from the gathered triangles (`where` names the root in messages).
    bool make(const NavSettings& settings, const std::string& where);
    // The baked file's mesh when it holds the gathered input's; false, logged, when not.
    bool read_baked(std::string_view source);

    std::unique_ptr<Impl> impl_;
    engine::Engine& engine_;
    engine::ObjectHandle root_;
    std::size_t colliders_ = 0;
    std::uint64_t input_hash_ = 0;  // of the colliders' triangles and the settings the mesh stands for
    bool from_baked_ = false;
    std::string source_;    // what the standing mesh was built from ("" when unnamed)
    NavSettings settings_;  // and with which settings
};

}  // namespace kit
