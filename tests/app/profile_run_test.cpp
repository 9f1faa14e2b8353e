// The real game and its profile: one game per data folder, a profile that
// cannot be kept refuses the start and is left as it was, and quit says when
// the final save failed.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/small_disk.h"
#include "support/child.h"
#include "support/world.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> game(const fs::path& data, const std::vector<std::string>& more) {
    std::vector<std::string> argv{IRONSTREET_BIN, "--headless", "--data-dir", data.string(), "--assets", IRONSTREET_ASSETS};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

// Runs the game to its end with standard error joined to standard output.
struct Ended {
    int code = -1;
    std::string output;
};
Ended run_to_end(const std::vector<std::string>& argv) {
    std::string command = "exec";
    for (const auto& a : argv) command += " '" + a + "'";
    test::Child child({"/bin/sh", "-c", command + " 2>&1"});
    child.close_input();
    Ended out;
    out.output = child.read_all();
    out.code = child.wait();
    return out;
}

// Every path under `root` with its bytes (folders and links by their kind).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto& p = it->path();
        if (fs::is_symlink(it->symlink_status())) {
            out[p.string()] = "link to " + fs::read_symlink(p).string();
        } else if (it->is_directory()) {
            out[p.string()] = "folder";
        } else {
            std::ifstream in(p, std::ios::binary);
            out[p.string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

using test::SmallDisk;

TEST(ProfileRun, OneGamePerDataFolderAndAKilledGameLeavesNoStaleLock) {
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    auto first = std::make_unique<test::Child>(game(data, {"--drive"}));
    ASSERT_NE(first->ask(R"({"cmd":"pref_set","key":"coins","int":150})"), "");
    ASSERT_NE(first->ask(R"({"cmd":"step","frames":1})"), "");  // committed at the frame end

    const Ended second = run_to_end(game(data, {"--frames", "1"}));
    EXPECT_EQ(second.code, 1) << second.output;
    EXPECT_NE(second.output.find(data.string()), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("in use by another game"), std::string::npos) << second.output;

    first.reset();  // SIGKILL: no clean exit, no unlock of its own
    test::Child third(game(data, {"--drive"}));
    const json prefs = json::parse(third.ask(R"({"cmd":"prefs"})"));
    ASSERT_TRUE(prefs.value("ok", false)) << prefs;
    EXPECT_EQ(prefs.at("ints").at("coins"), 150) << "the second start wrote into the profile";
    third.close_input();
    EXPECT_EQ(third.wait(), 0);
}

struct Unusable {
    const char* name;
    // Prepares the place under `dir`; returns the --data-dir value, or "" to skip.
    std::function<std::string(const fs::path& dir, std::unique_ptr<SmallDisk>& disk)> prepare;
    const char* reason;  // part of the message
};
void PrintTo(const Unusable& c, std::ostream* os) { *os << c.name; }

class ProfileRefused : public ::testing::TestWithParam<Unusable> {};

TEST_P(ProfileRefused, TheGameDoesNotStartNamesThePathAndTouchesNothing) {
    const Unusable c = GetParam();
    test::TempDir dir;
    std::unique_ptr<SmallDisk> disk;
    const std::string data_dir = c.prepare(dir.path(), disk);
    if (data_dir.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const auto before = snapshot(dir.path());

    const Ended run = run_to_end(game(data_dir, {"--frames", "5"}));
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("cannot start"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(data_dir), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
    // The lock file may be new (the start got that far); nothing else is.
    auto after = snapshot(dir.path());
    for (auto it = after.begin(); it != after.end();)
        it = it->first.ends_with("profile.db.lock") && !before.count(it->first) && it->second.empty() ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before) << "the refused start changed what was there";
}

INSTANTIATE_TEST_SUITE_P(
    Places, ProfileRefused,
    ::testing::Values(
        Unusable{"data_dir_is_a_file",
                 [](const fs::path& d, auto&) {
                     std::ofstream(d / "plain") << "not a folder";
                     return (d / "plain").string();
                 },
                 "Not a directory"},
        Unusable{"data_dir_is_dev_null", [](const fs::path&, auto&) { return std::string("/dev/null"); }, "Not a directory"},
        Unusable{"folder_in_place_of_the_file",
                 [](const fs::path& d, auto&) {
                     fs::create_directories(d / "data" / "profile.db" / "inside");
                     return (d / "data").string();
                 },
                 "a folder is where the file should be"},
        Unusable{"dangling_link",
                 [](const fs::path& d, auto&) {
                     fs::create_directories(d / "data");
                     fs::create_symlink(d / "data" / "gone.db", d / "data" / "profile.db");
                     return (d / "data").string();
                 },
                 "does not exist"},
        // A profile from an earlier run on a disk now mounted read-only.
        Unusable{"read_only_folder_and_file",
                 [](const fs::path& d, std::unique_ptr<SmallDisk>& disk) {
                     disk = std::make_unique<SmallDisk>(d / "ro", "1m");
                     if (!disk->mounted()) return std::string();
                     const Ended earlier = run_to_end(game(d / "ro", {"--frames", "5"}));
                     EXPECT_EQ(earlier.code, 0) << earlier.output;
                     if (!disk->make_read_only()) return std::string();
                     return (d / "ro").string();
                 },
                 "Read-only file system"},
        Unusable{"no_space_for_a_new_profile",
                 [](const fs::path& d, std::unique_ptr<SmallDisk>& disk) {
                     disk = std::make_unique<SmallDisk>(d / "full", "64k");
                     if (!disk->mounted()) return std::string();
                     disk->fill();
                     return (d / "full").string();
                 },
                 "full"}),
    [](const auto& info) { return std::string(info.param.name); });

// A game driven on a 600 KB disk the test can fill and free.
class SmallDiskRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        g = std::make_unique<test::Child>(game(dir.path() / "disk", {"--drive"}));
    }
    json ask(const json& j) {
        const std::string line = g->ask(j.dump());
        return json::parse(line.empty() ? R"({"ok":false,"error":"no answer"})" : line);
    }
    // Fills the disk, earns more new keys than the log has room for (the save
    // needs fresh space) and runs the frame that tries to save them.
    bool earn_past_a_full_disk(const std::string& round) {
        disk.fill();
        for (int i = 0; i < 200; ++i) ask({{"cmd", "pref_set"}, {"key", key(round, i)}, {"int", i}});
        return ask({{"cmd", "step"}, {"frames", 1}}).value("ok", false);
    }
    static std::string key(const std::string& round, int i) { return round + std::to_string(i) + std::string(100, 'k'); }

    test::TempDir dir;
    SmallDisk disk{dir.path() / "disk", "600k"};
    std::unique_ptr<test::Child> g;
};

TEST_F(SmallDiskRun, OnAFullDiskThePlayerIsToldAndQuitAnswersTheFailedSave) {
    ASSERT_TRUE(ask({{"cmd", "step"}, {"frames", 5}}).value("ok", false));
    EXPECT_FALSE(ask({{"cmd", "prefs"}}).contains("unsaved"));

    ASSERT_TRUE(earn_past_a_full_disk("earned_"));
    const json prefs = ask({{"cmd", "prefs"}});
    EXPECT_TRUE(prefs.contains("unsaved")) << prefs;
    EXPECT_EQ(prefs.at("ints").at(key("earned_", 7)), 7) << "the unsaved values are still in play";

    const json quit = ask({{"cmd", "quit"}});
    EXPECT_FALSE(quit.value("ok", true)) << quit;
    EXPECT_NE(quit.value("error", "").find("could not be saved"), std::string::npos) << quit;
    EXPECT_EQ(g->wait(), 1);
}

// The notice is the player's only word on screen that progress is not being
// kept: once per run of failed saves, in whatever scene is up.
TEST_F(SmallDiskRun, WhileSavesFailThePlayerIsToldOnceOnScreenAndAgainAfterAFreshFailure) {
    const std::string told = "Progress cannot be saved right now. The game keeps trying.";
    auto times_told = [&] {
        int n = 0;
        const json answer = ask({{"cmd", "notices"}});
        for (const auto& notice : answer.at("notices")) n += notice.at("text") == told ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(ask({{"cmd", "step"}, {"frames", 5}}).value("ok", false));
    EXPECT_EQ(times_told(), 0) << "saving works";

    ASSERT_TRUE(earn_past_a_full_disk("first_"));
    const json now = ask({{"cmd", "notices"}});
    EXPECT_EQ(now.at("current"), told) << now;
    ASSERT_TRUE(ask({{"cmd", "step"}, {"frames", 600}}).value("ok", false));  // ten seconds of failed retries
    EXPECT_TRUE(ask({{"cmd", "prefs"}}).contains("unsaved"));
    EXPECT_EQ(times_told(), 1) << "told once, not at every retry";
    EXPECT_TRUE(ask({{"cmd", "notices"}}).at("current").is_null()) << "the notice leaves the screen";

    disk.free_space();
    ASSERT_TRUE(ask({{"cmd", "step"}, {"frames", 1}}).value("ok", false));
    EXPECT_FALSE(ask({{"cmd", "prefs"}}).contains("unsaved")) << "saving works again";
    EXPECT_EQ(times_told(), 1);

    ASSERT_TRUE(earn_past_a_full_disk("second_"));
    EXPECT_EQ(times_told(), 2) << "a fresh failure is told again";
    EXPECT_EQ(ask({{"cmd", "notices"}}).at("current"), told);

    disk.free_space();
    EXPECT_TRUE(ask({{"cmd", "quit"}}).value("ok", false));
    EXPECT_EQ(g->wait(), 0);
}

}  // namespace

// The weapon the player chose in an earlier run is the run's weapon from its
// start, whatever scene the run starts in: straight into a level, the hero wears it.
TEST(ProfileRun, ANewRunStartsWithTheStoredWeapon) {
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    {
        test::Child first(game(data, {"--drive"}));
        ASSERT_NE(first.ask(R"({"cmd":"pref_set","key":"gun_no","int":3})"), "");
        first.ask(R"({"cmd":"quit"})");
        EXPECT_EQ(first.wait(), 0);
    }
    test::Child second(game(data, {"--drive", "--scene", "GamePlay"}));
    const json statics = json::parse(second.ask(R"({"cmd":"statics"})"));
    EXPECT_EQ(statics.at("statics").at("GameManger.gun_no"), 3) << statics;
    second.close_input();
    EXPECT_EQ(second.wait(), 0);
}
