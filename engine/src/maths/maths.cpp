// The C library's float functions, computed the same way on every processor
// (engine/maths.h says why). Each takes its float argument to double, computes
// with additions, multiplications, divisions and square roots only (correctly
// rounded everywhere, and never fused: the build turns contraction off), and
// rounds to float once at the end. Double carries some 29 bits more than the
// float result needs, so that rounding is almost always the correct one.
#include "engine/maths.h"

#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kThreeQuarterPi = 2.356194490192345;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwoOverPi = 0.6366197723675814;
// pi/2 in three parts; the first two have 33 significant bits, so k times
// either is exact for |k| < 2^20.
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
// Beyond this (a quarter of a million turns) the quotient by pi/2 reaches
// 2^20: the argument is first taken modulo 2 pi in double, which is the same
// on every processor but no longer within an ulp.
constexpr double kReduceLimit = 1.6e6;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// c[0] + c[1] z + c[2] z^2 + ..., highest power first (Horner's rule).
template <std::size_t N> double polynomial(double z, const double (&c)[N]) {
    double p = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;) p = p * z + c[i];
    return p;
}

// sin r and cos r for |r| <= pi/4, by their series to r^17 and r^18
// (coefficients: (-1)^k / (2k+1)! and (-1)^k / (2k)!).
double sin_series(double r) {
    if (r == 0.0) return r;  // sin(-0) is -0
    constexpr double kSin[] = {-0.16666666666666666,    0.008333333333333333,   -0.0001984126984126984, 2.7557319223985893e-06,
                               -2.505210838544172e-08,  1.6059043836821613e-10, -7.647163731819816e-13, 2.8114572543455206e-15};
    const double r2 = r * r;
    return r + r * (r2 * polynomial(r2, kSin));
}

double cos_series(double r) {
    constexpr double kCos[] = {-0.5,
                               0.041666666666666664,
                               -0.001388888888888889,
                               2.48015873015873e-05,
                               -2.755731922398589e-07,
                               2.08767569878681e-09,
                               -1.1470745597729725e-11,
                               4.779477332387385e-14,
                               -1.5619206968586225e-16};
    const double r2 = r * r;
    return 1.0 + r2 * polynomial(r2, kCos);
}

// sin x and cos x of a finite x: x less the nearest multiple k of pi/2, then
// the series of the remainder, exchanged and signed by k's quadrant.
void sin_cos(double x, double& s, double& c) {
    if (std::fabs(x) > kReduceLimit) x = std::fmod(x, kTwoPi);
    const double k = std::floor(x * kTwoOverPi + 0.5);
    const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const double sr = sin_series(r), cr = cos_series(r);
    switch (static_cast<long long>(k) & 3) {
        case 0: s = sr, c = cr; break;
        case 1: s = cr, c = -sr; break;
        case 2: s = -sr, c = -cr; break;
        default: s = -cr, c = sr; break;
    }
}

// atan(k/16), k = 0..16.
constexpr double kAtanSixteenths[17] = {
    0.0,                 0.06241880999595735, 0.12435499454676144, 0.18534794999569476, 0.24497866312686414,
    0.3028848683749714,  0.35877067027057225, 0.4124104415973873,  0.4636476090008061,  0.5123894603107377,
    0.5585993153435624,  0.6022873461349642,  0.6435011087932844,  0.6823165548747481,  0.7188299996216245,
    0.7531512809621944,  0.7853981633974483,
};

// atan t for t >= 0 (infinity included): above 1 through pi/2 - atan(1/t);
// below, atan c + atan((t - c) / (1 + t c)) with c the nearest sixteenth, whose
// remainder (at most 1/32) takes the series to its 11th power.
double atan_positive(double t) {
    const bool above_one = t > 1.0;
    const double u = above_one ? 1.0 / t : t;
    const double k = std::floor(u * 16.0 + 0.5);
    const double c = k / 16.0;
    const double v = (u - c) / (1.0 + u * c);
    const double v2 = v * v;
    constexpr double kAtan[] = {-1.0 / 3.0, 1.0 / 5.0, -1.0 / 7.0, 1.0 / 9.0, -1.0 / 11.0};
    const double a = kAtanSixteenths[static_cast<int>(k)] + (v + v * (v2 * polynomial(v2, kAtan)));
    return above_one ? kHalfPi - a : a;
}

