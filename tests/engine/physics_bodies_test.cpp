// Rigid bodies: gravity, kinematic poses, explosions, time scale, the active
// flag, the layer matrix, scene files, and the same run twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "physics_support.h"

namespace {


// The tests place bodies, step the engine at 60 steps a second and compare poses and velocities
// with values that can be worked out by hand. Those on this fixture share its engine and helpers,
// while the determinism, settings and scene tests build their own World, because they need
// repeated runs, a settings file or a scene in place before the engine starts. Much of the file
// pins down when a change made by game code between steps is seen: by the next call, or by the
// next step.
class Bodies : public physics_test::Fixture {};

TEST_F(Bodies, KinematicBodyHoldsItsPoseAndCarriesWhatLandsOnIt) {
    auto shelf = box("Shelf", {{0, 3, 0}, {4, 0.5f, 4}, 10, true});
    auto crate = box("Crate", {{0, 5, 0}, {1, 1, 1}, 1});
    step(120);
    EXPECT_EQ(obj(shelf).transform().position(), glm::vec3(0, 3, 0)) << "gravity does not move a kinematic body";
    // The shelf's top is at 3 + 0.25 and the crate is 1 m high, so its centre rests at 3.25 + 0.5
    // = 3.75.
    EXPECT_NEAR(obj(crate).transform().position().y, 3.75f, 0.05f) << "resting on the shelf";
    body(shelf).add_force({0, 1000, 0}, engine::ForceMode::impulse);
    step(10);
    // Compared exactly: a kinematic pose is held, not simulated back to nearly the same value.
    EXPECT_EQ(obj(shelf).transform().position(), glm::vec3(0, 3, 0)) << "forces do not move it either";
    // Moved by its transform, it lifts the crate.
    for (int i = 0; i < 60; ++i) {
        obj(shelf).transform().translate({0.0f, 0.02f, 0.0f});
        step();
    }
    // 60 moves of 0.02 m raise the shelf by 1.2 m, and 3.75 + 1.2 = 4.95. The tolerance is wider
    // than before because the crate is carried by contact alone.
    EXPECT_NEAR(obj(crate).transform().position().y, 4.95f, 0.1f);
}

// Three bodies without gravity around one explosion: the nearer one flies
// faster, away from the centre; the one outside the radius stays.
TEST_F(Bodies, ExplosionPushesAwayWithLinearFallOffAndNothingOutsideTheRadius) {
    // With a radius of 5, the distances 1, 3, 5 and 6 m give shares of 0.8, 0.4, 0 and nothing of
    // the full impulse. Gravity is off, so a velocity can only come from the explosion.
    auto near = box("Near", {{1, 0, 0}, {0.5f, 0.5f, 0.5f}, 1, false, false, false});
    auto far = box("Far", {{0, 0, 3}, {0.5f, 0.5f, 0.5f}, 1, false, false, false});
    auto edge = box("Edge", {{-5, 0, 0}, {0.5f, 0.5f, 0.5f}, 1, false, false, false});
    auto out = box("Out", {{0, 0, -6}, {0.5f, 0.5f, 0.5f}, 1, false, false, false});
    step();
    for (auto h : {near, far, edge, out}) body(h).add_explosion_force(10.0f, {0, 0, 0}, 5.0f, 0.0f, engine::ForceMode::impulse);
    const glm::vec3 vn = body(near).velocity(), vf = body(far).velocity();
    EXPECT_NEAR(vn.x, 10.0f * (1.0f - 1.0f / 5.0f), 1e-3f) << "impulse 10 at 1/5 of the radius, on 1 kg";
    EXPECT_NEAR(vf.z, 10.0f * (1.0f - 3.0f / 5.0f), 1e-3f);
    EXPECT_NEAR(vn.y, 0.0f, 1e-5f);
    EXPECT_EQ(body(edge).velocity(), glm::vec3(0.0f)) << "exactly at the radius: no push";
    EXPECT_EQ(body(out).velocity(), glm::vec3(0.0f));
    step(30);
    // Half a second at 8 m/s would carry it some 4 m, so this bound only asks that the velocity
    // really moves the body.
    EXPECT_GT(obj(near).transform().position().x, 1.5f);
    EXPECT_EQ(obj(out).transform().position(), glm::vec3(0, 0, -6));
}

TEST_F(Bodies, ExplosionUpwardsModifierLiftsAndForceModeScalesWithMass) {
    auto light = box("Light", {{2, 0, 0}, {0.5f, 0.5f, 0.5f}, 1, false, false, false});
    auto heavy = box("Heavy", {{-2, 0, 0}, {0.5f, 0.5f, 0.5f}, 4, false, false, false});
    step();
    body(light).add_explosion_force(10.0f, {0, 0, 0}, 10.0f, 2.0f, engine::ForceMode::impulse);
    body(heavy).add_explosion_force(10.0f, {0, 0, 0}, 10.0f, 0.0f, engine::ForceMode::impulse);
    const glm::vec3 v = body(light).velocity();
    EXPECT_GT(v.y, 0.0f) << "the centre is taken 2 m lower for the direction";
    // The distance of 2 m in a radius of 10 leaves 0.8 of 10, so 8 m/s on 1 kg. Measured from the
    // lowered centre it would be about 2.83 m and the speed about 7.2.
    EXPECT_NEAR(glm::length(v), 8.0f, 1e-3f) << "the fall-off still uses the true distance";
    EXPECT_NEAR(body(heavy).velocity().x, -8.0f / 4.0f, 1e-3f) << "an impulse on 4 kg";
    // As a force it acts over the next step only.
    body(heavy).add_explosion_force(600.0f, {-2, 0, 1}, 10.0f, 0.0f, engine::ForceMode::force);
    step();
    // 1 m from the centre, the force is 600 * 0.9 = 540 N; on 4 kg for 1/60 s that gives 2.25 m/s
    // towards -z. The earlier impulse acted along x, so z shows this force alone.
    EXPECT_NEAR(body(heavy).velocity().z, -600.0f * 0.9f / 4.0f / 60.0f, 1e-2f);
}

TEST_F(Bodies, TimeScaleZeroFreezesBodies) {
    auto b = box("Box", {{0, 10, 0}, {1, 1, 1}, 1});
    step(10);
    const glm::vec3 before = obj(b).transform().position();
    // The step count tells a world that was not stepped from one stepped with no time passing.
    const auto steps = physics().steps();
    e->set_time_scale(0.0f);
    step(60);
    EXPECT_EQ(obj(b).transform().position(), before);
    EXPECT_EQ(physics().steps(), steps);
    e->set_time_scale(1.0f);
    step();
    EXPECT_LT(obj(b).transform().position().y, before.y);
}

TEST_F(Bodies, InactiveObjectLeavesTheWorldAndComesBackWhereItsTransformIs) {
    ground();
    auto b = box("Box", {{0, 10, 0}, {1, 1, 1}, 1});
    step(30);
    // Makes sure the box is really falling, so that its stillness while inactive means something.
    ASSERT_LT(body(b).velocity().y, -3.0f);
    const std::size_t count = physics().object_count();
    e->set_active(b, false);
    step();
    EXPECT_EQ(physics().object_count(), count - 1);
    obj(b).transform().set_position({3, 2, 0});
    step(30);
    EXPECT_EQ(obj(b).transform().position(), glm::vec3(3, 2, 0)) << "out of the world nothing moves it";
    e->set_active(b, true);
    step();
    EXPECT_EQ(physics().object_count(), count);
    // The old pose had x = 0, so x = 3 shows that the body took the transform set while it was out
    // of the world.
    EXPECT_NEAR(obj(b).transform().position().x, 3.0f, 1e-4f);
    EXPECT_GT(obj(b).transform().position().y, 1.9f) << "it starts again from where its transform is";
    step(120);
    EXPECT_NEAR(obj(b).transform().position().y, 0.5f, 0.05f);
}

TEST_F(Bodies, GameCodeMovingADynamicBodyTeleportsIt) {
    auto b = box("Box", {{0, 10, 0}, {1, 1, 1}, 1});
    step(10);
    obj(b).transform().set_position({7, 20, 0});
    step();
    EXPECT_NEAR(obj(b).transform().position().x, 7.0f, 1e-4f);
    // One step from y = 20 falls a few centimetres at most; a body still at its old pose would be
    // below 10.
    EXPECT_GT(obj(b).transform().position().y, 19.0f);
}

TEST_F(Bodies, GravityAndKinematicSwitchesTakeEffectAtTheNextStep) {
    auto b = box("Box", {{0, 10, 0}, {1, 1, 1}, 1});
    body(b).set_use_gravity(false);
    step(30);
    EXPECT_EQ(obj(b).transform().position(), glm::vec3(0, 10, 0));
    body(b).set_use_gravity(true);
    step(30);
    // Half a second of free fall is about 1.2 m, which clears the 1 m asked for.
    EXPECT_LT(obj(b).transform().position().y, 9.0f);
    body(b).set_kinematic(true);
    // Read after the switch and before any step, so the exact comparison below covers the frames
    // the body spends kinematic.
    const glm::vec3 held = obj(b).transform().position();
    step(30);
    EXPECT_EQ(obj(b).transform().position(), held);
    body(b).set_kinematic(false);
    step(30);
    // It falls from rest again: about 1.2 m in half a second, well over the 0.5 m asked for.
    EXPECT_LT(obj(b).transform().position().y, held.y - 0.5f);
}

// Calls on one body within a frame, each seen by the next: the velocity right
// after them, and still after a step (no gravity, no drag). Every case gets its
// own body, far from the others, kinematic or dynamic to begin with.
TEST_F(Bodies, BodyCallsInOneFrameActInTheOrderMade) {
    using Calls = std::function<void(engine::SceneObject&, engine::RigidBody&)>;
    // kinematic is the state the body is created in, and velocity is expected both right after the
    // calls and one step later.
    struct Case {
        const char* name;
        bool kinematic;
        Calls calls;
        glm::vec3 velocity;
    };
    const std::vector<Case> cases{
        {"made dynamic, then exploded", true,
         [](auto& o, auto& rb) {
             // Must count before the next line, as a kinematic body takes no push. The centre is 1
             // m away in a radius of 5, so 10 * 0.8 = 8 m/s along x.
             rb.set_kinematic(false);
             rb.add_explosion_force(10.0f, o.world_position() - glm::vec3(1, 0, 0), 5.0f, 0.0f, engine::ForceMode::impulse);
         },
         {8, 0, 0}},
        {"made dynamic, then given a velocity", true,
         [](auto&, auto& rb) {
             rb.set_kinematic(false);
             rb.set_velocity({0, 0, 4});
         },
         {0, 0, 4}},
        {"made dynamic by its field, then pushed", true,
         [](auto&, auto& rb) {
             // A plain field write with no setter call; the push after it has to notice the
             // change.
             rb.is_kinematic = false;
             rb.add_impulse({0, 3, 0});
         },
         {0, 3, 0}},
        {"made kinematic, then pushed", false,
         [](auto&, auto& rb) {
             rb.set_kinematic(true);
             rb.add_impulse({5, 0, 0});
         },
         {0, 0, 0}},
        {"given a velocity, made kinematic and dynamic again", false,
         [](auto&, auto& rb) {
             rb.set_velocity({5, 0, 0});
             // Turning kinematic discards the velocity, and turning dynamic again does not bring
             // it back.
             rb.set_kinematic(true);
             rb.set_kinematic(false);
         },
         {0, 0, 0}},
        {"pushed by a force, made kinematic and dynamic again", false,
         [](auto&, auto& rb) {
             // Left pending, 600 N on 1 kg for 1/60 s would show as 10 m/s after the step; turning
             // kinematic drops it.
             rb.add_force({600, 0, 0});
             rb.set_kinematic(true);
             rb.set_kinematic(false);
         },
         {0, 0, 0}},
        {"given a new mass, then an impulse", false,
         [](auto&, auto& rb) {
             // Also a plain field write: the impulse of 8 is divided by the new 4 kg, giving 2
             // m/s, not by the 1 kg the box was made with.
             rb.mass = 4.0f;
             rb.add_impulse({8, 0, 0});
         },
         {2, 0, 0}},
        {"teleported, then exploded from where it was", false,
         [](auto& o, auto& rb) {
             const glm::vec3 was = o.world_position();
             // The explosion must see the new place at once: 2 m away in a radius of 4 halves the
             // 10, giving 5 m/s along +z. From the old pose the distance would be zero, with no
             // direction to push in.
             o.transform().set_position(was + glm::vec3(0, 0, 2));
             rb.add_explosion_force(10.0f, was, 4.0f, 0.0f, engine::ForceMode::impulse);
         },
         {0, 0, 5}},
        {"deactivated and activated, then pushed", false,
         [](auto& o, auto& rb) {
             o.set_active(false);
             o.set_active(true);
             rb.add_impulse({0, 0, -2});
         },
         {0, 0, -2}},
        {"deactivated, given a velocity, activated", false,
         [](auto& o, auto& rb) {
             o.set_active(false);
             // Set while the body is out of the world, the velocity has to be kept until the
             // object is active again.
             rb.set_velocity({1, 2, 3});
             o.set_active(true);
         },
         {1, 2, 3}},
    };
    std::vector<engine::ObjectHandle> boxes;
    for (std::size_t i = 0; i < cases.size(); ++i)
        boxes.push_back(box(cases[i].name, {{20.0f * static_cast<float>(i), 5, 0}, {1, 1, 1}, 1, cases[i].kinematic, false, false}));
    step();
    // Poses taken after the calls and before the step, so that a teleport made by a case does not
    // count as movement.
    std::vector<glm::vec3> placed;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].calls(obj(boxes[i]), body(boxes[i]));
        const glm::vec3 v = body(boxes[i]).velocity();
        EXPECT_NEAR(glm::length(v - cases[i].velocity), 0.0f, 1e-4f) << "at once: " << v.x << ", " << v.y << ", " << v.z;
        placed.push_back(obj(boxes[i]).transform().position());
    }
    step();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const glm::vec3 v = body(boxes[i]).velocity();
        EXPECT_NEAR(glm::length(v - cases[i].velocity), 0.0f, 1e-4f) << "after a step: " << v.x << ", " << v.y << ", " << v.z;
        const glm::vec3 moved = obj(boxes[i]).transform().position() - placed[i];
        // The body moves at its new velocity within the same step, so 8 m/s has to show as 8 / 60,
        // about 0.133 m.
        EXPECT_NEAR(glm::length(moved - cases[i].velocity / 60.0f), 0.0f, 1e-4f) << "one step at that velocity";
    }
}

