// The play kit in the window: mesh renderers, particle systems and trails go
// to the 3D renderer through the main camera; the devices go into the input
// actions.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/window.h"
#include "kit/input.h"
#include "kit/mesh.h"
#include "kit/particles.h"
#include "kit/shooter.h"
#include "kit/vehicle.h"
#include "kit/view.h"
#include "replay.h"
#include "window_run.h"

namespace {

engine::MeshData mesh_data(const kit::Mesh& m) {
    engine::MeshData d;
    d.positions = m.vertices();
    d.normals = m.normals();
    d.uvs = m.uvs();
    for (std::size_t i = 0; i < m.submesh_count(); ++i) d.submeshes.push_back(m.triangles(i));
    return d;
}

// The shown world's light: the first active environment's (a level's time of day), else the renderer's noon.
engine::SceneLook look_of(engine::Engine& e) {
    engine::SceneLook look;
    bool found = false;
    e.each_component<kit::Environment>([&](const kit::Environment& env) {
        if (found || !env.is_active_and_enabled()) return;
        found = true;
        look.sun_direction = env.sun_direction;
        look.sun_color = env.sun_color;
        look.ambient = env.ambient;
        look.sky_zenith = env.sky_zenith;
        look.sky_horizon = env.sky_horizon;
        look.fog_start = env.fog_start;
        look.fog_end = env.fog_end;
        look.shadow_distance = env.shadow_distance;
        look.lights = env.lights;
        look.rain = env.rain;
    });
    look.clock = static_cast<float>(e.time().time);
    return look;
}

// What the kit draws each frame, its lists kept from frame to frame: every
// component is visited in place (a frame lists none of them anew).
struct KitDrawing {
    const engine::Window* window = nullptr;
    std::vector<engine::Billboard> sprites;
    engine::Ribbon ribbon;

    void operator()(engine::Engine& e, engine::Scene3D& scene) {
        // The camera and lens the game's view works with (kit/view.h), and the
        // screen it projects onto from the next frame on.
        kit::View& player_view = e.service<kit::View>();
        player_view.screen = glm::vec2(window->drawable_size());
        const engine::SceneObject* cam = player_view.camera();
        if (!cam) return;
        engine::CameraView view;
        view.world = cam->world_matrix();
        view.fov_degrees = player_view.fov_degrees;
        view.near_clip = player_view.near_clip;
        scene.set_camera(view);
        scene.set_look(look_of(e));

        e.each_component<kit::MeshRenderer>([&](kit::MeshRenderer& r) {
            if (!r.is_active_and_enabled()) return;
            const kit::Mesh* mesh = r.get_mesh();
            if (!mesh || !r.visible()) return;
            const std::shared_ptr<const void> owner = r.mesh.mesh;
            const glm::mat4 model = r.object().world_matrix();
            for (std::size_t i = 0; i < mesh->submesh_count(); ++i) {
                const kit::Material& m = r.material(i);
                scene.draw_mesh(owner, [mesh] { return mesh_data(*mesh); }, i,
                                engine::DrawMaterial{m.color, m.texture, m.two_sided, r.cast_shadows, m.tiling, m.glow}, model);
            }
        });

        sprites.clear();
        e.each_component<kit::ParticleSystem>([&](const kit::ParticleSystem& p) {
            if (!p.is_active_and_enabled() || p.particle_count() == 0) return;
            const glm::mat4 to_world = p.world_space ? glm::mat4(1.0f) : p.object().world_matrix();
            for (const kit::Particle& q : p.particles())
                sprites.push_back(engine::Billboard{glm::vec3(to_world * glm::vec4(q.position, 1.0f)), q.size, q.color});
        });
        scene.draw_billboards(sprites);

        e.each_component<kit::Trail>([&](const kit::Trail& t) {
            if (!t.is_active_and_enabled() || t.points().size() < 2) return;
            ribbon.points.clear();
            ribbon.widths.clear();
            ribbon.colors.clear();
            for (const kit::Trail::Point& p : t.points()) {
                const float life = t.time > 0.0f ? std::min(p.age / t.time, 1.0f) : 1.0f;
                ribbon.points.push_back(p.position);
                ribbon.widths.push_back(t.start_width + (t.end_width - t.start_width) * life);
                ribbon.colors.push_back(t.color_of(p));
            }
            scene.draw_ribbon(ribbon);
        });
    }
};

// Devices write into the input actions only when what they say changes, so
// values set another way (the driver) stand until a device moves. Button
// changes and pointer motion go in as they came: every edge in order, the
// motion whole.
struct DeviceFeed {
    engine::DeviceControls last;
    bool first = true;

    static kit::Device device_of(engine::DeviceKind k) {
        switch (k) {
            case engine::DeviceKind::keyboard_mouse: return kit::Device::keyboard_mouse;
            case engine::DeviceKind::gamepad: return kit::Device::gamepad;
            case engine::DeviceKind::touch: return kit::Device::touch;
        }
        return kit::Device::keyboard_mouse;
    }

    void send(engine::Engine& e, const engine::DeviceControls& c) {
        auto& in = e.service<kit::InputActions>();
        using A = kit::Action;
        // Each write also goes into the recording, in the driver's "input" form.
        auto record = [](nlohmann::json value) {
            if (replay::Recorder* r = replay::recorder()) r->input(std::move(value));
        };
        auto axis2 = [&](A a, glm::vec2 v) {
            in.set_axis2(a, v);
            record({{"action", std::string(kit::action_name(a))}, {"x", v.x}, {"y", v.y}});
        };
        auto axis = [&](A a, float v) {
            in.set_axis(a, v);
            record({{"action", std::string(kit::action_name(a))}, {"value", v}});
        };
        if (c.used && device_of(*c.used) != in.device()) {
            in.set_device(device_of(*c.used));
            record({{"device", std::string(kit::device_name(in.device()))}});
        }
        if (first || c.move != last.move) axis2(A::move, c.move);
        if (first || c.look != last.look) axis2(A::look, c.look);
        if (c.look_motion != glm::vec2(0.0f)) {
            in.add_look_motion(c.look_motion);
            record({{"action", "look"}, {"motion", nlohmann::json::array({c.look_motion.x, c.look_motion.y})}});
        }
        if (first || c.steer != last.steer) axis(A::steer, c.steer);
        if (first || c.accelerate != last.accelerate) axis(A::accelerate, c.accelerate);
        if (first || c.brake != last.brake) axis(A::brake, c.brake);
        for (const engine::DeviceControls::Edge& edge : c.edges) {
            using B = engine::DeviceControls::Edge::Button;
            const A a = edge.button == B::fire ? A::fire : edge.button == B::jump ? A::jump : edge.button == B::reload ? A::reload : A::enter_vehicle;
            in.set_button(a, edge.down);
            record({{"action", std::string(kit::action_name(a))}, {"down", edge.down}});
        }
        last.move = c.move;
        last.look = c.look;
        last.steer = c.steer;
        last.accelerate = c.accelerate;
        last.brake = c.brake;
        first = false;
    }
};

}  // namespace

void attach_kit_to_window(engine::Engine& e, engine::Window& w) {
    w.add_scene_source(KitDrawing{&w, {}, {}});
    auto feed = std::make_shared<DeviceFeed>();
    w.on_controls([&e, feed](const engine::DeviceControls& c) { feed->send(e, c); });
}