// 2^z: z = n + f with n whole and |f| <= 1/2, e^(f ln 2) by its series to the
// 14th power, scaled by 2^n (ldexp is exact, and makes the overflow and underflow).
double exp2_double(double z) {
    if (z > 1100.0) return std::numeric_limits<double>::infinity();
    if (z < -1100.0) return 0.0;
    const double n = std::floor(z + 0.5);
    const double w = (z - n) * kLn2;
    constexpr double kInverseFactorials[15] = {
        1.0, 1.0, 0.5, 0.16666666666666666, 0.041666666666666664, 0.008333333333333333, 0.001388888888888889,
        0.0001984126984126984, 2.48015873015873e-05, 2.7557319223985893e-06, 2.755731922398589e-07,
        2.505210838544172e-08, 2.08767569878681e-09, 1.6059043836821613e-10, 1.1470745597729725e-11,
    };
    return std::ldexp(polynomial(w, kInverseFactorials), static_cast<int>(n));
}

// log2 v of a finite v > 0: v = m 2^e with m in [sqrt(1/2), sqrt(2)), then
// ln m = 2 atanh s, s = (m - 1) / (m + 1) (at most 0.172), by its series to s^23.
double log2_double(double v) {
    int e = 0;
    double m = std::frexp(v, &e);
    if (m < kSqrtHalf) {
        m *= 2.0;
        --e;
    }
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    double p = 1.0 / 23.0;
    for (int k = 21; k >= 1; k -= 2) p = p * s2 + 1.0 / k;
    return static_cast<double>(e) + 2.0 * s * p * kInvLn2;
}

// sqrt(1 - x^2) for |x| <= 1, with 1 - x^2 as (1 - |x|)(1 + |x|), whose factors are exact.
double cosine_of_sine(double x) {
    const double ax = std::fabs(x);
    return std::sqrt((1.0 - ax) * (1.0 + ax));
}

// Whether the float y is a whole number, and an odd one.
bool whole(double y) { return std::floor(y) == y; }
bool odd(double y) { return whole(y) && std::fabs(y) < 16777216.0 && std::fmod(y, 2.0) != 0.0; }

}  // namespace

