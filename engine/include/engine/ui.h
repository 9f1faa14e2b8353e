#pragma once
// Interface components: canvases, rectangles, texts, images, raw images and
// buttons. Headless they are state only; the window draws them.
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/fields.h"
#include "engine/object.h"
#include "engine/value.h"

namespace engine {

class Canvas : public Component {
public:
    enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
    RenderMode render_mode = RenderMode::ScreenSpaceOverlay;
    /// Layout size the interface is designed for; the window scales it to the screen.
    glm::vec2 reference_resolution{1280.0f, 720.0f};
    /// 0 matches the width, 1 the height.
    float match_width_or_height = 0.5f;
    int sorting_order = 0;
};
template <> struct EnumNames<Canvas::RenderMode> {
    static constexpr std::array<std::string_view, 3> names{"ScreenSpaceOverlay", "ScreenSpaceCamera", "WorldSpace"};
};

/// A rectangle relative to its parent rectangle: anchors (0–1 of the parent),
/// pivot (0–1 of itself), position of the pivot from the anchors, and size.
class RectTransform : public Component {
public:
    glm::vec2 anchor_min{0.5f};
    glm::vec2 anchor_max{0.5f};
    glm::vec2 pivot{0.5f};
    glm::vec2 anchored_position{0.0f};
    glm::vec2 size_delta{100.0f};
};

class Text : public Component {
public:
    enum class Alignment { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
    std::string text;
    int font_size = 24;
    glm::vec4 color{1.0f};
    Alignment alignment = Alignment::MiddleCenter;
    bool wrap = true;
    /// false: only looked at; a press passes through to what lies below.
    bool takes_presses = true;
};
template <> struct EnumNames<Text::Alignment> {
    static constexpr std::array<std::string_view, 9> names{"UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                                            "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight"};
};

class Image : public Component {
public:
    enum class FillMethod { None, Horizontal, Vertical, Radial };
    std::string sprite;  ///< picture name; empty draws a plain rectangle
    glm::vec4 color{1.0f};
    FillMethod fill_method = FillMethod::None;
    /// Degrees clockwise the picture is drawn turned about its rectangle's
    /// centre (a full image only; fills are drawn upright). The rectangle
    /// itself, its layout and its presses stay upright.
    float rotation = 0.0f;
    /// false: only looked at; a press passes through to what lies below.
    bool takes_presses = true;

    /// Fill from 0 to 1; every write is held to that range.
    float fill_amount() const { return fill_amount_; }
    void set_fill_amount(float f);

private:
    float fill_amount_ = 1.0f;
};
template <> struct EnumNames<Image::FillMethod> {
    static constexpr std::array<std::string_view, 4> names{"None", "Horizontal", "Vertical", "Radial"};
};

class RawImage : public Component {
public:
    std::string texture;  ///< picture name (generated pictures for ads, render targets)
    glm::vec4 color{1.0f};
};

/// One click binding from the scene file: a method by name on a component of
/// `target` (with an optional argument), or the built-in activate/deactivate
/// (type "GameObject", method "SetActive", bool argument). The argument may be
/// a plain value or a reference: {"ref": "Shop/Price"} passes the object, or
/// its component when the method takes one (see fields.h for "component" and
/// "index"). Type, method, argument count and kind are checked at load.
struct ClickBinding {
    ObjectHandle target;
    std::string type;
    std::string method;
    Value arg;
};
/// Runs the bindings in order (button clicks, tween completions, kit events);
/// a binding without a target acts on `self`. Each target is resolved afresh,
/// so a binding may destroy or deactivate what a later one names; faults are
/// logged under `log_tag`, prefixed with `who`.
void run_bindings(Engine& e, const std::vector<ClickBinding>& bindings, ObjectHandle self, const char* log_tag,
                  const std::string& who);
template <> struct FieldTraits<ClickBinding> {
    static bool read(const JsonView& j, ClickBinding& out, ReadContext& ctx);
    static JsonValue write(const ClickBinding& v, const WriteContext& ctx);
};

class Button : public Component {
public:
    bool interactable = true;
    std::vector<ClickBinding> on_click;

    /// Whether a press would reach this button: enabled, active and interactable.
    bool takes_input() const { return is_active_and_enabled() && interactable; }
    /// Runs the scene bindings, then the listeners added at run time. Returns
    /// false (and does nothing) when the button does not take input.
    bool click();
    /// Adds a listener at run time; returns an id for remove_listener.
    int add_listener(std::function<void()> f);
    void remove_listener(int id);
    void remove_all_listeners() { listeners_.clear(); }

private:
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int next_listener_ = 1;
};

}  // namespace engine
