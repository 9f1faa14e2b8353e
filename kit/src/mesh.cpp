/*
 * Holds mesh geometry, builds the primitive shapes, reads meshes and materials from JSON and
 * shares them by name. MeshRef and MaterialRef carry a name from a scene and ask MeshLibrary for
 * the object on first use, then keep it; the library caches results, failed mesh names included.
 * Meshes from files are checked in full before they replace anything, and a material that can't be
 * loaded becomes a default one, while a missing mesh is null. Vertices must be set before
 * triangles, because indices are checked against them.
 */
#include "kit/mesh.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/json_view.h"
#include "engine/log.h"

namespace kit {

// ---------------------------------------------------------------- Mesh

std::span<const std::uint32_t> Mesh::triangles(std::size_t submesh) const {
    // An unknown submesh reads as empty, so callers may loop over it without a check.
    if (submesh >= submeshes_.size()) return {};
    return submeshes_[submesh];
}

std::size_t Mesh::triangle_count() const {
    std::size_t n = 0;
    for (const auto& s : submeshes_) n += s.size() / 3;
    return n;
}

// Leaves the triangles as they are: after a switch to fewer vertices, old indices may point past
// the end, which valid() reports.
void Mesh::set_vertices(std::vector<glm::vec3> v) { vertices_ = std::move(v); }

bool Mesh::set_triangles(std::vector<std::uint32_t> indices, std::size_t submesh) {
    // Both checks come before any change, so a refused list leaves the mesh as it was.
    ENGINE_FAIL_IF(indices.size() % 3 != 0, false, "mesh \"{}\": {} indices is not whole triangles", name_, indices.size());
    for (std::uint32_t i : indices)
        ENGINE_FAIL_IF(i >= vertices_.size(), false, "mesh \"{}\": index {} outside {} vertices", name_, i, vertices_.size());
    // Skipped numbers become empty submeshes: setting submesh 2 on a mesh with none also creates 0
    // and 1.
    if (submesh >= submeshes_.size()) submeshes_.resize(submesh + 1);
    submeshes_[submesh] = std::move(indices);
    return true;
}

// Adds each triangle's cross product to its three corners and then scales the sums to length 1. As
// the products aren't normalised first, large triangles weigh more than small ones. For corners
// (0,0,0), (1,0,0), (0,1,0) the product is (0,0,1), so counter-clockwise order faces the viewer.
void Mesh::recalculate_normals() {
    std::vector<glm::vec3> n(vertices_.size(), glm::vec3(0.0f));
    for (const auto& s : submeshes_)
        for (std::size_t t = 0; t + 2 < s.size(); t += 3) {
            // Indices may be out of date after set_vertices(); such triangles are left out.
            if (s[t] >= n.size() || s[t + 1] >= n.size() || s[t + 2] >= n.size()) continue;
            const glm::vec3 a = vertices_[s[t]], b = vertices_[s[t + 1]], c = vertices_[s[t + 2]];
            const glm::vec3 f = glm::cross(b - a, c - a);  // length is twice the area
            n[s[t]] += f;
            n[s[t + 1]] += f;
            n[s[t + 2]] += f;
        }
    for (auto& v : n) {
        const float len = glm::length(v);
        // A vertex used by no triangle, or whose faces cancel out, has no direction to scale and
        // gets straight up.
        v = len > 0.0f ? v / len : glm::vec3(0.0f, 1.0f, 0.0f);
    }
    normals_ = std::move(n);
}

Bounds Mesh::bounds() const {
    if (vertices_.empty()) return {};
    // Starts at a real vertex rather than zero, which would pull the origin into the box of a mesh
    // lying away from it.
    Bounds b{vertices_[0], vertices_[0]};
    for (const auto& v : vertices_) {
        b.min = glm::min(b.min, v);
        b.max = glm::max(b.max, v);
    }
    return b;
}

bool Mesh::valid() const {
    // Normals and uvs are optional, but when present they need one entry per vertex, since all
    // share the same index.
    if (!normals_.empty() && normals_.size() != vertices_.size()) return false;
    if (!uvs_.empty() && uvs_.size() != vertices_.size()) return false;
    for (const auto& s : submeshes_) {
        if (s.size() % 3 != 0) return false;
        for (std::uint32_t i : s)
            if (i >= vertices_.size()) return false;
    }
    return true;
}

// ---------------------------------------------------------------- primitives

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Builds a mesh; triangles are turned to face `outward` whatever order they come in.
struct Builder {
    // v, n and uv grow together in vertex(), so one index serves all three.
    std::vector<glm::vec3> v;
    std::vector<glm::vec3> n;
    std::vector<glm::vec2> uv;
    std::vector<std::uint32_t> idx;

