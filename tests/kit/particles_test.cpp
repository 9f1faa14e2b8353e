// Particle systems and trails, simulated headless.
#include <gtest/gtest.h>

#include <vector>

#include "kit/particles.h"
#include "misc_world.h"

namespace {

using kit::ParticleSystem;

// Runs particle systems and trails frame by frame in a test world and compares counts, positions
// and colours with values worked out from rates, lifetimes and the 1/60 s frame. The usual path is
// to add a system through the fixture with its automatic start off, set its fields, call play or
// emit, step the world and read the particles back. The seed runs and the failing scene load build
// their engine by hand instead. Snapshots compare floats exactly, so the slightest drift or an
// extra particle shows.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override { w.start(); }
    ParticleSystem& system(const std::string& name, glm::vec3 at = glm::vec3(0.0f)) {
        auto& p = w.make(name, at).add_component<ParticleSystem>();
        p.play_on_awake = false;  // the test plays it once its fields are set
        return p;
    }
    test::KitWorld w;
};

// Everything a seed decides, for comparing runs.
std::vector<float> snapshot(const ParticleSystem& p) {
    std::vector<float> v;
    for (const auto& q : p.particles())
        v.insert(v.end(), {q.position.x, q.position.y, q.position.z, q.velocity.x, q.velocity.y, q.velocity.z, q.lifetime, q.size});
    return v;
}

// Leaves play() uncalled: the system starts by itself once the world steps, so its fields have to
// be set before w.step().
std::vector<float> run_fountain(std::uint32_t seed, std::uint64_t world_seed) {
    test::KitWorld w;
    engine::EngineConfig config;
    config.assets = w.dir.path();
    config.seed = world_seed;
    // Built by hand instead of with w.start(), because the world seed goes in through the config
    // before the scene opens.
    w.e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
    EXPECT_TRUE(w.e->open_scene(0));
    auto& p = w.make("fountain").add_component<ParticleSystem>();
    p.seed = seed;
    p.start_lifetime = {0.5f, 2.0f};
    p.start_speed = {1.0f, 8.0f};
    p.start_size = {0.1f, 0.4f};
    p.shape_angle = 40.0f;
    p.shape_radius = 0.5f;
    p.gravity_modifier = 1.0f;
    p.rate_over_time = 40.0f;
    // 1.5 s at 40 a second emits about 60 particles. Those that drew a shorter lifetime than their
    // age are gone, so the seed shapes the count too.
    w.step(90);
    return snapshot(p);
}

TEST(ParticleSeed, SameSeedSameParticlesWhateverTheRunsSeed) {
    const auto a = run_fountain(7, 1);
    // Eight floats a particle, so more than 100 means at least 13 particles and the comparisons
    // are not between empty lists.
    ASSERT_GT(a.size(), 100u);
    EXPECT_EQ(run_fountain(7, 1), a);
    EXPECT_EQ(run_fountain(7, 99), a) << "a set seed does not draw on the run's generator";
    EXPECT_NE(run_fountain(8, 1), a);
    // seed 0 draws from the run's generator: repeatable for a run seed, different across them
    EXPECT_EQ(run_fountain(0, 5), run_fountain(0, 5));
    EXPECT_NE(run_fountain(0, 5), run_fountain(0, 6));
}

TEST_F(ParticleTest, RateAndBurstsEmitTheirCountsEachCycle) {
    auto& p = system("sparks");
    p.duration = 1.0f;
    p.looping = true;
    // Ten seconds outlast the 1.75 s simulated here, so nothing expires and the live count equals
    // the number emitted.
    p.start_lifetime = {10.0f, 10.0f};
    p.rate_over_time = 30.0f;
    p.bursts = {{0.0f, 5}, {0.4f, 7}};
    p.play();
    w.step();
    EXPECT_EQ(p.particle_count(), 5u) << "the burst at 0, nothing of the rate yet (half a particle)";
    // 45 frames in, 0.75 x 30 = 22.5 gives 22 whole particles. The checks fall on half particles,
    // where float rounding can't tip the count.
    w.step(44);  // 0.75 s
    EXPECT_EQ(p.particle_count(), 5u + 7u + 22u);
    // 1.75 x 30 = 52.5 gives 52, and the bursts at 1.0 and 1.4 s bring the burst total to 24: 76
    // particles.
    w.step(60);  // 1.75 s: the second cycle fires its bursts again; the rate runs on across cycles
    EXPECT_EQ(p.particle_count(), 5u + 7u + 5u + 7u + 52u);
}

