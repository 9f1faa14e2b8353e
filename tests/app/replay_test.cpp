// Recording a run and playing it back: a driven session of level 1 replays to
// the same state frame by frame, a change in the recording shows at its frame,
// and damaged or foreign files are refused with the line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "replay.h"
#include "support/child.h"
#include "support/shell.h"
#include "support/world.h"

using nlohmann::json;

namespace {

constexpr float kPi = 3.14159265f;

// getline drops the line break, so a last line reads the same with or without one. A file that
// cannot be opened gives an empty list.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// With last_newline false only the last line goes unterminated, which is how a file cut in the
// middle of a line looks. Every other line keeps its break.
void write_lines(const std::filesystem::path& file, const std::vector<std::string>& lines, bool last_newline = true) {
    std::ofstream out(file);
    for (std::size_t i = 0; i < lines.size(); ++i) out << lines[i] << (i + 1 < lines.size() || last_newline ? "\n" : "");
}

// A player at the driver of the real program, recording.
struct Player {
    test::Child& game;
    // Sends one request and takes one line as its answer. Parsing runs without exceptions and an
    // empty line counts as {}, so a missing or garbled answer fails the expectation with both
    // texts shown. The expectation is not fatal: the answer is returned either way.
    json ask(const json& req) {
        const std::string line = game.ask(req.dump());
        json a = json::parse(line.empty() ? "{}" : line, nullptr, false);
        EXPECT_TRUE(a.is_object() && a.value("ok", false)) << req.dump() << " -> " << line;
        return a;
    }
    // The returned answer is the one from the step itself, not from closing the ad, so callers can
    // read the scene from it.
    json step(int frames) {
        json a = ask({{"cmd", "step"}, {"frames", frames}});
        // A full-screen ad holds the game still: the player closes it.
        if (a.value("overlay_paused", false)) ask({{"cmd", "ad"}, {"action", "close"}});
        return a;
    }
    // The limit counts frames, not requests: 600 means at most 120 steps of 5. The scene is looked
    // at only after each step, so up to 4 frames of the new scene may already have run.
    bool step_until(const std::string& scene, int limit) {
        for (int i = 0; i < limit; i += 5)
            if (step(5).value("scene", "") == scene) return true;
        return false;
    }
    void click(const std::string& path) { ask({{"cmd", "click"}, {"path", path}}); }
    // The value is an object with the action's own parameters. It is taken by copy, so adding the
    // command keys leaves the caller's object alone.
    void input(const std::string& action, json value) {
        value["cmd"] = "input";
        value["action"] = action;
        ask(value);
    }
    static glm::vec3 v(const json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }
    float aim_yaw() { return ask({{"cmd", "get"}, {"type", "ThirdPersonShooter"}, {"field", "aim_yaw"}}).value("value", 0.0f); }
    // Yaw 0 faces +z and 90 faces +x, hence atan2 with x first. The remainder brings the
    // difference into -180 to 180 so the turn goes the short way: a target of 170 with the aim at
    // -170 gives 340, which becomes -20. The look input is full from 12 degrees on and shrinks
    // below that, 6 degrees giving 0.5. The error returned is the one before this turn takes
    // effect.
    float look_towards(glm::vec3 from, glm::vec3 to) {
        const float yaw = std::atan2(to.x - from.x, to.z - from.z) * 180.0f / kPi;
        const float err = std::remainder(yaw - aim_yaw(), 360.0f);
        input("look", {{"x", std::clamp(err / 12.0f, -1.0f, 1.0f)}, {"y", 0.0f}});
        return err;
    }
};

// From a fresh profile: the privacy notice, the menu, level 1; walks, fires,
// takes the car that stops for the hero in the south-west lane and drives it.
// Returns the digest just before quitting.
json play_level_one(test::Child& game, bool& took_car) {
    Player p{game};
    took_car = false;
    p.step(60);
    p.click("Canvas/PrivacyPanel/CloseButton");
    EXPECT_TRUE(p.step_until("Menu", 600));
    p.step(1);
    p.click("Canvas/MainPanel/PlayButton");
    p.step(1);
    p.click("Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton");
    p.step(1);
    p.click("Canvas/LevelPanel/Page1/Level1");
    EXPECT_TRUE(p.step_until("GamePlay", 900));
    p.step(2);
    p.click("Canvas/StartPanel/StartButton");
    p.step(30);
    p.input("fire", {{"down", true}});
    p.step(20);
    p.input("fire", {{"down", false}});
    // At most 2400 frames in rounds of 4. Each round reads the hero's position afresh and corrects
    // the course, so the walk does not depend on an exact path.
    for (int i = 0; i < 60 * 40 && !took_car; i += 4) {
        const json l = p.ask({{"cmd", "level"}});
        const glm::vec3 hero = Player::v(l["hero"]["position"]);
        const glm::vec3 goal{-0.9f, 0.0f, -30.0f};
        // Only the ground plane counts; the height in the goal is ignored. Within 0.8 of it the
        // hero stops and waits for a car.
        if (glm::distance(glm::vec2(hero.x, hero.z), glm::vec2(goal.x, goal.z)) > 0.8f) {
            const float err = p.look_towards(hero, goal);
            // The hero walks only when facing within 25 degrees of the goal and otherwise turns on
            // the spot, which keeps him from circling it.
            p.input("move", {{"x", 0.0f}, {"y", std::abs(err) < 25.0f ? 0.8f : 0.0f}});
        } else {
            p.input("move", {{"x", 0.0f}, {"y", 0.0f}});
        }
        // The level must report a vehicle and the button must be active before it is clicked. The
        // flag set below says only that the click was sent; the driving mode check after the loop
        // shows that it worked.
        if (!l["vehicle"].is_null() && p.ask({{"cmd", "find"}, {"path", "Canvas/CarButton"}}).value("active", false)) {
            p.input("move", {{"x", 0.0f}, {"y", 0.0f}});
            p.click("Canvas/CarButton");
            took_car = true;
        }
        p.step(4);
    }
    p.step(2);
    EXPECT_EQ(p.ask({{"cmd", "level"}}).value("mode", ""), "driving");
    p.input("accelerate", {{"value", 1.0f}});
    p.step(90);
    p.input("accelerate", {{"value", 0.0f}});
    p.step(30);
    // No frame is stepped between this digest and quitting, so it describes the state the replay
    // must end in.
    return p.ask({{"cmd", "digest"}});
}

// Runs the program to its end; standard error joins the output.
test::Ran run(const std::string& args) {
    // The arguments are pasted into a shell command as they stand, so callers put quotes around
    // their paths.
    return test::run_shell(std::string("ASAN_OPTIONS=detect_leaks=0 '") + IRONSTREET_BIN + "' " + args);
}

std::string assets_arg() { return std::string("--assets '") + IRONSTREET_ASSETS + "'"; }

TEST(Replay, ADrivenSessionOfLevelOneReplaysFrameByFrameToTheSameState) {
    test::TempDir dir;
    const auto file = dir.path() / "level1.replay";
    json recorded;
    bool took_car = false;
    {
        test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--record", file.string(), "--data-dir", (dir.path() / "data").string(),
                          "--assets", IRONSTREET_ASSETS});
        recorded = play_level_one(game, took_car);
        EXPECT_EQ(game.ask(R"({"cmd":"quit"})"), R"({"ok":true})");
        EXPECT_EQ(game.wait(), 0);
    }
    ASSERT_TRUE(took_car) << "the session took no car";
    ASSERT_EQ(recorded.value("scene", ""), "GamePlay");
    EXPECT_GT(recorded.value("frame", 0), 600);

    const test::Ran o = run("--headless --replay '" + file.string() + "' " + assets_arg());
    ASSERT_EQ(o.code, 0) << o.out;
    const json outcome = test::replay_outcome(o.out);
    ASSERT_TRUE(outcome.is_object()) << o.out;
    EXPECT_EQ(outcome["replay"], "same");
    // The state the driver saw at the end of the session, field by field.
    for (const char* field : {"frame", "scene", "hero", "kills", "coins", "enemies", "hash"})
        EXPECT_EQ(outcome["state"][field], recorded[field]) << field;

    // One input changed in the middle of the recording: the replay names the first frame that differs.
    auto lines = lines_of(file);
    std::size_t changed = 0;
    std::uint64_t at_frame = 0;
    for (std::size_t i = 1; i < lines.size() && !changed; ++i) {
        json j = json::parse(lines[i]);
        if (j.contains("drive") && j["drive"].value("action", "") == "move" && j["drive"].value("y", 0.0f) > 0.0f) {
            j["drive"]["y"] = 0.0f;
            lines[i] = j.dump();
            changed = i;
            at_frame = j["f"].get<std::uint64_t>();
        }
    }
    ASSERT_NE(changed, 0u) << "no walking step";
    const auto tampered = dir.path() / "tampered.replay";
    write_lines(tampered, lines);
    const test::Ran t = run("--headless --replay '" + tampered.string() + "' " + assets_arg());
    EXPECT_EQ(t.code, 1) << t.out;
    const auto where = t.out.find("differs from its recording at frame ");
    ASSERT_NE(where, std::string::npos) << t.out;
    const std::uint64_t diverged = std::stoull(t.out.substr(where + std::strlen("differs from its recording at frame ")));
    // The changed walk is seen from the frame after it, and within a few frames the hero stands elsewhere.
    EXPECT_GT(diverged, at_frame);
    EXPECT_LE(diverged, at_frame + 8);

    // Traced, the good run still replays the same, and the traces of the two runs part
    // after the changed step and no later than the digest saw it, at the hero.
    const auto good_trace = dir.path() / "good.trace", tampered_trace = dir.path() / "tampered.trace";
    const test::Ran g = run("--headless --replay '" + file.string() + "' " + assets_arg() + " --trace '" + good_trace.string() + "'");
    EXPECT_EQ(g.code, 0) << g.out;
    run("--headless --replay '" + tampered.string() + "' " + assets_arg() + " --trace '" + tampered_trace.string() + "'");
    if (test::run_shell("python3 --version").code != 0) GTEST_SKIP() << "no python3 for tools/replay_diff.py";
    const std::string diff_tool = std::filesystem::path(IRONSTREET_ASSETS).parent_path() / "tools" / "replay_diff.py";
    const test::Ran d = test::run_shell("python3 '" + diff_tool + "' '" + good_trace.string() + "' '" + tampered_trace.string() + "'");
    EXPECT_EQ(d.code, 1) << d.out;
    ASSERT_EQ(d.out.rfind("frame ", 0), 0u) << d.out;
    const std::uint64_t parted = std::stoull(d.out.substr(std::strlen("frame ")));
    EXPECT_GT(parted, at_frame) << d.out;
    EXPECT_LE(parted, diverged) << d.out;
    EXPECT_NE(d.out.find(" Hero: "), std::string::npos) << d.out;
}

