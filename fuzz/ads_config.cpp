// Fuzz target: the ad configuration reader ("Ad Sequence" JSON). Any text
// gives a configuration or an error message, never a crash.
#include <cstdint>
#include <string>
#include <string_view>

#include "ads/config.h"
#include "engine/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::log::set_echo(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto config = AdSequence::FromJson(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!config && error.empty()) __builtin_trap();  // a refusal must say why
    return 0;
}
