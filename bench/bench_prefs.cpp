// Profile store costs beside raw baselines (column x_raw = store / baseline):
//   BM_PrefsSetInt          one write against a bare std::unordered_map assignment
//   BM_PrefsCommitFrame     an end-of-frame commit of 5 changed keys against one
//                           hand-written SQLite transaction of the same rows,
//                           same pragmas, on a temp file
//   BM_PrefsCommitNoChange  the commit of a frame that changed nothing (/0) and
//                           of a frame that wrote every key to the value it
//                           already held (/1): file writes and syncs per frame,
//                           counted under SQLite by a counting file layer, beside
//                           the writes and syncs of one changed frame (reference)
//   BM_JournalChoice        the raw frame transaction under each journal setup,
//                           the figures behind WAL + synchronous=FULL
//   BM_PrefsOpen            opening a profile as the game starts (lock, the full
//                           integrity check, every row read and checked) for a
//                           real profile (/30 keys) and a large one (/2000),
//                           against a bare read-only open that reads the rows;
//                           integrity_check_us is the check alone. Goal: under
//                           1 ms for a real profile.
// The temp folder decides the disk being measured (TMPDIR moves it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include <unistd.h>

#include <sqlite3.h>

#include "engine/prefs.h"

namespace {

namespace fs = std::filesystem;

// A file layer under SQLite that counts writes and syncs and hands everything
// on to the system's layer; registered as the default, so the store uses it.
std::atomic<std::uint64_t> g_file_writes{0};
std::atomic<std::uint64_t> g_file_syncs{0};

struct CountingFile {
    sqlite3_file base;
    sqlite3_file* real;  // the system layer's file, allocated right after this
};
sqlite3_vfs* g_system_vfs = nullptr;
sqlite3_vfs g_counting_vfs;
sqlite3_io_methods g_counting_io;

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real; }

int counting_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    auto* cf = reinterpret_cast<CountingFile*>(f);
    cf->real = reinterpret_cast<sqlite3_file*>(cf + 1);
    cf->real->pMethods = nullptr;
    const int rc = g_system_vfs->xOpen(g_system_vfs, name, cf->real, flags, out_flags);
    cf->base.pMethods = cf->real->pMethods ? &g_counting_io : nullptr;
    return rc;
}

