// Level 1 played as a player would, through the driver, headless, with the
// real kit and physics: input actions to walk, look and fire; buttons clicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "support/child.h"
#include "support/driver_session.h"
#include "support/level_bot.h"

#include "engine/physics.h"
#include "kit/mesh.h"

namespace {

using nlohmann::json;

// The real game with the driver in this process, on a profile file.
struct Session {
    // Without a profile path the preferences stay in memory and leave nothing on disk. With one
    // they go to a file that another process can open later.
    explicit Session(const std::string& scene, const std::filesystem::path& profile = {})
        : g(scene, profile.empty() ? engine::PrefsStore::in_memory() : engine::PrefsStore::open(profile)) {
        register_everything();
    }
    // Requests and answers pass through JSON text even inside one process, so the driver is used
    // just as it is from outside.
    json ask(const json& req) { return json::parse(d.handle(req.dump())); }
    test::Game g;
    // Declared after `g` because it is built from the game's engine, and members are built in the
    // order of their declaration. The step function keeps `this`, so a Session has to stay where
    // it was made.
    Driver d{*g.e, [this](int n) { g.step(n); }};
};

// The shared bot on this file's session.
struct Bot : test::LevelBot {
    // Keeps a reference to the session, which must therefore outlive the bot.
    explicit Bot(Session& s) : test::LevelBot{[&s](const json& req) { return s.ask(req); }} {}
};

// Plays in this process first and then asks a separate program about the same profile, so the
// reward and the unlocked level must really have reached the disk.
TEST(LevelPlay, LevelOneFromTheMenusLevelButtonToTheCompletePanelPaysAndUnlocksAcrossARestart) {
    // The process id keeps test programs that run at the same time out of each other's folder. An
    // id can come round again, so anything left there is removed first.
    const auto dir = std::filesystem::temp_directory_path() / ("ironstreet-level-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Declared outside the block below, because it is needed once the first session is gone.
    int coins_at_start = 0;
    {
        // The block ends this session before the child starts, as a running game holds its
        // profile.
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
        // Gives the loading screen up to 400 frames. Running out is not reported here but shows in
        // the checks on the level that follow.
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
        // The result is kept and the level read once more before the assertion, so a lost game
        // reports its kills, enemies and waves as they stood at the end.
        const bool won = bot.win();
        l = bot.level();
        ASSERT_TRUE(won) << "kills " << l["kills"] << " of " << l["target"] << ", hero " << l["hero"].dump() << " enemies " << l["enemies"].dump() << " waves " << l["waves"].dump();
        bot.input("fire", {{"down", false}});
        // 245 frames, which is four seconds at 60 frames a second and a few to spare, for the
        // complete panel to come up.
        bot.step(4 * 60 + 5);
        l = bot.level();
        EXPECT_EQ(l["panel"], "won");
        EXPECT_EQ(s.ask({{"cmd", "text"}, {"path", "Canvas/CompletePanel/Earned"}})["text"], "100");
        s.ask({{"cmd", "quit"}});
    }
    // A new run of the real program on the same profile.
    test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--data-dir", dir.string(), "--assets", IRONSTREET_ASSETS});
    const json prefs = json::parse(game.ask(R"({"cmd":"prefs"})"));
    // The 100 shown on the panel must be exactly what was added to the coins that the profile held
    // at the start.
    EXPECT_EQ(prefs["ints"]["coins"].get<int>(), coins_at_start + 100);
    EXPECT_EQ(prefs["ints"]["unlock_level"].get<int>(), 2);
    game.ask(R"({"cmd":"quit"})");
    // The child must have ended before its folder is deleted.
    game.wait();
    std::filesystem::remove_all(dir);
}

// Follows one car through the whole exchange: it stops for the hero, is driven, is left standing
// while the hero is near, and returns to its own path once the hero has walked off.
TEST(LevelPlay, TakeACarDriveItAndGetOutAtTheExitPoint) {
    Session s("GamePlay");
    Bot bot{s};
    // The scene is opened directly, without the menu that would choose the level, so the level is
    // set by hand before the first step.
    GameManager1::level_no() = 1;
    s.g.e->prefs().set_int("tut", 0);
    bot.step(2);
    bot.click("Canvas/StartPanel/StartButton");
    bot.step(2);
    // Walk up the street into the lane of the car that loops the south-west block, and wait there.
    json l;
    std::string car;
    // Up to 40 seconds of play at 60 frames a second, looked at every fourth frame, until a car
    // has been found.
    for (int i = 0; i < 60 * 40 && car.empty(); i += 4) {
        l = bot.level();
        const glm::vec3 hero = Bot::v(l["hero"]["position"]);
        const glm::vec3 goal{-0.9f, 0.0f, -30.0f};
        // Measured on the ground plane only, so a difference in height cannot keep the hero from
        // arriving.
        if (glm::distance(glm::vec2(hero.x, hero.z), glm::vec2(goal.x, goal.z)) > 0.8f) {
            // The hero walks only when he faces the goal to within 25 degrees. Until then he turns
            // on the spot and does not wander off in a wrong direction.
            const float err = bot.look_towards(Bot::yaw_to(hero, goal));
            bot.input("move", {{"x", 0.0f}, {"y", std::abs(err) < 25.0f ? 0.8f : 0.0f}});
        } else {
            bot.input("move", {{"x", 0.0f}, {"y", 0.0f}});
        }
        // A car counts only when the level names it and its button is on screen, since the button
        // is what the test clicks next.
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
            // Cars on their path are kinematic. Taking the wheel must hand this one over to the
            // physics, or the pedals could not move it.
            EXPECT_FALSE(b["kinematic"].get<bool>()) << "the car is under physics now";
        }
    // The driving camera and the minimap must both change to the car. The minimap is checked again
    // after the hero gets out.
    EXPECT_EQ(s.ask({{"cmd", "get"}, {"type", "VehicleCamera"}, {"field", "target"}})["value"], car);
    EXPECT_EQ(s.ask({{"cmd", "get"}, {"type", "Minimap"}, {"field", "target"}})["value"], car);
    const glm::vec3 parked = Bot::v(l["vehicle"]["position"]);
    // Two seconds of throttle and one of brake, at 60 frames a second. Each pedal is set back to
    // 0, because an input holds its value until it is changed.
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
    // Getting out takes time: two frames after the click it is still under way, and 70 frames
    // later it must be over.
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
        // The yaw from the car to the hero points away from the car, so walking along it always
        // adds distance.
        const float err = bot.look_towards(Bot::yaw_to(car_now, hero));
        bot.input("move", {{"x", 0.0f}, {"y", std::abs(err) < 30.0f ? 1.0f : 0.0f}});
        for (const auto& v : l["vehicles"])
            if (v["path"] == car && !v["stopped"].get<bool>()) back = true;
        bot.step(4);
    }
    EXPECT_TRUE(back) << "the car drives on once the hero is range away";
}

// The hero's shot bursts a crate: its meshbreaker throws four two-sided
// triangles on the "Particle" layer that all vanish within ten seconds, the
// crate goes a second after the hit, and its debris settles on the ground.
TEST(LevelPlay, AShotBurstsACrateIntoTrianglesThatVanishAndLeavesDebrisAtRest) {
    Session s("GamePlay");
    Bot bot{s};
    GameManager1::level_no() = 1;
    bot.step(2);
    bot.click("Canvas/StartPanel/StartButton");
    bot.step(40);
    const std::string crate = "Levels/Level1/Crates/Crate2";  // the top of the stack, at the height of the gun
    const json found = s.ask({{"cmd", "get"}, {"path", crate}, {"type", "Transform"}, {"field", "world_position"}});
    ASSERT_TRUE(found["ok"].get<bool>()) << found.dump();
    const glm::vec3 at = Bot::v(found["value"]);
    const glm::vec3 hero = Bot::v(bot.level()["hero"]["position"]);
    // Only the distance along the ground matters for a turn to the left or right.
    const float reach = glm::distance(glm::vec2(at.x, at.z), glm::vec2(hero.x, hero.z));
    // The angle whose sine is the sideways offset over the distance. At a distance of 10 it is
    // asin(0.03), about 1.7 degrees, and it grows as the crate gets nearer.
    const float correction = std::asin(0.3f / reach) * 180.0f / Bot::kPi;  // the muzzle is right of the aim line
    // Turns a frame at a time until the error is at most half a degree, or for 120 frames.
    for (int i = 0; i < 120 && std::abs(bot.look_towards(Bot::yaw_to(hero, at) - correction)) > 0.5f; ++i) bot.step(1);
    // Stops the turn, which would otherwise go on and spoil the aim.
    bot.input("look", {{"x", 0.0f}, {"y", 0.0f}});

    // Searches the whole scene by the start of the name and skips inactive objects. The pointers
    // are good only until the objects are destroyed, so the list is made anew for each check.
    auto fragments = [&] {
        std::vector<engine::SceneObject*> out;
        s.g.e->walk([&](engine::SceneObject& o) {
            if (o.active_self() && o.name().rfind("Triangle ", 0) == 0) out.push_back(&o);
        });
        return out;
    };
    // An answer without a result, as when the crate is gone, counts as not broken.
    auto broken = [&] {
        return s.ask({{"cmd", "call"}, {"path", crate}, {"type", "Breakable"}, {"method", "broken"}}).value("result", false);
    };
    bot.input("fire", {{"down", true}});
    int frames = 0;
    while (!broken() && frames < 120) bot.step(1), ++frames;
    // The trigger is released as soon as the crate breaks, so no more shots are started than
    // needed.
    bot.input("fire", {{"down", false}});
    ASSERT_TRUE(broken()) << "no shot broke the crate";
    EXPECT_TRUE(fragments().empty()) << "the burst waits one frame";
    bot.step(2);

    const auto pieces = fragments();
    ASSERT_EQ(pieces.size(), 4u) << "four triangles of the crate's one sub-mesh, and one burst for the shots";
    const auto& layers = s.g.e->build().layers;
    // The layer's number is its place in the build's list, so the test holds even if the layers
    // are put in another order.
    const int particle = static_cast<int>(std::find(layers.begin(), layers.end(), "Particle") - layers.begin());
    std::vector<std::string> names;
    for (auto* o : pieces) {
        names.push_back(o->name());
        EXPECT_EQ(o->layer(), particle);
        auto* r = o->get_component<kit::MeshRenderer>();
        ASSERT_NE(r, nullptr);
        const kit::Mesh* m = r->get_mesh();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->vertices().size(), 3u);
        const auto t = m->triangles(0);
        // The second triangle uses the same three corners in reverse order and so faces the other
        // way, which makes the piece visible from both sides.
        EXPECT_EQ(std::vector<std::uint32_t>(t.begin(), t.end()), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0})) << "both faces";
        EXPECT_NE(o->get_component<engine::RigidBody>(), nullptr);
    }
    // Sorted so that the check does not depend on the order in which the walk meets the pieces.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Triangle 0", "Triangle 1", "Triangle 2", "Triangle 3"}));
    if (const engine::SceneObject* c = s.g.e->get(s.g.e->find(crate))) {
        EXPECT_FALSE(c->get_component<kit::MeshRenderer>()->enabled()) << "the crate is hidden at the burst";
        EXPECT_FALSE(c->get_component<engine::BoxCollider>()->enabled()) << "and takes no more shots";
    }

    // A little over one second at 60 frames a second.
    bot.step(70);
    EXPECT_FALSE(s.ask({{"cmd", "find"}, {"path", crate}})["exists"].get<bool>()) << "the crate goes a second after the burst";
    const json debris = s.ask({{"cmd", "find"}, {"path", "CrateDebris"}});
    ASSERT_TRUE(debris["exists"].get<bool>()) << debris.dump();
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        // Each plank is compared with the marker of the same number, which holds the place where
        // it must come to rest.
        const glm::vec3 plank = Bot::v(s.ask({{"cmd", "get"}, {"path", "CrateDebris/Plank" + n}, {"type", "Transform"}, {"field", "world_position"}})["value"]);
        const glm::vec3 rest = Bot::v(s.ask({{"cmd", "get"}, {"path", "CrateDebris/Rest" + n}, {"type", "Transform"}, {"field", "world_position"}})["value"]);
        EXPECT_LT(glm::distance(plank, rest), 1e-3f) << "plank " << i << " has settled";
    }

    bot.step(60 * 10);
    EXPECT_TRUE(fragments().empty()) << "every triangle is gone within ten seconds";
    EXPECT_FALSE(s.ask({{"cmd", "find"}, {"path", "CrateDebris"}})["exists"].get<bool>()) << "and the debris after its time";
}

