#pragma once
// Test fixtures: a private assets folder, an engine on an in-memory profile,
// fixed 1/60 s frames, and a log reader that fails on unexpected errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "support/log_guard.h"

namespace test {

inline constexpr double kDt = 1.0 / 60.0;

/// A fresh folder under the system temp folder, removed with the object.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> n{0};
        path_ = std::filesystem::temp_directory_path() /
                ("ironstreet-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& rel, const std::string& text) const {
        auto p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

private:
    std::filesystem::path path_;
};

/// Log lines written from now on.
class LogWatch {
public:
    LogWatch() : from_(engine::log::next_index()) {}
    std::vector<engine::log::Line> lines(engine::log::Level at_least = engine::log::Level::debug) const {
        std::vector<engine::log::Line> out;
        for (auto& l : engine::log::since(from_))
            if (l.level >= at_least) out.push_back(l);
        return out;
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (auto& l : lines(engine::log::Level::error)) out.push_back(l.text);
        return out;
    }
    bool contains(const std::string& text) const {
        for (auto& l : lines())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::uint64_t from_;
};

/// The object at `path`; throws (failing the test) when there is none.
inline engine::SceneObject& object_at(engine::Engine& e, const std::string& path) {
    auto* o = e.get(e.find(path));
    if (!o) throw std::runtime_error("no object " + path);
    return *o;
}

/// The first T on the object at `path`; throws when there is none.
template <class T> T& component_at(engine::Engine& e, const std::string& path) {
    auto* c = object_at(e, path).get_component<T>();
    if (!c) throw std::runtime_error("no such component on " + path);
    return *c;
}

/// An engine over a private assets folder holding the given scenes (build order).
class World {
public:
    using SceneList = std::initializer_list<std::pair<std::string, std::string>>;
    explicit World(SceneList scenes = {}) {
        engine::register_engine_types(engine::Registry::global());
        std::string list;
        for (auto& [name, text] : scenes) {
            list += (list.empty() ? "\"" : ", \"") + name + "\"";
            dir.write("scenes/" + name + ".json", text);
        }
        dir.write("project.json", "{\"scenes\": [" + list + "], \"layers\": [\"Default\", \"UI\"]}");
    }
    /// Builds the engine (after templates and extra files are written).
    engine::Engine& start(int first_scene = 0) {
        config.assets = dir.path();
        e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
        if (first_scene >= 0) {
            EXPECT_TRUE(e->open_scene(first_scene));
        }
        return *e;
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) e->frame(kDt);
    }
    engine::SceneObject& obj(const std::string& path) { return object_at(*e, path); }
    template <class T> T& comp(const std::string& path) { return component_at<T>(*e, path); }

    TempDir dir;
    engine::EngineConfig config;  ///< what start() builds the engine with (its assets folder is set there)
    std::unique_ptr<engine::Engine> e;
};

}  // namespace test
