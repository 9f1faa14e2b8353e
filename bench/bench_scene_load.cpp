// Loading a 5,000-object scene, generated into a private assets folder:
// 50 roots, 9 groups under each, 10 items under each group; every object has
// a transform and two or three components with fields, 14,500 references in
// all (objects, components, lists of them, button targets).
//   Big           every object written out in the scene file
//   BigTemplated  each group (11 objects) a copy of templates/Group.json with
//                 overrides: 450 copies. Its parse_ms is the scene file's
//                 only: each copy reads and parses the template inside the plan.
//
//   BM_OpenScene   Engine::open_scene from an empty scene (the runner's start):
//                  read, parse, plan, build, awake and enable. Reference
//                  columns: parse_ms is the scene file read and parsed whole
//                  into one JSON document (the load parses it a root object
//                  at a time, between planning them), x_parse = open / parse.
//   BM_SceneSwitch load_scene + the frame that switches + the next frame (the
//                  5,000 objects' start()), split into
//                    parse_ms   reading and parsing the file whole, as above
//                    plan_ms    load_scene minus that parse: checking every
//                               object, component, field and reference
//                    build_ms   the switch frame: objects adopted, references
//                               bound, awake and on_enable
//                    start_ms   the next frame: start() and the first update()
//                    teardown_ms (not in the time) the switch back to the empty scene
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <sched.h>
#include <sys/resource.h>

#include "bench_support.h"
#include "engine/builtin.h"
#include "engine/engine.h"
#include "engine/json_view.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "game/register.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kRoots = 50, kGroups = 9, kItems = 10;  // 50 + 450 + 4,500 objects

// A behaviour with a field of every kind a scene file sets.
class Crate : public engine::Behaviour {
public:
    int count = 0;
    float weight = 0.0f;
    std::string label;
    glm::vec3 offset{0.0f};
    engine::ObjectHandle owner;
    engine::Handle<engine::Text> caption;
    std::vector<engine::ObjectHandle> neighbours;
};

void register_types() {
    static const bool done = [] {
        auto& r = engine::Registry::global();
        engine::register_engine_types(r);
        r.behaviour<Crate>("BenchCrate")
            .field("count", &Crate::count)
            .field("weight", &Crate::weight)
            .field("label", &Crate::label)
            .field("offset", &Crate::offset)
            .field("owner", &Crate::owner)
            .field("caption", &Crate::caption)
            .field("neighbours", &Crate::neighbours);
        return true;
    }();
    (void)done;
}

std::string ref_to(std::string_view path) { return fmt::format(R"({{"ref": "{}"}})", path); }

std::string transform(int i) {
    return fmt::format(R"("transform": {{"position": [{}, {}, 1.5], "rotation": [0, {}, 0], "scale": [1, 1, 1]}})", i % 17, i % 5, i % 360);
}

constexpr std::string_view kRect =
    R"({"type": "RectTransform", "fields": {"anchor_min": [0.1, 0.2], "anchor_max": [0.9, 0.8], "size_delta": [120, 40]}})";

// One item: a Text and a crate pointing at its group, at its own caption and at
// the item before it; paths as the file that holds the item sees them.
std::string item(const std::string& group_path, int k, int serial) {
    const std::string path = fmt::format("{}/Item{}", group_path, k);
    const std::string prev = fmt::format("{}/Item{}", group_path, k == 0 ? 0 : k - 1);
    return fmt::format(
        R"({{"name": "Item{}", "tag": "inventory", "layer": "UI", {}, "components": [{}, )"
        R"({{"type": "Text", "fields": {{"text": "item {}", "font_size": 24, "color": [1, 1, 1, 1]}}}}, )"
        R"({{"type": "BenchCrate", "fields": {{"count": {}, "weight": 2.5, "label": "crate {}", "offset": [0, 1, 0], )"
        R"("owner": {}, "caption": {}, "neighbours": [{}, null]}}}}]}})",
        k, transform(serial), kRect, serial, serial, serial, ref_to(group_path), ref_to(path), ref_to(prev));
}

