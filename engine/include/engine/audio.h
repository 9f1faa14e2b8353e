#pragma once
// Audio sources. Headless, a play is recorded (counted on the source and
// logged in Engine::played_sounds); the window build sends it to the mixer.
#include <string>

#include "engine/object.h"

namespace engine {

class AudioSource : public Component {
public:
    std::string clip;     ///< clip name among the sound assets
    float volume = 1.0f;  ///< 0 to 1, times the master volume
    bool loop = false;
    bool play_on_awake = false;
    bool mute = false;

    /// Plays `clip` from the start.
    void play();
    /// Plays another clip once over whatever is playing.
    void play_one_shot(const std::string& other_clip, float volume_scale = 1.0f);
    void stop();
    bool is_playing() const { return playing_; }
    /// How many times play() or play_one_shot() ran.
    int plays() const { return plays_; }

    void on_enable() override;
    void on_disable() override;

private:
    bool playing_ = false;
    int plays_ = 0;
};

}  // namespace engine