bool install_counting_vfs() {
    g_system_vfs = sqlite3_vfs_find(nullptr);
    g_counting_vfs = *g_system_vfs;
    g_counting_vfs.zName = "ironstreet-counting";
    g_counting_vfs.szOsFile = static_cast<int>(sizeof(CountingFile)) + g_system_vfs->szOsFile;
    g_counting_vfs.xOpen = counting_open;
    auto& io = g_counting_io;
    io.iVersion = 3;
    io.xClose = [](sqlite3_file* f) { sqlite3_file* r = real_of(f); return r->pMethods->xClose(r); };
    io.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { sqlite3_file* r = real_of(f); return r->pMethods->xRead(r, b, n, o); };
    io.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        g_file_writes.fetch_add(1, std::memory_order_relaxed);
        sqlite3_file* r = real_of(f);
        return r->pMethods->xWrite(r, b, n, o);
    };
    io.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { sqlite3_file* r = real_of(f); return r->pMethods->xTruncate(r, n); };
    io.xSync = [](sqlite3_file* f, int flags) {
        g_file_syncs.fetch_add(1, std::memory_order_relaxed);
        sqlite3_file* r = real_of(f);
        return r->pMethods->xSync(r, flags);
    };
    io.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { sqlite3_file* r = real_of(f); return r->pMethods->xFileSize(r, n); };
    io.xLock = [](sqlite3_file* f, int l) { sqlite3_file* r = real_of(f); return r->pMethods->xLock(r, l); };
    io.xUnlock = [](sqlite3_file* f, int l) { sqlite3_file* r = real_of(f); return r->pMethods->xUnlock(r, l); };
    io.xCheckReservedLock = [](sqlite3_file* f, int* out) { sqlite3_file* r = real_of(f); return r->pMethods->xCheckReservedLock(r, out); };
    io.xFileControl = [](sqlite3_file* f, int op, void* arg) { sqlite3_file* r = real_of(f); return r->pMethods->xFileControl(r, op, arg); };
    io.xSectorSize = [](sqlite3_file* f) { sqlite3_file* r = real_of(f); return r->pMethods->xSectorSize(r); };
    io.xDeviceCharacteristics = [](sqlite3_file* f) { sqlite3_file* r = real_of(f); return r->pMethods->xDeviceCharacteristics(r); };
    io.xShmMap = [](sqlite3_file* f, int pg, int sz, int extend, void volatile** out) {
        sqlite3_file* r = real_of(f);
        return r->pMethods->xShmMap(r, pg, sz, extend, out);
    };
    io.xShmLock = [](sqlite3_file* f, int o, int n, int flags) { sqlite3_file* r = real_of(f); return r->pMethods->xShmLock(r, o, n, flags); };
    io.xShmBarrier = [](sqlite3_file* f) { sqlite3_file* r = real_of(f); r->pMethods->xShmBarrier(r); };
    io.xShmUnmap = [](sqlite3_file* f, int del) { sqlite3_file* r = real_of(f); return r->pMethods->xShmUnmap(r, del); };
    io.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { sqlite3_file* r = real_of(f); return r->pMethods->xFetch(r, o, n, out); };
    io.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { sqlite3_file* r = real_of(f); return r->pMethods->xUnfetch(r, o, p); };
    return sqlite3_vfs_register(&g_counting_vfs, 1) == SQLITE_OK;
}
const bool g_counting = install_counting_vfs();

struct FileOps {
    std::uint64_t writes = 0, syncs = 0;
    static FileOps now() { return {g_file_writes.load(), g_file_syncs.load()}; }
    FileOps operator-(const FileOps& o) const { return {writes - o.writes, syncs - o.syncs}; }
};

// The keys one game frame touches: four ints and a float.
constexpr std::string_view kIntKeys[] = {"coins", "unlock_level", "score", "kills"};
constexpr std::string_view kFloatKey = "volume";

