#pragma once
// The real game on its assets with a driver in the same process: commands go
// in as JSON, answers come back parsed.
#include <nlohmann/json.hpp>

#include "driver.h"
#include "runner.h"
#include "support/game_world.h"

namespace test {

class DriverSession {
public:
    explicit DriverSession(const std::string& scene) : g(scene) { register_everything(); }
    nlohmann::json ask(const nlohmann::json& req) { return nlohmann::json::parse(d.handle(req.dump())); }
    nlohmann::json ask_line(const std::string& line) { return nlohmann::json::parse(d.handle(line)); }

    Game g;
    Driver d{*g.e, [this](int n) { g.step(n); }};
};

}  // namespace test