// Once every box sleeps a step skips what nothing changed; whatever game code
// does next is still seen: a teleport, a velocity, a kinematic body moved.
TEST_F(Bodies, ASettledWorldStillTakesTeleportsVelocitiesAndMovedKinematics) {
    using V = std::vector<std::string>;
    ground();
    auto zone = box("Zone", {{6, 0.5f, 0}, {2, 1, 2}, 0, false, true});
    auto a = box("A", {{0, 0.5f, 0}, {1, 1, 1}, 1});
    auto lift = box("Lift", {{-6, 0.5f, 0}, {1, 1, 1}, 1, true});
    auto post = box("Post", {{12, 0.5f, 0}, {1, 1, 1}});
    auto carrier = e->create_object("Carrier");
    obj(carrier).transform().set_position({0, 0, -10});
    probe(zone);
    auto& pa = probe(a);
    // Five seconds let the boxes come to rest, and the take() after it discards what was heard
    // while they settled.
    step(300);
    take();
    ASSERT_EQ(body(a).velocity(), glm::vec3(0.0f)) << "asleep";

    // Into the middle of Zone. Both sides must hear of it, although A was asleep and no force woke
    // it.
    obj(a).transform().set_position({6, 0.5f, 0});
    step();
    EXPECT_EQ(take(), (V{"Zone:trigger_enter:A", "A:trigger_enter:Zone"}));
    step(300);
    // Resting inside the zone records nothing further.
    EXPECT_EQ(take(), V{});

    body(a).set_velocity({0, 5, 0});
    step(200);
    const V heard = take();
    // Searched for, not compared whole: the hop takes A over the 1 m high zone, so trigger
    // callbacks can be in the list as well.
    EXPECT_NE(std::find(heard.begin(), heard.end(), "A:collision_enter:Ground"), heard.end()) << "it flew and landed";
    // Thrown up at 5 m/s it comes down at about the same speed, so a value near zero would mean
    // the contact was measured after it had stopped the box.
    EXPECT_GT(pa.last.relative_velocity.y, 2.0f) << "the landing speed, not the speed at rest";
    EXPECT_NEAR(obj(a).transform().position().y, 0.5f, 0.05f);

    step(300);
    // First everything sleeps again, then only the transform moves; the line cast below must find
    // the collider at its new place.
    obj(lift).transform().set_position({-6, 0.5f, 8});
    step();
    auto hit = physics().linecast({-6, 5, 8}, {-6, -1, 8});
    ASSERT_TRUE(hit.has_value());
    // The lift's top at y = 1 is met before the ground at 0, so an outdated lift pose would return
    // the ground or miss.
    EXPECT_EQ(hit->object, lift);

    // A static collider put under a parent elsewhere: moved with no transform set.
    step(300);
    // The post keeps its local position (12, 0.5, 0), so under a parent at z = -10 it ends up at
    // (12, 0.5, -10), where the next line cast looks.
    e->set_parent(post, carrier);
    step();
    hit = physics().linecast({12, 5, -10}, {12, -1, -10});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object, post);
}