    std::uint32_t vertex(glm::vec3 p, glm::vec3 normal, glm::vec2 t) {
        v.push_back(p);
        n.push_back(normal);
        uv.push_back(t);
        return static_cast<std::uint32_t>(v.size() - 1);
    }
    void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c, glm::vec3 outward) {
        const glm::vec3 f = glm::cross(v[b] - v[a], v[c] - v[a]);
        if (glm::dot(f, f) == 0.0f) return;  // pole corners of spheres
        // Swapping two corners reverses the winding, so callers needn't care about order as long
        // as `outward` points to the right side.
        if (glm::dot(f, outward) < 0.0f) std::swap(b, c);
        idx.insert(idx.end(), {a, b, c});
    }
    // Quad a-b-c-d around its edge; outward is the mean of the corner normals.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        // The sum is enough in place of the mean, as tri() uses only the sign of the dot product.
        const glm::vec3 out = n[a] + n[b] + n[c] + n[d];
        tri(a, b, c, out);
        tri(a, c, d, out);
    }
    Mesh finish(std::string name) {
        Mesh m(std::move(name));
        // Must come before set_triangles(), which rejects indices without vertices. The vectors
        // are moved out, so a Builder makes one mesh.
        m.set_vertices(std::move(v));
        m.set_normals(std::move(n));
        m.set_uvs(std::move(uv));
        m.set_triangles(std::move(idx));
        return m;
    }
};

// A cube of side 1 around the origin. Each face has four vertices of its own, 24 in all, because a
// corner shared by three faces would need three normals.
Mesh make_box() {
    Builder b;
    const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const glm::vec3& nrm : normals) {
        // The top and bottom need another up axis: the cross product of parallel vectors is zero
        // and would flatten the face.
        const glm::vec3 up = std::abs(nrm.y) > 0.5f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        // For the face (0,0,1), up is (0,1,0) and u becomes (1,0,0).
        const glm::vec3 u = glm::cross(up, nrm);  // (u, up, nrm) right-handed
        const glm::vec3 c = nrm * 0.5f;
        const std::uint32_t i0 = b.vertex(c - u * 0.5f - up * 0.5f, nrm, {0, 0});
        const std::uint32_t i1 = b.vertex(c + u * 0.5f - up * 0.5f, nrm, {1, 0});
        const std::uint32_t i2 = b.vertex(c + u * 0.5f + up * 0.5f, nrm, {1, 1});
        const std::uint32_t i3 = b.vertex(c - u * 0.5f + up * 0.5f, nrm, {0, 1});
        b.quad(i0, i1, i2, i3);
    }
    return b.finish("Box");
}

// A flat square from -5 to 5 in x and z at height 0, cut into 10 by 10 cells: 121 vertices and 200
// triangles. The uvs run once across the whole square, not once per cell.
Mesh make_plane() {
    Builder b;
    constexpr int cells = 10;
    constexpr float size = 10.0f;
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            const float fx = static_cast<float>(x) / cells, fz = static_cast<float>(z) / cells;
            b.vertex({(fx - 0.5f) * size, 0.0f, (fz - 0.5f) * size}, {0, 1, 0}, {fx, fz});
        }
    // Vertices lie row by row with 11 to a row, so at(3, 2) is 2 * 11 + 3 = 25.
    const auto at = [](int x, int z) { return static_cast<std::uint32_t>(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) b.quad(at(x, z), at(x + 1, z), at(x + 1, z + 1), at(x, z + 1));
    return b.finish("Plane");
}

// Rings of a round shape, top to bottom: the height of the ring's centre and its
// polar angle (0 at the top pole, pi at the bottom one).
struct Ring {
    float centre_y;
    float phi;
};

