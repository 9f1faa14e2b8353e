// Ray, segment and capsule casts: first hit, all hits sorted, and the filters.
#include <gtest/gtest.h>

#include "physics_support.h"

namespace {


// Walls and zone are built in code before each test, so the expected distances below follow from
// their centres and sizes. Three walls with different tags and layers let one straight ray along x
// try each filter in turn.
class Queries : public physics_test::Fixture {
protected:
    // The base set-up has to run first, because it starts the engine that box() creates objects
    // in. Zone is a trigger from x = 0.5 to 1.5: a ray along +x from the origin meets it before
    // Wall2 once triggers count.
    void SetUp() override {
        Fixture::SetUp();
        // Three thin walls across the x axis at x = 2, 4 and 6.
        wall2 = box("Wall2", {{2, 1, 0}, {0.05f, 2, 2}});
        wall4 = box("Wall4", {{4, 1, 0}, {0.05f, 2, 2}});
        wall6 = box("Wall6", {{6, 1, 0}, {0.05f, 2, 2}});
        obj(wall4).set_tag("Glass");
        obj(wall6).set_layer(1);
        zone = box("Zone", {{1, 1, 0}, {1, 1, 1}, 0, false, true});
    }
    engine::ObjectHandle wall2, wall4, wall6, zone;
};

TEST_F(Queries, SegmentFindsTheFirstColliderOnItsPath) {
    auto hit = physics().linecast({0, 1, 0}, {10, 1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, wall2);
    // The wall is 0.05 thick and centred on x = 2, so its near face is at 2 - 0.025 = 1.975. The
    // ray starts at x = 0, which makes the distance the same number.
    EXPECT_NEAR(hit->point.x, 1.975f, 1e-3f);
    EXPECT_NEAR(hit->distance, 1.975f, 1e-3f);
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-4f) << "facing the ray";
    EXPECT_EQ(obj(hit->object).get_component<engine::BoxCollider>()->handle(), hit->collider.as<engine::Component>());
    EXPECT_FALSE(physics().linecast({0, 1, 0}, {1.9f, 1, 0})) << "short of the wall; the trigger is skipped";
}

TEST_F(Queries, AllHitsComeNearestFirst) {
    // Casting from the far end reverses the order in which the walls were created, so hits merely
    // listed in creation order would fail.
    auto hits = physics().raycast_all({10, 1, 0}, {-1, 0, 0}, 20.0f);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].object, wall6);
    EXPECT_EQ(hits[1].object, wall4);
    EXPECT_EQ(hits[2].object, wall2);
    EXPECT_LT(hits[0].distance, hits[1].distance);
}

struct FilterCase {
    const char* name;
    std::vector<std::string> skip_tags;
    std::uint32_t mask;
    bool triggers;
    bool skip_first_wall;
    const char* first;  // name of the first object hit, "" for none
};

class QueryFilters : public Queries, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(QueryFilters, FirstHitHonoursTheFilter) {
    const FilterCase c = GetParam();
    engine::QueryFilter f;
    f.skip_tags = c.skip_tags;
    f.layer_mask = c.mask;
    f.hit_triggers = c.triggers;
    // Wall2 has no parent, so its own handle is the root to skip.
    if (c.skip_first_wall) f.skip_root = wall2;
    auto hit = physics().linecast({0, 1, 0}, {10, 1, 0}, f);
    EXPECT_EQ(hit ? obj(hit->object).name() : std::string(), c.first) << c.name;
}

// Mask bit n admits layer n: Wall6 on layer 1 passes 1u << 1 and fails 1u << 0. In the last case
// Wall2 goes by its root, Wall4 by its tag and Wall6 by its layer, which leaves the empty name.
INSTANTIATE_TEST_SUITE_P(Casts, QueryFilters, ::testing::Values(
    FilterCase{"no filter", {}, ~0u, false, false, "Wall2"},
    FilterCase{"triggers asked for", {}, ~0u, true, false, "Zone"},
    FilterCase{"own body passed", {}, ~0u, false, true, "Wall4"},
    FilterCase{"tag passed", {"Glass"}, ~0u, false, true, "Wall6"},
    FilterCase{"layer 1 only", {}, 1u << 1, false, false, "Wall6"},
    FilterCase{"nothing left", {"Glass"}, 1u << 0, false, true, ""}));

// A car's shell two levels below its body: the ray names the shell, its tag and the body.
TEST_F(Queries, RayOnABodysChildColliderNamesTheChild) {
    auto car = box("Car", {{0, 5, 10}, {2, 1, 4}, 500, true});
    auto mid = e->create_object("Body", car);
    auto shell = box("Shell", {{0, 1, 0}, {2, 0.5f, 4}}, mid);
    obj(shell).set_tag("traffic");
    step();
    auto hit = physics().linecast({0, 20, 10}, {0, 0, 10});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, shell);
    EXPECT_EQ(obj(hit->object).tag(), "traffic");
    EXPECT_EQ(e->get(obj(hit->object).parent())->parent(), car) << "the parent's parent carries the body";
    EXPECT_EQ(hit->rigidbody, body(car).handle().as<engine::RigidBody>());
    // Positions add up through the parents: 5 for the car, 0 for the middle object, 1 for the
    // shell, plus half its height of 0.5, gives 6.25.
    EXPECT_NEAR(hit->point.y, 6.25f, 1e-3f);
}

TEST_F(Queries, RaysIgnoreBadInput) {
    // A zero direction, a negative length, a NaN end and a segment without length each give an
    // empty result.
    EXPECT_FALSE(physics().raycast({0, 1, 0}, {0, 0, 0}, 10.0f));
    EXPECT_FALSE(physics().raycast({0, 1, 0}, {1, 0, 0}, -1.0f));
    EXPECT_FALSE(physics().linecast({0, 1, 0}, {NAN, 1, 0}));
    EXPECT_TRUE(physics().linecast_all({3, 1, 0}, {3, 1, 0}).empty());
}

TEST_F(Queries, CapsuleCastStopsAtTheWallAndOverlapsReportPenetration) {
    // A 1.8 m capsule of radius 0.3 swept towards the first wall.
    auto hit = physics().capsule_cast({-1, 0.3f, 0}, {-1, 1.5f, 0}, 0.3f, {5, 0, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, wall2);
    // The distance is how far the capsule travels: 3 from its axis to the wall's centre, less its
    // radius and half the wall's thickness, so 2.675.
    EXPECT_NEAR(hit->distance, 3.0f - 0.3f - 0.025f, 0.02f);
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-3f);
    auto inside = physics().capsule_overlaps({1.9f, 0.5f, 0}, {1.9f, 1.5f, 0}, 0.3f);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].object, wall2);
    EXPECT_LT(inside[0].normal.x, -0.9f) << "out of the wall, back the way it came";
    // The capsule reaches x = 1.9 + 0.3 = 2.2, which is 0.225 past the near face at 1.975.
    EXPECT_NEAR(inside[0].depth, 1.9f + 0.3f - 1.975f, 0.02f);
}

}  // namespace