// A floor of two triangles holds a ball; a tetrahedron hull falls onto it as a dynamic body.
TEST_F(Bodies, TriangleMeshFloorAndConvexHullBody) {
    auto floor = e->create_object("Floor");
    // Two triangles over four corners at y = 0, wound so that their normals point up towards the
    // falling bodies. With no RigidBody the floor stays put.
    obj(floor).add_component<engine::MeshCollider>().set_mesh({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}, {0, 2, 1, 0, 3, 2});
    auto ball = e->create_object("Ball");
    obj(ball).transform().set_position({0, 3, 0});
    obj(ball).add_component<engine::SphereCollider>().radius = 0.5f;
    obj(ball).add_component<engine::RigidBody>();
    auto rock = e->create_object("Rock");
    obj(rock).transform().set_position({4, 3, 0});
    auto& hull = obj(rock).add_component<engine::MeshCollider>();
    // A convex collider needs just the points; no triangle indices are given.
    hull.convex = true;
    hull.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    obj(rock).add_component<engine::RigidBody>();
    step(120);
    EXPECT_NEAR(obj(ball).transform().position().y, 0.5f, 0.05f);
    // The object's origin is one corner of the hull, so its resting height depends on the face it
    // lands on. The two bounds allow for that and only rule out falling through or hanging in the
    // air.
    EXPECT_GT(obj(rock).transform().position().y, -0.1f);
    EXPECT_LT(obj(rock).transform().position().y, 1.0f);
}

