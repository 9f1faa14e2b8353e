#pragma once
// The game runner: parses the options, sets up the engine with the game's
// types, and runs frames headless (fixed step) or in a window.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct RunnerOptions {
    bool headless = false;
    bool drive = false;
    bool demo = false;
    std::optional<std::filesystem::path> data_dir;
    std::uint64_t seed = 1;
    long long frames = -1;  ///< run this many frames then quit; -1: until quit
    std::filesystem::path assets = "assets";
    std::string scene;      ///< start in this scene (by name) instead of build index 0
};

/// Parses argv; on --help/--version prints and sets `exit_code` 0; on a bad
/// option prints a message and sets `exit_code` 2.
std::optional<RunnerOptions> parse_options(const std::vector<std::string>& args, int& exit_code);

/// Registers every component type, static and driver command once per process.
void register_everything();

/// Runs the game; returns the process exit code.
int run_game(const RunnerOptions& options);
