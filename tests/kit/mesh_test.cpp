// Meshes, primitives, materials and mesh renderers.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>

#include "kit/mesh.h"
#include "misc_world.h"

namespace {

using kit::Mesh;
using kit::Primitive;

// One shape and what it must measure. `size` is the full extent and not the half extent, so a
// cylinder of {1, 2, 1} centred on the origin runs from y = -1 to y = 1. `closed` decides whether
// the edge pairing at the end of the test applies.
struct PrimitiveCase {
    Primitive p;
    bool closed;
    glm::vec3 size;  // of the bounds
};

class Primitives : public ::testing::TestWithParam<PrimitiveCase> {};

// Corners welded by position, so hard edges (split normals and uvs) still close.
std::tuple<int, int, int> weld(glm::vec3 v) {
    // Rounds to steps of 0.0001, so 0.5 and 0.50001 both give 5000. Integer keys compare exactly
    // and have an order, which the edge map needs; raw floats that differ in the last bit would
    // make one corner look like two.
    return {static_cast<int>(std::lround(v.x * 1e4f)), static_cast<int>(std::lround(v.y * 1e4f)),
            static_cast<int>(std::lround(v.z * 1e4f))};
}

TEST_P(Primitives, WellFormedClosedAndFacingOut) {
    const PrimitiveCase c = GetParam();
    const Mesh m = kit::make_primitive(c.p);
    ASSERT_TRUE(m.valid());
    ASSERT_EQ(m.submesh_count(), 1u);
    ASSERT_GT(m.triangle_count(), 0u);
    ASSERT_EQ(m.normals().size(), m.vertex_count());
    ASSERT_EQ(m.uvs().size(), m.vertex_count());
    const auto tris = m.triangles();
    ASSERT_EQ(tris.size() % 3, 0u);
    // Everything below reads vertices and normals through these indices, so a bad one must end the
    // test here instead of reading past an array.
    for (auto i : tris) ASSERT_LT(i, m.vertex_count());

    const kit::Bounds b = m.bounds();
    EXPECT_LT(glm::distance(b.size(), c.size), 1e-4f);
    // The facing check below uses a triangle's centroid as its outward direction, which only works
    // for a shape centred on the origin.
    EXPECT_LT(glm::length(b.center()), 1e-4f);
    for (const auto& uv : m.uvs()) {
        ASSERT_GE(uv.x, 0.0f);
        ASSERT_LE(uv.x, 1.0f);
        ASSERT_GE(uv.y, 0.0f);
        ASSERT_LE(uv.y, 1.0f);
    }

    using Key = std::tuple<int, int, int>;
    std::map<std::pair<Key, Key>, int> edges;  // directed edge → count
    for (std::size_t t = 0; t < tris.size(); t += 3) {
        const glm::vec3 a = m.vertices()[tris[t]], bb = m.vertices()[tris[t + 1]], cc = m.vertices()[tris[t + 2]];
        // The cross product gives two answers at once: its length is twice the triangle's area,
        // and its direction shows the winding. Corners (0,0,0), (0,0,1), (1,0,0) give (0,1,0), so
        // that order faces up.
        const glm::vec3 face = glm::cross(bb - a, cc - a);
        ASSERT_GT(glm::length(face), 1e-7f) << "degenerate triangle " << t / 3;
        const glm::vec3 centroid = (a + bb + cc) / 3.0f;
        // every shape is convex about the origin (the plane faces +y)
        const glm::vec3 out = c.p == Primitive::Plane ? glm::vec3(0, 1, 0) : centroid;
        EXPECT_GT(glm::dot(face, out), 0.0f) << "triangle " << t / 3 << " faces inwards";
        for (int k = 0; k < 3; ++k) {
            const glm::vec3 n = m.normals()[tris[t + static_cast<std::size_t>(k)]];
            ASSERT_NEAR(glm::length(n), 1.0f, 1e-4f);
            // A smooth normal may lean away from the flat face, as on a sphere, but it must stay
            // within 90 degrees of it.
            EXPECT_GT(glm::dot(n, glm::normalize(face)), 0.0f) << "vertex normal against its face, triangle " << t / 3;
        }
        const Key k[3] = {weld(a), weld(bb), weld(cc)};
        // Counts the directed edges 0→1, 1→2 and 2→0; the modulo leads the last corner back to the
        // first. Welded corners are the keys because vertices split along a hard edge have
        // different indices at the same position.
        for (int e = 0; e < 3; ++e) ++edges[{k[e], k[(e + 1) % 3]}];
    }
    // An open shape has border edges with no neighbour to run them the other way, so the pairing
    // below would fail on it.
    if (!c.closed) return;
    // closed and consistently wound: each edge once each way
    for (const auto& [e, n] : edges) {
        // Two neighbours wound alike both run their shared edge in the same direction, which
        // counts 2 here. Wound oppositely, each direction counts 1.
        ASSERT_EQ(n, 1) << "edge used twice the same way";
        auto back = edges.find({e.second, e.first});
        ASSERT_NE(back, edges.end()) << "open edge";
        ASSERT_EQ(back->second, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Primitives,
                         ::testing::Values(PrimitiveCase{Primitive::Box, true, {1, 1, 1}},
                                           PrimitiveCase{Primitive::Plane, false, {10, 0, 10}},
                                           PrimitiveCase{Primitive::Cylinder, true, {1, 2, 1}},
                                           PrimitiveCase{Primitive::Sphere, true, {1, 1, 1}},
                                           PrimitiveCase{Primitive::Capsule, true, {1, 2, 1}}),
                         [](const auto& info) {
                             return std::string(engine::EnumNames<Primitive>::names[static_cast<std::size_t>(info.param.p)]);
                         });

TEST(MeshData, TrianglesOutsideTheVerticesAreRefused) {
    test::ExpectErrors expected("engine", "set_triangles", 2);
    test::LogWatch log;
    Mesh m("shard");
    m.set_vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Three vertices allow the indices 0 to 2. The two lists after this one fail for different
    // reasons: 3 is one past the end, and two indices make no whole triangle. Both aim at sub-mesh
    // 1, so a count that stays at 1 shows that neither created it.
    EXPECT_TRUE(m.set_triangles({0, 1, 2, 2, 1, 0}));
    EXPECT_FALSE(m.set_triangles({0, 1, 3}, 1));
    EXPECT_FALSE(m.set_triangles({0, 1}, 1));
    EXPECT_EQ(m.submesh_count(), 1u) << "a refused list adds nothing";
    EXPECT_EQ(log.errors().size(), 2u);
    EXPECT_EQ(m.triangles(5).size(), 0u) << "a sub-mesh outside the range is empty";
    // Replacing the vertices leaves the triangle list alone: it still names vertices 1 and 2 when
    // only vertex 0 exists, and valid() is what reveals it.
    m.set_vertices({{0, 0, 0}});
    EXPECT_FALSE(m.valid()) << "shrunk under its triangles";
}

// Two objects share the mesh "Box" and the material "Hero", BoxB adds a material written inline,
// and Crate takes its mesh from a file and lists no materials.
const char* kScene = R"({"objects": [
    {"name": "BoxA", "components": [{"type": "MeshRenderer", "fields": {"mesh": "Box", "materials": ["Hero"]}}]},
    {"name": "BoxB", "components": [{"type": "MeshRenderer", "fields": {"mesh": "Box", "materials": ["Hero", {"color": [1, 0, 0, 1], "two_sided": true}]}}]},
    {"name": "Crate", "components": [{"type": "MeshRenderer", "fields": {"mesh": "crate", "materials": []}}]}]})";

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.dir.write("materials/Hero.json", R"({"color": [0.5, 0.5, 0.5, 1], "texture": "hero_1"})");
        // The file gives no normals on purpose, so they have to be computed. Its two sub-meshes
        // hold one and two triangles, which lets a test tell them apart by size.
        w.dir.write("meshes/crate.json", R"({"vertices": [[0,0,0],[1,0,0],[0,0,1],[0,1,0]],
                                             "submeshes": [[0,2,1], [0,1,3, 0,3,2]]})");
        w.start();
    }
    test::KitWorld w{kScene};
};