// A group: a button whose binding targets its root, and its ten items.
std::string group(const std::string& root_path, const std::string& group_path, int j, int& serial, bool active) {
    std::string s = fmt::format(
        R"({{"name": "Group{}", "active": {}, {}, "components": [{}, )"
        R"({{"type": "Button", "fields": {{"on_click": [{{"target": {}, "type": "GameObject", "method": "SetActive", "arg": true}}]}}}}], )"
        R"("children": [)",
        j, active, transform(serial), kRect, ref_to(root_path));
    ++serial;
    for (int k = 0; k < kItems; ++k) {
        if (k) s += ", ";
        s += item(group_path, k, serial++);
    }
    return s + "]}";
}

std::string root(int i, int& serial, bool templated) {
    const std::string name = fmt::format("Root{}", i);
    std::string s = fmt::format(R"({{"name": "{}", {}, "components": [{}, {{"type": "BenchCrate", "fields": {{"owner": {}, "caption": {}, "neighbours": [)",
                                name, transform(serial), kRect, ref_to(name + "/Group0"), ref_to(name + "/Group0/Item0"));
    ++serial;
    for (int j = 0; j < kGroups; ++j) {
        if (j) s += ", ";
        s += ref_to(fmt::format("{}/Group{}", name, j));
    }
    s += R"(]}}], "children": [)";
    for (int j = 0; j < kGroups; ++j) {
        if (j) s += ", ";
        if (templated) {
            s += fmt::format(R"({{"template": "Group", "name": "Group{}", {}, "overrides": {{"BenchCrate": {{"count": {}}}}}}})", j,
                             transform(serial), serial);
            serial += 1 + kItems;
        } else {
            s += group(name, fmt::format("{}/Group{}", name, j), j, serial, j != kGroups - 1);
        }
    }
    return s + "]}";
}

// The template: a group whose root also carries a crate, so copies can override it.
std::string group_template() {
    int serial = 0;
    std::string s = fmt::format(R"({{"objects": [{{"name": "Group", "components": [{}, {{"type": "BenchCrate", "fields": {{"owner": {}}}}}], "children": [)",
                                kRect, ref_to("Group/Item0"));
    for (int k = 0; k < kItems; ++k) {
        if (k) s += ", ";
        s += item("Group", k, serial++);
    }
    return s + "]}]}";
}

std::string scene(bool templated) {
    int serial = 0;
    std::string s = "{\"objects\": [\n";
    for (int i = 0; i < kRoots; ++i) {
        if (i) s += ",\n";
        s += root(i, serial, templated);
    }
    return s + "\n]}\n";
}

// Ten objects under one root: the root and nine items, as `item` writes them.
std::string ten(const std::string& name, int& serial) {
    std::string s = fmt::format(R"({{"name": "{}", {}, "components": [{}], "children": [)", name, transform(serial++), kRect);
    for (int k = 0; k < 9; ++k) s += (k ? ", " : "") + item(name, k, serial++);
    return s + "]}";
}

// A scene of `n` objects (n a multiple of ten): n / 10 roots of ten.
std::string sized_scene(int n) {
    int serial = 0;
    std::string s = "{\"objects\": [\n";
    for (int i = 0; i < n / 10; ++i) s += (i ? ",\n" : "") + ten(fmt::format("Root{}", i), serial);
    return s + "\n]}\n";
}

constexpr int kSizes[] = {1000, 5000, 10000, 100000};

class BigAssets {
public:
    BigAssets() : dir_("scene-load") {
        dir_.write("project.json",
                   R"({"scenes": ["Empty", "Big", "BigTemplated", "Objects1000", "Objects5000", "Objects10000", "Objects100000"], "layers": ["Default", "UI"]})");
        dir_.write("scenes/Empty.json", R"({"objects": []})");
        dir_.write("scenes/Big.json", scene(false));
        dir_.write("scenes/BigTemplated.json", scene(true));
        for (int n : kSizes) dir_.write(fmt::format("scenes/Objects{}.json", n), sized_scene(n));
        dir_.write("templates/Group.json", group_template());
        int serial = 0;
        dir_.write("templates/Ten.json", "{\"objects\": [" + ten("Ten", serial) + "]}");
    }
    engine::EngineConfig config() const {
        engine::EngineConfig c;
        c.assets = dir_.path();
        return c;
    }
    std::string file(int index) const { return (dir_.path() / "scenes" / (index == 1 ? "Big.json" : "BigTemplated.json")).string(); }

private:
    bench::TempDir dir_;
};

