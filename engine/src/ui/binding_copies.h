#pragma once
// run_bindings()'s copies of the lists it runs, kept by the engine run.
#include <array>
#include <cstddef>
#include <vector>

#include "engine/engine.h"
#include "engine/ui.h"

namespace engine {

/// A binding may load a scene, destroy the caller or change its list, so a
/// list runs from a copy. One copy is kept for each depth of runs inside runs
/// (deeper ones make their own), each with room for a character's or a
/// button's few bindings; the engine makes them with itself, so a character's
/// death, run again and again, allocates nothing.
struct BindingCopies : Service {
    static constexpr std::size_t kept_depth = 8;
    std::array<std::vector<ClickBinding>, kept_depth> copies;
    std::size_t depth = 0;  ///< runs under way, one inside another
    BindingCopies() {
        for (auto& l : copies) l.reserve(8);
    }
};

}  // namespace engine