struct TempDir {
    fs::path path;
    explicit TempDir(std::string_view name)
        : path(fs::temp_directory_path() / ("ironstreet_bench_" + std::string(name) + "_" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// One frame's rows written by hand: prepared statements kept, one transaction.
class RawFrameWriter {
public:
    RawFrameWriter(const fs::path& file, const char* journal_mode, const char* synchronous) {
        sqlite3_open(file.c_str(), &db_);
        exec(std::string("PRAGMA journal_mode = ") + journal_mode);
        exec(std::string("PRAGMA synchronous = ") + synchronous);
        exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID");
        sqlite3_prepare_v2(db_, "BEGIN IMMEDIATE", -1, &begin_, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                           "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                           -1, &upsert_, nullptr);
        sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_, nullptr);
    }
    RawFrameWriter(const RawFrameWriter&) = delete;
    RawFrameWriter& operator=(const RawFrameWriter&) = delete;
    ~RawFrameWriter() {
        sqlite3_finalize(begin_);
        sqlite3_finalize(upsert_);
        sqlite3_finalize(commit_);
        sqlite3_close(db_);
    }

    void frame(int v) {
        run(begin_);
        for (std::string_view key : kIntKeys) {
            sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            sqlite3_bind_int(upsert_, 2, v);
            run(upsert_);
        }
        sqlite3_bind_text(upsert_, 1, kFloatKey.data(), static_cast<int>(kFloatKey.size()), SQLITE_STATIC);
        sqlite3_bind_double(upsert_, 2, static_cast<float>(v) * 0.25f);
        run(upsert_);
        run(commit_);
    }

private:
    void exec(const std::string& text) { sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr); }
    static void run(sqlite3_stmt* s) {
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
};

void store_frame(engine::PrefsStore& store, int v) {
    for (std::string_view key : kIntKeys) store.set_int(key, v);
    store.set_float(kFloatKey, static_cast<float>(v) * 0.25f);
    benchmark::DoNotOptimize(store.commit());
}

// Untimed: the same count through both, one clock.
template <class Op>
double seconds(benchmark::IterationCount n, Op&& op) {
    const auto t0 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < n; ++i) op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// As seconds(), but interleaved, each going first every other time, so
// drifting fsync latency and order effects hit both alike.
template <class A, class B>
double interleaved_ratio(benchmark::IterationCount n, A&& a, B&& b) {
    using clock = std::chrono::steady_clock;
    clock::duration ta{}, tb{};
    auto timed = [](auto& op, clock::duration& total) {
        const auto t0 = clock::now();
        op();
        total += clock::now() - t0;
    };
    for (benchmark::IterationCount i = 0; i < n; ++i) {
        if (i % 2 == 0) {
            timed(a, ta);
            timed(b, tb);
        } else {
            timed(b, tb);
            timed(a, ta);
        }
    }
    return std::chrono::duration<double>(ta).count() / std::chrono::duration<double>(tb).count();
}

void BM_PrefsSetInt(benchmark::State& s) {
    auto store = engine::PrefsStore::in_memory();
    std::unordered_map<std::string, int> raw;  // baseline: bare hash map assignment
    const std::string key = "coins";
    store.set_int(key, 0);
    raw[key] = 0;
    int v = 0;
    // A new value every time: the write path, not the no-change shortcut.
    for (auto _ : s) store.set_int(key, ++v);

    s.counters["x_raw"] = seconds(s.iterations(), [&] { store.set_int(key, ++v); })
                        / seconds(s.iterations(), [&] { benchmark::DoNotOptimize(raw[key] = ++v); });
}
BENCHMARK(BM_PrefsSetInt);

void BM_PrefsCommitFrame(benchmark::State& s) {
    TempDir dir("prefs_commit");
    auto store = engine::PrefsStore::open(dir.path / "profile.db");
    RawFrameWriter raw(dir.path / "raw.db", "WAL", "FULL");
    int v = 0;
    for (auto _ : s) store_frame(store, ++v);

    s.counters["x_raw"] = interleaved_ratio(
        s.iterations(), [&] { store_frame(store, ++v); }, [&] { raw.frame(++v); });
}
BENCHMARK(BM_PrefsCommitFrame)->Unit(benchmark::kMicrosecond);

// /0: a frame that touched no key; /1: a frame that wrote every key to the
// value it already held. Neither may reach the file.
void BM_PrefsCommitNoChange(benchmark::State& s) {
    const bool rewrite = s.range(0) == 1;
    TempDir dir("prefs_nochange");
    auto store = engine::PrefsStore::open(dir.path / "profile.db");
    store_frame(store, 1);
    const FileOps before = FileOps::now();
    for (auto _ : s) {
        if (rewrite) store_frame(store, 1);
        else benchmark::DoNotOptimize(store.commit());
    }
    const FileOps ops = FileOps::now() - before;
    // Reference: one frame that changes every key, through the same layer.
    const FileOps ref_before = FileOps::now();
    store_frame(store, 2);
    const FileOps ref = FileOps::now() - ref_before;
    const auto n = static_cast<double>(s.iterations());
    s.counters["file_writes_per_frame"] = static_cast<double>(ops.writes) / n;
    s.counters["file_syncs_per_frame"] = static_cast<double>(ops.syncs) / n;
    s.counters["changed_frame_writes"] = static_cast<double>(ref.writes);
    s.counters["changed_frame_syncs"] = static_cast<double>(ref.syncs);
    s.SetLabel(!g_counting ? "file layer not installed: counts are 0" : rewrite ? "keys rewritten to their values" : "no key touched");
}
BENCHMARK(BM_PrefsCommitNoChange)->Arg(0)->Arg(1);

// Why WAL + FULL: the only setup that keeps every returned commit through a
// power cut with a single fsync per frame.
struct JournalSetup {
    const char* mode;
    const char* synchronous;
    const char* label;
};
constexpr JournalSetup kSetups[] = {
    {"DELETE", "FULL", "rollback journal, FULL (durable, ~3 fsyncs)"},
    {"WAL", "NORMAL", "WAL, NORMAL (may lose recent frames on power cut)"},
    {"WAL", "FULL", "WAL, FULL (chosen: durable, 1 fsync)"},
};

void BM_JournalChoice(benchmark::State& s) {
    const JournalSetup& setup = kSetups[s.range(0)];
    TempDir dir("prefs_journal");
    RawFrameWriter raw(dir.path / "raw.db", setup.mode, setup.synchronous);
    int v = 0;
    for (auto _ : s) raw.frame(++v);
    s.SetLabel(setup.label);
}
BENCHMARK(BM_JournalChoice)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// What the game leaves in a profile: the first run's keys, the vehicles'
// prices and unlocks, weapons, levels, a few settings.
void write_profile(const fs::path& file, int keys) {
    auto store = engine::PrefsStore::open(file);
    const char* named[] = {"coins", "airstrike", "controls", "gun_no", "gun_bought", "tut", "unlock_level", "FirstTime",
                           "UnlockedLevels", "TotalScore", "SelectedBike", "jetPrice_01", "jetPrice_02", "jetPrice_03",
                           "jetPrice_04", "Unlocked1", "Unlocked2", "Unlocked3", "Unlocked4"};
    int n = 0;
    for (const char* k : named)
        if (n++ < keys) store.set_int(k, n * 37);
    for (const char* k : {"Music", "Sound", "Volume", "Sensitivity"})
        if (n++ < keys) store.set_float(k, 0.5f);
    for (int i = 0; n < keys; ++i, ++n) store.set_int("level_" + std::to_string(i) + "_best", i);
}

// The bare reading: a read-only connection that reads every row.
void raw_read(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value, sum FROM prefs", -1, &rows, nullptr);
    std::int64_t sum = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) sum += sqlite3_column_int64(rows, 2);
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(rows);
    sqlite3_close(db);
}

double integrity_check_seconds(const fs::path& file, int times) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const double t = seconds(times, [&] { sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr); });
    sqlite3_close(db);
    return t / times;
}