TEST_F(Bodies, MeshWithIndicesOutsideItsVerticesIsReportedAndItsHullUsed) {
    test::ExpectErrors expected("physics", "MeshCollider triangles");
    test::LogWatch log;
    auto floor = e->create_object("Floor");
    // Index 7 is past the three vertices, whose valid indices are 0 to 2.
    obj(floor).add_component<engine::MeshCollider>().set_mesh({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}}, {0, 2, 7});
    step();
    // An ASSERT, as the next line reads the first error. One report is expected for the one bad
    // mesh.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("\"Floor\": MeshCollider triangles"), std::string::npos) << log.errors()[0];
    // The point (1, -1) in x and z lies inside the triangle the three vertices span, so the ray
    // can only miss if no shape was made.
    EXPECT_TRUE(physics().raycast({1, 5, -1}, {0, -1, 0}, 10.0f).has_value()) << "the hull stands in";
}

// Same seed, same scene: two runs give the same poses, bit for bit.
std::vector<glm::vec3> run_pile() {
    // A new World for each run, so that the random numbers and the physics both start from the
    // same state.
    test::World w;
    engine::Engine& e = w.start(-1);
    auto add = [&](glm::vec3 p, glm::vec3 size, float mass) {
        auto h = e.create_object("B");
        e.get(h)->transform().set_position(p);
        e.get(h)->add_component<engine::BoxCollider>().size = size;
        // Mass 0 means no RigidBody: the collider is static, which is how the floor is made.
        if (mass > 0) e.get(h)->add_component<engine::RigidBody>().mass = mass;
        return h;
    };
    add({0, -0.5f, 0}, {40, 1, 40}, 0);
    std::vector<engine::ObjectHandle> boxes;
    // Boxes 1 m high at 1.1 m intervals cannot overlap at the start, whatever offsets are drawn.
    // The braces fix the order of the two draws, x before z.
    for (int i = 0; i < 30; ++i)
        boxes.push_back(add({e.random().range(-2.0f, 2.0f), 1.0f + i * 1.1f, e.random().range(-2.0f, 2.0f)}, {1, 1, 1}, 1));
    w.step(90);
    // Set off while the lower boxes lie on each other and others still fall, so the runs also have
    // to agree on contacts, not just on free fall.
    for (auto h : boxes) e.get(h)->get_component<engine::RigidBody>()->add_explosion_force(40, {0, 0, 0}, 8, 1, engine::ForceMode::impulse);
    w.step(90);
    std::vector<glm::vec3> out;
    for (auto h : boxes) out.push_back(e.get(h)->transform().position());
    return out;
}

