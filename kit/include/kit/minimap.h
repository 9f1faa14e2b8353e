#pragma once
// Minimap: a top-down view of the map centred on the object it follows, with
// markers for the hero, enemies and vehicles. Headless it is state (the view
// and the marker list); the window draws it.
//
// View space: x to the right, y up the map; (0, 0) is the centre and ±1 the
// edges of the view. Without rotation, up the map is world +z and right is
// world +x; with rotate_with_target, up is the followed object's heading.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/object.h"

namespace kit {

enum class MarkerKind : std::uint8_t { Player, Enemy, Vehicle, Other };

/// One marker of the view.
struct MinimapMarker {
    MarkerKind kind = MarkerKind::Other;
    engine::ObjectHandle object;
    glm::vec2 position{0.0f};  ///< view space (see above); beyond ±1 when outside the view
    float heading = 0.0f;      ///< degrees clockwise from up the view, of the object's forward
    bool inside = true;        ///< within the view square
};

/// What an area of the map is.
enum class MapArea : std::uint8_t { Street, Water, Block, Park, Square };

/// The map of a place under the markers (a district's streets and blocks):
/// rectangles of world ground, each (min x, min z, max x, max z) in metres.
/// The view lists them while the object is active, in this order: the paved
/// ground (streets), then water, blocks, parks and squares over it.
class MinimapOutline : public engine::Component {
public:
    std::vector<glm::vec4> streets;
    std::vector<glm::vec4> water;
    std::vector<glm::vec4> blocks;
    std::vector<glm::vec4> parks;
    std::vector<glm::vec4> squares;
};

/// One area of the view: a rectangle in view space, clipped to the view square.
struct MinimapArea {
    MapArea kind = MapArea::Street;
    glm::vec2 min{0.0f};  ///< lower left corner, view space
    glm::vec2 max{0.0f};  ///< upper right corner, view space
};

/// Puts a marker of a kind on its object (for objects the tags do not cover).
class MinimapIcon : public engine::Component {
public:
    MarkerKind kind = MarkerKind::Other;
};

class Minimap : public engine::Component {
public:
    /// The object the view follows (the hero, the driven vehicle); unset or dead: the view stays.
    engine::ObjectHandle target;
    /// World (x, z) of the view centre: follows the target, kept when it goes.
    glm::vec2 centre{0.0f};
    float size = 100.0f;            ///< metres across the view at zoom 1
    float zoom = 1.0f;              ///< 2 shows half as many metres
    bool rotate_with_target = false;
    bool show_outside = false;      ///< also list markers beyond the edge (inside = false)
    std::string player_tag = "Player";
    std::vector<std::string> enemy_tags{"Enemy"};
    std::vector<std::string> vehicle_tags;

    /// Follows another object from now on.
    void follow(engine::ObjectHandle h);
    /// World (x, z) the view is centred on now.
    glm::vec2 view_centre() const;
    /// Metres across the view (size / zoom).
    float view_size() const;
    /// Degrees clockwise from world +z that is up the view.
    float view_rotation() const;
    /// A world position in view space.
    glm::vec2 to_view(glm::vec3 world) const;
    /// Markers as they stand now, in order: the hero (tag), icons, enemies (tags), vehicles
    /// (tags); each active object once. Computed at each call from the live scene.
    std::vector<MinimapMarker> markers() const;
    /// The same into `out` (cleared first), for callers that keep the list between frames.
    void markers(std::vector<MinimapMarker>& out) const;
    /// The areas of every active outline that show in the view, clipped to it, in drawing order
    /// (outline by outline, each as MinimapOutline lists them), into `out` (cleared first).
    /// None while the view turns with its target: the areas are upright rectangles.
    void areas(std::vector<MinimapArea>& out) const;

    void update() override;

private:
    void add_marker(std::vector<MinimapMarker>& out, engine::SceneObject& o, MarkerKind kind) const;
    mutable std::vector<engine::ObjectHandle> seen_;  // markers()'s scratch list, kept for its storage
    static constexpr std::size_t kMarkersAhead = 256;
    static constexpr std::size_t kAreasAhead = 96;
};

/// Yaw of an object's forward in degrees clockwise from world +z (seen from above).
float heading_degrees(const engine::SceneObject& o);

}  // namespace kit

namespace engine {
template <> struct EnumNames<kit::MarkerKind> {
    static constexpr std::array<std::string_view, 4> names{"Player", "Enemy", "Vehicle", "Other"};
};
template <> struct EnumNames<kit::MapArea> {
    static constexpr std::array<std::string_view, 5> names{"Street", "Water", "Block", "Park", "Square"};
};
}  // namespace engine
