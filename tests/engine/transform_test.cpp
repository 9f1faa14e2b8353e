// Transforms: the change counter behind every set, and world poses cached
// behind it that follow moves of any ancestor and changes of parent.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "support/world.h"

namespace {

// The tests set local transforms and read back version counters and world positions, which are
// compared with this small tolerance because a quarter turn is not exact in floats. The first test
// works on a lone Transform; the second builds the chain A, B, C in a world and changes it from
// above. Its expected positions build on each other, so the order of its steps matters.
bool near(glm::vec3 a, glm::vec3 b) { return glm::length(a - b) < 1e-5f; }

TEST(Transforms, EverySetChangesTheVersionEvenToTheSameValue) {
    engine::Transform t;
    std::uint64_t last = t.version();
    const std::vector<std::function<void()>> sets{
        [&] { t.set_position({1, 2, 3}); },     [&] { t.set_position({1, 2, 3}); },
        [&] { t.set_rotation(t.rotation()); },  [&] { t.set_scale({2, 2, 2}); },
        [&] { t.set_euler_degrees({0, 90, 0}); }, [&] { t.translate({0, 0, 1}); },
    };
    for (std::size_t i = 0; i < sets.size(); ++i) {
        sets[i]();
        EXPECT_NE(t.version(), last) << "set " << i;
        // Each set is compared with the one just before it, so the second identical set_position
        // must change the counter by itself.
        last = t.version();
    }
    EXPECT_NE(engine::Transform().version(), engine::Transform().version()) << "no two transforms share a version";
}

TEST(Transforms, WorldPoseFollowsEveryAncestorAndANewParent) {
    test::World w;
    engine::Engine& e = w.start(-1);
    auto a = e.create_object("A");
    auto b = e.create_object("B", a);
    auto c = e.create_object("C", b);
    auto other = e.create_object("Other");
    e.get(a)->transform().set_position({10, 0, 0});
    e.get(b)->transform().set_position({0, 1, 0});
    e.get(c)->transform().set_position({0, 0, 1});
    e.get(other)->transform().set_position({0, 100, 0});
    engine::SceneObject& leaf = *e.get(c);
    EXPECT_TRUE(near(leaf.world_position(), {10, 1, 1}));
    const std::uint64_t read = leaf.world_version();
    EXPECT_EQ(leaf.world_version(), read) << "reading again changes nothing";
    e.get(other)->transform().set_position({0, 200, 0});
    EXPECT_EQ(leaf.world_version(), read) << "an object outside its line of parents does not touch it";

    // The grandparent turns a quarter about y: +z becomes +x.
    e.get(a)->transform().set_rotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    EXPECT_NE(leaf.world_version(), read);
    // B and C together give (0, 1, 1) in A's space; the turn makes that (1, 1, 0), and A's own
    // (10, 0, 0) is added. The scale below doubles only the part inside A, giving (12, 2, 0).
    EXPECT_TRUE(near(leaf.world_position(), {11, 1, 0}));
    e.get(a)->transform().set_scale({2, 2, 2});
    EXPECT_TRUE(near(leaf.world_position(), {12, 2, 0}));

    // Moved under another parent, then to the root.
    e.set_parent(b, other);
    // Local positions are kept on a change of parent, so the leaf moves in the world: 200 + 1 in
    // y, with A's turn and scale gone.
    EXPECT_TRUE(near(leaf.world_position(), {0, 201, 1}));
    e.set_parent(c, {});
    EXPECT_TRUE(near(leaf.world_position(), {0, 0, 1}));
    e.get(other)->transform().set_position({5, 5, 5});
    EXPECT_TRUE(near(leaf.world_position(), {0, 0, 1}));
}

}  // namespace
