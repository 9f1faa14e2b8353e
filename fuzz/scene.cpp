// Fuzz target: the scene and template reader. The input is a scene file;
// after a line "\n--template--\n" the rest is a template file the scene (or
// the fuzzer) may name as "Fuzz". Both are read with every type the game
// registers, on a project of that one scene beside the game's own templates.
// Any text gives a scene or a message naming the file, never a crash.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;

fs::path assets_dir() {
    static const fs::path dir = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path d = base / ("ironstreet-fuzz-scene-" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d / "scenes");
        fs::copy(fs::path(IRONSTREET_ASSETS) / "templates", d / "templates", fs::copy_options::recursive);
        std::ofstream(d / "project.json")
            << R"({"scenes": ["Fuzz"], "layers": ["Default", "TransparentFX", "Ignore Raycast", "Water", "UI", "Particle"]})";
        return d;
    }();
    return dir;
}

void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::log::set_echo(false);
    register_everything();
    assets_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path dir = assets_dir();
    const auto split = input.find("\n--template--\n");
    write(dir / "scenes" / "Fuzz.json", input.substr(0, split));
    std::error_code ec;
    fs::remove(dir / "templates" / "Fuzz.json", ec);
    if (split != std::string_view::npos) write(dir / "templates" / "Fuzz.json", input.substr(split + 14));

    engine::EngineConfig config;
    config.assets = dir;
    engine::Engine e(config, engine::PrefsStore::in_memory());
    if (e.open_scene(0) && split != std::string_view::npos)
        (void)e.instantiate("Fuzz", glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    return 0;
}
