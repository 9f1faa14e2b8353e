// Writes the game's sound clips as 16-bit mono WAV files into a folder:
// click, shot, explosion, engine (a seamless loop), music (a seamless loop),
// the enemies' pistol, a shot's hit, the hero's hurt cry, the death cries,
// the crosshair's hit and kill marks, and an enemy's alert.
// Everything is synthesised here from oscillators and seeded noise, so every
// build makes the same bytes.
//
//   synth_clips OUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// xorshift noise with a fixed seed per clip (repeatable, no random device).
struct Noise {
    std::uint32_t s;
    explicit Noise(std::uint32_t seed) : s(seed ? seed : 1) {}
    double next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<double>(s) / 4294967295.0 * 2.0 - 1.0;
    }
};

bool write_wav(const std::filesystem::path& file, const std::vector<double>& samples) {
    std::ofstream out(file, std::ios::binary);
    if (!out) return false;
    auto u32 = [&](std::uint32_t v) { out.put(char(v & 0xFF)).put(char((v >> 8) & 0xFF)).put(char((v >> 16) & 0xFF)).put(char(v >> 24)); };
    auto u16 = [&](std::uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (double s : samples) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32000.0))));
    return static_cast<bool>(out);
}

std::vector<double> click() {
    std::vector<double> s(static_cast<std::size_t>(kRate * 0.045));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        s[i] = 0.7 * std::sin(2 * kPi * 1800 * t) * std::exp(-t * 140) + 0.3 * std::sin(2 * kPi * 900 * t) * std::exp(-t * 90);
    }
    return s;
}

// A gunshot: low-passed noise (`smooth` 0 to 1, lower is duller) over a
// falling thump, each with its own decay.
struct Crack {
    std::uint32_t seed;
    double seconds, smooth, pitch, pitch_fall, noise, noise_decay, thump, thump_decay;
};

std::vector<double> crack(const Crack& c) {
    Noise n(c.seed);
    std::vector<double> s(static_cast<std::size_t>(kRate * c.seconds));
    double low = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        low += (n.next() - low) * c.smooth;
        const double thump = std::sin(2 * kPi * (c.pitch - c.pitch_fall * t) * t) * std::exp(-t * c.thump_decay);
        s[i] = c.noise * low * std::exp(-t * c.noise_decay) + c.thump * thump;
    }
    return s;
}

std::vector<double> shot() { return crack({7, 0.35, 0.35, 110, 60, 0.75, 22, 0.5, 25}); }

// The enemies' pistol: a shorter, brighter crack than the hero's rifle, so a
// player tells whose shot it was.
std::vector<double> pistol() { return crack({23, 0.25, 0.6, 180, 90, 0.7, 34, 0.4, 40}); }

std::vector<double> explosion() {
    Noise n(11);
    std::vector<double> s(static_cast<std::size_t>(kRate * 1.6));
    double low = 0.0, lower = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        low += (n.next() - low) * 0.08;
        lower += (low - lower) * 0.05;
        const double boom = std::sin(2 * kPi * (55 - 25 * t) * t) * std::exp(-t * 3.5);
        const double attack = std::min(1.0, t / 0.01);
        s[i] = attack * (2.4 * low * std::exp(-t * 2.8) + 3.0 * lower * std::exp(-t * 1.5) + 0.55 * boom);
    }
    return s;
}

// A shot striking: a short dull knock.
std::vector<double> hit() {
    Noise n(31);
    std::vector<double> s(static_cast<std::size_t>(kRate * 0.12));
    double low = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        low += (n.next() - low) * 0.2;
        s[i] = 0.8 * low * std::exp(-t * 45) + 0.35 * std::sin(2 * kPi * 320 * t) * std::exp(-t * 60);
    }
    return s;
}

// A voice: a falling pitch through a few harmonics shaped like an "ah", with breath.
std::vector<double> voice(double seconds, double from_hz, double to_hz, std::uint32_t seed, double breath) {
    Noise n(seed);
    std::vector<double> s(static_cast<std::size_t>(kRate * seconds));
    double phase = 0.0, low = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate, u = t / seconds;
        const double f = from_hz + (to_hz - from_hz) * u * u;
        phase += f / kRate;
        double v = 0.0;
        // Harmonics near 700 Hz and 1200 Hz (the "ah" formants) carry most.
        for (int h = 1; h <= 12; ++h) {
            const double hf = f * h;
            const double w = 1.0 / h + 0.9 * std::exp(-std::pow((hf - 700.0) / 250.0, 2)) + 0.5 * std::exp(-std::pow((hf - 1200.0) / 300.0, 2));
            v += w * std::sin(2 * kPi * phase * h);
        }
        low += (n.next() - low) * 0.3;
        const double env = std::min(1.0, t / 0.02) * std::pow(1.0 - u, 1.5);
        s[i] = env * (0.22 * v + breath * low);
    }
    return s;
}