// A short valid recording, and that recording damaged line by line.
class DamagedReplay : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.path() / "short.replay";
        test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--record", file.string(), "--data-dir", (dir.path() / "data").string(),
                          "--assets", IRONSTREET_ASSETS});
        game.ask(R"({"cmd":"step","frames":3})");
        // Placed between the two steps, so the recording holds an entry that is neither a step nor
        // a frame.
        game.ask(R"({"cmd":"pref_set","key":"coins","int":77})");
        game.ask(R"({"cmd":"step","frames":3})");
        game.ask(R"({"cmd":"quit"})");
        ASSERT_EQ(game.wait(), 0);
        // By index: 0 header, 1 step, 2 to 4 frames 1 to 3, 5 pref_set, 6 step, 7 to 9 frames 4 to
        // 6, 10 quit, 11 end. The damage cases rely on these positions.
        good = lines_of(file);
        // header, step, 3 frames, pref_set, step, 3 frames, quit, end
        ASSERT_EQ(good.size(), 12u) << file;
    }
    test::TempDir dir;
    std::filesystem::path file;
    std::vector<std::string> good;
};

TEST_F(DamagedReplay, TheGoodFileReplaysAndEachDamageIsRefusedWithItsLine) {
    const test::Ran ok = run("--headless --replay '" + file.string() + "' " + assets_arg());
    ASSERT_EQ(ok.code, 0) << ok.out;
    EXPECT_EQ(test::replay_outcome(ok.out)["state"]["coins"], 77);

    auto with = [&](std::size_t i, const std::string& text) {
        auto l = good;
        l[i] = text;
        return l;
    };
    auto without = [&](std::size_t i) {
        auto l = good;
        l.erase(l.begin() + static_cast<long>(i));
        return l;
    };
    json frame3 = json::parse(good[4]);
    frame3["f"] = 1;
    json newer = json::parse(good[0]);
    newer["ironstreet_replay"] = replay::format_version + 1;
    const std::string newer_error = "line 1: format version " + std::to_string(replay::format_version + 1) + "; this game reads version " +
                                    std::to_string(replay::format_version);
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool last_newline;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"foreign file", with(0, "\x89PNG\r"), true, "line 1: not an Ironstreet replay"},
        {"bad header", with(0, R"({"format":"something else"})"), true, "line 1: not an Ironstreet replay (no \"ironstreet_replay\" header)"},
        {"wrong version", with(0, newer.dump()), true, newer_error},
        {"bad line in the middle", with(5, R"({"f":3,"drive":{"cmd":"pref_set")"), true, "line 6: not a JSON line"},
        {"unknown entry", with(5, R"({"f":3,"teleport":[0,0,0]})"), true, "line 6: unknown entry \"teleport\""},
        {"frames going back", with(4, frame3.dump()), true, "line 5: frame 1 after frame 2: frame numbers never go back"},
        {"a frame missing", without(8), true, "line 9: \"digest\" at frame 6 where frame 5 comes next"},
        {"cut at a line's end", without(11), true, "line 11: the file ends without its end line"},
        {"cut in a line", with(11, good[11].substr(0, good[11].size() / 2)), false, "line 12: not a JSON line (the file is cut short"},
        {"text after the end", [&] { auto l = good; l.push_back(good[5]); return l; }(), true, "line 13: a line after the end line"},
    };
    for (const Case& c : cases) {
        const auto damaged = dir.path() / "damaged.replay";
        write_lines(damaged, c.lines, c.last_newline);
        const test::Ran o = run("--headless --replay '" + damaged.string() + "' " + assets_arg());
        EXPECT_EQ(o.code, 2) << c.name << ": " << o.out;
        EXPECT_NE(o.out.find(c.error), std::string::npos) << c.name << ": " << o.out;
        EXPECT_NE(o.out.find("the game does not start"), std::string::npos) << c.name << ": " << o.out;
        EXPECT_FALSE(test::replay_outcome(o.out).is_object()) << c.name << ": " << o.out;
    }
}

