// Lookups by tag in a 10,000-object scene (1,000 roots of 10 objects, one
// "Player", 30 "Enemy" spread through it, half of the roots inactive):
//   BM_FindFirstWithTag  the hero by tag; reference walk_ns: the same answer
//                        from a walk of the whole hierarchy (how lookups were
//                        made before the engine kept tag lists), x_walk = index / walk
//   BM_FindWithTag       all 30 enemies, copied out in hierarchy order; the same reference
//   BM_HeroLookupPerFrame 100 behaviours that look the hero up in every update,
//                        against the same 100 that do not: extra_ns_per_frame
//   BM_FindByName        the hero by name ("Hero"), from the kept list of that
//                        name; reference walk_ns: the first active one by a walk
//   BM_FindComponents    the 30 enemies' Guard components by type, copied out in
//                        hierarchy order; reference walk_ns: a walk testing every
//                        component (how find_components worked before the type lists)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/engine.h"

namespace {

using bench::kDt;
using bench::seconds;
using engine::ObjectHandle;

class Guard : public engine::Behaviour {};

// After the timed loop: the lookup again over the same iterations and the walk
// over a thousandth of them, on one clock; index_ns, walk_ns, x_walk = index / walk.
template <class Index, class Walk>
void beside_walk(benchmark::State& s, Index&& index, Walk&& walk) {
    const auto n = s.iterations();
    const double t_index = seconds(n, index);
    const auto walk_n = std::max<benchmark::IterationCount>(1, n / 1000);
    const double t_walk = seconds(walk_n, walk);
    const double index_ns = t_index * 1e9 / static_cast<double>(n);
    const double walk_ns = t_walk * 1e9 / static_cast<double>(walk_n);
    s.counters["index_ns"] = index_ns;
    s.counters["walk_ns"] = walk_ns;
    s.counters["x_walk"] = index_ns / walk_ns;
}

struct City {
    bench::EmptyAssets assets;
    engine::Engine e{assets.config(), engine::PrefsStore::in_memory()};
    City() {
        int enemies = 0;
        for (int r = 0; r < 1000; ++r) {
            auto root = e.create_object("Block" + std::to_string(r));
            for (int c = 0; c < 9; ++c) {
                auto h = e.create_object("Part" + std::to_string(c), root);
                if (r == 700 && c == 4) {
                    e.get(h)->set_tag("Player");
                    e.get(h)->set_name("Hero");
                } else if (r % 33 == 1 && c == 2 && enemies < 30) {
                    e.get(h)->set_tag("Enemy");
                    e.get(h)->add_component<Guard>();
                    ++enemies;
                }
            }
            // Odd roots go inactive, unless they hold the hero or an enemy.
            if (r % 2 == 1 && r % 33 != 1) e.set_active(root, false);
        }
        e.frame(kDt);
    }
    std::vector<ObjectHandle> walk(const char* tag) const {
        std::vector<ObjectHandle> out;
        e.walk([&](engine::SceneObject& o) {
            if (o.active_in_hierarchy() && o.tag() == tag) out.push_back(o.handle());
        });
        return out;
    }
};

void BM_FindFirstWithTag(benchmark::State& s) {
    City city;
    for (auto _ : s) benchmark::DoNotOptimize(city.e.find_first_with_tag("Player"));
    beside_walk(s, [&] { benchmark::DoNotOptimize(city.e.find_first_with_tag("Player")); },
                [&] { benchmark::DoNotOptimize(city.walk("Player").front()); });
    s.counters["same_answer"] = city.e.find_first_with_tag("Player") == city.walk("Player").front();
}
BENCHMARK(BM_FindFirstWithTag);

void BM_FindWithTag(benchmark::State& s) {
    City city;
    for (auto _ : s) benchmark::DoNotOptimize(city.e.find_with_tag("Enemy"));
    beside_walk(s, [&] { benchmark::DoNotOptimize(city.e.find_with_tag("Enemy")); }, [&] { benchmark::DoNotOptimize(city.walk("Enemy")); });
    s.counters["found"] = static_cast<double>(city.e.find_with_tag("Enemy").size());
    s.counters["same_answer"] = city.e.find_with_tag("Enemy") == city.walk("Enemy");
}
BENCHMARK(BM_FindWithTag);

class HeroSeeker : public engine::Behaviour {
public:
    bool look = true;
    void update() override {
        if (look) benchmark::DoNotOptimize(engine().find_first_with_tag("Player"));
    }
};

void BM_HeroLookupPerFrame(benchmark::State& s) {
    City looking, idle;
    for (int i = 0; i < 100; ++i) {
        looking.e.get(looking.e.create_object("Seeker"))->add_component<HeroSeeker>();
        idle.e.get(idle.e.create_object("Seeker"))->add_component<HeroSeeker>().look = false;
    }
    looking.e.frame(kDt);
    idle.e.frame(kDt);
    for (auto _ : s) looking.e.frame(kDt);
    const auto n = s.iterations();
    const double t_look = seconds(n, [&] { looking.e.frame(kDt); });
    const double t_idle = seconds(n, [&] { idle.e.frame(kDt); });
    s.counters["frame_ns"] = t_look * 1e9 / static_cast<double>(n);
    s.counters["idle_frame_ns"] = t_idle * 1e9 / static_cast<double>(n);
    s.counters["extra_ns_per_frame"] = (t_look - t_idle) * 1e9 / static_cast<double>(n);
}
BENCHMARK(BM_HeroLookupPerFrame)->Unit(benchmark::kMicrosecond);

void BM_FindByName(benchmark::State& s) {
    City city;
    auto walk = [&] {
        engine::ObjectHandle found;
        city.e.walk([&](engine::SceneObject& o) {
            if (!found.is_set() && o.active_in_hierarchy() && o.name() == "Hero") found = o.handle();
        });
        return found;
    };
    for (auto _ : s) benchmark::DoNotOptimize(city.e.find_by_name("Hero"));
    beside_walk(s, [&] { benchmark::DoNotOptimize(city.e.find_by_name("Hero")); }, [&] { benchmark::DoNotOptimize(walk()); });
    s.counters["same_answer"] = city.e.find_by_name("Hero") == walk() && walk().is_set();
}
BENCHMARK(BM_FindByName);

void BM_FindComponents(benchmark::State& s) {
    City city;
    auto walk = [&] {
        std::vector<Guard*> out;
        city.e.walk([&](engine::SceneObject& o) {
            for (auto& c : o.components())
                if (auto* g = dynamic_cast<Guard*>(c.get())) out.push_back(g);
        });
        return out;
    };
    for (auto _ : s) benchmark::DoNotOptimize(city.e.find_components<Guard>());
    beside_walk(s, [&] { benchmark::DoNotOptimize(city.e.find_components<Guard>()); },
                [&] { benchmark::DoNotOptimize(walk()); });
    s.counters["found"] = static_cast<double>(city.e.find_components<Guard>().size());
    s.counters["same_answer"] = city.e.find_components<Guard>() == walk();
}
BENCHMARK(BM_FindComponents);

}  // namespace

BENCHMARK_MAIN();