// Places a circle of vertices for each ring and joins neighbouring rings with quads. The normal
// depends only on the two angles, while centre_y shifts the ring up or down, which is how one
// function serves spheres, capsules and cylinder sides. It needs at least two rings, since the
// texture height is divided by their number less one.
void round_surface(Builder& b, const std::vector<Ring>& rings, int segments, float radius) {
    // The builder may already hold vertices, so indices count from here.
    const auto first = static_cast<std::uint32_t>(b.v.size());
    const float total = static_cast<float>(rings.size() - 1);
    for (std::size_t r = 0; r < rings.size(); ++r)
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            // Poles exactly on the axis, so their corners meet (and their empty triangles go).
            const float phi = rings[r].phi;
            const float sp = phi <= 0.0f || phi >= kPi ? 0.0f : std::sin(phi);
            const float cp = phi <= 0.0f ? 1.0f : phi >= kPi ? -1.0f : std::cos(phi);
            const glm::vec3 nrm{sp * std::sin(theta), cp, sp * std::cos(theta)};
            b.vertex(glm::vec3(0, rings[r].centre_y, 0) + nrm * radius, nrm,
                     {static_cast<float>(s) / static_cast<float>(segments), 1.0f - static_cast<float>(r) / total});
        }
    // A ring has one vertex more than it has segments: the last repeats the place of the first but
    // has u = 1 instead of 0, so the texture doesn't run backwards across the seam.
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (std::uint32_t r = 0; r + 1 < rings.size(); ++r)
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            // With 4 segments a row is 5 long; ring 1, segment 2 gives a = 7 (from first) and the
            // quad 7, 8, 13, 12.
            const std::uint32_t a = first + r * row + s;
            b.quad(a, a + 1, a + row + 1, a + row);
        }
}

Mesh make_sphere(int segments) {
    Builder b;
    // Half as many rings as segments gives equal angles both ways: 16 segments make 8 bands of
    // 22.5 degrees.
    const int rings = std::max(2, segments / 2);
    std::vector<Ring> list;
    for (int r = 0; r <= rings; ++r) list.push_back({0.0f, kPi * static_cast<float>(r) / static_cast<float>(rings)});
    round_surface(b, list, segments, 0.5f);
    return b.finish("Sphere");
}

// Two half spheres, the upper one moved up by half_body and the lower one down. Both lists contain
// the equator, and the band between these two rings is the straight body. With 16 segments each
// half has 5 rings, 10 in all.
Mesh make_capsule(int segments) {
    Builder b;
    constexpr float radius = 0.5f, half_body = 0.5f;  // 2 tip to tip
    const int half = std::max(1, segments / 4);
    std::vector<Ring> list;
    for (int r = 0; r <= half; ++r) list.push_back({half_body, 0.5f * kPi * static_cast<float>(r) / static_cast<float>(half)});
    for (int r = 0; r <= half; ++r)
        list.push_back({-half_body, 0.5f * kPi + 0.5f * kPi * static_cast<float>(r) / static_cast<float>(half)});
    round_surface(b, list, segments, radius);
    return b.finish("Capsule");
}

Mesh make_cylinder(int segments) {
    Builder b;
    constexpr float radius = 0.5f, half_height = 1.0f;
    // Both rings sit at the equator angle, so the side normals point outwards and only the heights
    // differ; the cylinder is 2 tall.
    round_surface(b, {{half_height, 0.5f * kPi}, {-half_height, 0.5f * kPi}}, segments, radius);
    for (const float side : {1.0f, -1.0f}) {
        const glm::vec3 nrm{0, side, 0};
        // The caps get their own rim vertices, because their normals point up or down while those
        // of the side point outwards.
        const std::uint32_t centre = b.vertex({0, side * half_height, 0}, nrm, {0.5f, 0.5f});
        const auto first = static_cast<std::uint32_t>(b.v.size());
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const glm::vec2 d{std::sin(theta), std::cos(theta)};
            b.vertex({d.x * radius, side * half_height, d.y * radius}, nrm, glm::vec2(0.5f) + d * 0.5f);
        }
        // A fan around the centre. Seen from outside, the two caps run opposite ways; tri()
        // settles that through nrm.
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) b.tri(centre, first + s, first + s + 1, nrm);
    }
    return b.finish("Cylinder");
}

}  // namespace

