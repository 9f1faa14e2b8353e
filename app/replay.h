#pragma once
// Recording a run and playing it back (docs/replay.md).
//
// A recording holds what the game consumed between its frames, in order:
// every driver command, the devices' input actions, the interface buttons the
// devices clicked, the back key, presses on the ad overlay, and each frame's
// real dt and state digest. A replay feeds the same things in at the same frames, so the
// run repeats frame by frame, headless or in a window, whatever it was
// recorded in.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace replay {

/// Version of the file format this game writes and reads.
inline constexpr int format_version = 2;

/// The state a replay compares: frame, scene, hero, kills, coins, enemies,
/// the run's seed and window size, and `hash`, 16 hex digits over every
/// object's place and active flag, the characters' health, the game's time,
/// the kill count, the whole profile, the seed, the random numbers' state and
/// the window size.
nlohmann::json state_digest(engine::Engine& e);
/// The digest's `hash` alone, as a number (what the frame lines carry).
std::uint64_t state_hash(engine::Engine& e);
/// The size of the window the run shows (or, headless, would show), for the
/// digest; 1280 x 720 until the runner says.
void set_run_window(int width, int height);

/// What a run starts from: the seed, the first scene, the window's size, the profile.
struct Header {
    std::uint64_t seed = 1;
    std::string scene;                     ///< name of the first scene
    int window_width = 1280, window_height = 720;
    std::string source = "headless";       ///< "headless" or "window": where it was recorded
    std::map<std::string, int> ints;       ///< the profile at the start
    std::map<std::string, float> floats;
};

/// A recording read whole and checked.
struct File {
    Header header;
    /// Every line after the header, parsed, with its line number (from 2).
    struct Line {
        int number = 0;
        std::uint64_t frame = 0;
        nlohmann::json j;
    };
    std::vector<Line> lines;
};

/// Reads and checks a recording; on a damaged or foreign file returns false with
/// `error` naming the line ("line 7: ...").
bool read(std::istream& in, File& out, std::string& error);

/// Writes a run as it goes (one per process: see recorder()).
class Recorder : private engine::FrameHook {
public:
    /// Opens the file for writing; nullptr with `error` set when it cannot.
    static std::unique_ptr<Recorder> open(const std::filesystem::path& file, std::string& error);
    ~Recorder() override;

    /// Writes the header (the engine made, its first scene not yet open) and starts
    /// listening to the engine's frames.
    void start(engine::Engine& e, Header header);
    /// A driver line, before it is handled.
    void command(const std::string& line);
    /// Device input, in the driver's "input" form ({"action":"move","x":..,"y":..}).
    void input(nlohmann::json action);
    /// An interface button the devices are about to click.
    void click(const std::string& path);
    /// The back key, from a device.
    void back();
    /// A press on the ad overlay: the sandbox action it makes.
    void ad(const std::string& action, const std::string& unit);
    /// The player closed the window: the run ends.
    void close();
    /// Writes the end line with the final state and stops listening.
    void finish();

private:
    Recorder(std::FILE* f, std::filesystem::path path) : f_(f), path_(std::move(path)) {}
    void end_frame(engine::Engine& e) override;
    void event(nlohmann::json j);
    void write(const nlohmann::json& j, bool flush);

    std::FILE* f_ = nullptr;
    std::filesystem::path path_;
    engine::Engine* e_ = nullptr;
    bool failed_ = false;
    bool finished_ = false;
};

/// Writes every frame's state in full detail, for comparing two runs that
/// part (tools/replay_diff.py names the first frame, object and field that
/// differ). Each frame is a line `f N` followed by the lines that changed
/// since the frame before: `g` the run's clock, random state and kill count,
/// `n K` the object count, and per object `o INDEX PATH ACTIVE` with its local
/// position and rotation, a body's velocities, a character's velocity,
/// health and flags. Floats are their bits in hex, so equal text is equal state.
class Tracer : private engine::FrameHook {
public:
    /// Opens the file for writing; nullptr with `error` set when it cannot.
    static std::unique_ptr<Tracer> open(const std::filesystem::path& file, std::string& error);
    ~Tracer() override;
    /// Starts writing the engine's frames.
    void start(engine::Engine& e);

private:
    explicit Tracer(std::FILE* f) : f_(f) {}
    void end_frame(engine::Engine& e) override;

    // An object's slot, generation, flag, place, rotation, velocities and health, as bits.
    using Record = std::array<std::uint32_t, 25>;
    std::FILE* f_ = nullptr;
    engine::Engine* e_ = nullptr;
    std::vector<Record> last_;  // the previous frame's record of each object, by index
    std::string last_global_;
    std::string line_;
};

/// The run's recorder, or nullptr when nothing is recorded.
Recorder* recorder();
/// Makes `r` the run's recorder (nullptr: none).
void set_recorder(Recorder* r);

/// Plays a recording on an engine set up from its header (seed, first scene
/// open, profile). `frame(dt)` runs one frame (the window draws it too);
/// `stopped()` says the person at the window closed it. Prints the outcome;
/// returns the exit code: 0 when every frame matched, 1 at the first frame
/// that differs (named on standard error).
int play(engine::Engine& e, const File& file, const std::function<void(double)>& frame,
         const std::function<bool()>& stopped);

/// The driver's "digest" command.
void register_commands();

}  // namespace replay
