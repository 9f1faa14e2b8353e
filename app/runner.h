#pragma once
// The game runner: parses the options, sets up the engine with the game's
// types, and runs frames headless (fixed step) or in a window.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace replay { struct File; }

struct RunnerOptions {
    bool headless = false;
    bool drive = false;
    bool demo = false;
    std::optional<std::filesystem::path> data_dir;
    std::uint64_t seed = 1;
    long long frames = -1;  ///< run this many frames then quit; -1: until quit
    std::filesystem::path assets = "assets";
    std::string scene;      ///< start in this scene (by name) instead of build index 0
    std::optional<std::filesystem::path> screenshot;  ///< with a window: PNG of the last of --frames N
    int window_width = 1280, window_height = 720;     ///< size of the window, in screen points
    bool gles = false;      ///< draw through an OpenGL ES 3.0 context (the phones' GL)
    /// The interface font when the assets hold no fonts/interface.ttf (the desktop's system font).
    std::filesystem::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    float density = 0.0f;   ///< the display's density, dots per inch, as a phone's would be; 0: the display's own
    /// Pixels of each edge (left, top, right, bottom) the interface keeps its buttons out of, as a notch does.
    std::array<int, 4> safe_area{0, 0, 0, 0};
    std::optional<std::filesystem::path> record;  ///< write the run's recording here
    std::optional<std::filesystem::path> replay;  ///< play this recording back
    std::optional<std::filesystem::path> trace;   ///< write every frame's full state here (replay::Tracer)
    /// The recording being played (set by run_game from `replay` for the window side).
    const replay::File* playing = nullptr;
};

namespace engine { class Engine; class AssetReader; }

/// The window side of a run (the windowed program supplies it): plays the run
/// on the engine, its first scene open, and returns the exit code; nullopt
/// when no window could be opened, and the run goes on headless.
using WindowedRun = std::function<std::optional<int>(engine::Engine&, const RunnerOptions&)>;

/// Parses argv; on --help/--version prints and sets `exit_code` 0; on a bad
/// option prints a message and sets `exit_code` 2.
std::optional<RunnerOptions> parse_options(const std::vector<std::string>& args, int& exit_code);

/// Registers every component type, static and driver command once per process.
void register_everything();

/// The desktop's reader of the assets: the assets folder, then the build's
/// generated assets (the synthesised clips); "fonts/interface.ttf" read from
/// `options.font` when the assets hold no such file.
std::shared_ptr<const engine::AssetReader> desktop_reader(const RunnerOptions& options);

/// Runs the game; returns the process exit code. With `windowed` and a display
/// (and neither --headless nor --demo) the run plays in a window.
int run_game(const RunnerOptions& options, const WindowedRun& windowed = {});