TEST_F(RendererTest, MeshesAndNamedMaterialsAreShared) {
    auto& a = w.comp<kit::MeshRenderer>("BoxA");
    auto& b = w.comp<kit::MeshRenderer>("BoxB");
    ASSERT_NE(a.get_mesh(), nullptr);
    EXPECT_EQ(a.get_mesh(), b.get_mesh()) << "one box for all boxes";
    // These compare pointers, not contents: two equal copies of the box would fail.
    EXPECT_EQ(a.get_mesh(), w.e->service<kit::MeshLibrary>().primitive(Primitive::Box).get());

    EXPECT_EQ(a.material(0).texture, "hero_1");
    // material() hands out a reference to the shared material, so a write through one renderer
    // reaches every renderer that names "Hero".
    a.material(0).texture = "hero_4";  // a new skin on the shared material
    EXPECT_EQ(b.material(0).texture, "hero_4");
    EXPECT_EQ(&w.e->service<kit::MeshLibrary>().material("Hero")->texture, &b.material(0).texture);

    EXPECT_EQ(b.material(1).color, glm::vec4(1, 0, 0, 1));
    EXPECT_TRUE(b.material(1).two_sided);
    // BoxB lists two materials, so index 7 falls back to index 1. Comparing addresses shows it is
    // that very material and not a copy.
    EXPECT_EQ(&b.material(7), &b.material(1)) << "sub-meshes beyond the list use the last material";
}

