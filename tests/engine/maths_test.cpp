// The engine's float maths: the process takes it in place of the C library's,
// it gives the same bits on every processor, and it stays within an ulp.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/maths.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
// An argument the compiler cannot see, so the call is made at run time, not folded into a constant.
float in(float x) {
    volatile float v = x;
    return v;
}

TEST(Maths, TheProcessCallsTheEnginesFunctions) {
    // Bullet's shared libraries bind their sinf, acosf, atan2f, powf... to the first definition in load order.
    EXPECT_TRUE(engine::maths_in_use()) << engine::maths_not_in_use() << " resolves to the C library's";
}

struct Case {
    const char* what;
    float got;
    float want;  // correctly rounded (or the C standard's special value)
};

// Exact bits, so a build that fused or reordered the engine's arithmetic, on
// any processor, fails here. The first seven are atan2f arguments of a level-1
// run where arm64's C library and amd64's parted in the last bit (each wrong
// on some of them).
TEST(Maths, GivesTheSameBitsOnEveryProcessor) {
    const Case cases[] = {
        {"atan2f a", atan2f(in(-0x1.f3d612p-1f), in(-0x1.bbc2ecp-3f)), -0x1.ca099cp+0f},
        {"atan2f b", atan2f(in(-0x1.db2798p-1f), in(0x1.7d6ddcp-2f)), -0x1.306946p+0f},
        {"atan2f c", atan2f(in(0x1.e5334ap-1f), in(-0x1.46f3f8p-2f)), 0x1.e5519ep+0f},
        {"atan2f d", atan2f(in(-0x1.b81812p-1f), in(0x1.05a6a8p-1f)), -0x1.08cecap+0f},
        {"atan2f e", atan2f(in(0x1.fa2ea4p-3f), in(0x1.f01d7ap-1f)), 0x1.ff7b9ap-3f},
        {"atan2f f", atan2f(in(-0x1.73d336p-2f), in(0x1.dd0dd4p-1f)), -0x1.7c85c0p-2f},
        {"atan2f g", atan2f(in(-0x1.86d074p-2f), in(0x1.d93e82p-1f)), -0x1.90fbd8p-2f},
        {"atan2f(+0, -0)", atan2f(in(0.0f), in(-0.0f)), 0x1.921fb6p+1f},
        {"atan2f(-0, -1)", atan2f(in(-0.0f), in(-1.0f)), -0x1.921fb6p+1f},
        {"atan2f(-0, +0)", atan2f(in(-0.0f), in(0.0f)), -0.0f},
        {"atan2f(1, 0)", atan2f(in(1.0f), in(0.0f)), 0x1.921fb6p+0f},
        {"atan2f(-inf, inf)", atan2f(in(-kInf), in(kInf)), -0x1.921fb6p-1f},
        {"atan2f(inf, -inf)", atan2f(in(kInf), in(-kInf)), 0x1.2d97c8p+1f},
        {"atan2f(3, -inf)", atan2f(in(3.0f), in(-kInf)), 0x1.921fb6p+1f},
        {"sinf(-0)", sinf(in(-0.0f)), -0.0f},
        {"sinf(1)", sinf(in(1.0f)), 0x1.aed548p-1f},
        {"sinf(100)", sinf(in(100.0f)), -0x1.03425cp-1f},
        {"cosf(1)", cosf(in(1.0f)), 0x1.14a280p-1f},
        {"cosf(-1000)", cosf(in(-1000.0f)), 0x1.1ff026p-1f},
        {"tanf(1)", tanf(in(1.0f)), 0x1.8eb246p+0f},
        {"asinf(-1)", asinf(in(-1.0f)), -0x1.921fb6p+0f},
        {"asinf(0.5)", asinf(in(0.5f)), 0x1.0c1524p-1f},
        {"acosf(-1)", acosf(in(-1.0f)), 0x1.921fb6p+1f},
        {"acosf(1)", acosf(in(1.0f)), 0.0f},
        {"acosf(0.99999994)", acosf(in(0x1.fffffep-1f)), 0x1.6a09e6p-12f},
        {"atanf(-7)", atanf(in(-7.0f)), -0x1.6dcc58p+0f},
        {"powf(0.9, 1/60)", powf(in(0.9f), in(1.0f / 60.0f)), 0x1.ff1a0ap-1f},
        {"powf(-2, 3)", powf(in(-2.0f), in(3.0f)), -8.0f},
        {"powf(-0, -1)", powf(in(-0.0f), in(-1.0f)), -kInf},
        {"powf(-1, inf)", powf(in(-1.0f), in(kInf)), 1.0f},
        {"powf(2, -150)", powf(in(2.0f), in(-150.0f)), 0.0f},
        {"powf(nan, 0)", powf(in(kNaN), in(0.0f)), 1.0f},
        {"exp2f(-0.5)", exp2f(in(-0.5f)), 0x1.6a09e6p-1f},
        {"log2f(10)", log2f(in(10.0f)), 0x1.a934f0p+1f},
        {"log2f(0)", log2f(in(0.0f)), -kInf},
    };
    for (const Case& c : cases) EXPECT_EQ(bits(c.got), bits(c.want)) << c.what << ": " << c.got << ", wanted " << c.want;
    EXPECT_TRUE(std::isnan(acosf(in(1.5f))));
    EXPECT_TRUE(std::isnan(powf(in(-2.0f), in(0.5f))));
    EXPECT_TRUE(std::isnan(sinf(in(kInf))));
    EXPECT_TRUE(std::isnan(atan2f(in(kNaN), in(1.0f))));
}

