// Fuzz target: the automation driver's command lines. Each line of the input
// is one command to a fresh game on its real assets (the menu open); every
// line gets one answer that is a JSON object with "ok", whatever it held.
// Steps are capped at a few frames so an input cannot stall the fuzzer.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "driver.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "runner.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::log::set_echo(false);
    register_everything();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    engine::Engine e(config, engine::PrefsStore::in_memory());
    if (!e.open_scene(1)) __builtin_trap();  // the game's own menu must load
    Driver driver(e, [&](int frames) {
        for (int i = 0; i < std::min(frames, 3) && !e.quit_requested(); ++i) e.frame(1.0 / 60.0);
    });
    std::size_t from = 0;
    for (int lines = 0; from <= input.size() && lines < 8; ++lines) {
        const auto end = std::min(input.find('\n', from), input.size());
        const std::string answer = driver.handle(std::string(input.substr(from, end - from)));
        const auto parsed = nlohmann::json::parse(answer, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("ok") || !parsed["ok"].is_boolean()) __builtin_trap();
        from = end + 1;
    }
    return 0;
}