const BigAssets& assets() {
    static const BigAssets a;
    return a;
}

double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

// The scene file read and parsed alone.
double parse_seconds(const std::string& file) {
    const engine::AssetRoot folder(std::filesystem::path(file).parent_path());
    const auto t0 = clock_type::now();
    engine::JsonDocument doc;
    std::string error;
    const bool ok = doc.load(folder, file, error);
    benchmark::DoNotOptimize(ok);
    return since(t0);
}

std::size_t live_objects(const engine::Engine& e) {
    std::size_t n = 0;
    e.walk([&](engine::SceneObject&) { ++n; });
    return n;
}

void BM_OpenScene(benchmark::State& s) {
    register_types();
    engine::log::set_echo_level(engine::log::Level::warn);  // one "scene loaded" line per load
    const int index = static_cast<int>(s.range(0));
    engine::Engine e(assets().config(), engine::PrefsStore::in_memory());
    e.open_scene(0);
    double open = 0.0, parse = 0.0, teardown = 0.0;
    std::size_t objects = 0;
    for (auto _ : s) {
        const auto t_open = clock_type::now();
        if (!e.open_scene(index)) {
            s.SkipWithError("the generated scene was refused (see the log)");
            break;
        }
        open += since(t_open);
        s.PauseTiming();
        objects = live_objects(e);
        parse += parse_seconds(assets().file(index));
        const auto t0 = clock_type::now();
        e.open_scene(0);
        teardown += since(t0);
        s.ResumeTiming();
    }
    const auto avg = benchmark::Counter::kAvgIterations;
    s.counters["objects"] = static_cast<double>(objects);
    s.counters["parse_ms"] = benchmark::Counter(parse * 1e3, avg);
    s.counters["teardown_ms"] = benchmark::Counter(teardown * 1e3, avg);
    s.counters["x_parse"] = parse > 0.0 ? open / parse : 0.0;
    s.SetLabel(index == 1 ? "Big" : "BigTemplated");
}

void BM_SceneSwitch(benchmark::State& s) {
    register_types();
    engine::log::set_echo_level(engine::log::Level::warn);
    const int index = static_cast<int>(s.range(0));
    const std::string name = index == 1 ? "Big" : "BigTemplated";
    engine::Engine e(assets().config(), engine::PrefsStore::in_memory());
    e.open_scene(0);
    e.frame(bench::kDt);
    double parse = 0.0, plan = 0.0, build = 0.0, start = 0.0, teardown = 0.0;
    for (auto _ : s) {
        auto t0 = clock_type::now();
        if (!e.load_scene(name)) {
            s.SkipWithError("the generated scene was refused (see the log)");
            break;
        }
        const double t_load = since(t0);
        t0 = clock_type::now();
        e.frame(bench::kDt);
        const double t_build = since(t0);
        t0 = clock_type::now();
        e.frame(bench::kDt);
        const double t_start = since(t0);
        s.SetIterationTime(t_load + t_build + t_start);

        const double t_parse = parse_seconds(assets().file(index));
        parse += t_parse;
        plan += t_load - t_parse;
        build += t_build;
        start += t_start;
        t0 = clock_type::now();
        e.load_scene(0);
        e.frame(bench::kDt);
        teardown += since(t0);
    }
    const auto avg = benchmark::Counter::kAvgIterations;
    s.counters["parse_ms"] = benchmark::Counter(parse * 1e3, avg);
    s.counters["plan_ms"] = benchmark::Counter(plan * 1e3, avg);
    s.counters["build_ms"] = benchmark::Counter(build * 1e3, avg);
    s.counters["start_ms"] = benchmark::Counter(start * 1e3, avg);
    s.counters["teardown_ms"] = benchmark::Counter(teardown * 1e3, avg);
    s.SetLabel(name);
}

