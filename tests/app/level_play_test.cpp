// Level 1 played as a player would, through the driver, headless, with the
// real kit and physics: input actions to walk, look and fire; buttons clicked.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "support/child.h"
#include "support/driver_session.h"

namespace {

using nlohmann::json;

constexpr float kPi = 3.14159265f;

// The real game with the driver in this process, on a profile file.
struct Session {
    explicit Session(const std::string& scene, const std::filesystem::path& profile = {})
        : g(scene, profile.empty() ? engine::PrefsStore::in_memory() : engine::PrefsStore::open(profile)) {
        register_everything();
    }
    json ask(const json& req) { return json::parse(d.handle(req.dump())); }
    test::Game g;
    Driver d{*g.e, [this](int n) { g.step(n); }};
};

struct Bot {
    Session& s;
    json level() { return s.ask({{"cmd", "level"}}); }
    void step(int frames) { s.ask({{"cmd", "step"}, {"frames", frames}}); }
    void input(const std::string& action, json value) {
        json req = {{"cmd", "input"}, {"action", action}};
        req.update(value);
        ASSERT_TRUE(s.ask(req)["ok"].get<bool>()) << req.dump();
    }
    float aim_yaw() { return s.ask({{"cmd", "get"}, {"type", "ThirdPersonShooter"}, {"field", "aim_yaw"}})["value"].get<float>(); }
    void click(const std::string& path) {
        const json a = s.ask({{"cmd", "click"}, {"path", path}});
        ASSERT_TRUE(a["ok"].get<bool>()) << path << ": " << a.dump();
    }
    static glm::vec3 v(const json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }

    // Turns the look towards a world yaw; returns the error in degrees.
    float look_towards(float yaw) {
        const float err = std::remainder(yaw - aim_yaw(), 360.0f);
        input("look", {{"x", std::clamp(err / 12.0f, -1.0f, 1.0f)}, {"y", 0.0f}});
        return err;
    }
    static float yaw_to(glm::vec3 from, glm::vec3 to) { return std::atan2(to.x - from.x, to.z - from.z) * 180.0f / kPi; }

