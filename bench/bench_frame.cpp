// A frame of a play scene at the city's size, headless on one core:
// 10,000 objects (half of them under inactive roots), a ground, 1,000 static
// buildings, the hero, 30 enemies chasing and shooting at him, 20 cars on
// closed paths (kinematic bodies), and 200 projectiles in flight, on the
// kit's real components and the physics world.
//   frame_ms          one steady frame (after kSettle frames), goal: under 2 ms
//   empty_frame_ms    reference: a frame of an engine with no objects, same run
//   allocs_per_frame  heap allocations in a steady frame, counted at the
//                     allocator (malloc, calloc, realloc, aligned; operator new
//                     ends in malloc), goal 0; bytes_per_frame beside it
// The sanitizer build has its own allocator: there the counts read -1.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "alloc_counter.h"
#include "bench_support.h"
#include "engine/builtin.h"
#include "engine/engine.h"
#include "engine/physics.h"
#include "kit/character.h"
#include "kit/kit.h"
#include "kit/path.h"
#include "kit/shooter.h"

namespace {

using bench::kDt;
using engine::ObjectHandle;

constexpr int kObjects = 10000;
constexpr int kSettle = 120;

struct PlayScene {
    bench::EmptyAssets assets;
    engine::Engine e{assets.config(), engine::PrefsStore::in_memory()};
    int objects = 0;

    engine::SceneObject& make(const std::string& name, glm::vec3 p, ObjectHandle parent = {}) {
        ++objects;
        engine::SceneObject& o = *e.get(e.create_object(name, parent));
        o.transform().set_position(p);
        return o;
    }

    PlayScene() {
        engine::register_physics_types(engine::Registry::global());
        kit::register_kit_types(engine::Registry::global());
        make("Ground", {0, -0.5f, 0}).add_component<engine::BoxCollider>().size = {600, 1, 600};

        // Buildings along a grid of streets, away from the square where the fight is.
        for (int i = 0; i < 1000; ++i) {
            const float x = -250.0f + static_cast<float>(i % 32) * 16.0f;
            const float z = 60.0f + static_cast<float>(i / 32) * 6.0f;
            make("Building", {x, 5.0f, z}).add_component<engine::BoxCollider>().size = {8, 10, 4};
        }

        auto& hero = make("Hero", {0, 1, 0});
        hero.set_tag("Player");
        auto& hc = hero.add_component<kit::CharacterController>();
        hc.max_health = hc.health = 1e9f;  // he stands the whole run

        for (int i = 0; i < 30; ++i) {
            const float a = static_cast<float>(i) * 6.2831853f / 30.0f;
            auto& o = make("Enemy", {18.0f * std::cos(a), 1, 18.0f * std::sin(a)});
            o.set_tag("Enemy");
            o.add_component<kit::CharacterController>();
            auto& ai = o.add_component<kit::EnemyAI>();
            ai.weapon.fire_rate = 1.0f;
        }

        for (int i = 0; i < 20; ++i) {
            const float r = 30.0f + static_cast<float>(i) * 1.5f;
            auto& car = make("Car", {r, 0.8f, 0});
            car.add_component<engine::BoxCollider>().size = {1.8f, 1.4f, 4.2f};
            car.add_component<engine::RigidBody>().is_kinematic = true;
            auto& f = car.add_component<kit::PathFollower>();
            f.points = {{r, 0.8f, -r}, {r, 0.8f, r}, {-r, 0.8f, r}, {-r, 0.8f, -r}};
            f.closed = true;
            f.speed = 8.0f;
        }

        // The rest: blocks of ten plain objects, every other block inactive.
        for (int block = 0; objects < kObjects; ++block) {
            auto& root = make("Block", {static_cast<float>(block), 0, -200});
            for (int c = 0; c < 9 && objects < kObjects; ++c) make("Part", {0, static_cast<float>(c), 0}, root.handle());
            if (block % 2 == 1) root.set_active(false);
        }

        // 200 shots high above the city, slow and long-lived: in flight the whole run.
        auto& shots = e.service<kit::Projectiles>();
        for (int i = 0; i < 200; ++i) {
            kit::Projectiles::Shot s;
            s.position = {static_cast<float>(i) - 100.0f, 300.0f, 0.0f};
            s.velocity = {0.0f, 0.01f, 0.0f};
            s.life = 1e6f;
            shots.launch(std::move(s));
        }
        for (int i = 0; i < kSettle; ++i) e.frame(kDt);
    }
};

void pin_to_one_core() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    sched_setaffinity(0, sizeof(set), &set);
}

void BM_PlayFrame(benchmark::State& s) {
    pin_to_one_core();
    PlayScene scene;
    const bench::EmptyAssets assets;
    engine::Engine empty(assets.config(), engine::PrefsStore::in_memory());
    empty.frame(kDt);

    for (auto _ : s) scene.e.frame(kDt);

    const auto n = s.iterations();
    g_allocs = 0;
    g_bytes = 0;
    const double t_frame = bench::seconds(n, [&] { scene.e.frame(kDt); });
    const double allocs = static_cast<double>(g_allocs.load()), bytes = static_cast<double>(g_bytes.load());
    const double t_empty = bench::seconds(n, [&] { empty.frame(kDt); });
    s.counters["frame_ms"] = t_frame * 1e3 / static_cast<double>(n);
    s.counters["empty_frame_ms"] = t_empty * 1e3 / static_cast<double>(n);
    s.counters["allocs_per_frame"] = kCountsMalloc ? allocs / static_cast<double>(n) : -1.0;
    s.counters["bytes_per_frame"] = kCountsMalloc ? bytes / static_cast<double>(n) : -1.0;
    s.counters["objects"] = scene.objects;
    s.counters["shots_in_flight"] = static_cast<double>(scene.e.service<kit::Projectiles>().in_flight().size());
    s.SetLabel("goals: frame_ms < 2, allocs_per_frame 0");
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
