// Heap allocations of steady frames, counted at the allocator (its own test
// program: the counter replaces the global allocator). A steady frame of play
// -- waves out, the hero firing, shots striking, sparks and trails coming and
// going -- allocates nothing once the pools and lists are warm. Under the
// sanitizers only operator new is counted (they own malloc).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/fight.h"

#include "alloc_counter.h"

namespace {

TEST(SteadyFrame, ShootingInALevelAllocatesNothing) {
    test::Fight level(1);
    // Warm: every kind of clone has been made, parked and taken again.
    level.step(600);
    const int shots_before = level.shots();
    const std::size_t parked_before = level.e->parked_clones();
    const std::uint64_t a0 = g_allocs.load(), b0 = g_bytes.load();
    constexpr int kFrames = 300;
    level.step(kFrames);
    const std::uint64_t allocs = g_allocs.load() - a0, bytes = g_bytes.load() - b0;
    // The frames measured did what a fight does: shots fired and clones reused.
    EXPECT_GT(level.shots() - shots_before, 20);
    EXPECT_GT(parked_before, 0u);
    EXPECT_EQ(allocs, 0u) << bytes << " bytes in " << allocs << " allocations over " << kFrames << " frames";
}

}  // namespace
