// Sound on SDL's own audio device with a small mixer of ours: each audio
// source owns at most one channel for its own play (loops included); one-shots
// take any free channel. Volumes follow the source, the master volume and, for
// sources in the world, the distance from the listener (the main camera),
// every frame. The game's sounds are WAV files, which SDL reads itself: no
// codec library is loaded at start.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio.h"
#include "engine/log.h"
#include "internal.h"

namespace engine::window {

namespace {
constexpr int kChannels = 32;
constexpr int kRate = 44100;
constexpr int kBlock = 1024;  // frames the device asks for at a time

// Holds the device's lock for a scope: the callback reads the voices meanwhile never.
class DeviceLock {
public:
    explicit DeviceLock(SDL_AudioDeviceID d) : d_(d) { SDL_LockAudioDevice(d_); }
    ~DeviceLock() { SDL_UnlockAudioDevice(d_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID d_;
};

}  // namespace

float distance_gain(float distance, float min_distance, float max_distance) {
    return engine::distance_gain(distance, min_distance, max_distance);
}

bool Mixer::open(const AssetRoot& assets, const std::string& sounds, std::string& error) {
    assets_ = &assets;
    sounds_ = sounds;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no sound device: ") + SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBlock;
    want.callback = &Mixer::fill;
    want.userdata = this;
    // No changes allowed: SDL converts to whatever the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
        error = std::string("no sound device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    channels_.assign(kChannels, Channel{});
    voices_.assign(kChannels, Voice{});
    sum_.assign(2 * kBlock, 0);
    open_ = true;
    paused_ = false;
    SDL_PauseAudioDevice(device_, 0);
    log::info("audio", "sound on the \"{}\" device", SDL_GetCurrentAudioDriver());
    return true;
}

void Mixer::close() {
    if (!open_) return;
    open_ = false;
    SDL_CloseAudioDevice(device_);  // the callback has ended when this returns
    device_ = 0;
    voices_.clear();
    clips_.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Mixer::fill(void* self, std::uint8_t* out, int bytes) {
    static_cast<Mixer*>(self)->mix(reinterpret_cast<std::int16_t*>(out), bytes / static_cast<int>(2 * sizeof(std::int16_t)));
}

// The device's callback, under its lock: sums every playing voice with its two
// levels and clips to 16 bits; a voice at its clip's end loops or frees its channel.
void Mixer::mix(std::int16_t* out, int frames) {
    while (frames > 0) {
        const int n = std::min(frames, kBlock);
        std::fill_n(sum_.begin(), 2 * n, 0);
        for (Voice& v : voices_) {
            if (!v.clip) continue;
            const auto l = static_cast<std::int32_t>(std::lround(v.left * 256.0f));
            const auto r = static_cast<std::int32_t>(std::lround(v.right * 256.0f));
            const std::vector<std::int16_t>& s = v.clip->samples;
            for (int i = 0; i < n && v.clip; ++i) {
                if (v.at + 1 >= s.size()) {
                    if (!v.loop || s.size() < 2) {
                        v.clip = nullptr;
                        break;
                    }
                    v.at = 0;
                }
                sum_[2 * i] += s[v.at] * l;
                sum_[2 * i + 1] += s[v.at + 1] * r;
                v.at += 2;
            }
        }
        for (int i = 0; i < 2 * n; ++i) out[i] = static_cast<std::int16_t>(std::clamp(sum_[i] / 256, -32768, 32767));
        out += 2 * n;
        frames -= n;
    }
}

Mixer::Chunk* Mixer::clip(const std::string& name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
    if (missing_.count(name)) return nullptr;
    // Clip names are scene data: only plain names, never a path out of the folder.
    const bool plain = !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
    const std::string asset = sounds_ + "/" + name + ".wav";
    std::string bytes;
    const bool found = plain && assets_->read(assets_->folder() / asset, bytes);
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 len = 0;
    const bool read =
        found && SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &spec, &data, &len) != nullptr;
    auto chunk = std::make_unique<Chunk>();
    bool ok = read;
    if (read) {
        // To the device's format, in a buffer sized for the widest step of the
        // way; only the converted bytes are kept.
        SDL_AudioCVT cvt;
        if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2, kRate) < 0) {
            ok = false;
        } else {
            std::vector<Uint8> work(static_cast<std::size_t>(len) * static_cast<std::size_t>(std::max(cvt.len_mult, 1)));
            std::memcpy(work.data(), data, len);
            cvt.buf = work.data();
            cvt.len = static_cast<int>(len);
            if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) ok = false;
            const std::size_t bytes = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : len;
            if (ok) {
                chunk->samples.resize(bytes / sizeof(std::int16_t));
                std::memcpy(chunk->samples.data(), work.data(), chunk->samples.size() * sizeof(std::int16_t));
            }
        }
        SDL_FreeWAV(data);
    }
    if (!ok) {
        missing_[name] = true;
        log::warn("audio", "FILEIO: [{}] no such clip: {}", assets_->reader().describe(asset),
                  !plain ? "not a plain name" : !found ? "the assets hold no such file" : SDL_GetError());
        return nullptr;
    }
    return (clips_[name] = std::move(chunk)).get();
}

void Mixer::apply(Engine& e, int ch, const AudioSource& s, float volume_scale) {
    float v = s.mute ? 0.0f : std::clamp(s.volume, 0.0f, 1.0f) * std::clamp(volume_scale, 0.0f, 1.0f) * e.master_volume();
    const Heard heard = s.heard();
    v *= heard.gain;
    Voice& voice = voices_[static_cast<std::size_t>(ch)];
    voice.left = v * heard.left;
    voice.right = v * heard.right;
}

void Mixer::halt(int ch) {
    voices_[static_cast<std::size_t>(ch)].clip = nullptr;
    channels_[static_cast<std::size_t>(ch)] = Channel{};
}

void Mixer::play(Engine& e, const AudioSource& source, const std::string& name, float volume_scale, bool one_shot) {
    if (!open_) return;
    Chunk* c = clip(name);
    if (!c) return;
    DeviceLock lock(device_);
    int ch = -1;
    if (!one_shot) {
        // The source's own play replaces what it played before.
        for (int i = 0; i < kChannels; ++i)
            if (!channels_[i].one_shot && channels_[i].source == source.handle() && voices_[i].clip) ch = i;
    }
    if (ch < 0)
        for (int i = 0; i < kChannels && ch < 0; ++i)
            if (!voices_[i].clip) ch = i;
    if (ch < 0) return;  // every channel busy: this play is dropped
    voices_[ch] = Voice{c, 0, !one_shot && source.loop};
    channels_[ch] = Channel{source.handle(), volume_scale, one_shot};
    apply(e, ch, source, volume_scale);
}

void Mixer::stop(const AudioSource& source) {
    if (!open_) return;
    DeviceLock lock(device_);
    for (int i = 0; i < kChannels; ++i)
        if (!channels_[i].one_shot && channels_[i].source == source.handle()) halt(i);
}

void Mixer::update(Engine& e) {
    if (!open_) return;
    if (e.audio_paused() != paused_) {
        paused_ = e.audio_paused();
        SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);  // every channel holds where it is
    }
    DeviceLock lock(device_);
    for (int i = 0; i < kChannels; ++i) {
        Channel& c = channels_[i];
        if (c.source == Handle<Component>{}) continue;
        if (!voices_[i].clip) {
            c = Channel{};
            continue;
        }
        const auto* s = dynamic_cast<const AudioSource*>(e.get(c.source));
        if (!s) {
            halt(i);  // its source is gone
            continue;
        }
        apply(e, i, *s, c.volume_scale);
    }
}

}  // namespace engine::window