TEST(PhysicsDeterminism, SameSeedSameScriptSamePoses) {
    const auto a = run_pile();
    const auto b = run_pile();
    ASSERT_EQ(a.size(), b.size());
    // Bytes are compared, with no tolerance: a difference in the last bit of one coordinate fails.
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(glm::vec3)), 0) << "box " << i << ": " << a[i].x << "," << a[i].y << " vs " << b[i].x << "," << b[i].y;
}

// The layer matrix comes from assets/physics.json.
TEST(PhysicsSettings, LayerMatrixFromTheAssetsFileLetsIgnoredLayersPassThrough) {
    test::World w;
    // Written before the engine starts, so the settings are there when physics reads them. The
    // pair is given by layer names; the bodies below use their numbers, 0 for Default and 1 for
    // UI.
    w.dir.write("physics.json", R"({"gravity": [0, -20, 0], "ignore": [["Default", "UI"]]})");
    engine::Engine& e = w.start(-1);
    auto add = [&](const char* name, glm::vec3 p, glm::vec3 size, float mass, int layer) {
        auto h = e.create_object(name);
        e.get(h)->set_layer(layer);
        e.get(h)->transform().set_position(p);
        e.get(h)->add_component<engine::BoxCollider>().size = size;
        if (mass > 0) e.get(h)->add_component<engine::RigidBody>().mass = mass;
        return h;
    };
    add("Ground", {0, -0.5f, 0}, {40, 1, 40}, 0, 0);
    auto ghost = add("Ghost", {0, 2, 0}, {1, 1, 1}, 1, 1);
    auto solid = add("Solid", {3, 2, 0}, {1, 1, 1}, 1, 0);
    w.step(60);
    // The control: same size and height as Ghost but on layer 0, so the ground still stops it.
    EXPECT_NEAR(e.get(solid)->transform().position().y, 0.5f, 0.05f);
    // One second at 20 m/s² is a fall of about 10 m, from 2 to about -8. Ordinary gravity would
    // only reach about -3, so this depends on the file's gravity too.
    EXPECT_LT(e.get(ghost)->transform().position().y, -5.0f) << "UI does not meet Default";
    EXPECT_EQ(e.service<engine::Physics>().gravity(), glm::vec3(0, -20, 0));
    EXPECT_FALSE(e.service<engine::Physics>().layers_collide(0, 1));
}

