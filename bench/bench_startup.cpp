// Headless start to the first frame.
//   BM_ProcessStart   the real program as a child process,
//                     `ironstreet --headless --frames 1 --data-dir <tmp> --assets <assets>`,
//                     timed from fork to its exit being reaped: the whole
//                     process, dynamic loading and the profile's open and
//                     close included. Reference columns: the same fork, exec
//                     and reap of /bin/true (true_ms, the cost of any process
//                     at all; x_raw = program / that) and of the program with
//                     --version (version_ms: its shared libraries loaded and
//                     its statics built, no engine). Arg 0: the profile
//                     exists (every start after the first); arg 1: a fresh
//                     data folder (the first start ever: the file is created).
//   BM_HeadlessProgramStart the same for ironstreet-headless, the runner
//                     linked without the window and sound libraries.
//   BM_InProcessStart Engine construction (profile file opened) +
//                     open_scene(0) + the first frame, in this process, with
//                     the types already registered and the ad layer's
//                     process-wide state forgotten before each start; split
//                     into construct_ms, open_ms, frame_ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/ads.h"
#include "ads/registry.h"
#include "bench_support.h"
#include "engine/builtin.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/register.h"
#include "kit/kit.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

struct ChildRun {
    double seconds = 0.0;
    int status = -1;  // exit code, or -1 when it did not start or did not exit normally
};

// Fork, exec, wait: the child's output goes to /dev/null.
ChildRun run_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun r;
    const auto t0 = clock_type::now();
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(null_fd, STDOUT_FILENO);
            ::dup2(null_fd, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    pid_t done = -1;
    do done = ::waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    r.seconds = since(t0);
    if (done != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The game's start, with two references run in turn with it: /bin/true (the
// cost of any process) and the same program with --version (its libraries
// loaded and its statics built, nothing run).
void process_start(benchmark::State& s, const std::string& program, bool fresh) {
    if (!fs::exists(program)) {
        s.SkipWithError(("not built: " + program).c_str());
        return;
    }
    const bench::TempDir data("startup");
    const std::string dir = (data.path() / "profile").string();
    const std::vector<std::string> game = {program, "--headless", "--frames", "1", "--data-dir", dir, "--assets", IRONSTREET_ASSETS};
    const std::vector<std::string> version = {program, "--version"};
    const std::vector<std::string> floor = {"/bin/true"};
    if (!fresh) run_child(game);  // the profile now exists
    double t_game = 0.0, t_floor = 0.0, t_version = 0.0;
    for (auto _ : s) {
        if (fresh) fs::remove_all(dir);  // outside the time: manual timing
        const ChildRun g = run_child(game);
        if (g.status != 0) {
            s.SkipWithError(("the game exited with status " + std::to_string(g.status)).c_str());
            break;
        }
        s.SetIterationTime(g.seconds);
        t_game += g.seconds;
        // Interleaved, so drift hits all three alike.
        t_floor += run_child(floor).seconds;
        t_version += run_child(version).seconds;
    }
    const auto avg = benchmark::Counter::kAvgIterations;
    s.counters["true_ms"] = benchmark::Counter(t_floor * 1e3, avg);
    s.counters["version_ms"] = benchmark::Counter(t_version * 1e3, avg);
    s.counters["x_raw"] = t_floor > 0.0 ? t_game / t_floor : 0.0;
    s.SetLabel(fresh ? "fresh data folder" : "existing profile");
}

void BM_ProcessStart(benchmark::State& s) { process_start(s, IRONSTREET_BIN, s.range(0) == 1); }
BENCHMARK(BM_ProcessStart)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The runner built without the window and sound code, beside the game program.
void BM_HeadlessProgramStart(benchmark::State& s) {
    process_start(s, (fs::path(IRONSTREET_BIN).parent_path() / "ironstreet-headless").string(), false);
}
BENCHMARK(BM_HeadlessProgramStart)->UseManualTime()->Unit(benchmark::kMillisecond);

void register_game() {
    static const bool done = [] {
        register_scene_types(engine::Registry::global());
        return true;
    }();
    (void)done;
}

void BM_InProcessStart(benchmark::State& s) {
    register_game();
    engine::log::set_echo_level(engine::log::Level::warn);
    const bench::TempDir data("startup-inproc");
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    double construct = 0.0, open = 0.0, first = 0.0;
    for (auto _ : s) {
        auto t0 = clock_type::now();
        auto e = std::make_unique<engine::Engine>(config, engine::PrefsStore::open(data.path() / "profile.db"));
        const double t_construct = since(t0);
        t0 = clock_type::now();
        if (!e->open_scene(0)) {
            s.SkipWithError("the first scene did not open (see the log)");
            break;
        }
        const double t_open = since(t0);
        t0 = clock_type::now();
        e->frame(bench::kDt);
        const double t_frame = since(t0);
        s.SetIterationTime(t_construct + t_open + t_frame);
        construct += t_construct;
        open += t_open;
        first += t_frame;
        e.reset();  // untimed: the profile is flushed and closed
    }
    const auto avg = benchmark::Counter::kAvgIterations;
    s.counters["construct_ms"] = benchmark::Counter(construct * 1e3, avg);
    s.counters["open_ms"] = benchmark::Counter(open * 1e3, avg);
    s.counters["frame_ms"] = benchmark::Counter(first * 1e3, avg);
}
BENCHMARK(BM_InProcessStart)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