TEST_F(RendererTest, AMeshFileWithSubMeshes) {
    auto& crate = w.comp<kit::MeshRenderer>("Crate");
    const Mesh* m = crate.get_mesh();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->submesh_count(), 2u);
    EXPECT_EQ(m->triangles(1).size(), 6u);
    EXPECT_EQ(m->normals().size(), 4u) << "normals computed when the file has none";
    EXPECT_TRUE(crate.visible());
    crate.set_enabled(false);
    EXPECT_FALSE(crate.visible()) << "a disabled renderer is hidden";
}

TEST_F(RendererTest, WorldBoundsFollowTheObject) {
    auto& a = w.comp<kit::MeshRenderer>("BoxA");
    a.object().transform().set_position({10, 0, 0});
    a.object().transform().set_scale({2, 4, 2});
    // The unit box reaches 0.5 each way. Scaled by (2, 4, 2) it reaches (1, 2, 1), and moved to x
    // = 10 it spans (9, -2, -1) to (11, 2, 1).
    const kit::Bounds b = a.world_bounds();
    EXPECT_LT(glm::distance(b.min, glm::vec3(9, -2, -1)), 1e-4f);
    EXPECT_LT(glm::distance(b.max, glm::vec3(11, 2, 1)), 1e-4f);
}

// A mesh name that must fail to load, with the text its single error line must contain.
struct BadMesh {
    const char* name;
    const char* mesh;  // name in the scene
    const char* file;  // contents of meshes/<name>.json, or null for none
    const char* error;
    bool linked_out = false;  // the file lies outside the assets, meshes/<name>.json a link to it
};
class BadMeshes : public ::testing::TestWithParam<BadMesh> {};

