// Physics: 1,000 boxes settling and settled through the engine beside bare
// Bullet with the same bodies (columns *_x_raw), a playground frame with 50 enemies, 20
// traffic cars and 200 projectiles in flight, segment casts beside
// Bullet's own rayTest, and the first frame after 10,000 to 400,000 static
// colliders were loaded.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <memory>
#include <vector>

#include "engine/builtin.h"
#include "engine/engine.h"
#include "engine/physics.h"
#include "kit/kit.h"
#include "kit/path.h"
#include "kit/shooter.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// Same count through two operations, one clock: the ratio of the first to the second.
template <class A, class B>
double ratio(benchmark::IterationCount n, A&& ours, B&& raw) {
    auto seconds = [n](auto&& op) {
        const auto t0 = std::chrono::steady_clock::now();
        for (benchmark::IterationCount i = 0; i < n; ++i) op();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const double a = seconds(ours);
    return a / seconds(raw);
}

// 1,000 boxes in stacks of ten on a ground.
glm::vec3 box_position(int i) { return {static_cast<float>(i % 10) * 1.5f, 0.5f + static_cast<float>(i / 100) * 1.02f, static_cast<float>((i / 10) % 10) * 1.5f}; }

std::unique_ptr<engine::Engine> engine_with_boxes(int count) {
    engine::register_engine_types(engine::Registry::global());
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    auto e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
    auto g = e->create_object("Ground");
    e->get(g)->transform().set_position({0, -0.5f, 0});
    e->get(g)->add_component<engine::BoxCollider>().size = {200, 1, 200};
    for (int i = 0; i < count; ++i) {
        auto h = e->create_object("Box");
        e->get(h)->transform().set_position(box_position(i));
        e->get(h)->add_component<engine::BoxCollider>();
        e->get(h)->add_component<engine::RigidBody>();
    }
    return e;
}

// The same scene straight on Bullet, set up as the engine sets it up.
struct BareWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape ground_shape{btVector3(100, 0.5f, 100)};
    btBoxShape box_shape{btVector3(0.5f, 0.5f, 0.5f)};
    btCollisionObject ground;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    explicit BareWorld(int count) {
        world.setGravity(btVector3(0, -9.81f, 0));
        ground.setCollisionShape(&ground_shape);
        ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
        ground.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        world.addCollisionObject(&ground);
        btVector3 inertia(0, 0, 0);
        box_shape.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < count; ++i) {
            const glm::vec3 p = box_position(i);
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &box_shape, inertia);
            info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            info.m_angularDamping = 0.05f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
        }
    }
    ~BareWorld() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
        world.removeCollisionObject(&ground);
    }
    void step() { world.stepSimulation(kStep, 0); }
};

