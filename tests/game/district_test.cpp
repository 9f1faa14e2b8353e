// Every level's district, headless on the real GamePlay scene: what a level
// needs to be played is there and stands where it can work (wave volumes on
// the route, wave groups round the corners out of the start point's sight,
// closed traffic loops on the streets, exit points on the ground, civilians on
// the pavements, a fail volume past an open edge), and no two districts are
// the same.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "engine/physics.h"
#include "game/level/level.h"
#include "kit/path.h"
#include "support/game_world.h"

namespace {

// Distance on the ground from p to the segment a-b.
float to_segment(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
    // Height is dropped: only x and z count. The nearest point is found by projecting p onto a-b
    // and clamping to the ends. With a at (0, 0) and b at (10, 0), p at (3, 4) gives t = 0.3 and a
    // distance of 4, while p at (12, 0) clamps to t = 1 and gives 2.
    const glm::vec2 q(p.x, p.z), u(a.x, a.z), v(b.x, b.z);
    const glm::vec2 d = v - u;
    const float len2 = glm::dot(d, d);
    // Two equal points have length zero; t = 0 then avoids the division and the result is the
    // distance to a.
    const float t = len2 > 0.0f ? std::clamp(glm::dot(q - u, d) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(q - (u + d * t));
}

// A rectangle on the ground: inside() ignores y. A negative margin shrinks it, so inside(p, -1.0f)
// asks for p to be at least a metre in from each edge.
struct Bounds {
    glm::vec3 lo, hi;
    bool inside(glm::vec3 p, float margin = 0.0f) const {
        return p.x >= lo.x - margin && p.x <= hi.x + margin && p.z >= lo.z - margin && p.z <= hi.z + margin;
    }
};

class District : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        n = GetParam();
        g = std::make_unique<test::Game>("GamePlay");
        GameManager1::level_no() = n;
        g->step(2);
        base = "Levels/Level" + std::to_string(n);
        level = &g->obj(base);
        const auto& ground = g->obj(base + "/City/Ground");
        const glm::vec3 half = ground.transform().scale() * 0.5f;
        bounds = {ground.world_position() - half, ground.world_position() + half};
    }
    bool in_level(const engine::SceneObject& o) const { return o.path().rfind(base + "/", 0) == 0; }
    engine::Physics& physics() { return g->e->service<engine::Physics>(); }

    /// The first solid thing straight below `p` (from 30 m above it), or null.
    const engine::SceneObject* below(glm::vec3 p, float* top = nullptr, bool skip_traffic = true) {
        static const std::vector<std::string> skip = {"traffic", "Player", "person", "Enemy"};
        engine::QueryFilter f;
        if (skip_traffic) f.skip_tags = skip;
        // The ray starts at y = 30 whatever the height of p and ends at y = -30. A point inside a
        // building is therefore found by its roof, which the ray meets first. All hits are taken
        // because the loop may have to pass over some, and it relies on them coming nearest first.
        const auto hits = physics().raycast_all(glm::vec3(p.x, 30.0f, p.z), glm::vec3(0, -1, 0), 60.0f, f);
        for (const auto& h : hits) {
            const engine::SceneObject* o = g->e->get(h.object);
            // Parts of a vehicle need not carry the traffic tag, so they are also recognised by
            // their path.
            if (!o || (skip_traffic && o->path().find("/Traffic/") != std::string::npos)) continue;
            // Written on a hit only. Callers preset -99 so that a miss cannot look like street
            // level.
            if (top) *top = h.point.y;
            return o;
        }
        return nullptr;
    }
    static bool is_building(const engine::SceneObject& o) { return o.name().rfind("Building", 0) == 0; }

    // Only its own district is shown and the hero stands on its start point.
    void start_point();
    // Wave volumes lie on the route and their groups hide from the start point.
    void waves_and_groups();
    // Traffic drives closed loops on the streets; every exit point along them is on the ground.
    void traffic_and_exit_points();
    // Civilians walk the pavements; a fail volume lies past an open edge.
    void civilians_and_edges();

    int n = 0;
    std::string base;
    std::unique_ptr<test::Game> g;
    engine::SceneObject* level = nullptr;
    Bounds bounds{};
};