// Against the C library's double functions rounded to float (themselves
// within a double's ulp): never more than one float ulp apart.
TEST(Maths, StaysWithinAnUlp) {
    struct Sweep {
        const char* name;
        float (*ours)(float);
        double (*reference)(double);
        float lo, hi;
    };
    const Sweep sweeps[] = {
        {"sinf", sinf, [](double x) { return std::sin(x); }, -1000.0f, 1000.0f},
        {"cosf", cosf, [](double x) { return std::cos(x); }, -1000.0f, 1000.0f},
        {"tanf", tanf, [](double x) { return std::tan(x); }, -1.5f, 1.5f},
        {"asinf", asinf, [](double x) { return std::asin(x); }, -1.0f, 1.0f},
        {"acosf", acosf, [](double x) { return std::acos(x); }, -1.0f, 1.0f},
        {"atanf", atanf, [](double x) { return std::atan(x); }, -100.0f, 100.0f},
        {"exp2f", exp2f, [](double x) { return std::exp2(x); }, -140.0f, 127.0f},
        {"log2f", log2f, [](double x) { return std::log2(x); }, 1e-30f, 1e30f},
    };
    constexpr int kSteps = 20000;
    auto ulps = [](float a, float b) {
        const auto ia = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)), ib = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(b));
        return (ia < 0) != (ib < 0) ? (a == b ? 0 : 1 << 30) : std::abs(ia - ib);
    };
    for (const Sweep& s : sweeps) {
        int worst = 0;
        float at = 0.0f;
        for (int i = 0; i <= kSteps; ++i) {
            const float x = s.lo + (s.hi - s.lo) * (static_cast<float>(i) / kSteps);
            const int d = static_cast<int>(ulps(s.ours(x), static_cast<float>(s.reference(x))));
            if (d > worst) worst = d, at = x;
        }
        EXPECT_LE(worst, 1) << s.name << "(" << at << ") is " << worst << " ulps from the reference";
    }
    int worst = 0;
    for (int i = -200; i <= 200; ++i)
        for (int j = -200; j <= 200; ++j) {
            const float y = static_cast<float>(i) * 0.05f, x = static_cast<float>(j) * 0.05f;
            worst = std::max(worst, static_cast<int>(ulps(atan2f(y, x), static_cast<float>(std::atan2(double(y), double(x))))));
            const float b = static_cast<float>(i + 201) * 0.01f;
            worst = std::max(worst, static_cast<int>(ulps(powf(b, x), static_cast<float>(std::pow(double(b), double(x))))));
        }
    EXPECT_LE(worst, 1) << "atan2f or powf strays from the reference";
}

}  // namespace