// 1,000 boxes dropped on the ground, through the engine and on bare Bullet,
// over fixed spans of steps the same on both sides: the first kSettling steps
// (boxes falling and coming to rest), then, from step kSettledFrom, kSettled
// steps with every box asleep. The two sides step in turns, one step each, so
// a change of machine load falls on both alike. Settling steps differ from one
// another, so that span compares totals; settled steps are all alike, so that
// span also compares the median step of each side, which a busy machine's
// stray pauses do not move.
constexpr int kSettling = 240;
constexpr int kSettledFrom = 900;
constexpr int kSettled = 600;
constexpr double kSettledGoal = 1.10;

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_PhysicsBoxesSettlingAndSettled(benchmark::State& s) {
    using clock = std::chrono::steady_clock;
    for (auto _ : s) {
        auto e = engine_with_boxes(1000);
        auto& physics = e->service<engine::Physics>();
        BareWorld bare(1000);
        std::vector<double> ours, raw;  // milliseconds per step
        auto span = [&](int steps) {
            ours.clear();
            raw.clear();
            for (int i = 0; i < steps; ++i) {
                const auto t0 = clock::now();
                physics.step(kStep);
                const auto t1 = clock::now();
                bare.step();
                const auto t2 = clock::now();
                ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                raw.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            }
        };
        auto total = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
        span(kSettling);
        s.counters["settling_ms"] = total(ours) / kSettling;
        s.counters["settling_raw_ms"] = total(raw) / kSettling;
        s.counters["settling_x_raw"] = total(ours) / total(raw);
        for (int i = kSettling; i < kSettledFrom; ++i) {
            physics.step(kStep);
            bare.step();
        }
        span(kSettled);
        s.counters["settled_ms"] = total(ours) / kSettled;
        s.counters["settled_raw_ms"] = total(raw) / kSettled;
        s.counters["settled_x_raw"] = total(ours) / total(raw);
        s.counters["settled_median_ms"] = median(ours);
        s.counters["settled_median_raw_ms"] = median(raw);
        s.counters["settled_median_x_raw"] = median(ours) / median(raw);
        s.counters["settled_goal_x"] = kSettledGoal;
        // Bodies awake at the end on each side: the settled span compares sleeping worlds.
        int awake = 0, awake_raw = 0;
        for (const auto* b : e->find_components<engine::RigidBody>()) awake += glm::length(b->velocity()) > 1e-3f;
        for (const auto& b : bare.bodies) awake_raw += b->isActive();
        s.counters["moving"] = awake;
        s.counters["awake_raw"] = awake_raw;
    }
}
BENCHMARK(BM_PhysicsBoxesSettlingAndSettled)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlaygroundFrame(benchmark::State& s) {
    engine::register_engine_types(engine::Registry::global());
    kit::register_kit_types(engine::Registry::global());
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    engine::Engine e(config, engine::PrefsStore::in_memory());
    if (!e.open_scene(e.scene_index_of("Playground"))) {
        s.SkipWithError("no Playground scene");
        return;
    }
    // 48 more enemies (50 with the scene's) round the block, 19 more cars (20).
    for (int i = 0; i < 48; ++i) {
        const float a = static_cast<float>(i) * 0.13f;
        e.instantiate("Enemy", {std::cos(a) * (28.0f + static_cast<float>(i % 3)), 0.0f, std::sin(a) * (28.0f + static_cast<float>(i % 3))},
                      glm::quat(1, 0, 0, 0));
    }
    for (int i = 0; i < 19; ++i) {
        const float r = 24.0f + static_cast<float>(i % 4) * 2.5f;
        auto h = e.instantiate("TrafficCar", {-r, 0.75f, -r}, glm::quat(1, 0, 0, 0));
        auto* path = e.get(h)->get_component<kit::PathFollower>();
        path->points = {{-r, 0.75f, -r}, {r, 0.75f, -r}, {r, 0.75f, r}, {-r, 0.75f, r}};
        path->distance = static_cast<float>(i) * 9.0f;
        path->rebuild();
    }
    e.frame(kStep);
    // 200 shots high above the street, slow enough to stay in flight.
    auto& shots = e.service<kit::Projectiles>();
    for (int i = 0; i < 200; ++i) {
        kit::Projectiles::Shot shot;
        shot.position = {static_cast<float>(i % 20) * 3.0f - 30.0f, 30.0f, static_cast<float>(i / 20) * 3.0f - 15.0f};
        shot.velocity = {0.0f, 0.0f, 2.0f};
        shot.life = 1e6f;
        shots.launch(shot);
    }
    for (auto _ : s) e.frame(kStep);
    s.counters["enemies"] = static_cast<double>(e.find_with_tag("Enemy").size());
    s.counters["in_flight"] = static_cast<double>(shots.in_flight().size());
    s.counters["objects"] = static_cast<double>(e.service<engine::Physics>().object_count());
}
BENCHMARK(BM_PlaygroundFrame)->Unit(benchmark::kMillisecond);

