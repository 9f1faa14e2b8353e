#pragma once
// Audio sources. Headless, a play is recorded (counted on the source and
// logged in Engine::played_sounds); the window build sends it to the mixer.
#include <string>

#include "engine/object.h"

namespace engine {

class AudioSource;

/// Where plays go when there is a sound device (the window build sets one on
/// the Engine). A source is known by its component handle.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    /// Starts `clip` on the source: the source's own play (`one_shot` false,
    /// looping when the source loops, replacing what the source played before)
    /// or a one-shot over it at `volume_scale`.
    virtual void play(const AudioSource& source, const std::string& clip, float volume_scale, bool one_shot) = 0;
    /// Stops the source's own play (one-shots run out by themselves).
    virtual void stop(const AudioSource& source) = 0;
};

/// Gain of a sound `distance` metres away: 1 up to `min_distance`, then
/// inverse-distance (half as loud at twice the distance), 0 from `max_distance`.
float distance_gain(float distance, float min_distance, float max_distance);

/// How a source is heard where the listener (the main camera: the first
/// object tagged "MainCamera") stands.
struct Heard {
    float gain = 1.0f;   ///< the fall-off with distance, as much as the source's spatial_blend asks
    float left = 1.0f;   ///< level of the left channel, 0 to 1
    float right = 1.0f;  ///< level of the right channel, 0 to 1
};

class AudioSource : public Component {
public:
    std::string clip;     ///< clip name among the sound assets
    float volume = 1.0f;  ///< 0 to 1, times the master volume
    bool loop = false;
    bool play_on_awake = false;
    bool mute = false;
    /// 0: heard the same everywhere (interface, music); 1: fades with the
    /// distance from the listener (the main camera) and pans to its side.
    float spatial_blend = 0.0f;
    float min_distance = 1.0f;    ///< metres: full volume up to here
    float max_distance = 500.0f;  ///< metres: silent beyond here

    /// Plays `clip` from the start.
    void play();
    /// Plays another clip once over whatever is playing.
    void play_one_shot(const std::string& other_clip, float volume_scale = 1.0f);
    void stop();
    bool is_playing() const { return playing_; }
    /// How many times play() or play_one_shot() ran.
    int plays() const { return plays_; }
    /// How it is heard from the listener now: a source in the world (spatial_blend
    /// 1) to the listener's left is loud on the left and down to a fifth on the
    /// right, and fades with its distance; an interface source is heard the same everywhere.
    Heard heard() const;

    void on_enable() override;
    void on_disable() override;

private:
    bool playing_ = false;
    int plays_ = 0;
};

}  // namespace engine
