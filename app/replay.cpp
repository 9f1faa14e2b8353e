/*
 * Records a run as lines of JSON, reads such a recording back with strict checks, and plays it
 * again while comparing a hash of the state after each frame. The recorder writes what happens
 * between frames stamped with the number of frames run, and its end-of-frame hook adds that
 * frame's digest; playback feeds the same events in the same order and stops at the first digest
 * that differs. Both sides rely on one state hash, which includes the window size, so that size
 * must be set before the first frame. A separate tracer writes the changed objects' exact bits, to
 * find where two runs part.
 */
#include "replay.h"

#include <bit>
#include <cinttypes>
#include <cstring>
#include <iostream>
#include <set>

#include "driver.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "game/level/level.h"
#include "kit/character.h"

using nlohmann::json;

namespace replay {

namespace {

// The frame's dt when the run steps fixed frames; frame lines leave it out.
constexpr float kFixedDt = static_cast<float>(1.0 / 60.0);

// 64-bit FNV-1a over the exact bits of what it is given.
struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    // Each byte is mixed into the result of the one before, so the same values added in another
    // order give another hash.
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // This hashes the value's raw memory, so T must hold its data directly, with no padding and no
    // pointers; otherwise equal states could hash differently.
    template <class T> void add(const T& v) { bytes(&v, sizeof v); }
    // The length goes first so that neighbouring strings cannot run together: "ab" then "c"
    // differs from "a" then "bc".
    void add(const std::string& s) {
        add(s.size());
        bytes(s.data(), s.size());
    }
    // Only the three floats are taken, so any padding in an aligned vector type stays out of the
    // hash.
    void add(glm::vec3 v) { bytes(&v[0], sizeof(float) * 3); }
    void add(glm::quat q) { bytes(&q[0], sizeof(float) * 4); }
};

// Zero-padded to 16 digits, with one more byte for the terminator: 255 becomes "00000000000000ff".
// The fixed width matters because the reader refuses a digest of any other length.
std::string hex(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
    return buf;
}

// The window the run shows, as the runner set it.
int g_window_width = 1280, g_window_height = 720;

}  // namespace

// Both values go into every state hash and are compared with a recording's header, so set them
// before recording or playing starts.
void set_run_window(int width, int height) {
    g_window_width = width;
    g_window_height = height;
}

// The set of values and their order are part of the recording format: adding, dropping or moving
// one changes the digests, and recordings made before no longer play back as the same. Floats
// count by their exact bits, so a difference too small to see on screen is still a difference.
std::uint64_t state_hash(engine::Engine& e) {
    Hash h;
    // What the run was started with: a header changed afterwards shows from the first frame.
    h.add(e.config().seed);
    h.add(e.random().state());
    h.add(g_window_width);
    h.add(g_window_height);
    const engine::Time& t = e.time();
    h.add(t.frame_count);
    h.add(t.time);
    h.add(t.unscaled_time);
    h.add(e.scene_name());
    std::uint64_t objects = 0;
    // Objects are hashed in the engine's walk order, so the same objects met in another order give
    // another hash.
    e.walk([&](engine::SceneObject& o) {
        ++objects;
        h.add(o.active_self());
        h.add(o.transform().position());
        h.add(o.transform().rotation());
    });
    h.add(objects);
    e.each_component<kit::CharacterController>([&](const kit::CharacterController& c) {
        h.add(c.health);
        h.add(c.is_dead());
    });
    for (const auto& [k, v] : e.prefs().all_ints()) {
        h.add(k);
        h.add(v);
    }
    for (const auto& [k, v] : e.prefs().all_floats()) {
        h.add(k);
        h.add(v);
    }
    // Outside a level nothing is added here, not even a zero.
    if (const ingamegui* gui = ingamegui::get()) h.add(gui->killed_enemies);
    return h.h;
}