Mesh make_primitive(Primitive p, int segments) {
    // Fewer than 4 segments would make no proper round shape, and the upper limit bounds the
    // vertex count. Box and Plane ignore the number.
    segments = std::clamp(segments, 4, 256);
    switch (p) {
        case Primitive::Box: return make_box();
        case Primitive::Plane: return make_plane();
        case Primitive::Cylinder: return make_cylinder(segments);
        case Primitive::Sphere: return make_sphere(segments);
        case Primitive::Capsule: return make_capsule(segments);
    }
    return make_box();
}

// ---------------------------------------------------------------- mesh files

namespace {

template <int N>
bool read_vectors(const engine::JsonView& j, const char* what, std::vector<glm::vec<N, float>>& out, std::string& error) {
    if (j.kind() != engine::JsonView::Kind::array) {
        error = std::string("\"") + what + "\": expected array, found " + j.brief();
        return false;
    }
    // Sized up front so the callback can write by index. After a failure `out` may be partly
    // filled, so callers must drop it.
    out.resize(j.size());
    // Each element visited once in order (at(i) walks the array from its start).
    bool ok = true;
    j.for_each_element([&](std::size_t i, engine::JsonView e) {
        // The exact length is checked before the numbers are read, which keeps k below N in the
        // inner callback.
        if (e.kind() != engine::JsonView::Kind::array || e.size() != static_cast<std::size_t>(N)) {
            error = std::string("\"") + what + "\"[" + std::to_string(i) + "]: expected array of " + std::to_string(N) +
                    " numbers, found " + e.brief();
            return ok = false;
        }
        int k = 0;
        e.for_each_element([&](std::size_t, engine::JsonView v) {
            auto x = v.as_number();
            // Beyond a float's range a coordinate would read infinity.
            if (!x || std::abs(*x) > static_cast<double>(std::numeric_limits<float>::max())) {
                error = std::string("\"") + what + "\"[" + std::to_string(i) + "]: expected numbers within a float's range, found " +
                        e.brief();
                return ok = false;
            }
            out[i][k++] = static_cast<float>(*x);
            return true;
        });
        return ok;
    });
    return ok;
}

// Reads one triangle list and checks each index against the vertex count, so the caller must have
// read the vertices first.
bool read_indices(const engine::JsonView& j, const std::string& what, std::size_t vertices, std::vector<std::uint32_t>& out,
                  std::string& error) {
    if (j.kind() != engine::JsonView::Kind::array || j.size() % 3 != 0) {
        error = what + ": expected an array of whole triangles (3 indices each), found " + j.brief();
        return false;
    }
    out.resize(j.size());
    bool ok = true;
    j.for_each_element([&](std::size_t i, engine::JsonView v) {
        auto x = v.as_int();
        if (!x || *x < 0 || static_cast<std::uint64_t>(*x) >= vertices) {
            error = what + "[" + std::to_string(i) + "]: expected a vertex index below " + std::to_string(vertices) + ", found " +
                    v.brief();
            return ok = false;
        }
        out[i] = static_cast<std::uint32_t>(*x);
        return true;
    });
    return ok;
}

}  // namespace