TEST_F(ParticleTest, ANonLoopingSystemStopsAfterItsDurationAndItsParticlesPlayOut) {
    auto& p = system("impact");
    p.duration = 0.5f;
    p.looping = false;
    p.start_lifetime = {0.25f, 1.0f};
    p.rate_over_time = 60.0f;
    p.play();
    w.step(30);
    EXPECT_FALSE(p.is_emitting());
    EXPECT_TRUE(p.is_alive());
    const std::size_t left = p.particle_count();
    EXPECT_GT(left, 0u);
    // Frame 90 is 1.5 s: 0.5 s of emission plus the 1 s upper end of the lifetime range.
    w.step(60);  // duration + the longest lifetime have passed
    EXPECT_EQ(p.particle_count(), 0u);
    EXPECT_FALSE(p.is_alive());
    EXPECT_FLOAT_EQ(p.max_lifetime(), 1.0f);
}

TEST_F(ParticleTest, StopStopsTheChildrenTooAndLetsParticlesLive) {
    auto& trail = system("trail");
    auto& child = *w.e->get(w.e->create_object("smoke", trail.object_handle()));
    auto& smoke = child.add_component<ParticleSystem>();
    smoke.play_on_awake = false;
    for (ParticleSystem* s : {&trail, &smoke}) {
        s->start_lifetime = {2.0f, 2.0f};
        s->rate_over_time = 60.0f;
    }
    trail.play();
    EXPECT_TRUE(smoke.is_emitting()) << "play goes to the child systems";
    w.step(30);
    trail.stop();
    // Stopped at 0.5 s and checked again at 1.0 s, no particle reaches its 2 s life, so equal
    // counts mean no emission rather than births balancing deaths.
    const std::size_t a = trail.particle_count(), b = smoke.particle_count();
    w.step(30);
    EXPECT_FALSE(smoke.is_emitting());
    EXPECT_EQ(trail.particle_count(), a);
    EXPECT_EQ(smoke.particle_count(), b);
    trail.stop(true, true);
    EXPECT_EQ(trail.particle_count() + smoke.particle_count(), 0u);
}

TEST_F(ParticleTest, GravitySizeAndColourOverLife) {
    auto& p = system("drop");
    p.start_lifetime = {2.0f, 2.0f};
    p.start_speed = {0.0f, 0.0f};
    p.start_size = {2.0f, 2.0f};
    p.size_over_life = {1.0f, 0.0f};
    p.start_color = {1.0f, 1.0f, 1.0f, 1.0f};
    p.end_color = {1.0f, 0.0f, 0.0f, 0.0f};
    p.gravity_modifier = 2.0f;
    p.rate_over_time = 0.0f;
    // Emits without play(); with the rate at 0 this stays the single particle.
    p.emit(1);
    w.step(60);
    ASSERT_EQ(p.particle_count(), 1u);
    const kit::Particle& q = p.particles()[0];
    // One second at twice 9.81 from rest gives -19.62. Age 1 of 2 s is halfway, so the size is 2 x
    // 0.5 and green and alpha are 0.5.
    EXPECT_NEAR(q.velocity.y, -9.81f * 2.0f, 1e-3f);
    EXPECT_NEAR(q.size, 1.0f, 1e-4f) << "halfway through its life";
    EXPECT_NEAR(q.color.g, 0.5f, 1e-4f);
    EXPECT_NEAR(q.color.a, 0.5f, 1e-4f);
}