TEST_P(BadMeshes, AreReportedOnceAndDrawNothing) {
    test::ExpectErrors expected("mesh", "");
    const BadMesh c = GetParam();
    test::KitWorld w(std::string(R"({"objects": [{"name": "M", "components": [{"type": "MeshRenderer", "fields": {"mesh": ")") +
                     c.mesh + R"("}}]}]})");
    test::TempDir outside;
    if (c.file && !c.linked_out) w.dir.write(std::string("meshes/") + c.mesh + ".json", c.file);
    // The linked file holds a well-formed triangle, so its place outside the assets is the only
    // thing left to refuse.
    if (c.file && c.linked_out) {
        outside.write("mesh.json", c.file);
        std::filesystem::create_directories(w.dir.path() / "meshes");
        std::filesystem::create_symlink(outside.path() / "mesh.json", w.dir.path() / "meshes" / (std::string(c.mesh) + ".json"));
    }
    // Watching starts before the world does, so an error logged while the scene loads counts
    // towards the single one allowed.
    test::LogWatch log;
    w.start();
    auto& r = w.comp<kit::MeshRenderer>("M");
    EXPECT_EQ(r.get_mesh(), nullptr);
    // The second call matters for the count below: a failed load has to be remembered, or each
    // call would log the error again.
    EXPECT_EQ(r.get_mesh(), nullptr);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(c.error), std::string::npos) << log.errors()[0];
    EXPECT_FALSE(r.visible());
}

// The vertex 1e39 fits a double but not a float, whose largest value is about 3.4e38, so it must
// be refused when narrowed and not turn into infinity.
INSTANTIATE_TEST_SUITE_P(
    Files, BadMeshes,
    ::testing::Values(BadMesh{"Missing", "ghost", nullptr, "no mesh of that name"},
                      BadMesh{"IndexOutside", "tri", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0,1,3]})", "below 3"},
                      BadMesh{"NotWholeTriangles", "tri", R"({"vertices": [[0,0,0],[1,0,0]], "triangles": [0,1]})", "whole triangles"},
                      BadMesh{"VertexBeyondAFloat", "tri", R"({"vertices": [[0,0,0],[1,0,0],[0,1e39,0]], "triangles": [0,1,2]})",
                              "\"vertices\"[2]: expected numbers within a float's range, found"},
                      BadMesh{"UnknownField", "tri", R"({"verts": []})", "unknown field \"verts\""},
                      BadMesh{"LinkedOutOfTheAssets", "tri", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0,1,2]})",
                              "meshes/tri.json leads to ", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Names from scene data that would leave their folder refuse the scene at load.
TEST(BadMeshes, MeshAndMaterialNamesOutsideTheirFolderRefuseTheScene) {
    test::ExpectErrors refused("", "");  // every case is refused with an error line
    for (auto [field, value, message] : {std::tuple{"mesh", R"("../../etc/passwd")", R"(field "mesh": mesh name "../../etc/passwd" leaves its folder)"},
                                         std::tuple{"materials", R"(["Red", "/etc/passwd"])", R"(field "materials"[1]: material name "/etc/passwd" is an absolute path)"}}) {
        // `value` is pasted into the JSON as it stands, so each case brings its own quotes or
        // brackets.
        test::KitWorld w(std::string(R"({"objects": [{"name": "M", "components": [{"type": "MeshRenderer", "fields": {")") + field + "\": " + value +
                         "}}]}]}");
        // The scene is loaded by hand after the start, so the watch created in between hears only
        // what load_scene logs.
        w.start(-1);
        test::LogWatch log;
        EXPECT_FALSE(w.e->load_scene("Main"));
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_NE(log.errors()[0].find(std::string(R"(object "M", component "MeshRenderer", )") + message), std::string::npos) << log.errors()[0];
    }
    // Set from code, such a name is still refused where it is used.
    test::KitWorld w(R"({"objects": [{"name": "M", "components": [{"type": "MeshRenderer"}]}]})");
    w.start();
    auto& r = w.comp<kit::MeshRenderer>("M");
    // Assigning the field directly passes by the check made on scene data, so get_mesh() has to
    // check the name itself.
    r.mesh.name = "../../etc/passwd";
    test::LogWatch log;
    EXPECT_EQ(r.get_mesh(), nullptr);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("plain name"), std::string::npos) << log.errors()[0];
}

}  // namespace