// Reads into local data and replaces `out` only at the very end, so after a failure it is
// unchanged and `error` gives the reason. The mesh keeps the name that `out` had.
bool read_mesh_json(const engine::JsonView& j, Mesh& out, std::string& error) {
    if (j.kind() != engine::JsonView::Kind::object) {
        error = "expected an object, found " + j.brief();
        return false;
    }
    Mesh m(out.name());
    std::vector<glm::vec3> vertices, normals;
    std::vector<glm::vec2> uvs;
    std::vector<std::vector<std::uint32_t>> subs;
    bool ok = true;
    // Kept apart from the list being empty: an empty "normals" in a mesh with vertices is an
    // error, while a missing one means they are computed. An empty "uvs" counts as none.
    bool has_normals = false;
    j.for_each_member([&](std::string_view key, engine::JsonView v) {
        // After the first failure the remaining members are passed over, so its message isn't
        // overwritten.
        if (!ok) return;
        if (key == "vertices") ok = read_vectors<3>(v, "vertices", vertices, error);
        else if (key == "normals") { ok = read_vectors<3>(v, "normals", normals, error); has_normals = true; }
        else if (key == "uvs") ok = read_vectors<2>(v, "uvs", uvs, error);
        else if (key == "triangles" || key == "submeshes") {}  // after the vertices are known
        else { error = "unknown field \"" + std::string(key) + "\""; ok = false; }
    });
    if (!ok) return false;
    if ((has_normals && normals.size() != vertices.size()) || (!uvs.empty() && uvs.size() != vertices.size())) {
        error = "\"normals\" and \"uvs\" need one entry per vertex";
        return false;
    }
    // Looked up after the walk, so the file may give its fields in any order.
    auto tris = j.member("triangles");
    auto sub = j.member("submeshes");
    if (tris && sub) {
        error = "give \"triangles\" or \"submeshes\", not both";
        return false;
    }
    if (tris) {
        // A plain "triangles" list becomes submesh 0.
        subs.emplace_back();
        if (!read_indices(*tris, "\"triangles\"", vertices.size(), subs.back(), error)) return false;
    } else if (sub) {
        if (sub->kind() != engine::JsonView::Kind::array) {
            error = "\"submeshes\": expected array, found " + sub->brief();
            return false;
        }
        subs.resize(sub->size());
        for (std::size_t s = 0; s < sub->size(); ++s)
            if (!read_indices(sub->at(s), "\"submeshes\"[" + std::to_string(s) + "]", vertices.size(), subs[s], error)) return false;
    }
    m.set_vertices(std::move(vertices));
    m.set_uvs(std::move(uvs));
    // read_indices() has already made the checks that set_triangles() repeats, so its result isn't
    // needed here.
    for (std::size_t s = 0; s < subs.size(); ++s) m.set_triangles(std::move(subs[s]), s);
    if (has_normals) {
        // Normals from a file may have any length; they are scaled to 1, and a zero one becomes
        // straight up.
        for (auto& n : normals) {
            const float len = glm::length(n);
            n = len > 0.0f ? n / len : glm::vec3(0, 1, 0);
        }
        m.set_normals(std::move(normals));
    } else {
        // Has to follow the triangles, from which the normals are computed.
        m.recalculate_normals();
    }
    out = std::move(m);
    return true;
}

// ---------------------------------------------------------------- the library

std::shared_ptr<const Mesh> MeshLibrary::primitive(Primitive p) {
    // Built on first request and then shared, with one slot for each enum value.
    auto& slot = primitives_[static_cast<std::size_t>(p)];
    if (!slot) slot = std::make_shared<const Mesh>(make_primitive(p));
    return slot;
}

// Looks among the primitives first, then the meshes loaded or added, then the failed names, and
// only then on disk. A mesh added under the name of a primitive is therefore not found here.
std::shared_ptr<const Mesh> MeshLibrary::mesh(std::string_view name) {
    const auto& names = engine::EnumNames<Primitive>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return primitive(static_cast<Primitive>(i));
    if (auto it = meshes_.find(name); it != meshes_.end()) return it->second;
    // A name that failed once returns null at once, so a missing file isn't read and logged again
    // on each request.
    if (failed_.count(name)) return nullptr;

    // Names come from scene files: only plain names, never a way out of the folder.
    const bool plain = !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
                       name != "." && name != "..";
    std::string error;
    if (plain) {
        std::string outside;
        const auto path = engine_.assets().file("meshes", name, ".json", outside);
        engine::JsonDocument doc;
        Mesh m{std::string(name)};
        if (path.empty()) error = (engine_.assets().folder() / "meshes" / (std::string(name) + ".json")).string() + " " + outside;
        else if (!engine_.assets().exists(path)) error = "no mesh of that name (no primitive, none added, no " + path.string() + ")";
        else if (doc.load(engine_.assets(), path.string(), error) && read_mesh_json(doc.root(), m, error)) {
            // Shared as const: all users of the name hold the same mesh, so none may change it.
            auto shared = std::make_shared<const Mesh>(std::move(m));
            meshes_.emplace(std::string(name), shared);
            return shared;
        } else {
            error = path.string() + ": " + error;
        }
    } else {
        error = "a mesh name is a plain name, not a path";
    }
    engine::log::error("mesh", "mesh \"{}\": {}", name, error);
    failed_.emplace(std::string(name), true);
    return nullptr;
}