// Engine::instantiate of the ten-object template (30 components, 30
// references), objects awake and enabled; the copies are destroyed untimed
// in batches. Goal: under 3 µs a copy.
void BM_CloneTemplate(benchmark::State& s) {
    register_types();
    engine::log::set_echo_level(engine::log::Level::warn);
    engine::Engine e(assets().config(), engine::PrefsStore::in_memory());
    e.open_scene(0);
    e.frame(bench::kDt);
    constexpr int kBatch = 100;
    std::vector<engine::ObjectHandle> made;
    made.reserve(kBatch);
    double first = 0.0;
    bool have_first = false;
    for (auto _ : s) {
        const auto t0 = clock_type::now();
        for (int i = 0; i < kBatch; ++i) made.push_back(e.instantiate("Ten", glm::vec3(static_cast<float>(i)), glm::quat(1, 0, 0, 0)));
        const double t = since(t0);
        s.SetIterationTime(t);
        if (!have_first) first = t / kBatch, have_first = true;
        if (!made.front().is_set()) {
            s.SkipWithError("the template was refused (see the log)");
            break;
        }
        for (auto h : made) e.destroy(h);
        made.clear();
        e.frame(bench::kDt);
    }
    s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * kBatch);
    s.counters["us_per_clone"] = benchmark::Counter(static_cast<double>(s.iterations()) * kBatch,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000) ;
    s.counters["first_clone_us"] = first * 1e6;
    s.counters["goal_us"] = 3.0;
}

std::string g_self;  // this program, for the fresh-process loads