// The header is what the run starts from. A recording of the splash (where
// nothing draws a random number) whose header was changed fails before its
// first frame when the end line still names what it was recorded with, and
// at its first frame when the end line was changed too.
TEST_F(DamagedReplay, AChangedSeedOrWindowFailsAtTheStartWithTheReason) {
    const json header = json::parse(good[0]);
    const json end = json::parse(good.back());
    ASSERT_EQ(end["end"]["seed"], header["seed"]);
    ASSERT_EQ(end["end"]["window"], header["window"]);
    struct Case {
        const char* name;
        const char* field;  // in the header and the end line's digest
        json value;
        bool end_too;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"seed", "seed", 7, false,
         "differs from its recording at frame 0 (line 1): the header's seed 7 is not the seed the run was recorded with (1, its end line "
         "says): the header was changed"},
        {"window", "window", {1000, 700}, false,
         "differs from its recording at frame 0 (line 1): the header's window 1000x700 is not the window the run was recorded with "
         "([1280,720], its end line says): the header was changed"},
        {"seed and end line", "seed", 7, true, "differs from its recording at frame 1 (line 3): digest "},
        {"window and end line", "window", {1000, 700}, true, "differs from its recording at frame 1 (line 3): digest "},
    };
    for (const Case& c : cases) {
        auto lines = good;
        json h = header;
        h[c.field] = c.value;
        lines[0] = h.dump();
        if (c.end_too) {
            json e = end;
            e["end"][c.field] = c.value;
            lines.back() = e.dump();
        }
        const auto changed = dir.path() / "changed.replay";
        write_lines(changed, lines);
        const test::Ran o = run("--headless --replay '" + changed.string() + "' " + assets_arg());
        EXPECT_EQ(o.code, 1) << c.name << ": " << o.out;
        EXPECT_NE(o.out.find(c.error), std::string::npos) << c.name << ": " << o.out;
        if (c.end_too) {
            EXPECT_NE(o.out.find("the run differs from its first frame: it did not start as it was recorded"), std::string::npos)
                << c.name << ": " << o.out;
        }
        EXPECT_FALSE(test::replay_outcome(o.out).is_object()) << c.name << ": " << o.out;
    }
}

}  // namespace