void MeshLibrary::add_mesh(std::string name, std::shared_ptr<const Mesh> mesh) {
    // Lets a name that failed before be found from now on. It must come before the next line,
    // which moves the name away. A MeshRef that already holds the old mesh keeps it.
    failed_.erase(name);
    meshes_[std::move(name)] = std::move(mesh);
}

// Returns a material in every case: when the name is bad or the file is missing or faulty, the
// default one stays in place. Callers of the same name share one object, so a change made through
// one shows for all.
std::shared_ptr<Material> MeshLibrary::material(std::string_view name) {
    if (auto it = materials_.find(name); it != materials_.end()) return it->second;
    auto m = std::make_shared<Material>();
    m->name = std::string(name);
    const bool plain = !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
                       name != "." && name != "..";
    std::string outside;
    const auto path = plain ? engine_.assets().file("materials", name, ".json", outside) : std::filesystem::path();
    if (plain && path.empty()) {
        engine::log::error("mesh", "material \"{}\": {} {}; using plain white", name,
                           (engine_.assets().folder() / "materials" / (std::string(name) + ".json")).string(), outside);
    } else if (plain && engine_.assets().exists(path)) {
        engine::JsonDocument doc;
        std::string error;
        engine::ReadContext ctx;
        // A file that holds only a string reads as a reference by name with no material in it,
        // which is why ref.material is tested as well.
        MaterialRef ref;
        if (!doc.load(engine_.assets(), path.string(), error)) {
            engine::log::error("mesh", "material \"{}\": {}: {}", name, path.string(), error);
        } else if (!engine::FieldTraits<MaterialRef>::read(doc.root(), ref, ctx) || !ref.material) {
            engine::log::error("mesh", "material \"{}\": {}: {}", name, path.string(),
                               ctx.error.empty() ? "expected a material object" : ctx.error);
        } else {
            *m = *ref.material;
            // Set again because the copy above replaced it.
            m->name = std::string(name);
        }
    } else if (!plain && !name.empty()) {
        engine::log::error("mesh", "material \"{}\": a material name is a plain name, not a path; using plain white", name);
    } else if (plain) {
        engine::log::warn("mesh", "material \"{}\": no {}; using plain white", name, path.string());
    }
    // Stored after a failure too, so the message appears once per name.
    materials_.emplace(std::string(name), m);
    return m;
}

// ---------------------------------------------------------------- references

const Mesh* MeshRef::get(engine::Engine& e) {
    // Resolved on first use and then kept. With an empty name, or one that can't be loaded, the
    // result is null and callers must check it.
    if (!mesh && !name.empty()) mesh = e.service<MeshLibrary>().mesh(name);
    return mesh.get();
}

Material& MaterialRef::get(engine::Engine& e) {
    // Unlike a mesh, a material is found for any name, so a reference can be returned.
    if (!material) material = e.service<MeshLibrary>().material(name);
    return *material;
}

// ---------------------------------------------------------------- MeshRenderer

void MeshRenderer::awake() { mesh.get(engine()); }

void MeshRenderer::set_mesh(std::shared_ptr<const Mesh> m) {
    // The name is read before the pointer is moved on the next line. A null mesh clears both.
    mesh.name = m ? m->name() : std::string();
    mesh.mesh = std::move(m);
}

Material& MeshRenderer::material(std::size_t i) {
    // The material with the empty name is shared, so changing it affects every renderer that has
    // no materials of its own.
    if (materials.empty()) return *engine().service<MeshLibrary>().material("");
    // Submeshes beyond the list use its last material: with 2 materials, index 5 gives the second.
    return materials[std::min(i, materials.size() - 1)].get(engine());
}