std::vector<double> hurt() { return voice(0.28, 190.0, 140.0, 41, 0.25); }
std::vector<double> death1() { return voice(0.8, 210.0, 110.0, 43, 0.2); }
std::vector<double> death2() { return voice(0.7, 170.0, 90.0, 47, 0.3); }
std::vector<double> death3() { return voice(0.9, 240.0, 120.0, 53, 0.15); }
std::vector<double> male_death() { return voice(0.8, 160.0, 95.0, 59, 0.2); }
std::vector<double> female_death() { return voice(0.8, 330.0, 200.0, 61, 0.15); }

// The marks of a hit and of a kill at the crosshair: a short tick, and a brighter two-note ring.
std::vector<double> marker_hit() {
    std::vector<double> s(static_cast<std::size_t>(kRate * 0.06));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        s[i] = 0.45 * std::sin(2 * kPi * 2600 * t) * std::exp(-t * 90);
    }
    return s;
}

std::vector<double> marker_kill() {
    std::vector<double> s(static_cast<std::size_t>(kRate * 0.25));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double second = t > 0.07 ? std::sin(2 * kPi * 2400 * (t - 0.07)) * std::exp(-(t - 0.07) * 22) : 0.0;
        s[i] = 0.4 * std::sin(2 * kPi * 1800 * t) * std::exp(-t * 30) + 0.4 * second;
    }
    return s;
}

// An enemy who has seen the hero from off screen: a sharp two-note whistle
// rising, heard from where it stands before its first shot.
std::vector<double> alert() {
    std::vector<double> s(static_cast<std::size_t>(kRate * 0.42));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const bool second = t >= 0.2;
        const double u = second ? t - 0.2 : t;
        const double f = second ? 1480.0 : 1110.0;
        const double env = std::min(1.0, u / 0.01) * std::exp(-u * 9.0) * std::min(1.0, (0.2 - std::fmod(t, 0.2)) / 0.01);
        s[i] = 0.5 * env * (std::sin(2 * kPi * f * u) + 0.3 * std::sin(2 * kPi * f * 2 * u));
    }
    return s;
}

// Loops: every partial completes whole cycles in the clip, so the end meets the start.
std::vector<double> engine_hum() {
    const int cycles = 48;  // 48 Hz for one second
    std::vector<double> s(kRate);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double ph = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) v += std::sin(2 * kPi * cycles * h * ph) / h * (h % 2 ? 1.0 : 0.6);
        // A slow throb, four times a second (whole cycles too).
        v *= 0.8 + 0.2 * std::sin(2 * kPi * 4 * ph);
        s[i] = 0.33 * v;
    }
    return s;
}

std::vector<double> music() {
    // Eight bars of four beats at 120 bpm: 16 seconds; a minor progression with bass and arpeggio.
    const double beat = 0.5;
    const int beats = 32;
    std::vector<double> s(static_cast<std::size_t>(kRate * beat * beats), 0.0);
    const double roots[8] = {110.0, 87.31, 130.81, 98.0, 110.0, 87.31, 130.81, 123.47};  // A F C G A F C B
    const double third[8] = {1.1892, 1.2599, 1.2599, 1.2599, 1.1892, 1.2599, 1.2599, 1.1892};
    auto note = [&](double start, double len, double freq, double amp, bool square) {
        const auto a = static_cast<std::size_t>(start * kRate), n = static_cast<std::size_t>(len * kRate);
        for (std::size_t k = 0; k < n && a + k < s.size(); ++k) {
            const double t = static_cast<double>(k) / kRate;
            const double env = std::min(1.0, t / 0.005) * std::exp(-t * 4.0) * std::min(1.0, (len - t) / 0.01);
            const double ph = std::fmod(freq * t, 1.0);
            const double wave = square ? (ph < 0.5 ? 1.0 : -1.0) * 0.5 : 4.0 * std::abs(ph - 0.5) - 1.0;
            s[a + k] += amp * env * wave;
        }
    };
    for (int bar = 0; bar < 8; ++bar) {
        const double t0 = bar * 4 * beat, r = roots[bar];
        for (int b = 0; b < 4; ++b) note(t0 + b * beat, beat * 0.9, r / 2, 0.35, false);
        const double arp[4] = {r * 2, r * 2 * third[bar], r * 3, r * 4};
        for (int k = 0; k < 8; ++k) note(t0 + k * beat / 2, beat / 2 * 0.8, arp[k % 4], 0.12, true);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: synth_clips OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct Clip { const char* name; std::vector<double> (*make)(); };
    const Clip clips[] = {{"click", click},           {"shot", shot},
                          {"explosion", explosion},   {"engine", engine_hum},
                          {"music", music},           {"pistol", pistol},
                          {"hit", hit},               {"hurt", hurt},
                          {"death1", death1},         {"death2", death2},
                          {"death3", death3},         {"male_death", male_death},
                          {"female_death", female_death}, {"marker_hit", marker_hit},
                          {"marker_kill", marker_kill}, {"alert", alert}};
    for (const Clip& c : clips) {
        const auto file = dir / (std::string(c.name) + ".wav");
        if (!write_wav(file, c.make())) {
            std::fprintf(stderr, "synth_clips: FILEIO: [%s] cannot be written\n", file.string().c_str());
            return 1;
        }
    }
    return 0;
}
