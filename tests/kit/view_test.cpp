// The player's view: where a world point lands on the screen, and where a
// pointer towards it stands (over it in view, else at the edge turned to it).
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "kit/view.h"

namespace {

constexpr glm::vec2 kScreen{1280.0f, 720.0f};
constexpr glm::vec2 kMargin{80.0f, 80.0f};
constexpr float kFov = 60.0f;

struct PointerCase {
    const char* where;
    float camera_yaw;     // degrees about +y (0 looks along +z, 90 along +x)
    glm::vec3 target;     // world, the camera at the origin
    bool on_screen;
    glm::vec2 direction;  // expected, unit, x right, y up
    glm::vec2 position;   // expected pixels from the centre (checked within a pixel where given)
    bool check_position;
};

class EdgePointer : public ::testing::TestWithParam<PointerCase> {};

TEST_P(EdgePointer, StandsOverTheTargetOrAtTheEdgeTurnedToIt) {
    const PointerCase c = GetParam();
    const glm::mat4 camera = glm::rotate(glm::mat4(1.0f), glm::radians(c.camera_yaw), glm::vec3(0, 1, 0));
    const kit::ScreenPointer p = kit::point_toward(kit::project(camera, kFov, kScreen.x / kScreen.y, c.target), kScreen, kMargin);
    EXPECT_EQ(p.on_screen, c.on_screen) << c.where;
    EXPECT_NEAR(p.direction.x, c.direction.x, 0.02f) << c.where;
    EXPECT_NEAR(p.direction.y, c.direction.y, 0.02f) << c.where;
    if (c.check_position) {
        EXPECT_NEAR(p.position.x, c.position.x, 1.0f) << c.where;
        EXPECT_NEAR(p.position.y, c.position.y, 1.0f) << c.where;
    }
    // Off the screen the pointer sits on the edge, never past it, never in the middle.
    if (!p.on_screen) {
        const glm::vec2 room = kScreen * 0.5f - kMargin;
        EXPECT_NEAR(std::max(std::abs(p.position.x) / room.x, std::abs(p.position.y) / room.y), 1.0f, 1e-3f) << c.where;
    }
}

const float kHalfTan = 0.57735027f;  // tan 30°: the half height at 1 m
INSTANTIATE_TEST_SUITE_P(View, EdgePointer, ::testing::Values(
    PointerCase{"straight ahead", 0, {0, 0, 10}, true, {0, 1}, {0, 0}, true},
    // 2 m right at 10 m: x = 2 / (10 tan 30° · 16/9) of the half width.
    PointerCase{"ahead, a little right", 0, {2, 0, 10}, true, {1, 0}, {2.0f / (10 * kHalfTan * 16.0f / 9.0f) * 640.0f, 0}, true},
    PointerCase{"behind, below the eyes", 0, {0, -1.5f, -10}, false, {0, -1}, {0, -280}, true},
    PointerCase{"behind, level", 0, {0, 0, -10}, false, {0, -1}, {0, -280}, true},
    PointerCase{"to the left", 0, {-10, 0, 0}, false, {-1, 0}, {-560, 0}, true},
    PointerCase{"to the right", 0, {10, 0, 0}, false, {1, 0}, {560, 0}, true},
    PointerCase{"behind and to the left", 0, {-10, 0, -10}, false, {-0.7071f, -0.7071f}, {}, false},
    PointerCase{"ahead, far to the left", 0, {-50, 0, 10}, false, {-1, 0}, {-560, 0}, true},
    // The camera turned to look along +x: what lies along +z is on its left, along -x behind it.
    PointerCase{"camera turned, target on its left", 90, {0, 0, 10}, false, {-1, 0}, {-560, 0}, true},
    PointerCase{"camera turned, target behind", 90, {-10, 0, 0}, false, {0, -1}, {0, -280}, true}),
    [](const ::testing::TestParamInfo<PointerCase>& info) {
        std::string name = info.param.where;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(View, AngleIsClockwiseFromUp) {
    EXPECT_NEAR(kit::screen_angle({0, 1}), 0.0f, 1e-4f);
    EXPECT_NEAR(kit::screen_angle({1, 0}), 90.0f, 1e-4f);
    EXPECT_NEAR(std::abs(kit::screen_angle({0, -1})), 180.0f, 1e-4f);
    EXPECT_NEAR(kit::screen_angle({-1, 0}), -90.0f, 1e-4f);
}

}  // namespace