// The readable side of the hash, used for the end line, the digest command and the report of a
// failed replay. Kills and enemies are null outside a level, which tells "no level" from a count
// of zero.
json state_digest(engine::Engine& e) {
    json out = {{"frame", e.time().frame_count}, {"scene", e.scene_name()}, {"coins", e.prefs().get_int("coins")}};
    const ingamegui* gui = ingamegui::get();
    out["hero"] = hero_report(e);
    out["kills"] = gui ? json(gui->killed_enemies) : json(nullptr);
    out["enemies"] = gui ? json(live_enemies(e).size()) : json(nullptr);
    std::uint64_t objects = 0;
    e.walk([&](engine::SceneObject&) { ++objects; });
    out["objects"] = objects;
    out["seed"] = e.config().seed;
    out["window"] = {g_window_width, g_window_height};
    out["hash"] = hex(state_hash(e));
    return out;
}

void register_commands() {
    // {"cmd":"digest"}: the state a replay compares, frame by frame.
    Driver::add_command("digest", [](Driver& d, const json&, json& out) { out.update(state_digest(d.engine())); });
}

// ---------------------------------------------------------------- reading

namespace {

// The kinds of line after the header, by the key that names them.
const std::set<std::string> kEventKeys = {"drive", "input", "click", "back", "ad", "close", "end"};

// Thrown by the checks below without a position; read() catches it and puts the line number in
// front.
struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Finds the one key that says what the line is. A line such as {"f":3,"click":"a","back":true} is
// refused because it would leave open which of the two comes first.
std::string kind_of(const json& j) {
    std::string kind;
    for (const auto& [k, v] : j.items()) {
        if (k == "f" || k == "dt") continue;
        const bool known = kEventKeys.count(k) || k == "digest";
        if (!known) throw LineError("unknown entry \"" + k + "\"");
        if (!kind.empty()) throw LineError("entries \"" + kind + "\" and \"" + k + "\" on one line");
        kind = k;
    }
    if (kind.empty()) throw LineError("a line with no entry");
    if (j.contains("dt") && kind != "digest") throw LineError("\"dt\" belongs to a frame line");
    return kind;
}

// Checks the shape of the value under the line's kind, so that play() can read the fields it needs
// without testing their types again.
void check_line(const std::string& kind, const json& j) {
    const json& v = j.at(kind);
    if (kind == "digest") {
        if (!v.is_string() || v.get<std::string>().size() != 16) throw LineError("\"digest\" must be 16 hex digits");
        if (j.contains("dt")) {
            const json& dt = j.at("dt");
            if (!dt.is_number() || !(dt.get<double>() >= 0.0) || dt.get<double>() > 1.0)
                throw LineError("\"dt\" must be seconds from 0 to 1");
        }
    } else if (kind == "drive") {
        // A string is valid here because the recorder keeps a command that is not a JSON object as
        // its raw text.
        if (!v.is_object() && !v.is_string()) throw LineError("\"drive\" must be a driver command");
    } else if (kind == "input") {
        const bool action = v.is_object() && v.contains("action") && v.at("action").is_string();
        const bool device = v.is_object() && v.contains("device") && v.at("device").is_string();
        if (!action && !device) throw LineError("\"input\" must be {\"action\": name, ...} or {\"device\": kind}");
    } else if (kind == "click") {
        if (!v.is_string() || v.get<std::string>().empty()) throw LineError("\"click\" must be a button's path");
    } else if (kind == "ad") {
        if (!v.is_object() || !v.contains("action") || !v.at("action").is_string())
            throw LineError("\"ad\" must be {\"action\": name, \"unit\": id}");
    } else if (kind == "end") {
        if (!v.is_object() || !v.contains("hash") || !v.at("hash").is_string()) throw LineError("\"end\" must hold the final digest");
    } else if (v != true) {
        // Only "back" and "close" reach this branch; they carry no data beyond having happened.
        throw LineError("\"" + kind + "\" must be true");
    }
}

// Throws a LineError at the first thing wrong. The marker key is tested before the version, so
// some other JSON file is told apart from a recording in another format version. Keys not asked
// for here are ignored.
Header read_header(const std::string& text) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception&) {
        throw LineError("not an Ironstreet replay (the first line is no JSON header)");
    }
    if (!j.is_object() || !j.contains("ironstreet_replay")) throw LineError("not an Ironstreet replay (no \"ironstreet_replay\" header)");
    const json& version = j.at("ironstreet_replay");
    if (!version.is_number_integer()) throw LineError("\"ironstreet_replay\" must be the format version (a number)");
    if (version.get<long long>() != format_version)
        throw LineError("format version " + version.dump() + "; this game reads version " + std::to_string(format_version));
    Header h;
    // The parser stores non-negative integers as unsigned, so this keeps the full 64-bit range and
    // refuses -1 and 1.5.
    if (!j.contains("seed") || !j.at("seed").is_number_unsigned()) throw LineError("\"seed\" must be a number from 0 to 18446744073709551615");
    h.seed = j.at("seed").get<std::uint64_t>();
    if (!j.contains("scene") || !j.at("scene").is_string() || j.at("scene").get<std::string>().empty())
        throw LineError("\"scene\" must name the first scene");
    h.scene = j.at("scene").get<std::string>();
    if (j.contains("window")) {
        const json& w = j.at("window");
        // The sizes are compared as 64-bit values before they are narrowed to int: 4294968576 is
        // refused here, where narrowing first could turn it into 1280.
        if (!w.is_array() || w.size() != 2 || !w[0].is_number_unsigned() || !w[1].is_number_unsigned() || w[0].get<std::uint64_t>() < 320 ||
            w[1].get<std::uint64_t>() < 240 || w[0].get<std::uint64_t>() > 8192 || w[1].get<std::uint64_t>() > 8192)
            throw LineError("\"window\" must be [width, height], from [320, 240] to [8192, 8192]");
        h.window_width = w[0].get<int>();
        h.window_height = w[1].get<int>();
    }
    if (j.contains("source")) {
        if (!j.at("source").is_string()) throw LineError("\"source\" must be \"headless\" or \"window\"");
        h.source = j.at("source").get<std::string>();
    }
    if (!j.contains("profile") || !j.at("profile").is_object()) throw LineError("\"profile\" must hold the profile at the start");
    const json& p = j.at("profile");
    // A missing "ints" or "floats" reads as empty, so a fresh profile needs neither.
    const json ints = p.value("ints", json::object()), floats = p.value("floats", json::object());
    if (!ints.is_object() || !floats.is_object()) throw LineError("\"profile\" must hold \"ints\" and \"floats\" by key");
    for (const auto& [k, v] : ints.items()) {
        // Read wide first, so that 2147483648 is refused instead of wrapping to a negative int.
        if (!v.is_number_integer() || v.get<long long>() < INT32_MIN || v.get<long long>() > INT32_MAX)
            throw LineError("profile int \"" + k + "\" must be a 32-bit integer");
        h.ints[k] = v.get<int>();
    }
    for (const auto& [k, v] : floats.items()) {
        if (!v.is_number()) throw LineError("profile float \"" + k + "\" must be a number");
        h.floats[k] = v.get<float>();
    }
    return h;
}

}  // namespace