void District::start_point() {
    auto& s = g->comp<gamestarter>("GameManager");
    for (int k = 1; k <= 25; ++k)
        EXPECT_EQ(g->e->get(g->e->find("Levels/Level" + std::to_string(k))) != nullptr, k == n)
            << "district " << k << " in level " << n;
    ASSERT_EQ(s.level(), level->handle());
    ASSERT_NE(s.district(), nullptr);
    const engine::SceneObject* start = g->e->get(s.district()->start_point);
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(in_level(*start));
    EXPECT_LT(glm::distance(g->obj("Hero").world_position(), start->world_position()), 0.3f);
    float top = -99.0f;
    const auto* under = below(start->world_position(), &top);
    ASSERT_NE(under, nullptr);
    EXPECT_FALSE(is_building(*under)) << "the start point is in " << under->path();
    EXPECT_NEAR(top, 0.0f, 0.2f) << "the start point stands on the street";
    EXPECT_TRUE(g->obj(base + "/VictorySpot").active_in_hierarchy());
}

void District::waves_and_groups() {
    auto& waves = g->comp<WaveManager>("GameManager");
    auto& gui = g->comp<ingamegui>("Canvas/HUD");
    const glm::vec3 eye = g->obj("Hero").world_position() + glm::vec3(0.0f, 1.6f, 0.0f);
    // Collects the wave numbers of this level's volumes; being ordered and unique, it serves the
    // duplicate check here and the range check after the loop.
    std::set<int> numbers;
    for (const activeWave* v : g->e->find_components<activeWave>()) {
        if (!in_level(v->object())) continue;
        const int w = v->wave_no;
        ASSERT_TRUE(numbers.insert(w).second) << "two volumes start wave " << w;
        // Both bounds are checked with ASSERT before the number is used as an index; a negative
        // one cast to size_t would become huge.
        ASSERT_GE(w, 0);
        ASSERT_LT(static_cast<std::size_t>(w), waves.waves.size());
        const engine::SceneObject* group = g->e->get(waves.waves[static_cast<std::size_t>(w)]);
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(in_level(*group)) << "wave " << w << " of level " << n << " is " << group->path();
        EXPECT_FALSE(group->active_self()) << "no wave group shows before its volume fires";
        const glm::vec3 at = v->object().world_position();
        EXPECT_TRUE(bounds.inside(at)) << v->object().path();
        float top = -99.0f;
        const auto* under = below(at, &top);
        ASSERT_NE(under, nullptr);
        EXPECT_FALSE(is_building(*under)) << v->object().path() << " stands in " << under->path();
        EXPECT_LT(std::abs(top), 0.05f) << v->object().path() << " is not on the street";

        // Every transform of the group can take an enemy: on the street, inside the district, unseen.
        std::vector<const engine::SceneObject*> points = {group};
        // Lists the group and all its descendants, level by level. The vector grows while it is
        // walked, so it has to be indexed: a push_back may move its storage and would invalidate
        // an iterator. A group with four childless children ends with five points.
        for (std::size_t i = 0; i < points.size(); ++i)
            for (auto c : points[i]->children()) points.push_back(g->e->get(c));
        EXPECT_GE(points.size(), 5u) << group->path() << ": the group and a point for each enemy kind";
        for (const auto* p : points) {
            const glm::vec3 pos = p->world_position();
            EXPECT_TRUE(bounds.inside(pos, -1.0f)) << p->path();
            const auto* ground = below(pos, &top);
            ASSERT_NE(ground, nullptr) << p->path();
            EXPECT_FALSE(is_building(*ground)) << p->path() << " is inside " << ground->path();
            EXPECT_LT(std::abs(top), 0.2f) << p->path() << " is not on the ground";
            // The sight line runs from the hero's eye, 1.6 m up, to 1 m above the point. Something
            // must block it, and the hero, vehicles and pedestrians are skipped because they are
            // no lasting cover.
            const glm::vec3 chest = pos + glm::vec3(0.0f, 1.0f, 0.0f);
            static const std::vector<std::string> skip = {"Player", "traffic", "person"};
            engine::QueryFilter f;
            f.skip_tags = skip;
            const auto hit = physics().linecast(eye, chest, f);
            EXPECT_TRUE(hit.has_value()) << p->path() << " is in sight of the start point";
        }
    }
    ASSERT_GE(numbers.size(), 4u);
    // The numbers are distinct, so they are consecutive exactly when last - first + 1 equals their
    // count: 4, 5, 6, 7 gives 4 of 4, but 4, 5, 7, 8 gives 5 for 4 numbers. The ASSERT above keeps
    // this from reading an empty set.
    EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, static_cast<int>(numbers.size())) << "the level's waves run in one range";
    const int target = gui.totelenemies[static_cast<std::size_t>(n)];
    EXPECT_GE(target, 3);
    EXPECT_LE(target, static_cast<int>(numbers.size())) << "a wave brings one enemy at least: the target stays reachable";
    // Level 1 has no district before it; n - 1 would compare it with entry 0.
    if (n > 1) {
        EXPECT_GE(target, gui.totelenemies[static_cast<std::size_t>(n - 1)]) << "targets never fall";
    }
}