TEST(PhysicsSettings, BadLayerNameIsReportedWithTheFile) {
    test::ExpectErrors expected("physics", "physics.json");
    test::World w;
    w.dir.write("physics.json", R"({"ignore": [["Default", "Nope"]]})");
    test::LogWatch log;
    engine::Engine& e = w.start(-1);
    // Asking for the service is enough to have the bad name reported; no step is needed.
    e.service<engine::Physics>();
    ASSERT_EQ(log.errors().size(), 1u);
    // The message has to lead to the exact entry: the file, the field and the index of the pair in
    // the list.
    EXPECT_NE(log.errors()[0].find("physics.json: field \"ignore\"[0]"), std::string::npos) << log.errors()[0];
}

// Bodies and colliders come from scene files by their field names.
TEST(PhysicsScene, BodiesAndCollidersLoadFromTheSceneFile) {
    // The ground's center of -0.5 puts its top at y = 0. Zone stands where the ball lands, so a
    // trigger flag lost in loading would hold the ball up on the capsule.
    test::World w({{"Yard", R"({"objects": [
        {"name": "Ground", "components": [{"type": "BoxCollider", "fields": {"size": [20, 1, 20], "center": [0, -0.5, 0]}}]},
        {"name": "Ball", "transform": {"position": [0, 4, 0]}, "components": [
            {"type": "SphereCollider", "fields": {"radius": 0.5}},
            {"type": "RigidBody", "fields": {"mass": 2, "drag": 0.1}}]},
        {"name": "Zone", "components": [{"type": "CapsuleCollider", "fields": {"is_trigger": true, "radius": 1, "height": 3}}]}
    ]})"}});
    engine::Engine& e = w.start();
    w.step(120);
    EXPECT_NEAR(w.obj("Ball").transform().position().y, 0.5f, 0.05f);
    EXPECT_EQ(w.comp<engine::RigidBody>("Ball").mass, 2.0f);
    // Ground, Ball and Zone: the ball's collider and body count as one, and the trigger counts as
    // well.
    EXPECT_EQ(e.service<engine::Physics>().object_count(), 3u);
}

}  // namespace