// On failure this returns false with the line and the reason in error, and out may hold the lines
// accepted so far, so use it only after true. On success the last entry of out.lines is the end
// line.
bool read(std::istream& in, File& out, std::string& error) {
    out = File{};
    std::string text;
    int number = 0;
    bool ended = false;
    std::uint64_t frame = 0;       // frames run by the recorded game before the current line
    std::uint64_t last_f = 0;
    try {
        if (!std::getline(in, text)) {
            number = 1;
            throw LineError("an empty file, not an Ironstreet replay");
        }
        number = 1;
        out.header = read_header(text);
        while (std::getline(in, text)) {
            ++number;
            // Blank lines are skipped but still counted, so reported numbers match the file in an
            // editor.
            if (text.empty()) continue;
            if (ended) throw LineError("a line after the end line");
            json j;
            try {
                j = json::parse(text);
            } catch (const json::exception& e) {
                // The recorder ends each line with a newline, so reaching the end of the file
                // while reading this one means its tail is missing.
                throw LineError(std::string("not a JSON line (") + (in.eof() ? "the file is cut short: " : "") + e.what() + ")");
            }
            if (!j.is_object()) throw LineError("each line must be a JSON object");
            if (!j.contains("f") || !j.at("f").is_number_unsigned()) throw LineError("\"f\" must be the frame number (0 or more)");
            const std::uint64_t f = j.at("f").get<std::uint64_t>();
            if (f < last_f)
                throw LineError("frame " + std::to_string(f) + " after frame " + std::to_string(last_f) + ": frame numbers never go back");
            const std::string kind = kind_of(j);
            check_line(kind, j);
            // Frame lines count up one by one; what happens between frames carries the number of frames run.
            const std::uint64_t expected = kind == "digest" ? frame + 1 : frame;
            if (f != expected)
                throw LineError("\"" + kind + "\" at frame " + std::to_string(f) + " where frame " + std::to_string(expected) +
                                " comes next (frames are consecutive)");
            // Only a frame line moves the count on; events leave it as it is, so several can share
            // one number.
            if (kind == "digest") frame = f;
            if (kind == "end") ended = true;
            last_f = f;
            out.lines.push_back({number, f, std::move(j)});
        }
        // Only finish() writes the end line, so a run that crashed leaves a file that is refused
        // here even when each of its lines is sound.
        if (!ended) {
            number = std::max(number, 1);
            throw LineError("the file ends without its end line: the recording is cut short");
        }
    } catch (const LineError& e) {
        error = "line " + std::to_string(number) + ": " + e.what();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- recording

namespace {
// Borrowed, not owned: whoever opened the recorder keeps it alive, and its destructor clears this
// pointer.
Recorder* g_recorder = nullptr;
}

Recorder* recorder() { return g_recorder; }
void set_recorder(Recorder* r) { g_recorder = r; }

// Replaces a file that already exists. On failure it returns null and sets error. The recorder
// stays silent until start() gives it an engine.
std::unique_ptr<Recorder> Recorder::open(const std::filesystem::path& file, std::string& error) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (!f) {
        error = "cannot write the recording " + file.string() + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    return std::unique_ptr<Recorder>(new Recorder(f, file));
}

// The hook must come off before the object goes, or the engine would call into freed memory.
// Unless finish() has run, the engine must therefore still be alive here.
Recorder::~Recorder() {
    if (e_) e_->remove_hook(this);
    if (g_recorder == this) g_recorder = nullptr;
    if (f_) std::fclose(f_);
}

// After a failed write or after finish() this does nothing, so one full disk gives one error
// message and the game runs on. Lines written without a flush stay in the buffer until the next
// frame line pushes them out.
void Recorder::write(const json& j, bool flush) {
    if (failed_ || finished_) return;
    // Invalid UTF-8 is replaced instead of making dump() throw, and the compact form has no line
    // breaks, so an entry always fills exactly one line.
    const std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    // Each frame goes down at once: a run that crashes keeps its recording up to the crash.
    if (std::fwrite(line.data(), 1, line.size(), f_) != line.size() || (flush && std::fflush(f_) != 0)) {
        failed_ = true;
        engine::log::error("replay", "the recording {} could not be written ({}); the run goes on unrecorded", path_.string(),
                           std::strerror(errno));
    }
}

// The header must hold the seed, window and profile the run really began with, since playback is
// started from them. It is written before the hook is added, so no frame line can come ahead of
// it.
void Recorder::start(engine::Engine& e, Header h) {
    e_ = &e;
    json ints = json::object(), floats = json::object();
    for (const auto& [k, v] : h.ints) ints[k] = v;
    for (const auto& [k, v] : h.floats) floats[k] = v;
    write({{"ironstreet_replay", format_version}, {"game", "0.1.0"}, {"seed", h.seed}, {"scene", h.scene},
           {"window", {h.window_width, h.window_height}}, {"source", h.source}, {"profile", {{"ints", ints}, {"floats", floats}}}},
          true);
    e.add_hook(this);
}

// Stamps the entry with the number of frames run so far, which is the number the reader expects
// between frames. Before start() and after finish() the event is dropped.
void Recorder::event(json j) {
    if (!e_) return;
    j["f"] = e_->time().frame_count;
    write(j, false);
}

void Recorder::command(const std::string& line) {
    json j;
    try {
        j = json::parse(line);
    } catch (const json::exception&) {
        j = line;  // answered with an error; kept as it came
    }
    // Only an object is stored as JSON. Text such as [1,2] parses but is stored as a string, and
    // playback hands that same text to the driver.
    event({{"drive", j.is_object() ? j : json(line)}});
}

void Recorder::input(json action) { event({{"input", std::move(action)}}); }
void Recorder::click(const std::string& path) { event({{"click", path}}); }
void Recorder::back() { event({{"back", true}}); }
void Recorder::ad(const std::string& action, const std::string& unit) { event({{"ad", {{"action", action}, {"unit", unit}}}}); }
void Recorder::close() { event({{"close", true}}); }

// Runs as the engine's hook once a frame is done, so the count already includes that frame and the
// first frame line carries 1.
void Recorder::end_frame(engine::Engine& e) {
    json j = {{"f", e.time().frame_count}, {"digest", hex(state_hash(e))}};
    // The exact comparison is intended: playback fills in this same constant when "dt" is absent,
    // so even a step that is off by one bit has to be written out.
    if (e.time().unscaled_delta_time != kFixedDt) j["dt"] = e.time().unscaled_delta_time;
    write(j, true);
}

// Writes the final state and lets go of the engine; a second call does nothing. The end line must
// go out before finished_ is set, because write() drops everything after that. Events are not
// flushed on their own, hence the flush here.
void Recorder::finish() {
    if (!e_ || finished_) return;
    event({{"end", state_digest(*e_)}});
    if (!failed_ && std::fflush(f_) != 0)
        engine::log::error("replay", "the recording {} could not be written ({})", path_.string(), std::strerror(errno));
    e_->remove_hook(this);
    e_ = nullptr;
    finished_ = true;
}

// ---------------------------------------------------------------- tracing

namespace {

// Writes the float's bits as eight hex digits after a space, so 1.0 gives " 3f800000". Decimal
// text could round two different values to the same digits.
void put_bits(std::string& out, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    char buf[10];
    std::snprintf(buf, sizeof buf, " %08x", u);
    out += buf;
}
void put_bits(std::string& out, glm::vec3 v) {
    for (int i = 0; i < 3; ++i) put_bits(out, v[i]);
}
void put_bits(std::string& out, glm::quat q) {
    for (int i = 0; i < 4; ++i) put_bits(out, q[i]);
}

}  // namespace

std::unique_ptr<Tracer> Tracer::open(const std::filesystem::path& file, std::string& error) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (!f) {
        error = "cannot write the trace " + file.string() + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    return std::unique_ptr<Tracer>(new Tracer(f));
}

// A started tracer has no finish step, so the engine must still be alive when it is destroyed.
Tracer::~Tracer() {
    if (e_) e_->remove_hook(this);
    if (f_) std::fclose(f_);
}

void Tracer::start(engine::Engine& e) {
    e_ = &e;
    e.add_hook(this);
}

// Writes the frame number each time, but the globals, an object or the object count only when they
// differ from the last frame. An absent line therefore means "as before", and the state at some
// frame is found by reading back to the last line for each index.
void Tracer::end_frame(engine::Engine& e) {
    std::fprintf(f_, "f %llu\n", static_cast<unsigned long long>(e.time().frame_count));
    line_ = "g " + e.scene_name();
    for (std::uint64_t w : e.random().state()) line_ += " " + hex(w);
    put_bits(line_, e.time().time);
    put_bits(line_, e.time().unscaled_time);
    if (const ingamegui* gui = ingamegui::get()) line_ += " " + std::to_string(gui->killed_enemies);
    if (line_ != last_global_) {
        std::fprintf(f_, "%s\n", line_.c_str());
        last_global_ = line_;
    }
    std::size_t index = 0;
    // The index is the object's place in the walk, not its identity. When an object appears early
    // in the walk, those after it move up one place and are written again.
    e.walk([&](engine::SceneObject& o) {
        // The object's state as bits first: most objects stand still, and only a changed one is written out.
        Record r{};
        std::size_t n = 0;
        // Packs each value into the next 32-bit word; the bit cast refuses a type of another size
        // at compile time. The three calls below fill 10, 7 and 6 words, so Record needs room for
        // 23, and a new field needs a larger Record.
        auto put = [&](auto... v) { ((r[n++] = std::bit_cast<std::uint32_t>(v)), ...); };
        const glm::vec3 p = o.transform().position();
        const glm::quat q = o.transform().rotation();
        // Slot and generation are included so that a new object at the same place in the walk is
        // written out even if it stands exactly where the old one stood.
        put(o.handle().slot, o.handle().gen, static_cast<std::uint32_t>(o.active_self()), p.x, p.y, p.z, q.x, q.y, q.z, q.w);
        const auto* b = o.get_component<engine::RigidBody>();
        const auto* c = o.get_component<kit::CharacterController>();
        glm::vec3 v{0.0f}, w{0.0f}, cv{0.0f};
        if (b) v = b->velocity(), w = b->angular_velocity();
        if (c) cv = c->velocity();
        // The flag tells a body at rest from no body at all, since both give zero velocities.
        put(static_cast<std::uint32_t>(b != nullptr), v.x, v.y, v.z, w.x, w.y, w.z);
        // The last word holds grounded in bit 0 and dead in bit 1, so a dead character on the
        // ground gives 3.
        put(static_cast<std::uint32_t>(c != nullptr), cv.x, cv.y, cv.z, c ? c->health : 0.0f,
            static_cast<std::uint32_t>(c && c->grounded()) | static_cast<std::uint32_t>(c && c->is_dead()) << 1);
        // The index grows by one per object, so it is never more than one past the end and a
        // single new entry is enough.
        if (index >= last_.size()) last_.emplace_back();
        if (last_[index] != r) {
            last_[index] = r;
            line_ = "o " + std::to_string(index) + " " + o.path() + (o.active_self() ? " 1" : " 0");
            put_bits(line_, p);
            put_bits(line_, q);
            if (b) {
                line_ += " b";
                put_bits(line_, v);
                put_bits(line_, w);
            }
            if (c) {
                line_ += " c";
                put_bits(line_, cv);
                put_bits(line_, c->health);
                line_ += c->grounded() ? " 1" : " 0";
                line_ += c->is_dead() ? " 1" : " 0";
            }
            std::fprintf(f_, "%s\n", line_.c_str());
        }
        ++index;
    });
    // The walk has already grown the list as needed, so the sizes differ only when there are fewer
    // objects than before: going from 5 to 3 writes "n 3". Cutting the tail keeps records of
    // vanished objects from being compared with later ones.
    if (index != last_.size()) {
        std::fprintf(f_, "n %zu\n", index);
        last_.resize(index);
    }
}

// ---------------------------------------------------------------- playing

namespace {

// Driver commands whose effect the recording carries otherwise: frames come from
// the frame lines, and the window's own commands left device events behind.
const std::set<std::string> kNotReplayed = {"step", "screenshot", "ui_rect", "tap", "device", "frame_stats"};

}  // namespace

// Returns 1 at the first difference, and 0 when the run matches or the window is closed. The file
// must have passed read(), because fields are used here without type checks. Each call of frame
// must run exactly one engine frame, or the count and the digests stop lining up.
int play(engine::Engine& e, const File& file, const std::function<void(double)>& frame, const std::function<bool()>& stopped) {
    Driver driver(e, [](int) {});
    std::size_t next = 0;
    // Prints the place, the reason and the present state, and yields the exit code. Before the
    // loop its result is returned directly; inside, it is stored and the loop is left.
    auto fail = [&](const File::Line& at, const std::string& what) {
        std::fprintf(stderr, "ironstreet: the replay differs from its recording at frame %llu (line %d): %s\n",
                     static_cast<unsigned long long>(e.time().frame_count), at.number, what.c_str());
        std::fprintf(stderr, "ironstreet: the state now: %s\n", state_digest(e).dump().c_str());
        return 1;
    };
    // The header is what the run starts from: this run must have been made
    // from it, and the end line names the seed and window the recording ran
    // with (a header changed afterwards, end line and all, differs from frame 1 on).
    const Header& h = file.header;
    const File::Line header_line{1, 0, {}};
    // The reader guarantees that the last line is the end line. It must hold a hash, but seed and
    // window are optional there, so both are compared only when present.
    const json recorded_end = file.lines.empty() ? json::object() : file.lines.back().j.value("end", json::object());
    const std::string window = std::to_string(h.window_width) + "x" + std::to_string(h.window_height);
    if (e.config().seed != h.seed)
        return fail(header_line, "this run has seed " + std::to_string(e.config().seed) + ", not the header's " + std::to_string(h.seed));
    if (g_window_width != h.window_width || g_window_height != h.window_height)
        return fail(header_line, "this run's window is " + std::to_string(g_window_width) + "x" + std::to_string(g_window_height) +
                                     ", not the header's " + window);
    if (recorded_end.contains("seed") && recorded_end.at("seed") != json(h.seed))
        return fail(header_line, "the header's seed " + std::to_string(h.seed) + " is not the seed the run was recorded with (" +
                                     recorded_end.at("seed").dump() + ", its end line says): the header was changed");
    if (recorded_end.contains("window") && recorded_end.at("window") != json{h.window_width, h.window_height})
        return fail(header_line, "the header's window " + window + " is not the window the run was recorded with (" +
                                     recorded_end.at("window").dump() + ", its end line says): the header was changed");
    int code = 0;
    while (next < file.lines.size()) {
        // Closing the window is no difference: the code stays 0, but the "same" line is not
        // printed either.
        if (stopped()) {
            std::fprintf(stderr, "ironstreet: the window was closed; the replay stopped at frame %llu\n",
                         static_cast<unsigned long long>(e.time().frame_count));
            break;
        }
        const File::Line& l = file.lines[next++];
        const json& j = l.j;
        if (j.contains("digest")) {
            const double dt = j.contains("dt") ? j.at("dt").get<double>() : static_cast<double>(kFixedDt);
            // The step comes first and the hash after it, as in recording, where the digest is
            // taken at the end of the frame.
            frame(dt);
            const std::string hash = hex(state_hash(e));
            if (hash != j.at("digest").get<std::string>()) {
                // Before its first frame the run holds only what it started from.
                const std::string from_start =
                    e.time().frame_count == 1 ? "; the run differs from its first frame: it did not start as it was recorded "
                                                "(the header's seed, window or profile, or the lines before the first frame, were changed)"
                                              : "";
                code = fail(l, "digest " + hash + ", recorded " + j.at("digest").get<std::string>() + from_start);
                break;
            }
        } else if (j.contains("drive")) {
            const json& c = j.at("drive");
            if (c.is_object() && c.contains("cmd") && c.at("cmd").is_string() && kNotReplayed.count(c.at("cmd").get<std::string>()))
                continue;
            driver.handle(c.is_string() ? c.get<std::string>() : c.dump());
        } else if (j.contains("input")) {
            json c = j.at("input");
            c["cmd"] = "input";
            driver.handle(c.dump());
        } else if (j.contains("click")) {
            const std::string path = j.at("click").get<std::string>();
            // The button is looked up by path in the scene as it is now. If it is missing the run
            // has already gone another way, so this fails instead of skipping the click.
            engine::SceneObject* o = e.get(e.find(path));
            auto* b = o ? o->get_component<engine::Button>() : nullptr;
            if (!b) {
                code = fail(l, "the recorded click finds no button at \"" + path + "\"");
                break;
            }
            b->click();
        } else if (j.contains("back")) {
            e.press_back();
        } else if (j.contains("ad")) {
            json c = j.at("ad");
            c["cmd"] = "ad";
            driver.handle(c.dump());
        } else if (j.contains("close")) {
            // Nothing to replay: the end line that follows still checks the final state.
            continue;
        } else if (j.contains("end")) {
            const json now = state_digest(e);
            // Only the hash decides; the readable fields of the end line serve the message.
            if (now["hash"] != j.at("end").at("hash")) {
                code = fail(l, "the final state differs: recorded " + j.at("end").dump());
                break;
            }
            // The one line on standard output, so a caller can tell a full match from a replay
            // stopped early, which also returns 0.
            std::cout << json{{"replay", "same"}, {"frames", e.time().frame_count}, {"state", now}}.dump() << '\n' << std::flush;
        }
    }
    return code;
}

}  // namespace replay