void District::traffic_and_exit_points() {
    int cars = 0, buses = 0;
    for (Traffic* t : g->e->find_components<Traffic>()) {
        if (!in_level(t->object())) continue;
        (t->is_buss ? buses : cars) += 1;
        auto* path = t->object().get_component<kit::PathFollower>();
        ASSERT_NE(path, nullptr);
        EXPECT_TRUE(path->closed) << t->object().path();
        ASSERT_GT(path->length(), 60.0f) << t->object().path();
        // The curve keeps to the lane its points mark: a car bowing across the
        // centre line halfway down a street meets the oncoming traffic.
        const auto& lane = path->points;
        // Samples are spaced evenly by distance along the curve, not by control point: on a 320 m
        // loop there is one each 5 m.
        for (int k = 0; k < 64; ++k) {
            const glm::vec3 p = path->position_at(path->length() * static_cast<float>(k) / 64.0f);
            float off = 1e9f;
            // The distance to the lane is that to its nearest segment. The modulo adds the closing
            // one: with four points, segment 3 runs from point 3 back to point 0.
            for (std::size_t i = 0; i < lane.size(); ++i) off = std::min(off, to_segment(p, lane[i], lane[(i + 1) % lane.size()]));
            EXPECT_LT(off, 0.5f) << t->object().path() << " leaves its lane at " << p.x << ", " << p.z;
        }
        const engine::SceneObject* exit = g->e->get(t->object().child("ExitPoint"));
        // The offset is kept in the vehicle's own axes so that it can be laid against the curve at
        // each sample. A vehicle without an exit point gets the road checks only.
        const glm::vec3 exit_local = exit ? exit->transform().position() : glm::vec3(0.0f);
        for (int k = 0; k < 32; ++k) {
            const float s = path->length() * static_cast<float>(k) / 32.0f;
            const glm::vec3 p = path->position_at(s);
            EXPECT_TRUE(bounds.inside(p, -1.0f)) << t->object().path() << " at " << s << " m";
            float top = -99.0f;
            const auto* under = below(p, &top);
            ASSERT_NE(under, nullptr);
            EXPECT_LT(top, 0.05f) << t->object().path() << " at " << s << " m drives over " << under->path();
            if (!exit) continue;
            // The hero steps out here: beside the car, on the road or the pavement, never in a wall.
            const glm::vec3 fwd = path->tangent_at(s);
            // Up cross forward gives right: driving along +z yields +x. An exit point with a local
            // x of -1.5 thus lands 1.5 m to the left of the vehicle. Its height can be left out,
            // since below() casts from above anyway.
            const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), fwd));
            const glm::vec3 e = p + right * exit_local.x + fwd * exit_local.z;
            const auto* ground = below(e, &top);
            ASSERT_NE(ground, nullptr);
            EXPECT_FALSE(is_building(*ground)) << t->object().path() << "'s exit point at " << s << " m is in " << ground->path();
            // Looser than the 0.05 m allowed under the vehicle, which leaves room for a raised
            // pavement but not for a roof or a wall.
            EXPECT_LT(top, 0.3f) << t->object().path() << "'s exit point at " << s << " m";
        }
    }
    EXPECT_GE(cars, 2);
    EXPECT_GE(buses, 1);
}

