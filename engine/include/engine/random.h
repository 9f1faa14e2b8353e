#pragma once
// The one seeded source of randomness of a run (splitmix64 seeding a
// xoshiro256**). Integer ranges exclude the upper bound; real ranges include both.
#include <array>
#include <cstdint>

namespace engine {

class Random {
public:
    explicit Random(std::uint64_t seed = 1) { reseed(seed); }
    void reseed(std::uint64_t seed);
    /// Next raw 64 bits.
    std::uint64_t next();
    /// Integer in [lo, hi); lo when hi <= lo.
    int range(int lo, int hi);
    /// Real in [lo, hi], both ends possible.
    float range(float lo, float hi);
    /// Real in [0, 1].
    float value();
    /// Where the sequence stands: equal states give equal numbers from here on (a run's digest holds it).
    std::array<std::uint64_t, 4> state() const { return {s_[0], s_[1], s_[2], s_[3]}; }

private:
    std::uint64_t s_[4] = {};
};

}  // namespace engine