TEST_F(ParticleTest, TimeScaleZeroFreezesScaledSystems) {
    auto& p = system("fire");
    p.rate_over_time = 60.0f;
    p.start_speed = {1.0f, 1.0f};
    p.play();
    w.step(10);
    const auto before = snapshot(p);
    w.e->set_time_scale(0.0f);
    w.step(30);
    EXPECT_EQ(snapshot(p), before);
}

TEST_F(ParticleTest, WorldSpaceParticlesStayBehindAMovingEmitter) {
    auto& p = system("exhaust");
    p.start_speed = {0.0f, 0.0f};
    p.rate_over_time = 0.0f;
    p.emit(1);
    p.object().transform().set_position({10.0f, 0.0f, 0.0f});
    w.step(5);
    EXPECT_EQ(p.particles()[0].position, glm::vec3(0.0f));
}

TEST_F(ParticleTest, ADetachedTrailFadesWhereItWasLeftAndGoes) {
    engine::SceneObject& bullet = w.make("bullet");
    engine::SceneObject& tail = *w.e->get(w.e->create_object("tail", bullet.handle()));
    tail.transform().set_position({0.0f, 0.0f, -0.5f});
    // Kept by value, as the last check comes after the object and its trail are gone.
    const engine::ObjectHandle tail_handle = tail.handle();
    auto& t = tail.add_component<kit::Trail>();
    t.time = 0.5f;
    t.destroy_when_faded = true;
    for (int i = 0; i < 30; ++i) {
        bullet.transform().translate({0.0f, 0.0f, 1.0f});
        w.step();
    }
    ASSERT_GT(t.points().size(), 20u);
    const glm::vec3 left_at = tail.world_position();
    t.detach();
    EXPECT_FALSE(tail.parent().is_set());
    EXPECT_EQ(tail.world_position(), left_at);
    w.e->destroy(bullet.handle());  // the projectile goes
    w.step();
    ASSERT_TRUE(w.e->alive(t.handle()));
    const std::size_t n = t.points().size();
    EXPECT_GT(n, 0u);
    EXPECT_LT(t.color_of(t.points()[0]).a, t.color_of(t.points()[n - 1]).a) << "older points are fainter";
    // 29 frames after the detach is 0.48 s, inside the 0.5 s fade, so t can still be read; three
    // more make 0.53 s and the object goes.
    w.step(28);
    EXPECT_LT(t.points().size(), n);
    w.step(3);
    EXPECT_FALSE(w.e->alive(tail_handle)) << "gone once the last point faded";
}

TEST_F(ParticleTest, BurstsReadFromASceneFile) {
    test::ExpectErrors expected("scene", "cuont");
    test::KitWorld scene(R"({"objects": [{"name": "Boom", "components": [{"type": "ParticleSystem", "fields": {
        "looping": false, "duration": 1, "rate_over_time": 0, "seed": 3, "bursts": [{"time": 0, "count": 12}]}}]}]})");
    scene.start();
    scene.step();
    EXPECT_EQ(scene.comp<ParticleSystem>("Boom").particle_count(), 12u);
    EXPECT_EQ(scene.comp<ParticleSystem>("Boom").current_seed(), 3u);

    test::LogWatch log;
    test::KitWorld bad(R"({"objects": [{"name": "Boom", "components": [{"type": "ParticleSystem", "fields": {
        "bursts": [{"time": 0, "cuont": 12}]}}]}]})");
    engine::EngineConfig config;
    config.assets = bad.dir.path();
    // Opened by hand because the load has to fail here: the unknown key in one burst rejects the
    // whole scene.
    bad.e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
    EXPECT_FALSE(bad.e->open_scene(0));
    ASSERT_FALSE(log.errors().empty());
    EXPECT_NE(log.errors()[0].find("bursts"), std::string::npos) << log.errors()[0];
}

}  // namespace
