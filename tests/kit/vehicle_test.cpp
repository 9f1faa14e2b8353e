// The vehicle controller: throttle, brake, steering, wheel visuals, engine
// sound, switching it off, the vehicle camera and the input actions.
#include <gtest/gtest.h>

#include "engine/audio.h"
#include "kit/input.h"
#include "play_support.h"

namespace {

// Each test builds a car from a box body, a looping engine sound source, a controller and four
// wheel objects, then sets controls, steps frames and reads back motion, wheel poses, sound or
// camera. Input is off by default, so the values passed to set_controls drive the car until a test
// hands it to the input actions.
class Vehicle : public play_test::Fixture {
protected:
    kit::VehicleController& car(const std::string& name = "Car", glm::vec3 at = {0, 1.2f, 0}) {
        engine::SceneObject& o = box(name, at, {1.8f, 0.8f, 4.0f}, 800.0f);
        auto& sound = o.add_component<engine::AudioSource>();
        sound.clip = "engine";
        auto& v = o.add_component<kit::VehicleController>();
        v.use_input = false;
        v.engine_sounds.push_back(sound.handle().as<engine::AudioSource>());
        // x is the outer loop, so wheel 0 is at (-0.85, 1.3), 1 at (-0.85, -1.3), 2 at (0.85, 1.3)
        // and 3 at (0.85, -1.3). Tests that read wheel 0 rely on it being a front wheel at
        // negative x.
        for (float x : {-0.85f, 0.85f})
            for (float z : {1.3f, -1.3f}) {
                engine::SceneObject& wheel = *e->get(e->create_object("Wheel"));
                v.wheels.push_back({wheel.handle(), {x, -0.3f, z}, 0.35f, z > 0.0f});
            }
        // The wheels came after it switched on: off and on again builds them.
        v.set_enabled(false);
        v.set_enabled(true);
        return v;
    }
    // The x part is the sine of the heading for a level car: 0.3 is about 17 degrees towards +x.
    glm::vec3 forward(const kit::VehicleController& v) { return v.object().transform().rotation() * glm::vec3(0, 0, 1); }
};

TEST_F(Vehicle, AcceleratesBrakesAndTurns) {
    auto& v = car();
    step(60);
    EXPECT_NEAR(v.speed(), 0.0f, 0.2f) << "settled on its wheels";
    const float rest_y = v.object().transform().position().y;
    // The body is 0.8 high, so a centre above 0.4 means its underside is clear of ground at y = 0.
    EXPECT_GT(rest_y, 0.4f);
    v.set_controls(1.0f, 0.0f, 0.0f);
    step(120);
    const float fast = v.speed();
    EXPECT_GT(fast, 5.0f);
    EXPECT_GT(v.object().transform().position().z, 5.0f);
    EXPECT_NEAR(v.object().transform().position().x, 0.0f, 0.2f) << "straight ahead";
    v.set_controls(0.0f, 1.0f, 0.0f);
    step(180);
    EXPECT_LT(v.speed(), 0.5f) << "the brakes stop it";
    // Steering changes the heading only while the car rolls, so the braked car gets some throttle
    // too.
    v.set_controls(0.6f, 0.0f, 1.0f);
    step(120);
    EXPECT_GT(forward(v).x, 0.3f) << "steer +1 turns right (towards +x)";
    EXPECT_GT(v.object().transform().position().x, 0.5f);
}

TEST_F(Vehicle, WheelVisualsFollowAndSpin) {
    auto& v = car();
    step(30);
    engine::SceneObject& wheel = *e->get(v.wheels[0].visual);
    EXPECT_NEAR(wheel.transform().position().x, -0.85f, 0.05f);
    const float spin0 = v.wheel_spin(0);
    const glm::quat r0 = wheel.transform().rotation();
    v.set_controls(1.0f, 0.0f, 0.0f);
    step(60);
    EXPECT_GT(std::abs(v.wheel_spin(0) - spin0), 3.0f) << "radians turned";
    EXPECT_GT(wheel.transform().position().z, v.object().transform().position().z) << "a front wheel stays at the front";
    // q and -q are the same rotation, hence the abs. The dot is the cosine of half the angle
    // between the poses, so 1e-4 asks for roughly 1.6 degrees.
    EXPECT_GT(1.0f - std::abs(glm::dot(wheel.transform().rotation(), r0)), 1e-4f) << "the visual turned";
}

TEST_F(Vehicle, BeforeItsFirstStepASwitchedOnCarsWheelsHangAtRestBelowTheirMounts) {
    auto& v = car();
    step(60);  // settled: every spring is pressed in
    // Taken over in a frame with no physics step (the game's time held still): the
    // new vehicle's wheels are read before any ray found the ground.
    e->set_time_scale(0.0f);
    v.set_enabled(false);
    v.set_enabled(true);
    step(1);
    const glm::mat4 chassis = v.object().world_matrix();
    auto& physics = e->service<engine::Physics>();
    for (std::size_t i = 0; i < v.wheels.size(); ++i) {
        const glm::vec3 mount = glm::vec3(chassis * glm::vec4(v.wheels[i].connection, 1.0f));
        // Column 1 is the chassis's up axis in world space; using it keeps the expected position
        // right when the body is tilted, and normalizing drops any scale.
        const glm::vec3 down = -glm::normalize(glm::vec3(chassis[1]));
        const engine::WheelPose p = physics.vehicle_wheel(v.vehicle_id(), i);
        EXPECT_LT(glm::distance(p.position, mount + down * v.suspension_rest), 1e-4f) << "wheel " << i;
        EXPECT_FALSE(p.on_ground) << "wheel " << i;
        EXPECT_LT(glm::distance(e->get(v.wheels[i].visual)->world_position(), p.position), 1e-4f) << "visual " << i;
    }
}

TEST_F(Vehicle, SwitchedOffItStopsDrivingAndItsEngineSoundStops) {
    auto& v = car();
    auto& sound = *v.object().get_component<engine::AudioSource>();
    step(30);
    EXPECT_TRUE(sound.is_playing());
    v.set_enabled(false);
    EXPECT_FALSE(sound.is_playing());
    // An id of 0 means no physics vehicle exists while the controller is off.
    EXPECT_EQ(v.vehicle_id(), 0);
    v.set_controls(1.0f, 0.0f, 0.0f);
    step(120);
    EXPECT_NEAR(v.object().transform().position().z, 0.0f, 0.3f) << "no engine";
    v.set_enabled(true);
    EXPECT_TRUE(sound.is_playing());
    v.set_controls(1.0f, 0.0f, 0.0f);
    step(60);
    EXPECT_GT(v.object().transform().position().z, 1.0f);
}

TEST_F(Vehicle, TimeScaleZeroFreezesIt) {
    auto& v = car();
    step(30);
    v.set_controls(1.0f, 0.0f, 0.0f);
    // The car must be moving before time stops, or standing still would prove nothing.
    step(30);
    const glm::vec3 p = v.object().transform().position();
    e->set_time_scale(0.0f);
    step(60);
    EXPECT_EQ(v.object().transform().position(), p);
}

TEST_F(Vehicle, DrivesFromTheInputActions) {
    auto& v = car();
    v.use_input = true;
    auto& in = e->service<kit::InputActions>();
    step(30);
    in.set_axis(kit::Action::accelerate, 1.0f);
    step(90);
    EXPECT_GT(v.speed(), 3.0f);
    in.set_axis(kit::Action::accelerate, 0.0f);
    in.set_axis(kit::Action::brake, 1.0f);
    step(150);
    EXPECT_LT(v.speed(), 0.5f);
}

TEST_F(Vehicle, CameraFollowsTheVehicleItIsToldTo) {
    // The cars stand 10 apart on x, so the camera's x alone tells which one it follows.
    auto& a = car("A", {0, 1.2f, 0});
    auto& b = car("B", {10, 1.2f, 0});
    auto& cam = w.make("Camera").add_component<kit::VehicleCamera>();
    cam.follow(a);
    step(5);
    EXPECT_NEAR(cam.object().transform().position().x, 0.0f, 0.1f);
    EXPECT_LT(cam.object().transform().position().z, -cam.distance + 0.5f) << "behind";
    cam.follow(b);
    // A single frame must take the camera from x = 0 to 10: a new target is a cut, not a glide.
    step();
    EXPECT_NEAR(cam.object().transform().position().x, 10.0f, 0.1f);
}

// A wall behind the car: the camera stops before it, never inside it (where
// the picture would be black).
TEST_F(Vehicle, CameraStopsBeforeAWallBehindTheVehicle) {
    auto& a = car("A", {0, 1.2f, 0});
    auto& cam = w.make("Camera").add_component<kit::VehicleCamera>();
    cam.follow(a);
    step(5);
    const float free_z = cam.object().transform().position().z;
    ASSERT_LT(free_z, -cam.distance + 0.5f);
    // Centred at z = -4 and 0.4 thick, the wall has its near face at -3.8; with 0.2 of clearance
    // the camera must be beyond -3.6.
    box("Wall", {0, 3, -4.0f}, {8, 6, 0.4f});
    step();
    const glm::vec3 at = cam.object().world_position();
    EXPECT_GT(at.z, -3.8f + 0.2f) << "in front of the wall";
    // Both capsule ends are the same point, which makes the query a sphere of radius 0.2.
    EXPECT_TRUE(physics().capsule_overlaps(at, at, 0.2f).empty()) << "no wall within 0.2 m of the camera";
}

}  // namespace
