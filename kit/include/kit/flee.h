#pragma once
// A walker who runs from gunfire: a shot fired within `radius` metres of it
// (heard over its first few metres of flight), or flying by within half that, sends it running away from where the shot
// was fired, turning from walls, for `time` seconds after the last shot it
// heard; then it walks back to where it left its path (along the navigation
// mesh when there is one) and its PathFollower goes on from there.
#include <array>
#include <cstddef>

#include <glm/glm.hpp>

#include "engine/engine.h"
#include "engine/object.h"

namespace kit {

class Flee : public engine::Component {
public:
    float radius = 18.0f;     ///< metres: gunfire this near scares it
    float speed = 4.5f;       ///< metres a second it runs
    float time = 4.0f;        ///< seconds it runs after the last shot it heard
    float walk_speed = 1.3f;  ///< metres a second on its way back

    /// Whether it runs from gunfire now.
    bool fleeing() const { return phase_ == Phase::running; }
    /// Whether it is away from its path (running, or on its way back).
    bool away() const { return phase_ != Phase::walking; }

    void on_enable() override;
    void update() override;

private:
    static constexpr float kJustFired = 8.0f;  // metres a shot flies while it is heard where it was fired
    enum class Phase { walking, running, returning };
    bool hears_gunfire(glm::vec3& from) const;
    void step_towards(glm::vec3 dir, float metres);
    Phase phase_ = Phase::walking;
    glm::vec3 away_dir_{0.0f, 0.0f, 1.0f};
    glm::vec3 left_at_{0.0f};  // where it left its path
    float left_ = 0.0f;        // seconds of running left
    std::array<glm::vec3, 16> way_{};
    std::size_t way_count_ = 0, way_next_ = 0;
};

}  // namespace kit
