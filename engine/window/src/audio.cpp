// Sound through SDL_mixer: each audio source owns at most one channel for its
// own play (loops included); one-shots take any free channel. Volumes follow
// the source, the master volume and, for sources in the world, the distance
// from the listener (the main camera), every frame.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "engine/audio.h"
#include "engine/log.h"
#include "internal.h"

namespace engine::window {

Mixer::Chunk::~Chunk() {
    if (chunk) Mix_FreeChunk(static_cast<Mix_Chunk*>(chunk));
}

namespace {
constexpr int kChannels = 32;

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
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        error = std::string("no sound device: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(kChannels);
    channels_.assign(kChannels, Channel{});
    open_ = true;
    log::info("audio", "sound on the \"{}\" device", SDL_GetCurrentAudioDriver());
    return true;
}

void Mixer::close() {
    if (!open_) return;
    open_ = false;
    Mix_HaltChannel(-1);
    clips_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mixer::Chunk* Mixer::clip(const std::string& name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
    if (missing_.count(name)) return nullptr;
    // Clip names are scene data: only plain names, never a path out of the folder.
    const bool plain = !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
    const std::string asset = sounds_ + "/" + name + ".wav";
    std::string bytes;
    const bool read = plain && assets_->read(assets_->folder() / asset, bytes);
    Mix_Chunk* c = read ? Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1) : nullptr;
    if (!c) {
        missing_[name] = true;
        log::warn("audio", "FILEIO: [{}] no such clip: {}", assets_->reader().describe(asset),
                  !plain ? "not a plain name" : !read ? "the assets hold no such file" : Mix_GetError());
        return nullptr;
    }
    // The mixer converts a clip to the device's format in a buffer sized for the
    // widest step of the way (a mono file made stereo through floats: four times
    // the file); only the first alen bytes are the sound. The rest would stay
    // resident while the clip is kept (2.8 MB of the music alone).
    if (c->allocated && c->alen > 0)
        if (void* fit = SDL_realloc(c->abuf, c->alen)) c->abuf = static_cast<Uint8*>(fit);
    auto chunk = std::make_unique<Chunk>();
    chunk->chunk = c;
    return (clips_[name] = std::move(chunk)).get();
}

void Mixer::apply(Engine& e, int ch, const AudioSource& s, float volume_scale) {
    float v = s.mute ? 0.0f : std::clamp(s.volume, 0.0f, 1.0f) * std::clamp(volume_scale, 0.0f, 1.0f) * e.master_volume();
    const Heard heard = s.heard();
    v *= heard.gain;
    const auto left = static_cast<Uint8>(std::lround(255.0f * heard.left));
    const auto right = static_cast<Uint8>(std::lround(255.0f * heard.right));
    Mix_Volume(ch, static_cast<int>(std::lround(v * MIX_MAX_VOLUME)));
    Mix_SetPanning(ch, left, right);
}

void Mixer::play(Engine& e, const AudioSource& source, const std::string& name, float volume_scale, bool one_shot) {
    if (!open_) return;
    Chunk* c = clip(name);
    if (!c) return;
    int ch = -1;
    if (!one_shot) {
        // The source's own play replaces what it played before.
        for (int i = 0; i < kChannels; ++i)
            if (!channels_[i].one_shot && channels_[i].source == source.handle() && Mix_Playing(i)) ch = i;
        if (ch >= 0) Mix_HaltChannel(ch);
    }
    ch = Mix_PlayChannel(ch, static_cast<Mix_Chunk*>(c->chunk), !one_shot && source.loop ? -1 : 0);
    if (ch < 0 || ch >= kChannels) return;  // every channel busy: this play is dropped
    channels_[ch] = Channel{source.handle(), volume_scale, one_shot};
    apply(e, ch, source, volume_scale);
    if (paused_) Mix_Pause(ch);
}

void Mixer::stop(const AudioSource& source) {
    if (!open_) return;
    for (int i = 0; i < kChannels; ++i)
        if (!channels_[i].one_shot && channels_[i].source == source.handle()) {
            Mix_HaltChannel(i);
            channels_[i] = Channel{};
        }
}

void Mixer::update(Engine& e) {
    if (!open_) return;
    if (e.audio_paused() != paused_) {
        paused_ = e.audio_paused();
        if (paused_) Mix_Pause(-1);
        else Mix_Resume(-1);
    }
    for (int i = 0; i < kChannels; ++i) {
        Channel& c = channels_[i];
        if (c.source == Handle<Component>{}) continue;
        if (!Mix_Playing(i)) {
            c = Channel{};
            continue;
        }
        const auto* s = dynamic_cast<const AudioSource*>(e.get(c.source));
        if (!s) {
            Mix_HaltChannel(i);  // its source is gone
            c = Channel{};
            continue;
        }
        apply(e, i, *s, c.volume_scale);
    }
}

}  // namespace engine::window