    /// Walks the route through the wave volumes and shoots what comes, until `done` or `frames` run out.
    bool play(const std::function<bool(const json&)>& done, int frames) {
        for (int f = 0; f < frames; f += 4) {
            const json l = level();
            if (done(l)) return true;
            const glm::vec3 hero = v(l["hero"]["position"]);
            const json* nearest = nullptr;
            float best = 35.0f;
            for (const auto& e : l["enemies"]) {
                const float d = glm::distance(v(e["position"]), hero);
                if (d < best) best = d, nearest = &e;
            }
            if (nearest) {
                // The muzzle is 0.3 m right of the aim line: aim that much left of the target.
                const float correction = std::asin(std::min(1.0f, 0.3f / std::max(best, 0.5f))) * 180.0f / kPi;
                const float err = look_towards(yaw_to(hero, v((*nearest)["position"])) - correction);
                input("move", {{"x", 0.0f}, {"y", 0.0f}});
                input("fire", {{"down", std::abs(err) < 2.0f}});
            } else {
                input("fire", {{"down", false}});
                const json* next = nullptr;
                for (const auto& w : l["waves"])
                    if (!w["fired"].get<bool>() && (!next || v(w["position"]).z < v((*next)["position"]).z)) next = &w;
                if (!next) return false;
                const glm::vec3 to = v((*next)["position"]);
                const float err = look_towards(yaw_to(hero, glm::vec3(0.0f, 0.0f, to.z)) * (std::abs(hero.x) > 0.5f ? 1.0f : 0.0f));
                input("move", {{"x", 0.0f}, {"y", std::abs(err) < 20.0f ? 1.0f : 0.0f}});
            }
            step(4);
        }
        return false;
    }
};


TEST(LevelPlay, LevelOneFromTheMenusLevelButtonToTheCompletePanelPaysAndUnlocksAcrossARestart) {
    const auto dir = std::filesystem::temp_directory_path() / ("ironstreet-level-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    int coins_at_start = 0;
    {
        Session s("Menu", dir / "profile.db");
        Bot bot{s};
        bot.step(2);
        coins_at_start = s.ask({{"cmd", "prefs"}})["ints"]["coins"].get<int>();
        // The menu's road to level 1: play, the weapon shop's choice, the level grid's first button.
        bot.click("Canvas/MainPanel/PlayButton");
        bot.step(1);
        bot.click("Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton");
        bot.step(1);
        bot.click("Canvas/LevelPanel/Page1/Level1");
        for (int i = 0; i < 400 && s.ask({{"cmd", "scene"}})["scene"] != "GamePlay"; ++i) bot.step(1);
        bot.step(2);
        json l = bot.level();
        ASSERT_TRUE(l["ok"].get<bool>()) << l.dump();
        EXPECT_EQ(l["level_no"], 1);
        EXPECT_EQ(l["panel"], "start");
        EXPECT_EQ(l["mode"], "waiting");
        bot.click("Canvas/StartPanel/StartButton");
        bot.step(40);
        ASSERT_EQ(bot.level()["panel"], "playing");
        const bool won = bot.play([](const json& l) { return l["kills"].get<int>() >= l["target"].get<int>(); }, 60 * 120);
        l = bot.level();
        ASSERT_TRUE(won) << "kills " << l["kills"] << " of " << l["target"] << ", hero " << l["hero"].dump();
        bot.input("fire", {{"down", false}});
        bot.step(4 * 60 + 5);
        l = bot.level();
        EXPECT_EQ(l["panel"], "won");
        EXPECT_EQ(s.ask({{"cmd", "text"}, {"path", "Canvas/CompletePanel/Earned"}})["text"], "100");
        s.ask({{"cmd", "quit"}});
    }
    // A new run of the real program on the same profile.
    test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--data-dir", dir.string(), "--assets", IRONSTREET_ASSETS});
    const json prefs = json::parse(game.ask(R"({"cmd":"prefs"})"));
    EXPECT_EQ(prefs["ints"]["coins"].get<int>(), coins_at_start + 100);
    EXPECT_EQ(prefs["ints"]["unlock_level"].get<int>(), 2);
    game.ask(R"({"cmd":"quit"})");
    game.wait();
    std::filesystem::remove_all(dir);
}

TEST(LevelPlay, TakeACarDriveItAndGetOutAtTheExitPoint) {
    Session s("GamePlay");
    Bot bot{s};
    GameManager1::level_no = 1;
    s.g.e->prefs().set_int("tut", 0);
    bot.step(2);
    bot.click("Canvas/StartPanel/StartButton");
    bot.step(2);
    // Walk up the street into the lane of the car that loops the south-west block, and wait there.
    json l;
    std::string car;
    for (int i = 0; i < 60 * 40 && car.empty(); i += 4) {
        l = bot.level();
        const glm::vec3 hero = Bot::v(l["hero"]["position"]);
        const glm::vec3 goal{-0.9f, 0.0f, -30.0f};
        if (glm::distance(glm::vec2(hero.x, hero.z), glm::vec2(goal.x, goal.z)) > 0.8f) {
            const float err = bot.look_towards(Bot::yaw_to(hero, goal));
            bot.input("move", {{"x", 0.0f}, {"y", std::abs(err) < 25.0f ? 0.8f : 0.0f}});
        } else {
            bot.input("move", {{"x", 0.0f}, {"y", 0.0f}});
        }
        if (!l["vehicle"].is_null() && s.ask({{"cmd", "find"}, {"path", "Canvas/CarButton"}})["active"].get<bool>())
            car = l["vehicle"]["path"].get<std::string>();
        bot.step(4);
    }
    ASSERT_FALSE(car.empty()) << "no car stopped for the hero: " << l.dump();
    bot.input("move", {{"x", 0.0f}, {"y", 0.0f}});
    EXPECT_TRUE(s.ask({{"cmd", "find"}, {"path", "Canvas/PickCarPanel"}})["active"].get<bool>()) << "the hint while \"tut\" is 0";
    const json stopped_for_hero = bot.level();
    for (const auto& v : stopped_for_hero["vehicles"])
        if (v["path"] == car) {
            EXPECT_TRUE(v["stopped"].get<bool>());
        }

    bot.click("Canvas/CarButton");
    bot.step(2);
    l = bot.level();
    EXPECT_EQ(l["mode"], "driving");
    EXPECT_EQ(s.ask({{"cmd", "prefs"}})["ints"]["tut"], 1);
    EXPECT_FALSE(s.ask({{"cmd", "find"}, {"path", "Hero"}})["active"].get<bool>());
    const json bodies = s.ask({{"cmd", "bodies"}});
    for (const auto& b : bodies["bodies"])
        if (b["path"] == car) {
            EXPECT_FALSE(b["kinematic"].get<bool>()) << "the car is under physics now";
        }
    EXPECT_EQ(s.ask({{"cmd", "get"}, {"type", "VehicleCamera"}, {"field", "target"}})["value"], car);
    EXPECT_EQ(s.ask({{"cmd", "get"}, {"type", "Minimap"}, {"field", "target"}})["value"], car);
    const glm::vec3 parked = Bot::v(l["vehicle"]["position"]);
    bot.input("accelerate", {{"value", 1.0f}});
    bot.step(120);
    bot.input("accelerate", {{"value", 0.0f}});
    bot.input("brake", {{"value", 1.0f}});
    bot.step(60);
    bot.input("brake", {{"value", 0.0f}});
    l = bot.level();
    const glm::vec3 driven = Bot::v(l["vehicle"]["position"]);
    EXPECT_GT(glm::distance(parked, driven), 3.0f) << "the car moved under the hero's input";

    bot.click("Canvas/GetOutButton");
    bot.step(2);
    EXPECT_EQ(bot.level()["mode"], "getting_out");
    bot.step(70);
    l = bot.level();
    EXPECT_EQ(l["mode"], "on_foot");
    ASSERT_FALSE(l["hero"].is_null());
    const glm::vec3 car_now = Bot::v(l["vehicle"]["position"]);
    EXPECT_LT(glm::distance(Bot::v(l["hero"]["position"]), car_now), 4.0f) << "the hero is back at the car's exit point";
    EXPECT_EQ(s.ask({{"cmd", "get"}, {"type", "Minimap"}, {"field", "target"}})["value"], "Hero");
    for (const auto& v : l["vehicles"])
        if (v["path"] == car) {
            EXPECT_TRUE(v["stopped"].get<bool>()) << "left standing while the hero is near";
        }

    // Walk away: beyond range the car goes back to its path.
    bool back = false;
    for (int i = 0; i < 60 * 20 && !back; i += 4) {
        l = bot.level();
        const glm::vec3 hero = Bot::v(l["hero"]["position"]);
        const float err = bot.look_towards(Bot::yaw_to(car_now, hero));
        bot.input("move", {{"x", 0.0f}, {"y", std::abs(err) < 30.0f ? 1.0f : 0.0f}});
        for (const auto& v : l["vehicles"])
            if (v["path"] == car && !v["stopped"].get<bool>()) back = true;
        bot.step(4);
    }
    EXPECT_TRUE(back) << "the car drives on once the hero is range away";
}

// One seed and one input script, twice: every frame's transforms and flags agree.
TEST(LevelPlay, TheSameSeedAndInputsPlayTheSameLevelFrameByFrame) {
    auto run = [] {
        Session s("GamePlay");
        Bot bot{s};
        GameManager1::level_no = 1;
        bot.step(2);
        bot.click("Canvas/StartPanel/StartButton");
        std::vector<std::uint64_t> hashes;
        for (int f = 0; f < 60 * 20; ++f) {
            if (f == 0) bot.input("move", {{"x", 0.0f}, {"y", 1.0f}});
            if (f == 60 * 6) bot.input("fire", {{"down", true}});
            if (f == 60 * 9) bot.input("look", {{"x", 0.3f}, {"y", 0.0f}});
            if (f == 60 * 12) bot.input("move", {{"x", 0.5f}, {"y", 1.0f}});
            bot.step(1);
            std::uint64_t h = 1469598103934665603ull;
            auto mix = [&h](std::uint64_t x) { h = (h ^ x) * 1099511628211ull; };
            s.g.e->walk([&](engine::SceneObject& o) {
                const glm::vec3 p = o.world_position();
                std::uint32_t bits[3];
                std::memcpy(bits, &p, sizeof bits);
                for (auto b : bits) mix(b);
                mix(o.active_self() ? 1 : 0);
            });
            const json prefs = s.ask({{"cmd", "prefs"}});
            for (const auto& [k, v] : prefs["ints"].items()) mix(std::hash<std::string>{}(k) ^ static_cast<std::uint64_t>(v.get<int>()));
            hashes.push_back(h);
        }
        return hashes;
    };
    const auto a = run();
    const auto b = run();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "first difference at frame " << i;
}

}  // namespace
