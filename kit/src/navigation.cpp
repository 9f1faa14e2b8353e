/*
 * Makes a walkable mesh from a level's static colliders with Recast, then answers path and reach
 * questions on it with Detour. build() gathers the colliders' triangles and hashes them with the
 * settings. Given a source name it tries the baked file of that name, and if there is no name or
 * the file is refused it runs the Recast steps. Either way the result is one Detour tile with a
 * query object on it, held by Impl. Until ready(), the queries answer with nothing, zero or false.
 * Path searches share Impl's scratch arrays, so a later call overwrites an earlier one's result.
 */
#include "kit/navigation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include "engine/assets.h"
#include "engine/log.h"
#include "engine/physics.h"

namespace kit {
namespace {

// Set on walkable polygons in make() and demanded by the filter set up in the constructor. Baked
// tiles carry it too, while the input hash does not cover it, so a new value needs a new header
// version.
constexpr unsigned short kWalkFlag = 1;
// Polygons one path search may open.
constexpr int kSearchNodes = 4096;

struct NavMeshFree {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct QueryFree {
    void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};

// The Recast build's intermediate results, freed however the build ends.
struct BuildParts {
    rcHeightfield* solid = nullptr;
    rcCompactHeightfield* compact = nullptr;
    rcContourSet* contours = nullptr;
    rcPolyMesh* polys = nullptr;
    ~BuildParts() {
        rcFreeHeightField(solid);
        rcFreeCompactHeightfield(compact);
        rcFreeContourSet(contours);
        rcFreePolyMesh(polys);
    }
};

// A tag on the object itself or on an ancestor counts, so tagging a group's parent leaves out the
// whole group.
bool tagged(const engine::Engine& e, const engine::SceneObject& o, const std::vector<std::string>& tags) {
    if (tags.empty()) return false;
    for (const engine::SceneObject* p = &o; p; p = e.get(p->parent()))
        if (std::find(tags.begin(), tags.end(), p->tag()) != tags.end()) return true;
    return false;
}

// The collider's shape as triangles in world space (round shapes by their boxes).
void add_triangles(const engine::Collider& c, std::vector<float>& verts, std::vector<int>& tris) {
    const glm::mat4 m = c.object().world_matrix();
    // A mirrored object turns its faces inside out: wind them back.
    const bool mirrored = glm::determinant(glm::mat3(m)) < 0.0f;
    const engine::Collider::Shape s = c.shape();
    auto put = [&](glm::vec3 local) {
        const glm::vec3 w = glm::vec3(m * glm::vec4(local + c.center, 1.0f));
        verts.insert(verts.end(), {w.x, w.y, w.z});
    };
    // The vertex list is shared by all gathered colliders, so a shape's own indices are shifted by
    // what is already there: after 100 vertices, local index 3 becomes 103.
    const int base = static_cast<int>(verts.size() / 3);
    using Kind = engine::Collider::Shape::Kind;
    if ((s.kind == Kind::triangles || s.kind == Kind::convex) && s.vertices) {
        for (const glm::vec3& v : *s.vertices) put(v);
        const int count = static_cast<int>(s.vertices->size());
        if (s.kind == Kind::triangles && s.indices) {
            const auto& idx = *s.indices;
            for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
                if (idx[i] >= 0 && idx[i] < count && idx[i + 1] >= 0 && idx[i + 1] < count && idx[i + 2] >= 0 && idx[i + 2] < count)
                    tris.insert(tris.end(), {base + idx[i], base + idx[i + (mirrored ? 2 : 1)], base + idx[i + (mirrored ? 1 : 2)]});
            return;
        }
        // A hull's points: their box stands for it.
        glm::vec3 lo(1e30f), hi(-1e30f);
        for (const glm::vec3& v : *s.vertices) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        // Takes out the points put in above, so that only the eight box corners remain and base
        // still names the first of them. The box is measured in the object's own space and
        // therefore turns with it.
        verts.resize(static_cast<std::size_t>(base) * 3);
        if (count == 0) return;
        const glm::vec3 mid = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
        for (int k = 0; k < 8; ++k) put(mid + glm::vec3(k & 1 ? half.x : -half.x, k & 2 ? half.y : -half.y, k & 4 ? half.z : -half.z));
    } else {
        glm::vec3 half = s.half_extents;
        if (s.kind == Kind::sphere) half = glm::vec3(s.radius);
        if (s.kind == Kind::capsule) {
            half = glm::vec3(s.radius);
            // The height is taken from end to end: 1.8 with radius 0.3 gives 0.9 along the axis. A
            // height of 0.4 would give 0.2, so the radius wins there. The clamp keeps the index
            // inside the vector.
            half[std::clamp(s.axis, 0, 2)] = std::max(s.height * 0.5f, s.radius);
        }
        // The bits of k pick the signs, 1 for x, 2 for y and 4 for z, so corner 5 is +x, -y, +z.
        // kFaces relies on this numbering.
        for (int k = 0; k < 8; ++k) put(glm::vec3(k & 1 ? half.x : -half.x, k & 2 ? half.y : -half.y, k & 4 ? half.z : -half.z));
    }
    // The box's six faces, wound so Recast sees their outsides (counter-clockwise from outside, seen from +y for the top).
    static constexpr int kFaces[12][3] = {
        {0, 4, 6}, {0, 6, 2},  // -x
        {1, 3, 7}, {1, 7, 5},  // +x
        {0, 1, 5}, {0, 5, 4},  // -y
        {2, 6, 7}, {2, 7, 3},  // +y
        {0, 2, 3}, {0, 3, 1},  // -z
        {4, 5, 7}, {4, 7, 6},  // +z
    };
    for (const auto& f : kFaces) tris.insert(tris.end(), {base + f[0], base + f[mirrored ? 2 : 1], base + f[mirrored ? 1 : 2]});
}

// The Recast settings a mesh is built with, but for its bounds and grid (the triangles' own).
rcConfig config_for(const NavSettings& st) {
    rcConfig cfg{};
    cfg.cs = st.cell_size;
    cfg.ch = st.cell_height;
    cfg.walkableSlopeAngle = st.max_slope;
    // Recast wants whole cells, so the rounding goes to the cautious side: up for height and
    // radius, down for climb. With cells 0.3 wide and 0.2 high, height 1.7 gives 9, climb 0.5
    // gives 2 and radius 0.4 gives 2.
    cfg.walkableHeight = static_cast<int>(std::ceil(st.agent_height / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(st.max_climb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(st.agent_radius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = 0.0f;
    cfg.detailSampleMaxError = 1.0f;
    return cfg;
}

// A 64-bit hash a word at a time (the input runs to hundreds of kilobytes).
struct Hash {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    void word(std::uint64_t w) {
        h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    void bytes(const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, c + i, 8);
            word(w);
        }
        // The last word starts from the length, so inputs that differ only in trailing zero bytes
        // still feed in different words. For n = 12 there is one full word, then 12 followed by
        // the last four bytes.
        std::uint64_t tail = n;
        for (; i < n; ++i) tail = (tail << 8) | c[i];
        word(tail);
    }
    template <class T> void value(const T& v) { bytes(&v, sizeof v); }
};

// What a mesh is made from: the triangles, the Recast settings, what the
// Detour mesh is told of its walkers. A baked file stands for this.
std::uint64_t input_hash(const std::vector<float>& verts, const std::vector<int>& tris, const NavSettings& st) {
    Hash h;
    h.bytes(verts.data(), verts.size() * sizeof(float));
    h.bytes(tris.data(), tris.size() * sizeof(int));
    const rcConfig c = config_for(st);
    // The agent's raw sizes are hashed beside the cell counts because Detour gets them unrounded:
    // heights 1.7 and 1.75 both make 9 cells of 0.2, yet the tiles differ.
    for (float f : {c.cs, c.ch, c.walkableSlopeAngle, c.maxSimplificationError, c.detailSampleDist, c.detailSampleMaxError,
                    st.agent_height, st.agent_radius, st.max_climb})
        h.value(f);
    for (int i : {c.walkableHeight, c.walkableClimb, c.walkableRadius, c.maxEdgeLen, c.minRegionArea, c.mergeRegionArea, c.maxVertsPerPoly})
        h.value(i);
    return h.h;
}

// The baked file: this header, then the Detour tile's data as the mesh holds it.
struct BakedHeader {
    char magic[4] = {'I', 'S', 'N', 'V'};
    std::uint32_t version = 1;  // a change of the layout, or of how a mesh is made, counts it up
    std::uint64_t input_hash = 0;
    std::uint32_t data_size = 0;
    std::uint32_t reserved = 0;
};
// The header is copied byte for byte to and from the file, so padding or an added field would
// shift the tile data behind it.
static_assert(sizeof(BakedHeader) == 24);

}  // namespace

struct Navigation::Impl {
    // A baked file's bytes, when the mesh was read from one: its tile lies in them.
    std::vector<unsigned char> baked;
    // Members are destroyed in reverse order: first the query, then the mesh it points to, then
    // the bytes that a baked mesh's tile lies in. Keep them declared this way round.
    std::unique_ptr<dtNavMesh, NavMeshFree> mesh;
    std::unique_ptr<dtNavMeshQuery, QueryFree> query;
    dtQueryFilter filter;
    // The queries' scratch, kept between calls.
    mutable std::array<dtPolyRef, kMaxPolys> path{};
    mutable std::array<float, kMaxPolys * 3> straight{};
    // The build's input lists, kept for their storage from one level to the next.
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas;

    // The corners of the way from `from` to `to` into `straight`; how many (0: none).
    int corners(glm::vec3 from, glm::vec3 to, int most) const;

    // Snaps p to the nearest polygon the filter accepts, within a box of reach to each side and
    // twice that up and down. A return of 0 means none was found, and `on` is then left as it was.
    dtPolyRef locate(glm::vec3 p, float reach, glm::vec3& on) const {
        const float extents[3] = {reach, reach * 2.0f, reach};
        dtPolyRef ref = 0;
        float at[3];
        if (dtStatusFailed(query->findNearestPoly(&p.x, extents, &filter, &ref, at)) || ref == 0) return 0;
        on = {at[0], at[1], at[2]};
        return ref;
    }
};

Navigation::Navigation(engine::Engine& e) : impl_(std::make_unique<Impl>()), engine_(e) {
    impl_->filter.setIncludeFlags(kWalkFlag);
    impl_->filter.setExcludeFlags(0);
}

Navigation::~Navigation() = default;

void Navigation::clear() {
    // The query points to the mesh, and the mesh may read its tile from baked, so they must go in
    // this order.
    impl_->query.reset();
    impl_->mesh.reset();
    impl_->baked.clear();
    root_ = {};
    colliders_ = 0;
    input_hash_ = 0;
    from_baked_ = false;
    source_.clear();
}

bool Navigation::ready() const { return impl_->mesh && impl_->query; }

std::size_t Navigation::polygon_count() const {
    if (!impl_->mesh) return 0;
    const dtNavMesh& m = *impl_->mesh;
    std::size_t n = 0;
    for (int i = 0; i < m.getMaxTiles(); ++i)
        if (const dtMeshTile* t = m.getTile(i); t && t->header) n += static_cast<std::size_t>(t->header->polyCount);
    return n;
}

bool Navigation::build(engine::ObjectHandle root, const NavSettings& settings, std::string_view source) {
    // Only the name and settings are compared and the colliders are not gathered again, so a level
    // whose colliders have changed needs clear() or another name first. The root is still
    // replaced, as the same level may now hang under another object.
    if (!source.empty() && ready() && source_ == source && settings_ == settings) {
        root_ = root;
        return true;
    }
    clear();
    // Must come before both ways of getting a mesh: read_baked() compares the file with the hash
    // set here, and make() works on the triangles collected here.
    if (!gather(root, settings)) return false;
    if (source.empty() || !read_baked(source)) {
        const engine::SceneObject* r = engine_.get(root);
        if (!make(settings, r ? r->path() : std::string("(none)"))) return false;
    }
    root_ = root;
    settings_ = settings;
    source_ = source;
    return true;
}

// No source: nothing kept, nothing baked, always built.
bool Navigation::build(engine::ObjectHandle root, const NavSettings& st) { return build(root, st, {}); }

bool Navigation::gather(engine::ObjectHandle root, const NavSettings& st) {
    Impl& im = *impl_;
    im.verts.clear();
    im.tris.clear();
    engine_.each_component<engine::Collider>([&](const engine::Collider& c) {
        // The mesh does not change once built, so colliders that move by themselves or belong to a
        // rigidbody are left out, as are triggers.
        if (!c.is_active_and_enabled() || c.is_trigger || c.moves_by_itself()) return;
        if (!engine_.is_under(c.object_handle(), root) || c.attached_rigidbody()) return;
        if (tagged(engine_, c.object(), st.skip_tags)) return;
        add_triangles(c, im.verts, im.tris);
        ++colliders_;
    });
    if (im.tris.empty()) {
        const engine::SceneObject* r = engine_.get(root);
        engine::log::error("kit", "navigation: no static collider under \"{}\"", r ? r->path() : std::string("(none)"));
        return false;
    }
    input_hash_ = input_hash(im.verts, im.tris, st);
    return true;
}

bool Navigation::make(const NavSettings& st, const std::string& where) {
    Impl& im = *impl_;
    const int nv = static_cast<int>(im.verts.size() / 3), nt = static_cast<int>(im.tris.size() / 3);
    rcConfig cfg = config_for(st);
    rcCalcBounds(im.verts.data(), nv, cfg.bmin, cfg.bmax);
    // Walkers stand at most a storey above the ground; the tops of buildings are no ground of theirs.
    cfg.bmax[1] = std::min(cfg.bmax[1], cfg.bmin[1] + 64.0f);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

    rcContext ctx(false);
    BuildParts b;
    im.areas.assign(static_cast<std::size_t>(nt), 0);
    b.solid = rcAllocHeightfield();
    // Clears the whole Navigation, so a build that stops part way leaves ready() false rather than
    // a mesh without its query.
    auto fail = [&](const char* step) {
        engine::log::error("kit", "navigation: \"{}\": {} failed ({} triangles, grid {} x {})", where, step, nt, cfg.width, cfg.height);
        clear();
        return false;
    };
    if (!b.solid || !rcCreateHeightfield(&ctx, *b.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return fail("the height field");
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, im.verts.data(), nv, im.tris.data(), nt, im.areas.data());
    if (!rcRasterizeTriangles(&ctx, im.verts.data(), nv, im.tris.data(), im.areas.data(), nt, *b.solid, cfg.walkableClimb))
        return fail("rasterising");
    // A span within the climb above a walkable one becomes walkable, which lets walkers step onto
    // kerbs. It runs before the height filter so that the spans it raises are still checked for
    // headroom.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *b.solid);
    // No ledge filter (the slowest pass): the erosion below already keeps a
    // walker's radius from a drop, whose lower ground is no neighbour of the brink.
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *b.solid);
    b.compact = rcAllocCompactHeightfield();
    if (!b.compact || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *b.solid, *b.compact))
        return fail("the compact height field");
    rcFreeHeightField(b.solid);
    b.solid = nullptr;
    // Paths are searched for a point, so the ground is shrunk by the walker's radius here; a body
    // following the path then keeps clear of walls.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *b.compact)) return fail("eroding");
    // Monotone regions: the quickest partition; its long thin polygons serve paths as well as any.
    if (!rcBuildRegionsMonotone(&ctx, *b.compact, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return fail("the regions");
    b.contours = rcAllocContourSet();
    if (!b.contours || !rcBuildContours(&ctx, *b.compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *b.contours))
        return fail("the contours");
    b.polys = rcAllocPolyMesh();
    if (!b.polys || !rcBuildPolyMesh(&ctx, *b.contours, cfg.maxVertsPerPoly, *b.polys)) return fail("the polygons");
    if (b.polys->npolys == 0) return fail("finding walkable ground");
    // Recast leaves these flags at zero and the filter accepts only polygons with kWalkFlag, so
    // without this loop no query would find any ground.
    for (int i = 0; i < b.polys->npolys; ++i) b.polys->flags[i] = b.polys->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

    // Zeroed so that the detail mesh fields stay null; Detour then splits each polygon into plain
    // triangles and takes heights from those. The walker's sizes below are in world units, unlike
    // the cell counts in cfg.
    dtNavMeshCreateParams p{};
    p.verts = b.polys->verts;
    p.vertCount = b.polys->nverts;
    p.polys = b.polys->polys;
    p.polyAreas = b.polys->areas;
    p.polyFlags = b.polys->flags;
    p.polyCount = b.polys->npolys;
    p.nvp = b.polys->nvp;
    p.walkableHeight = st.agent_height;
    p.walkableRadius = st.agent_radius;
    p.walkableClimb = st.max_climb;
    std::memcpy(p.bmin, b.polys->bmin, sizeof p.bmin);
    std::memcpy(p.bmax, b.polys->bmax, sizeof p.bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size)) return fail("the mesh data");
    im.mesh.reset(dtAllocNavMesh());
    // With DT_TILE_FREE_DATA the mesh owns the data once init succeeds. On failure it is still
    // ours, hence the dtFree.
    if (!im.mesh || dtStatusFailed(im.mesh->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        im.mesh.reset();
        return fail("the mesh");
    }
    im.query.reset(dtAllocNavMeshQuery());
    if (!im.query || dtStatusFailed(im.query->init(im.mesh.get(), kSearchNodes))) return fail("the query");
    return true;
}

std::string Navigation::baked_name(std::string_view source) { return "nav/" + std::string(source) + ".nav"; }

std::string Navigation::baked() const {
    if (!ready()) return {};
    // A mesh initialised from one block of data has a single tile, so tile 0 is the whole of it.
    // The const cast picks Detour's public getTile; the other overload is private.
    const dtMeshTile* t = static_cast<const dtNavMesh&>(*impl_->mesh).getTile(0);
    if (!t || !t->header || t->dataSize <= 0) return {};
    BakedHeader h;
    h.input_hash = input_hash_;
    h.data_size = static_cast<std::uint32_t>(t->dataSize);
    std::string out(sizeof h + h.data_size, '\0');
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + sizeof h, t->data, h.data_size);
    return out;
}

bool Navigation::read_baked(std::string_view source) {
    Impl& im = *impl_;
    const std::string name = baked_name(source);
    const engine::AssetReader& reader = engine_.assets().reader();
    // A refusal does not fail build(), which goes on to make(). It resets the mesh parts itself
    // instead of calling clear(), because the hash and collider count from gather() are still
    // needed.
    auto refuse = [&](const char* why) {
        engine::log::warn("kit", "navigation: the baked mesh {} {}: building \"{}\"'s mesh at its start", reader.describe(name), why, source);
        im.query.reset();
        im.mesh.reset();
        im.baked.clear();
        return false;
    };
    const std::optional<std::size_t> size = reader.size(name);
    if (!size) return refuse("is missing");
    BakedHeader h;
    // Checked before the header is copied out, and it keeps the subtraction below from wrapping. A
    // file of 1024 bytes must then declare 1000 bytes of tile data.
    if (*size < sizeof h) return refuse("is unreadable (too short)");
    im.baked.resize(*size);
    if (!reader.read(name, reinterpret_cast<char*>(im.baked.data()), *size)) return refuse("is unreadable");
    std::memcpy(&h, im.baked.data(), sizeof h);
    const BakedHeader want;
    if (std::memcmp(h.magic, want.magic, sizeof h.magic) != 0 || h.version != want.version) return refuse("is unreadable (not a mesh of this version)");
    if (h.data_size != *size - sizeof h) return refuse("is unreadable (cut short)");
    if (h.input_hash != input_hash_) return refuse("is stale (baked from other colliders or settings)");
    // The mesh reads its tile in place: the buffer lives as long as it does.
    im.mesh.reset(dtAllocNavMesh());
    // Flag 0 leaves the bytes with im.baked instead of handing them to Detour, so that vector must
    // not be resized or cleared while the mesh lives.
    if (!im.mesh || dtStatusFailed(im.mesh->init(im.baked.data() + sizeof h, static_cast<int>(h.data_size), 0)))
        return refuse("is unreadable (Detour refused its tile)");
    im.query.reset(dtAllocNavMeshQuery());
    if (!im.query || dtStatusFailed(im.query->init(im.mesh.get(), kSearchNodes))) return refuse("is unreadable (no query on it)");
    from_baked_ = true;
    return true;
}

std::optional<glm::vec3> Navigation::nearest(glm::vec3 p, float reach) const {
    if (!ready()) return std::nullopt;
    glm::vec3 on(0.0f);
    if (!impl_->locate(p, reach, on)) return std::nullopt;
    return on;
}

int Navigation::Impl::corners(glm::vec3 from, glm::vec3 to, int most) const {
    glm::vec3 a(0.0f), b(0.0f);
    // The goal may lie further from the mesh than the start, with a reach of 4 against 2. The path
    // runs between the snapped points a and b, not the points passed in.
    const dtPolyRef start = locate(from, 2.0f, a);
    const dtPolyRef end = locate(to, 4.0f, b);
    if (!start || !end) return 0;
    int polys = 0;
    if (dtStatusFailed(query->findPath(start, end, &a.x, &b.x, &filter, path.data(), &polys, static_cast<int>(kMaxPolys))) || polys == 0)
        return 0;
    // A partial path ends on the polygon nearest the goal: its end is the point there nearest it.
    if (path[static_cast<std::size_t>(polys - 1)] != end) {
        float c[3];
        bool over = false;
        if (dtStatusFailed(query->closestPointOnPoly(path[static_cast<std::size_t>(polys - 1)], &b.x, c, &over))) return 0;
        b = {c[0], c[1], c[2]};
    }
    int n = 0;
    // This also succeeds when the room runs out, so with a small `most` the list holds the first
    // corners and may stop before the goal. The first corner is the snapped start itself.
    if (dtStatusFailed(query->findStraightPath(&a.x, &b.x, path.data(), polys, straight.data(), nullptr, nullptr, &n,
                                               std::min(most, static_cast<int>(kMaxPolys)))))
        return 0;
    return n;
}

std::size_t Navigation::find_path(glm::vec3 from, glm::vec3 to, std::span<glm::vec3> corners) const {
    if (!ready() || corners.empty()) return 0;
    const int n = impl_->corners(from, to, static_cast<int>(std::min(corners.size(), kMaxPolys)));
    const float* s = impl_->straight.data();
    for (int i = 0; i < n; ++i) corners[static_cast<std::size_t>(i)] = {s[i * 3], s[i * 3 + 1], s[i * 3 + 2]};
    return static_cast<std::size_t>(n);
}

bool Navigation::reaches(glm::vec3 from, glm::vec3 to, float tolerance) const {
    if (!ready()) return false;
    const int n = impl_->corners(from, to, static_cast<int>(kMaxPolys));
    if (n == 0) return false;
    const float* end = &impl_->straight[static_cast<std::size_t>(n - 1) * 3];
    // A partial path has corners too, so its end is compared with the goal. With tolerance 0.5, an
    // end at (10, 0, 4) reaches (10.3, 1, 4.2), about 0.36 away on the ground; the same goal at
    // height 3 is refused.
    return std::hypot(end[0] - to.x, end[2] - to.z) <= tolerance && std::abs(end[1] - to.y) < 1.5f;
}

bool Navigation::clear_walk(glm::vec3 from, glm::vec3 to) const {
    if (!ready()) return false;
    const Impl& im = *impl_;
    glm::vec3 a(0.0f);
    const dtPolyRef start = im.locate(from, 2.0f, a);
    if (!start) return false;
    float t = 0.0f;
    float normal[3];
    int polys = 0;
    // The ray runs along the mesh and ignores the height of `to`. When it meets an edge, t is the
    // fraction covered, so a wall 4 units into a 10-unit walk gives 0.4.
    if (dtStatusFailed(im.query->raycast(start, &a.x, &to.x, &im.filter, &t, normal, im.path.data(), &polys, static_cast<int>(kMaxPolys))))
        return false;
    return t > 1.0f;  // FLT_MAX: the ray reached its end
}

}  // namespace kit