// The C library's names, declared as its header declares them: C linkage, and noexcept as glibc's are.
extern "C" {

float sinf(float x) noexcept {
    if (!std::isfinite(x)) return x - x;
    double s = 0, c = 0;
    sin_cos(x, s, c);
    return static_cast<float>(s);
}

float cosf(float x) noexcept {
    if (!std::isfinite(x)) return x - x;
    double s = 0, c = 0;
    sin_cos(x, s, c);
    return static_cast<float>(c);
}

void sincosf(float x, float* sin_out, float* cos_out) noexcept {
    if (!std::isfinite(x)) {
        *sin_out = *cos_out = x - x;
        return;
    }
    double s = 0, c = 0;
    sin_cos(x, s, c);
    *sin_out = static_cast<float>(s);
    *cos_out = static_cast<float>(c);
}

float tanf(float x) noexcept {
    if (!std::isfinite(x)) return x - x;
    double s = 0, c = 0;
    sin_cos(x, s, c);
    return static_cast<float>(s / c);
}

float atanf(float x) noexcept {
    if (std::isnan(x)) return x;
    return static_cast<float>(std::copysign(atan_positive(std::fabs(static_cast<double>(x))), static_cast<double>(x)));
}

float atan2f(float yf, float xf) noexcept {
    if (std::isnan(yf) || std::isnan(xf)) return yf + xf;
    const double y = yf, x = xf;
    double a = 0.0;
    if (y == 0.0) a = std::signbit(x) ? kPi : 0.0;
    else if (std::isinf(x)) a = std::isinf(y) ? (x > 0.0 ? kQuarterPi : kThreeQuarterPi) : (x > 0.0 ? 0.0 : kPi);
    else if (x == 0.0 || std::isinf(y)) a = kHalfPi;
    else {
        a = atan_positive(std::fabs(y) / std::fabs(x));
        if (x < 0.0) a = kPi - a;
    }
    return static_cast<float>(std::copysign(a, y));
}

// asin x = atan(x / sqrt(1 - x^2)), acos x = atan(sqrt(1 - x^2) / x).
float asinf(float xf) noexcept {
    if (std::isnan(xf) || std::fabs(xf) > 1.0f) return std::isnan(xf) ? xf : kNaN;
    const double x = xf, d = cosine_of_sine(x);
    const double a = d == 0.0 ? kHalfPi : atan_positive(std::fabs(x) / d);
    return static_cast<float>(std::copysign(a, x));
}

float acosf(float xf) noexcept {
    if (std::isnan(xf) || std::fabs(xf) > 1.0f) return std::isnan(xf) ? xf : kNaN;
    const double x = xf;
    if (x == 0.0) return static_cast<float>(kHalfPi);
    const double a = atan_positive(cosine_of_sine(x) / std::fabs(x));
    return static_cast<float>(x < 0.0 ? kPi - a : a);
}

float exp2f(float x) noexcept {
    if (std::isnan(x)) return x;
    return static_cast<float>(exp2_double(x));
}

float log2f(float x) noexcept {
    if (std::isnan(x) || x == kInf) return x;
    if (x < 0.0f) return kNaN;
    if (x == 0.0f) return -kInf;
    return static_cast<float>(log2_double(x));
}

// x^y = 2^(y log2 |x|), signed for a negative x and an odd y; the special
// cases as the C standard lists them.
float powf(float xf, float yf) noexcept {
    const double x = xf, y = yf;
    if (y == 0.0 || x == 1.0) return 1.0f;
    if (std::isnan(xf) || std::isnan(yf)) return xf + yf;
    const double ax = std::fabs(x);
    if (std::isinf(y)) {
        if (ax == 1.0) return 1.0f;
        return (ax < 1.0) == (y < 0.0) ? kInf : 0.0f;
    }
    const bool y_odd = odd(y);
    if (x == 0.0) {
        if (y < 0.0) return y_odd ? std::copysign(kInf, xf) : kInf;
        return y_odd ? xf : 0.0f;
    }
    if (std::isinf(x)) {
        if (x > 0.0) return y < 0.0 ? 0.0f : kInf;
        if (y < 0.0) return y_odd ? -0.0f : 0.0f;
        return y_odd ? -kInf : kInf;
    }
    if (x < 0.0 && !whole(y)) return kNaN;
    const double r = exp2_double(y * log2_double(ax));
    return static_cast<float>(x < 0.0 && y_odd ? -r : r);
}

}  // extern "C"

namespace engine {

namespace {

struct Definition {
    const char* name;
    void* ours;
};

template <class F> void* address(F* f) { return reinterpret_cast<void*>(f); }

}  // namespace

const char* maths_not_in_use() {
    const Definition definitions[] = {
        {"sinf", address(&::sinf)},   {"cosf", address(&::cosf)},   {"sincosf", address(&::sincosf)},
        {"tanf", address(&::tanf)},   {"asinf", address(&::asinf)}, {"acosf", address(&::acosf)},
        {"atanf", address(&::atanf)}, {"atan2f", address(&::atan2f)}, {"powf", address(&::powf)},
        {"exp2f", address(&::exp2f)}, {"log2f", address(&::log2f)},
    };
    // What the dynamic linker binds every library's call to: the first definition in load order.
    for (const Definition& d : definitions)
        if (dlsym(RTLD_DEFAULT, d.name) != d.ours) return d.name;
    return nullptr;
}

bool maths_in_use() { return maths_not_in_use() == nullptr; }

}  // namespace engine