Bounds MeshRenderer::world_bounds() const {
    const glm::vec3 p = object().world_position();
    // Without a mesh the box shrinks to the object's position. A name not yet resolved counts as
    // no mesh here, as this const method doesn't load it.
    if (!mesh.mesh) return {p, p};
    const Bounds local = mesh.mesh->bounds();
    const glm::mat4 m = object().world_matrix();
    // Starts inside out, so the first corner sets both ends.
    Bounds out{glm::vec3(std::numeric_limits<float>::max()), glm::vec3(std::numeric_limits<float>::lowest())};
    // The three bits of c choose min or max per axis: c = 5 takes max x, min y, max z. All eight
    // corners are needed because rotation can make any of them the outermost; a unit box turned 45
    // degrees about y becomes about 1.41 wide.
    for (int c = 0; c < 8; ++c) {
        const glm::vec3 corner{(c & 1) ? local.max.x : local.min.x, (c & 2) ? local.max.y : local.min.y,
                               (c & 4) ? local.max.z : local.min.z};
        const glm::vec3 w = glm::vec3(m * glm::vec4(corner, 1.0f));
        out.min = glm::min(out.min, w);
        out.max = glm::max(out.max, w);
    }
    return out;
}

}  // namespace kit

// ---------------------------------------------------------------- field traits

namespace engine {

bool FieldTraits<kit::MeshRef>::read(const JsonView& j, kit::MeshRef& out, ReadContext& ctx) {
    if (j.is_null()) {
        // Null clears the mesh as well as the name, so nothing from before remains.
        out = {};
        return true;
    }
    auto s = j.as_string();
    if (!s) return ctx.expected("mesh name (\"Box\", \"Sphere\", ... or a file of assets/meshes) or null", j);
    if (const std::string why = asset_name_fault(*s); !why.empty()) return ctx.fail("mesh name \"" + std::string(*s) + "\" " + why);
    out.name = std::string(*s);
    out.mesh.reset();  // resolved by the engine that uses it
    return true;
}

JsonValue FieldTraits<kit::MeshRef>::write(const kit::MeshRef& v, const WriteContext&) {
    // A mesh without a name can't be found again by name, so a marker text is written in its
    // place.
    if (v.name.empty()) return v.mesh ? JsonValue("<made at run time>") : JsonValue(nullptr);
    return v.name;
}

bool FieldTraits<kit::MaterialRef>::read(const JsonView& j, kit::MaterialRef& out, ReadContext& ctx) {
    // A string refers to a material shared through the library; an object describes one that
    // belongs to this reference.
    if (auto s = j.as_string()) {
        if (const std::string why = asset_name_fault(*s); !why.empty())
            return ctx.fail("material name \"" + std::string(*s) + "\" " + why);
        out.name = std::string(*s);
        out.material.reset();  // shared: resolved through the engine's library
        return true;
    }
    if (j.kind() != JsonView::Kind::object)
        return ctx.expected("material name or {\"color\", \"texture\", \"two_sided\", \"tiling\", \"glow\"}", j);
    auto m = std::make_shared<kit::Material>();
    bool ok = true;
    j.for_each_member([&](std::string_view key, JsonView v) {
        // Returns before the push, so each push below still meets its pop, also when a field
        // fails.
        if (!ok) return;
        ctx.push("." + std::string(key));
        if (key == "color") ok = FieldTraits<glm::vec4>::read(v, m->color, ctx);
        else if (key == "texture") ok = FieldTraits<std::string>::read(v, m->texture, ctx);
        else if (key == "two_sided") ok = FieldTraits<bool>::read(v, m->two_sided, ctx);
        else if (key == "tiling") ok = FieldTraits<glm::vec2>::read(v, m->tiling, ctx);
        else if (key == "glow") ok = FieldTraits<glm::vec3>::read(v, m->glow, ctx);
        else ok = ctx.fail("unknown field");
        ctx.pop();
    });
    if (!ok) return false;
    // Without a name, write() puts out the fields themselves. `out` is changed only here, after
    // the whole object was read.
    out.name.clear();
    out.material = std::move(m);
    return true;
}

JsonValue FieldTraits<kit::MaterialRef>::write(const kit::MaterialRef& v, const WriteContext& ctx) {
    // The name wins even when the material has been resolved, so changes made to a shared material
    // at run time aren't written with the reference.
    if (!v.name.empty() || !v.material) return v.name;
    return {{"color", FieldTraits<glm::vec4>::write(v.material->color, ctx)},
            {"texture", v.material->texture},
            {"two_sided", v.material->two_sided},
            {"tiling", FieldTraits<glm::vec2>::write(v.material->tiling, ctx)},
            {"glow", FieldTraits<glm::vec3>::write(v.material->glow, ctx)}};
}

}  // namespace engine