void BM_PrefsOpen(benchmark::State& s) {
    TempDir dir("prefs_open");
    const fs::path file = dir.path / "profile.db";
    write_profile(file, static_cast<int>(s.range(0)));
    // The open alone: closing (which folds the log in) is outside the time.
    std::optional<engine::PrefsStore> store;
    for (auto _ : s) {
        store = engine::PrefsStore::open(file);
        benchmark::DoNotOptimize(store->get_int("coins"));
        s.PauseTiming();
        store.reset();
        s.ResumeTiming();
    }
    const auto n = std::max<benchmark::IterationCount>(s.iterations(), 1);
    // For reference: an open and its close, as one game start and exit cost.
    s.counters["open_and_close_us"] = seconds(n, [&] { engine::PrefsStore::open(file); }) / static_cast<double>(n) * 1e6;
    s.counters["x_raw"] = seconds(n, [&] { auto again = engine::PrefsStore::open(file); }) / seconds(n, [&] { raw_read(file); });
    s.counters["integrity_check_us"] = integrity_check_seconds(file, 200) * 1e6;
    s.counters["file_kb"] = static_cast<double>(fs::file_size(file)) / 1024.0;
    s.SetLabel(s.range(0) <= 30 ? "a real profile (goal: under 1 ms)" : "a large profile");
}
BENCHMARK(BM_PrefsOpen)->Arg(30)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
