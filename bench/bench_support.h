#pragma once
// Small pieces the engine benchmarks share: a private temp folder, an assets
// folder with an empty build, and the untimed one-clock loop that the
// reference columns are measured with.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace bench {

inline constexpr double kDt = 1.0 / 60.0;

/// A fresh folder under the system temp folder, removed with the object.
class TempDir {
public:
    explicit TempDir(std::string_view name) {
        static std::atomic<int> n{0};
        path_ = std::filesystem::temp_directory_path() /
                ("ironstreet-bench-" + std::string(name) + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& rel, std::string_view text) const {
        const auto p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

private:
    std::filesystem::path path_;
};

/// An assets folder whose build lists no scene: engines made on it start empty.
class EmptyAssets {
public:
    EmptyAssets() : dir_("assets") { dir_.write("project.json", R"({"scenes": [], "layers": ["Default"]})"); }
    engine::EngineConfig config() const {
        engine::EngineConfig c;
        c.assets = dir_.path();
        return c;
    }

private:
    TempDir dir_;
};

/// Untimed: runs op n times on one steady clock, returns seconds.
template <class Op>
double seconds(benchmark::IterationCount n, Op&& op) {
    const auto t0 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < n; ++i) op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench
