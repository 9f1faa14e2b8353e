#pragma once
// Meshes, materials and mesh renderers: data the window draws. Headless they
// are state only.
//
// Meshes and named materials are shared: every renderer that names "Box" uses
// the one box the library generated, and every renderer that names a material
// uses the same Material object, so changing its texture changes all of them.
//
// Conventions: y is up, an object's forward is its local +z; triangles wind
// counter-clockwise seen from the side their normal points to (the front).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/object.h"

namespace kit {

/// Axis-aligned box in mesh space.
struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 size() const { return max - min; }
};

/// Vertices (positions, normals, first texture coordinates) and triangle lists,
/// one per sub-mesh. Sub-mesh m is drawn with material m of its renderer.
class Mesh {
public:
    Mesh() = default;
    explicit Mesh(std::string name) : name_(std::move(name)) {}

    /// Name given by its maker ("Box", a file name, "" for meshes made at run time).
    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }

    /// Positions in mesh space.
    std::span<const glm::vec3> vertices() const { return vertices_; }
    /// One normal per vertex (unit length), or empty.
    std::span<const glm::vec3> normals() const { return normals_; }
    /// One first texture coordinate per vertex, or empty.
    std::span<const glm::vec2> uvs() const { return uvs_; }
    std::size_t vertex_count() const { return vertices_.size(); }

    std::size_t submesh_count() const { return submeshes_.size(); }
    /// Triangle indices of a sub-mesh, three per triangle; empty outside the range.
    std::span<const std::uint32_t> triangles(std::size_t submesh = 0) const;
    /// Triangles of every sub-mesh.
    std::size_t triangle_count() const;

    /// Replaces the positions. Triangles that no longer fit make the mesh invalid until fixed.
    void set_vertices(std::vector<glm::vec3> v);
    void set_normals(std::vector<glm::vec3> n) { normals_ = std::move(n); }
    void set_uvs(std::vector<glm::vec2> u) { uvs_ = std::move(u); }
    /// Sets the triangles of a sub-mesh (sub-meshes up to it are added, empty).
    /// Refused with an error in the log (false, nothing changes) when the count is not
    /// a multiple of 3 or an index is outside the vertices.
    bool set_triangles(std::vector<std::uint32_t> indices, std::size_t submesh = 0);
    /// Number of sub-meshes; extra ones are dropped, new ones are empty.
    void set_submesh_count(std::size_t n) { submeshes_.resize(n); }

    /// Normals from the triangles (area-weighted face normals, summed per vertex).
    void recalculate_normals();
    /// Box around every vertex (zero box for an empty mesh).
    Bounds bounds() const;
    /// Every index inside the vertices, normals and uvs empty or one per vertex.
    bool valid() const;

private:
    std::string name_;
    std::vector<glm::vec3> vertices_;
    std::vector<glm::vec3> normals_;
    std::vector<glm::vec2> uvs_;
    std::vector<std::vector<std::uint32_t>> submeshes_;
};

/// The shapes generated in code.
enum class Primitive : std::uint8_t { Box, Plane, Cylinder, Sphere, Capsule };

/// Generated meshes, centred on the origin (the plane lies in y = 0, facing +y):
/// - Box: 1 × 1 × 1, 24 vertices (hard edges), 12 triangles;
/// - Plane: 10 × 10 in x and z, 10 × 10 quads;
/// - Cylinder: radius 0.5, height 2 along y, capped, `segments` sides;
/// - Sphere: radius 0.5, `segments` around and segments / 2 rings;
/// - Capsule: radius 0.5, height 2 along y (tip to tip).
/// Every shape but the plane is closed; normals point outwards; uvs run 0 to 1.
Mesh make_primitive(Primitive p, int segments = 24);

/// Surface look of a renderer: colour, texture (a picture name), two faces or one.
struct Material {
    std::string name;             ///< "" for materials written inline in a scene
    glm::vec4 color{1.0f};        ///< multiplies the texture; linear 0–1
    std::string texture;          ///< picture name; "" draws the colour only
    bool two_sided = false;       ///< back faces drawn too
    glm::vec2 tiling{1.0f};       ///< times the texture repeats across the mesh's uvs (u, v): a wall's windows, a road's markings
    glm::vec3 glow{0.0f};         ///< light given off when the scene's lights are on (see Environment::lights), where the picture is see-through
};

/// A mesh as a field: a primitive name ("Box", "Plane", "Cylinder", "Sphere",
/// "Capsule"), a mesh file (assets/meshes/<name>.json) or one set at run time.
struct MeshRef {
    std::string name;
    std::shared_ptr<const Mesh> mesh;  ///< resolved (or set at run time)

    /// The mesh, resolved once from the engine's library; nullptr (logged once) when unknown.
    const Mesh* get(engine::Engine& e);
};