// One seed and one input script, twice: every frame's transforms and flags agree.
TEST(LevelPlay, TheSameSeedAndInputsPlayTheSameLevelFrameByFrame) {
    // Each run builds its own session and sets the level again, so nothing but the static state of
    // the process is shared between the two.
    auto run = [] {
        Session s("GamePlay");
        Bot bot{s};
        GameManager1::level_no() = 1;
        bot.step(2);
        bot.click("Canvas/StartPanel/StartButton");
        std::vector<std::uint64_t> hashes;
        // 1200 frames, or 20 seconds. Inputs hold until they are changed: forward from the start,
        // fire from second 6, a slow turn from 9 and a slant to the side from 12.
        for (int f = 0; f < 60 * 20; ++f) {
            if (f == 0) bot.input("move", {{"x", 0.0f}, {"y", 1.0f}});
            if (f == 60 * 6) bot.input("fire", {{"down", true}});
            if (f == 60 * 9) bot.input("look", {{"x", 0.3f}, {"y", 0.0f}});
            if (f == 60 * 12) bot.input("move", {{"x", 0.5f}, {"y", 1.0f}});
            bot.step(1);
            std::uint64_t h = 1469598103934665603ull;
            // The multiplication after each xor makes the order count, so two objects that swap
            // places give another hash. Overflow wraps, which is well defined for unsigned
            // numbers.
            auto mix = [&h](std::uint64_t x) { h = (h ^ x) * 1099511628211ull; };
            s.g.e->walk([&](engine::SceneObject& o) {
                const glm::vec3 p = o.world_position();
                std::uint32_t bits[3];
                // The bits of the floats are hashed and not rounded values, so even the smallest
                // drift between the runs shows.
                std::memcpy(bits, &p, sizeof bits);
                for (auto b : bits) mix(b);
                mix(o.active_self() ? 1 : 0);
            });
            const json prefs = s.ask({{"cmd", "prefs"}});
            // The name is mixed in with the number, so equal values under different keys do not
            // look alike. `std::hash` need only agree within one process, and both runs are in
            // this one.
            for (const auto& [k, v] : prefs["ints"].items()) mix(std::hash<std::string>{}(k) ^ static_cast<std::uint64_t>(v.get<int>()));
            hashes.push_back(h);
        }
        return hashes;
    };
    const auto a = run();
    const auto b = run();
    ASSERT_EQ(a.size(), b.size());
    // Comparing frame by frame gives the moment at which the runs part, where a single hash at the
    // end would say only that they did.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "first difference at frame " << i;
}

}  // namespace