void District::civilians_and_edges() {
    int walkers = 0;
    for (persondestroy* c : g->e->find_components<persondestroy>()) {
        if (!in_level(c->object())) continue;
        ++walkers;
        auto* path = c->object().get_component<kit::PathFollower>();
        ASSERT_NE(path, nullptr);
        EXPECT_TRUE(path->closed);
        for (int k = 0; k < 16; ++k) {
            float top = -99.0f;
            const glm::vec3 p = path->position_at(path->length() * static_cast<float>(k) / 16.0f);
            const auto* under = below(p, &top);
            ASSERT_NE(under, nullptr);
            EXPECT_FALSE(is_building(*under)) << c->object().path() << " walks through " << under->path();
        }
    }
    EXPECT_GE(walkers, 3);
    int fails = 0;
    for (failme* f : g->e->find_components<failme>()) {
        if (!in_level(f->object())) continue;
        ++fails;
        // The opposite of the checks above: a fail volume has to be outside the ground rectangle
        // and more than a metre under street level, where a fall would reach it.
        EXPECT_FALSE(bounds.inside(f->object().world_position())) << f->object().path() << " lies past the district's edge";
        EXPECT_LT(f->object().world_position().y, -1.0f) << f->object().path() << " lies below the street";
    }
    EXPECT_GE(fails, 1);
}

// One scene load per level (each test runs in its own process).
TEST_P(District, HasWhatItsPlayNeedsWhereItCanWork) {
    // A failed ASSERT returns from its own helper only, so the later helpers still run and report.
    start_point();
    waves_and_groups();
    traffic_and_exit_points();
    civilians_and_edges();
}

// Range leaves out its end: this makes levels 1 to 25.
INSTANTIATE_TEST_SUITE_P(Levels, District, ::testing::Range(1, 26));

TEST(Districts, NoTwoLevelsShareAStreetGrid) {
    test::Game g("GamePlay");
    GameManager1::level_no() = 1;
    g.step(1);
    // The hero out of every district: none of the volumes of the districts made here fires.
    g.obj("Hero").set_world_position(glm::vec3(0.0f, 0.1f, 5000.0f));
    std::map<std::string, int> seen;
    for (int n = 1; n <= 25; ++n) {
        // Each district made from its template beside the shown one, read, and taken away again.
        const std::string base = "Level" + std::to_string(n);
        const engine::ObjectHandle made = g.e->instantiate("levels/" + base, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        ASSERT_NE(g.e->get(made), nullptr) << base;
        const glm::vec3 size = g.obj(base + "/City/Ground").transform().scale();
        int buildings = 0, roads = 0;
        for (auto c : g.obj(base + "/City").children()) {
            const std::string& name = g.e->get(c)->name();
            buildings += name.rfind("Building", 0) == 0;
            roads += name.rfind("Road", 0) == 0;
        }
        const glm::vec3 start = g.obj(base + "/StartPoint").world_position();
        const std::string key = std::to_string(std::lround(size.x)) + "x" + std::to_string(std::lround(size.z)) + "/" +
                                std::to_string(buildings) + "/" + std::to_string(roads) + "/" + std::to_string(std::lround(start.z));
        auto [it, fresh] = seen.emplace(key, n);
        EXPECT_TRUE(fresh) << "levels " << it->second << " and " << n << " share " << key;
        g.e->destroy(made);
        g.step(1);
    }
}

TEST(Districts, HiddenDistrictsStandStill) {
    test::Game g("GamePlay");
    GameManager1::level_no() = 2;
    g.step(2);
    g.click("Canvas/StartPanel/StartButton");
    std::vector<std::pair<const kit::PathFollower*, float>> others;
    int moving_here = 0;
    for (const kit::PathFollower* f : g.e->find_components<kit::PathFollower>())
        others.emplace_back(f, f->distance);
    g.step(120);
    for (const auto& [f, was] : others) {
        const bool here = f->object().path().rfind("Levels/Level2/", 0) == 0;
        if (here) {
            moving_here += f->distance != was;
        } else {
            EXPECT_EQ(f->distance, was) << f->object().path() << " moves in a hidden district";
        }
    }
    EXPECT_GT(moving_here, 3) << "the shown district's traffic and civilians go round";
}

}  // namespace