/// A material as a field: a name of the shared library ("Hero") or one written
/// inline ({"color": [1, 0, 0, 1], "texture": "brick", "two_sided": false}).
struct MaterialRef {
    std::string name;
    std::shared_ptr<Material> material;  ///< resolved; inline ones are set when read

    /// The material; named ones are shared through the engine's library.
    Material& get(engine::Engine& e);
};

/// Per-engine store of shared meshes and materials (engine.service<kit::MeshLibrary>()).
class MeshLibrary : public engine::Service {
public:
    explicit MeshLibrary(engine::Engine& e) : engine_(e) {}

    /// The one generated mesh of a primitive (default segments).
    std::shared_ptr<const Mesh> primitive(Primitive p);
    /// A primitive by name, a mesh added with add_mesh, or assets/meshes/<name>.json;
    /// nullptr with one error in the log when there is none or the file is faulty.
    std::shared_ptr<const Mesh> mesh(std::string_view name);
    /// Makes a mesh known by name (replacing one of the same name).
    void add_mesh(std::string name, std::shared_ptr<const Mesh> mesh);

    /// The shared material of a name: assets/materials/<name>.json when it exists,
    /// else a white material of that name (one warning in the log).
    std::shared_ptr<Material> material(std::string_view name);

private:
    engine::Engine& engine_;
    std::array<std::shared_ptr<const Mesh>, 5> primitives_{};
    std::map<std::string, std::shared_ptr<const Mesh>, std::less<>> meshes_;
    std::map<std::string, std::shared_ptr<Material>, std::less<>> materials_;
    std::map<std::string, bool, std::less<>> failed_;  // names already reported
};

/// Reads a mesh file: {"vertices": [[x,y,z]...], "normals": [...], "uvs": [[u,v]...],
/// "submeshes": [[i0, i1, i2, ...], ...]} ("triangles": [...] for a single sub-mesh).
/// Missing normals are computed. False with `error` set on a faulty file.
bool read_mesh_json(const engine::JsonView& j, Mesh& out, std::string& error);

/// Draws a mesh with materials (material m for sub-mesh m; the last one for the
/// rest). Disabling the component, or deactivating its object, hides it.
class MeshRenderer : public engine::Component {
public:
    MeshRef mesh;
    std::vector<MaterialRef> materials;
    bool cast_shadows = true;

    /// Shown: enabled, its object active, and it has a mesh.
    bool visible() const { return is_active_and_enabled() && mesh.mesh != nullptr; }
    /// The mesh (resolved on first use); nullptr when it names none.
    const Mesh* get_mesh() { return mesh.get(engine()); }
    /// Sets a mesh made at run time.
    void set_mesh(std::shared_ptr<const Mesh> m);
    /// Material i; the default white material when there are none. Shared ones change for all.
    Material& material(std::size_t i = 0);
    /// World-space box around the mesh (its object's position when there is none).
    Bounds world_bounds() const;

    void awake() override;
};

/// The light and air of the shown world: the sun, the sky and fog colours, and
/// whether the lamps and lit windows are on. The window draws with the first
/// active and enabled one it finds (one on each level's root: showing a level
/// sets its time of day); with none, a clear noon.
class Environment : public engine::Component {
public:
    glm::vec3 sun_direction{0.35f, -0.9f, 0.45f};  ///< the way the light travels; its shadows follow it
    glm::vec3 sun_color{1.0f, 0.96f, 0.88f};       ///< linear 0–1 (more for a bright sun)
    glm::vec3 ambient{0.36f, 0.4f, 0.48f};         ///< light from the sky on every face
    glm::vec3 sky_zenith{0.24f, 0.45f, 0.78f};     ///< the sky overhead
    glm::vec3 sky_horizon{0.72f, 0.8f, 0.9f};      ///< the sky at the horizon, and the fog's colour
    float fog_start = 60.0f;                       ///< metres from the camera where the fog begins
    float fog_end = 400.0f;                        ///< metres where it hides all
    float shadow_distance = 90.0f;                 ///< metres the sun's shadows reach; 0: none
    float lights = 0.0f;                           ///< how much lamps and lit windows shine (Material::glow): 0 by day, 1 at night
    float rain = 0.0f;                             ///< how hard it rains, 0 (dry) to 1: the window draws falling streaks round the camera
};

}  // namespace kit

namespace engine {
template <> struct FieldTraits<kit::MeshRef> {
    static bool read(const JsonView& j, kit::MeshRef& out, ReadContext& ctx);
    static JsonValue write(const kit::MeshRef& v, const WriteContext& ctx);
};
template <> struct FieldTraits<kit::MaterialRef> {
    static bool read(const JsonView& j, kit::MaterialRef& out, ReadContext& ctx);
    static JsonValue write(const kit::MaterialRef& v, const WriteContext& ctx);
};
template <> struct EnumNames<kit::Primitive> {
    static constexpr std::array<std::string_view, 5> names{"Box", "Plane", "Cylinder", "Sphere", "Capsule"};
};
}  // namespace engine