// 10,000 segment casts across the settled boxes; x_raw against Bullet's rayTest on the same scene.
void BM_SegmentCasts(benchmark::State& s) {
    auto e = engine_with_boxes(1000);
    auto& physics = e->service<engine::Physics>();
    BareWorld bare(1000);
    physics.step(kStep);
    bare.step();
    std::vector<std::pair<glm::vec3, glm::vec3>> segments;
    for (int i = 0; i < 10000; ++i) {
        const float t = static_cast<float>(i) * 0.0137f;
        segments.push_back({{-5.0f, 0.2f + static_cast<float>(i % 11), std::fmod(t * 7.0f, 15.0f)},
                            {20.0f, 0.2f + static_cast<float>((i * 7) % 11), std::fmod(t * 3.0f, 15.0f)}});
    }
    int hits = 0;
    auto ours = [&] {
        for (const auto& [a, b] : segments) hits += physics.linecast(a, b).has_value();
    };
    auto raw = [&] {
        for (const auto& [a, b] : segments) {
            const btVector3 from(a.x, a.y, a.z), to(b.x, b.y, b.z);
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            bare.world.rayTest(from, to, cb);
            hits += cb.hasHit();
        }
    };
    for (auto _ : s) ours();
    benchmark::DoNotOptimize(hits);
    s.counters["ns_per_cast"] = benchmark::Counter(static_cast<double>(s.iterations()) * 10000.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    s.counters["x_raw"] = ratio(s.iterations(), ours, raw);
}
BENCHMARK(BM_SegmentCasts)->Unit(benchmark::kMillisecond);

// The first frame after N static colliders were loaded: a city of boxes on a
// grid, listed row by row as a scene file lists them, and 100 crates falling
// onto them; every collider joins the world in that frame. first_frame_ms and
// ns_per_collider (flat across the sizes when the frame is linear; goal at
// 100,000: 300 ms) beside make_ms, making the same objects and colliders in
// the same run, and x_make = first frame / make. At 10,000 and 100,000 also
// raw_ms: bare Bullet given the same boxes one at a time and stepped once.
constexpr int kFallingCrates = 100;

glm::vec3 city_block(int i, int side) { return {static_cast<float>(i % side) * 4.0f, 1.5f, static_cast<float>(i / side) * 4.0f}; }

void BM_FirstFrameStaticColliders(benchmark::State& s) {
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    const int n = static_cast<int>(s.range(0));
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    engine::register_engine_types(engine::Registry::global());
    for (auto _ : s) {
        engine::EngineConfig config;
        config.assets = IRONSTREET_ASSETS;
        auto e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
        const auto t0 = clock::now();
        for (int i = 0; i < n; ++i) {
            auto h = e->create_object("Block");
            e->get(h)->transform().set_position(city_block(i, side));
            e->get(h)->add_component<engine::BoxCollider>().size = {2.0f, 3.0f, 2.0f};
        }
        for (int i = 0; i < kFallingCrates; ++i) {
            auto h = e->create_object("Crate");
            e->get(h)->transform().set_position(city_block(i * (n / kFallingCrates), side) + glm::vec3(0.0f, 2.0f, 0.0f));
            e->get(h)->add_component<engine::BoxCollider>();
            e->get(h)->add_component<engine::RigidBody>();
        }
        const auto t1 = clock::now();
        e->frame(kStep);
        const auto t2 = clock::now();
        s.SetIterationTime(ms(t1, t2) / 1e3);
        s.counters["first_frame_ms"] = ms(t1, t2);
        s.counters["ns_per_collider"] = ms(t1, t2) * 1e6 / n;
        s.counters["make_ms"] = ms(t0, t1);
        s.counters["x_make"] = ms(t1, t2) / ms(t0, t1);
        s.counters["in_world"] = static_cast<double>(e->service<engine::Physics>().object_count());
        e.reset();
        if (n > 100000) continue;
        // Bare Bullet, the same boxes added one at a time, and one step.
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher{&configuration};
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
        btBoxShape block(btVector3(1.0f, 1.5f, 1.0f));
        std::vector<btCollisionObject> blocks(static_cast<std::size_t>(n));
        const auto r0 = clock::now();
        for (int i = 0; i < n; ++i) {
            const glm::vec3 p = city_block(i, side);
            blocks[static_cast<std::size_t>(i)].setCollisionShape(&block);
            blocks[static_cast<std::size_t>(i)].setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            blocks[static_cast<std::size_t>(i)].setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
            world.addCollisionObject(&blocks[static_cast<std::size_t>(i)]);
        }
        world.stepSimulation(kStep, 0);
        s.counters["raw_ms"] = ms(r0, clock::now());
        for (auto& b : blocks) world.removeCollisionObject(&b);
    }
    s.counters["colliders"] = n;
    if (n == 100000) s.counters["goal_ms"] = 300.0;
}
BENCHMARK(BM_FirstFrameStaticColliders)->Arg(10000)->Arg(100000)->Arg(400000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
