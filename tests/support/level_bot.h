#pragma once
// A bot that plays a level through the driver as a player would: input
// actions to walk, look and fire, buttons clicked, the `level` report read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

namespace test {

struct LevelBot {
    using json = nlohmann::json;
    static constexpr float kPi = 3.14159265f;

    /// One driver command in, its answer out.
    std::function<json(const json&)> ask;

    json level() { return ask({{"cmd", "level"}}); }
    void step(int frames) { ask({{"cmd", "step"}, {"frames", frames}}); }
    void input(const std::string& action, json value) {
        json req = {{"cmd", "input"}, {"action", action}};
        req.update(value);
        ASSERT_TRUE(ask(req)["ok"].get<bool>()) << req.dump();
    }
    float aim_yaw() { return ask({{"cmd", "get"}, {"type", "ThirdPersonShooter"}, {"field", "aim_yaw"}})["value"].get<float>(); }
    void click(const std::string& path) {
        const json a = ask({{"cmd", "click"}, {"path", path}});
        ASSERT_TRUE(a["ok"].get<bool>()) << path << ": " << a.dump();
    }
    static glm::vec3 v(const json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }

    // Turns the look towards a world yaw; returns the error in degrees. The
    // whole error in one bot step of 4 frames (8 degrees at full look), so it
    // keeps up with an enemy walking across the view and never overshoots.
    float look_towards(float yaw) {
        const float err = std::remainder(yaw - aim_yaw(), 360.0f);
        input("look", {{"x", std::clamp(err / 8.0f, -1.0f, 1.0f)}, {"y", 0.0f}});
        return err;
    }
    static float yaw_to(glm::vec3 from, glm::vec3 to) { return std::atan2(to.x - from.x, to.z - from.z) * 180.0f / kPi; }

    /// Whether nothing but the enemy stands between the hero's chest and the enemy's.
    bool sees(glm::vec3 hero, glm::vec3 enemy) {
        auto arr = [](glm::vec3 p) { return json::array({p.x, p.y, p.z}); };
        const json a = ask({{"cmd", "raycast"}, {"from", arr(hero + glm::vec3(0, 1.3f, 0))},
                            {"to", arr(enemy + glm::vec3(0, 1.2f, 0))}, {"all", true}});
        for (const auto& h : a["hits"]) {
            const std::string tag = h["tag"].get<std::string>();
            if (tag == "Player" || tag == "Bullet") continue;
            return tag == "Enemy";
        }
        return true;
    }
    void walk_to(glm::vec3 hero, glm::vec3 to) {
        const float err = look_towards(yaw_to(hero, to));
        input("move", {{"x", 0.0f}, {"y", std::abs(err) < 20.0f ? 1.0f : 0.0f}});
    }

    /// Walks the route from wave volume to wave volume (in the order of their
    /// waves), shoots the nearest enemy in sight on the move and walks towards one out of
    /// it, until `done` or `frames` run out (false also once the level is no
    /// longer being played).
    bool play(const std::function<bool(const json&)>& done, int frames) {
        for (int f = 0; f < frames; f += 4) {
            const json l = level();
            if (done(l)) return true;
            if (l["hero"].is_null() || l["panel"] == "failed") return false;
            const glm::vec3 hero = v(l["hero"]["position"]);
            const json* nearest = nullptr;
            float best = 1e9f;  // enemies move between bursts: follow one however far it went
            for (const auto& e : l["enemies"]) {
                const float d = glm::distance(v(e["position"]), hero);
                if (d < best) best = d, nearest = &e;
            }
            if (!nearest) stuck_ = 0, closest_ = 1e9f;
            if (nearest && sees(hero, v((*nearest)["position"]))) {
                stuck_ = 0;
                closest_ = 1e9f;
                // The crosshair's ray runs 0.75 m right of the hero (the camera's shoulder), and
                // shots go where it points: aim that much left of the target.
                const float correction = std::asin(std::min(1.0f, 0.75f / std::max(best, 0.8f))) * 180.0f / kPi;
                const float err = look_towards(yaw_to(hero, v((*nearest)["position"])) - correction);
                // Firing for two seconds with nobody falling: the crosshair's line (from the
                // camera, right of the hero) meets a corner his own does not, so step aside
                // a while, as a player does when his shots strike the wall beside him.
                const int kills = l["kills"].get<int>();
                firing_ = kills == kills_seen_ ? firing_ + 4 : 0;
                kills_seen_ = kills;
                // Otherwise he sidesteps a second each way while he shoots, as a player under fire
                // does (the enemies' aim spreads with the speed he crosses their sight at), and
                // backs off from one closer than 6 m.
                const float dodge = (f / 60) % 2 ? -0.8f : 0.8f;
                const float aside = firing_ > 120 ? ((firing_ / 90) % 2 ? -1.0f : 1.0f) : dodge;
                input("move", {{"x", aside}, {"y", best < 6.0f ? -1.0f : 0.0f}});
                input("fire", {{"down", std::abs(err) < 2.0f}});
            } else if (nearest) {
                input("fire", {{"down", false}});
                walk_to(hero, v((*nearest)["position"]));
                // A post or a corner between them: no nearer for a second, so side-step
                // (a while each way) as a player works round it.
                stuck_ = best > closest_ - 0.05f ? stuck_ + 1 : 0;
                closest_ = std::min(closest_, best);
                if (stuck_ > 15) input("move", {{"x", (stuck_ / 40) % 2 ? -1.0f : 1.0f}, {"y", 0.3f}});
                if (stuck_ > 400) stuck_ = 0, closest_ = 1e9f;
            } else {
                input("fire", {{"down", false}});
                const json* next = nullptr;
                for (const auto& w : l["waves"])
                    if (!w["fired"].get<bool>() && (!next || w["wave_no"].get<int>() < (*next)["wave_no"].get<int>())) next = &w;
                // Every wave fired and nobody standing: the reinforcements are on their way.
                if (next) walk_to(hero, v((*next)["position"]));
                else input("move", {{"x", 0.0f}, {"y", 0.0f}});
            }
            step(4);
        }
        return false;
    }
    /// Plays until every enemy the level asks for is down.
    int stuck_ = 0;          // bot steps without getting nearer the enemy it walks to
    int firing_ = 0;         // frames it has fired at enemies in sight since the last kill
    int kills_seen_ = 0;
    float closest_ = 1e9f;   // the nearest it came to it meanwhile

    bool win(int frames = 60 * 120) {
        return play([](const json& l) { return l["kills"].get<int>() >= l["target"].get<int>(); }, frames);
    }
};

}  // namespace test