// The processor time of every thread of this process so far.
double cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long minor_faults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// `--open-once ASSETS INDEX`: open that scene once in this (fresh) process and
// print the seconds it took and the page faults it made.
int open_once(const char* dir, int index) {
    // One core: the one this process started on, if it may run on several.
    if (const int cpu = ::sched_getcpu(); cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    register_types();
    engine::log::set_echo_level(engine::log::Level::warn);
    engine::EngineConfig c;
    c.assets = dir;
    engine::Engine e(c, engine::PrefsStore::in_memory());
    const long faults = minor_faults();
    const double cpu0 = cpu_seconds();
    const auto t0 = clock_type::now();
    const bool ok = e.open_scene(index);
    const double t = since(t0);
    const double cpu = cpu_seconds() - cpu0;
    std::printf("%.9f %ld %.9f\n", ok ? t : -1.0, minor_faults() - faults, cpu);
    return ok ? 0 : 1;
}

struct FreshLoad {
    double seconds = -1.0;  // -1 when the load failed
    long faults = 0;
    double cpu_seconds = 0.0;  // the processor time of the load, every thread
};

// The scene opened once by a fresh copy of this program.
FreshLoad fresh_process_load(int index) {
    const std::string cmd = "'" + g_self + "' --open-once '" + assets().config().assets.string() + "' " + std::to_string(index);
    FreshLoad r;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    if (std::fscanf(p, "%lf %ld %lf", &r.seconds, &r.faults, &r.cpu_seconds) != 3) r = FreshLoad{};
    ::pclose(p);
    return r;
}

// The median of kFreshRuns fresh processes' loads (a shared machine is noisy).
constexpr int kFreshRuns = 7;
FreshLoad median_fresh_load(int index) {
    std::vector<FreshLoad> runs;
    for (int i = 0; i < kFreshRuns; ++i) runs.push_back(fresh_process_load(index));
    std::sort(runs.begin(), runs.end(), [](const FreshLoad& a, const FreshLoad& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

// Opening a scene of 1,000, 10,000 and 100,000 objects (three components and
// three references each): read, parse, plan, build, awake and enable.
// ns_per_object (warm repeats) should stay within 1.3x across the sizes;
// first_ns_per_object is the first load of that file in this engine (nothing
// of it cached), fresh_ns_per_object the only load of a fresh process (this
// program started again to open the scene once: nothing allocated or cached
// before, pinned to the core it started on; fresh_ms the median of seven such
// processes), fresh_faults the page faults of that load (memory the process
// touches for the first time), fresh_cpu_ms its processor time (what the
// wall time would be on an idle core: on a shared machine the one to compare). Goals: a fresh process loads 5,000 objects
// under 8 ms and 10,000 under 16 ms (goal_fresh_ms).
void BM_LoadBySize(benchmark::State& s) {
    register_types();
    engine::log::set_echo_level(engine::log::Level::warn);
    const int n = static_cast<int>(s.range(0));
    const int index = 3 + static_cast<int>(std::find(std::begin(kSizes), std::end(kSizes), n) - std::begin(kSizes));
    (void)assets();
    engine::Engine e(assets().config(), engine::PrefsStore::in_memory());
    e.open_scene(0);
    double total = 0.0, first = -1.0;
    for (auto _ : s) {
        const auto t0 = clock_type::now();
        if (!e.open_scene(index)) {
            s.SkipWithError("the generated scene was refused (see the log)");
            break;
        }
        const double t = since(t0);
        s.SetIterationTime(t);
        total += t;
        if (first < 0.0) first = t;
        e.open_scene(0);
    }
    const double per = s.iterations() ? total / static_cast<double>(s.iterations()) : 0.0;
    const FreshLoad fresh = median_fresh_load(index);
    s.counters["fresh_ms"] = fresh.seconds * 1e3;
    s.counters["fresh_cpu_ms"] = fresh.cpu_seconds * 1e3;
    s.counters["fresh_ns_per_object"] = fresh.seconds * 1e9 / n;
    s.counters["fresh_faults"] = static_cast<double>(fresh.faults);
    s.counters["fresh_faults_per_object"] = static_cast<double>(fresh.faults) / n;
    s.counters["objects"] = n;
    s.counters["ns_per_object"] = per * 1e9 / n;
    s.counters["first_ns_per_object"] = first * 1e9 / n;
    s.counters["ms"] = per * 1e3;
    // Goals for the fresh process's load, on one core.
    if (n == 5000) s.counters["goal_fresh_ms"] = 8.0;
    if (n == 10000) s.counters["goal_fresh_ms"] = 16.0;
}

// Restarting a level: load_scene of the current 10,000-object scene and the
// frame that switches (the old objects go, the new ones awake), on an engine
// set up as the game's: restarts keep no plan, each plans the file again.
// Goal: 20 ms. kept_plan_ms: the same on an engine that keeps the first
// restart's plan and copies it (the engine's default, not the game's).
double restart_seconds(engine::Engine& e, int index) {
    const auto t0 = clock_type::now();
    if (!e.load_scene(index)) return -1.0;
    e.frame(bench::kDt);
    return since(t0);
}

void BM_Restart(benchmark::State& s) {
    register_types();
    engine::log::set_echo_level(engine::log::Level::warn);
    engine::EngineConfig c = assets().config();
    game_engine_settings(c);
    engine::Engine e(c, engine::PrefsStore::in_memory());
    const int index = e.scene_index_of("Objects10000");
    e.open_scene(index);
    e.frame(bench::kDt);
    for (auto _ : s) {
        const double t = restart_seconds(e, index);
        if (t < 0.0) {
            s.SkipWithError("the generated scene was refused (see the log)");
            break;
        }
        s.SetIterationTime(t);
    }
    engine::Engine kept(assets().config(), engine::PrefsStore::in_memory());
    kept.open_scene(index);
    kept.frame(bench::kDt);
    restart_seconds(kept, index);  // plans and keeps
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) sum += restart_seconds(kept, index);
    s.counters["kept_plan_ms"] = sum / 5 * 1e3;
    s.counters["keeps_plan"] = c.keep_restart_plan ? 1 : 0;
    s.counters["objects"] = 10000;
    s.counters["goal_ms"] = 20.0;
}

}  // namespace

BENCHMARK(BM_CloneTemplate)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBySize)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restart)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenScene)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneSwitch)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--open-once") return open_once(argv[2], std::atoi(argv[3]));
    // `--write-assets DIR`: the generated assets copied to DIR, for timing
    // `--open-once DIR INDEX` under perf or farm-bench.
    if (argc == 3 && std::string_view(argv[1]) == "--write-assets") {
        std::filesystem::copy(assets().config().assets, argv[2], std::filesystem::copy_options::recursive);
        return 0;
    }
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
