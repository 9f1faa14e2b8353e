#pragma once
// Short messages to the player over whatever scene is up, each shown for a
// few seconds (a toast on the phone): the desktop share's "Copied to the
// clipboard", the engine's own word that progress cannot be saved right now.
// The window draws the current one at the bottom of the screen; headless runs
// read them through the driver's `notices`.
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine {

struct Notice {
    std::string text;
    double shown_at = 0.0;  ///< real seconds (Time::unscaled_time) when it was given
    double seconds = 0.0;   ///< how long it stays on screen
};

class Notices : public Service {
public:
    /// Seconds a notice stays on screen unless its giver says otherwise.
    static constexpr double default_seconds = 2.5;

    explicit Notices(Engine& e) : engine_(e) {}

    /// Puts text on screen now, in front of any notice still showing.
    void show(std::string text, double seconds = default_seconds);
    /// Every notice given so far, oldest first.
    const std::vector<Notice>& all() const { return all_; }
    /// The newest notice if it is still within its seconds, else nullptr.
    const Notice* current() const;

private:
    Engine& engine_;
    std::vector<Notice> all_;
};

}  // namespace engine
