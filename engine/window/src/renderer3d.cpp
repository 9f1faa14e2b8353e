// The forward 3D renderer: the sun's shadow map, sky, lit and shadowed
// meshes drawn instanced by (mesh, sub-mesh, texture, faces), then particles
// and trails.
//
// Scenes are laid out with x right, y up and z forward (the camera looks along
// its +z). The projection keeps x to the right on the screen, which mirrors
// the usual GL handedness, so front faces (counter-clockwise seen from their
// outward side) reach the screen clockwise.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <tuple>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/log.h"
#include "internal.h"

namespace engine::window {

namespace {
struct MeshVertex { glm::vec3 pos, normal; glm::vec2 uv; };
struct Instance { glm::mat4 model; glm::vec4 color; glm::vec4 tiling; glm::vec4 glow; };
struct RainVertex { glm::vec4 seed; glm::vec2 corner; };
// Streaks in the box of air round the camera at full rain (fewer drawn in a lighter one).
constexpr int kRainStreaks = 4000;
constexpr glm::vec3 kRainBox{36.0f, 24.0f, 36.0f};
}  // namespace

Renderer::Renderer(Textures& textures) : textures_(textures) {}

Renderer::~Renderer() {
    for (auto& [k, m] : meshes_) release(m);
    for (ShadowLayer* l : {&still_, &moving_}) {
        if (l->fbo) glDeleteFramebuffers(1, &l->fbo);
        if (l->tex) glDeleteTextures(1, &l->tex);
    }
    for (GLuint b : {instance_vbo_, fx_vbo_, rain_vbo_}) {
        if (b) glDeleteBuffers(1, &b);
    }
    for (GLuint a : {sky_vao_, fx_vao_, rain_vao_}) {
        if (a) glDeleteVertexArrays(1, &a);
    }
    for (GLuint p : {mesh_prog_, sky_prog_, fx_prog_, shadow_prog_, rain_prog_}) {
        if (p) glDeleteProgram(p);
    }
}

bool Renderer::make_programs(std::string& error) {
    mesh_prog_ = build_program("mesh", error);
    if (!mesh_prog_) return false;
    sky_prog_ = build_program("sky", error);
    if (!sky_prog_) return false;
    fx_prog_ = build_program("fx", error);
    if (!fx_prog_) return false;
    shadow_prog_ = build_program("shadow", error);
    if (!shadow_prog_) return false;
    rain_prog_ = build_program("rain", error);
    if (!rain_prog_) return false;
    std::string why;
    shadows_ok_ = init_shadows(why);
    if (!shadows_ok_) log::warn("window", "no shadows: {}", why);
    release_shader_compiler();
    return true;
}

bool Renderer::init(std::string&) {
    glGenBuffers(1, &instance_vbo_);
    glGenVertexArrays(1, &sky_vao_);
    glGenVertexArrays(1, &fx_vao_);
    glGenBuffers(1, &fx_vbo_);
    glBindVertexArray(fx_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, fx_vbo_);
    const auto stride = static_cast<GLsizei>(sizeof(FxVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(FxVertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(FxVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(FxVertex, color)));
    glBindVertexArray(0);
    init_rain();
    return true;
}

void Renderer::init_rain() {
    // Places from a small fixed sequence: the same air every run, nothing drawn from the game's randomness.
    std::vector<RainVertex> v;
    v.reserve(static_cast<std::size_t>(kRainStreaks) * 6);
    std::uint32_t x = 0x9e3779b9u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x >> 8) / static_cast<float>(1u << 24);
    };
    const glm::vec2 corners[6] = {{-1, 0}, {1, 0}, {1, 1}, {-1, 0}, {1, 1}, {-1, 1}};
    for (int i = 0; i < kRainStreaks; ++i) {
        const glm::vec4 seed{next(), next(), next(), next()};
        for (const glm::vec2& c : corners) v.push_back({seed, c});
    }
    glGenVertexArrays(1, &rain_vao_);
    glGenBuffers(1, &rain_vbo_);
    glBindVertexArray(rain_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, rain_vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(RainVertex)), v.data(), GL_STATIC_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(RainVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(RainVertex, seed)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(RainVertex, corner)));
    glBindVertexArray(0);
}

void Renderer::draw_rain() {
    if (!(look_.rain > 0.0f) || !rain_prog_) return;
    const int streaks = static_cast<int>(static_cast<float>(kRainStreaks) * std::min(look_.rain, 1.0f));
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glUseProgram(rain_prog_);
    auto at = [this](const char* n) { return glGetUniformLocation(rain_prog_, n); };
    glUniformMatrix4fv(at("u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj_));
    glUniform3fv(at("u_camera"), 1, glm::value_ptr(camera_pos_));
    glUniform3fv(at("u_box"), 1, glm::value_ptr(kRainBox));
    glUniform1f(at("u_clock"), look_.clock);
    glUniform3f(at("u_fall"), 1.2f, -13.0f, 0.6f);
    glUniform1f(at("u_length"), 0.75f);
    glUniform1f(at("u_width"), 0.012f);
    // The streaks take the sky's light: pale against the buildings, hardly there against the sky.
    const glm::vec3 tint = glm::mix(look_.sky_horizon, glm::vec3(0.85f, 0.88f, 0.95f), 0.5f);
    glUniform4f(at("u_color"), tint.r, tint.g, tint.b, 0.5f);
    glBindVertexArray(rain_vao_);
    glDrawArrays(GL_TRIANGLES, 0, streaks * 6);
    ++draw_calls_;
    triangles_ += streaks * 2;
}

bool Renderer::init_shadows(std::string& error) { return init_shadow_layer(still_, error) && init_shadow_layer(moving_, error); }

bool Renderer::init_shadow_layer(ShadowLayer& l, std::string& error) {
    // Linear filtering of a compared depth texture blends four comparisons: softer edges for free.
    l.tex = new_texture(GL_DEPTH_COMPONENT16, shadow_size_, shadow_size_, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &l.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, l.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, l.tex, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        error = "the shadow map's frame buffer is incomplete (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

void Renderer::release(GpuMesh& m) {
    by_id_.erase(m.id);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    m.ebo = m.vbo = m.vao = 0;
}

Renderer::GpuMesh* Renderer::mesh_for(const std::shared_ptr<const void>& owner, const std::function<MeshData()>& fill) {
    if (!owner) return nullptr;
    auto it = meshes_.find(owner.get());
    if (it != meshes_.end()) {
        // Same address, same owner: on the GPU already. A dead owner's slot is reused.
        if (!it->second.owner.owner_before(owner) && !owner.owner_before(it->second.owner) && !it->second.owner.expired())
            return &it->second;
        release(it->second);
        meshes_.erase(it);
    }
    const MeshData d = fill();
    if (d.positions.empty()) return nullptr;
    std::vector<MeshVertex> verts(d.positions.size());
    for (std::size_t i = 0; i < verts.size(); ++i) {
        verts[i].pos = d.positions[i];
        verts[i].normal = i < d.normals.size() ? d.normals[i] : glm::vec3(0.0f);
        verts[i].uv = i < d.uvs.size() ? d.uvs[i] : glm::vec2(0.0f);
    }
    if (d.normals.size() < verts.size()) {
        // A mesh made at run time without normals is lit by its faces' own:
        // area-weighted face normals summed per vertex.
        for (const auto& sm : d.submeshes)
            for (std::size_t t = 0; t + 2 < sm.size(); t += 3) {
                const std::uint32_t a = sm[t], b = sm[t + 1], c = sm[t + 2];
                if (a >= verts.size() || b >= verts.size() || c >= verts.size()) continue;
                const glm::vec3 n = glm::cross(verts[b].pos - verts[a].pos, verts[c].pos - verts[a].pos);
                for (std::uint32_t i : {a, b, c})
                    if (i >= d.normals.size()) verts[i].normal += n;
            }
        for (std::size_t i = d.normals.size(); i < verts.size(); ++i) {
            const float l = glm::length(verts[i].normal);
            verts[i].normal = l > 1e-12f ? verts[i].normal / l : glm::vec3(0, 1, 0);
        }
    }
    std::vector<std::uint32_t> indices;
    GpuMesh m;
    m.owner = owner;
    m.id = next_mesh_id_++;
    glm::vec3 lo(verts[0].pos), hi(verts[0].pos);
    for (const MeshVertex& v : verts) {
        lo = glm::min(lo, v.pos);
        hi = glm::max(hi, v.pos);
    }
    const glm::vec3 centre = (lo + hi) * 0.5f;
    float radius = 0.0f;
    for (const MeshVertex& v : verts) radius = std::max(radius, glm::length(v.pos - centre));
    m.bounds = glm::vec4(centre, radius);
    for (const auto& sm : d.submeshes) {
        m.ranges.emplace_back(indices.size(), sm.size());
        for (std::uint32_t i : sm) indices.push_back(i < verts.size() ? i : 0);
    }
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(MeshVertex)), verts.data(), GL_STATIC_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(MeshVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    // Per-instance model matrix (four columns), colour, tiling and glow, from the shared instance buffer.
    for (GLuint a = 3; a <= 9; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    point_instances(0);
    glBindVertexArray(0);
    GpuMesh& kept = meshes_[owner.get()] = std::move(m);
    by_id_[kept.id] = &kept;
    return &kept;
}

void Renderer::point_instances(std::size_t offset) const {
    glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
    const auto istride = static_cast<GLsizei>(sizeof(Instance));
    auto at = [&](std::size_t field) { return reinterpret_cast<void*>(offset + field); };
    for (int c = 0; c < 4; ++c)
        glVertexAttribPointer(static_cast<GLuint>(3 + c), 4, GL_FLOAT, GL_FALSE, istride, at(sizeof(glm::vec4) * static_cast<std::size_t>(c)));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, istride, at(offsetof(Instance, color)));
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, istride, at(offsetof(Instance, tiling)));
    glVertexAttribPointer(9, 4, GL_FLOAT, GL_FALSE, istride, at(offsetof(Instance, glow)));
}

void Renderer::begin(glm::ivec2 size) {
    size_ = glm::max(size, glm::ivec2(1));
    items_.clear();
    fx_.clear();
    draw_calls_ = triangles_ = meshes_drawn_ = 0;
    camera_ = CameraView{};
    camera_set_ = false;
    camera_.world = glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, -10));
    look_ = SceneLook{};
    // Meshes whose owners died go after a while (their address may come back meanwhile).
    if (++frames_ % 120 == 0) {
        for (auto it = meshes_.begin(); it != meshes_.end();) {
            if (it->second.owner.expired()) {
                release(it->second);
                it = meshes_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void Renderer::draw_mesh(const std::shared_ptr<const void>& owner, const std::function<MeshData()>& fill, std::size_t submesh,
                         const DrawMaterial& material, const glm::mat4& model) {
    GpuMesh* m = mesh_for(owner, fill);
    if (!m || submesh >= m->ranges.size() || m->ranges[submesh].second == 0) return;
    ++meshes_drawn_;
    Item it;
    it.mesh = m->id;
    it.submesh = submesh;
    it.texture = textures_.get(material.texture);
    it.two_sided = material.two_sided;
    it.blend = material.color.a < 0.999f;
    it.cast_shadows = material.cast_shadows && !it.blend;
    it.model = model;
    const float scale = std::max({glm::length(glm::vec3(model[0])), glm::length(glm::vec3(model[1])), glm::length(glm::vec3(model[2]))});
    it.sphere = glm::vec4(glm::vec3(model * glm::vec4(glm::vec3(m->bounds), 1.0f)), m->bounds.w * scale);
    it.color = material.color;
    it.tiling = material.tiling;
    it.glow = material.glow;
    items_.push_back(it);
}

void Renderer::draw_billboards(std::span<const Billboard> bs) {
    for (const Billboard& b : bs) {
        const glm::vec3 r = camera_right_ * (b.size * 0.5f), u = camera_up_ * (b.size * 0.5f);
        const FxVertex v0{b.position - r - u, {-1, -1}, b.color}, v1{b.position + r - u, {1, -1}, b.color},
            v2{b.position + r + u, {1, 1}, b.color}, v3{b.position - r + u, {-1, 1}, b.color};
        fx_.insert(fx_.end(), {v0, v1, v2, v0, v2, v3});
    }
}

void Renderer::draw_ribbon(const Ribbon& rb) {
    if (rb.points.size() < 2) return;
    const glm::vec3 eye = glm::vec3(camera_.world[3]);
    for (std::size_t i = 0; i + 1 < rb.points.size(); ++i) {
        auto side = [&](std::size_t k) {
            const glm::vec3 along = rb.points[std::min(k + 1, rb.points.size() - 1)] - rb.points[k > 0 ? k - 1 : 0];
            glm::vec3 s = glm::cross(along, rb.points[k] - eye);
            const float len = glm::length(s);
            const float w = k < rb.widths.size() ? rb.widths[k] : (rb.widths.empty() ? 0.1f : rb.widths.back());
            return len > 1e-6f ? s / len * (w * 0.5f) : glm::vec3(0);
        };
        auto color = [&](std::size_t k) { return k < rb.colors.size() ? rb.colors[k] : (rb.colors.empty() ? glm::vec4(1) : rb.colors.back()); };
        const glm::vec3 s0 = side(i), s1 = side(i + 1);
        const FxVertex a{rb.points[i] - s0, {0, -1}, color(i)}, b{rb.points[i] + s0, {0, 1}, color(i)},
            c{rb.points[i + 1] + s1, {0, 1}, color(i + 1)}, d{rb.points[i + 1] - s1, {0, -1}, color(i + 1)};
        fx_.insert(fx_.end(), {a, b, c, a, c, d});
    }
}

namespace {
// The six planes of a clip space (x, y and z between -w and w), pointing inwards,
// each scaled so that its normal has length one.
std::array<glm::vec4, 6> clip_planes(const glm::mat4& m) {
    const glm::vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]), r1(m[0][1], m[1][1], m[2][1], m[3][1]),
        r2(m[0][2], m[1][2], m[2][2], m[3][2]), r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    std::array<glm::vec4, 6> p{r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (glm::vec4& q : p) q /= std::max(glm::length(glm::vec3(q)), 1e-12f);
    return p;
}

bool overlaps(const std::array<glm::vec4, 6>& planes, const glm::vec4& sphere) {
    for (const glm::vec4& q : planes)
        if (glm::dot(glm::vec3(q), glm::vec3(sphere)) + q.w < -sphere.w) return false;
    return true;
}

void append_bytes(std::vector<std::byte>& out, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::byte*>(p);
    out.insert(out.end(), b, b + n);
}
}  // namespace

void Renderer::make_batches() {
    const auto view_planes = clip_planes(view_proj_);
    const bool shadows = shadows_ok_ && look_.shadow_distance > 0.0f;
    if (shadows) {
        // The square moves in steps of an eighth of its width, so the still layer keeps
        // while the camera walks; it is that much wider than the ground to cover.
        constexpr float kStepTexels = 128.0f;
        sun_radius_ = look_.shadow_distance * 0.5f / (1.0f - kStepTexels / static_cast<float>(shadow_size_));
        sun_view_proj_ = sun_view_proj(kStepTexels);
    }
    const auto sun_planes = clip_planes(sun_view_proj_);
    // Pixels per metre at one metre from the camera: what is under a pixel across at
    // its distance is not drawn (far small props).
    const float pixels = static_cast<float>(size_.y) * 0.5f / std::tan(glm::radians(camera_.fov_degrees) * 0.5f);
    constexpr float kSmallestPixels = 1.0f;  // radius on the screen
    for (Item& it : items_) {
        it.distance = glm::length(glm::vec3(it.sphere) - camera_pos_);
        it.in_view = overlaps(view_planes, it.sphere) && it.sphere.w * pixels >= kSmallestPixels * it.distance;
        it.in_shadow = shadows && it.cast_shadows && overlaps(sun_planes, it.sphere);
    }
    // Runs of one key; inside a run opaque items go near to far (the depth test then
    // spares the pixels behind), see-through ones far to near.
    auto key = [](const Item& i) { return std::tie(i.blend, i.texture, i.two_sided, i.mesh, i.submesh); };
    std::sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
        if (key(a) != key(b)) return key(a) < key(b);
        return a.blend ? a.distance > b.distance : a.distance < b.distance;
    });
    instances_.clear();
    batches_.clear();
    auto add = [&](std::vector<Batch>& out, const Item& it) {
        const Instance in{it.model, it.color, glm::vec4(it.tiling, 0.0f, 0.0f), glm::vec4(it.glow, 0.0f)};
        const bool same = !out.empty() && out.back().count > 0 && out.back().item->mesh == it.mesh && out.back().item->submesh == it.submesh &&
                          (&out != &batches_ || key(*out.back().item) == key(it));
        if (!same) {
            auto found = by_id_.find(it.mesh);
            if (found == by_id_.end()) return;
            out.push_back(Batch{&it, found->second, instances_.size(), 0, it.blend ? -it.distance : it.distance});
        }
        append_bytes(instances_, &in, sizeof in);
        ++out.back().count;
    };
    for (const Item& it : items_)
        if (it.in_view) add(batches_, it);
    // Opaque batches nearest first, then the see-through ones farthest first.
    std::stable_sort(batches_.begin(), batches_.end(), [](const Batch& a, const Batch& b) {
        return std::tie(a.item->blend, a.order) < std::tie(b.item->blend, b.order);
    });
    // Casters that kept their pose for a second go to the still layer.
    constexpr int kSettledFrames = 60;
    kept_frames_.clear();
    shadow_order_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item& it = items_[i];
        if (!it.in_shadow) continue;
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the mesh and the matrix
        auto mix = [&](const void* p, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k) h = (h ^ static_cast<const unsigned char*>(p)[k]) * 1099511628211ull;
        };
        mix(&it.mesh, sizeof it.mesh);
        mix(&it.submesh, sizeof it.submesh);
        mix(&it.model, sizeof it.model);
        it.pose = h;
        const auto before = std::lower_bound(still_frames_.begin(), still_frames_.end(), std::pair<std::uint64_t, int>(h, INT_MIN));
        const int frames = before == still_frames_.end() || before->first != h ? 0 : before->second + 1;
        kept_frames_.emplace_back(h, frames);
        it.settled = frames >= kSettledFrames;
        shadow_order_.push_back(i);
    }
    // Kept sorted for the look-ups of the next frame (two casters of one pose count once).
    std::sort(kept_frames_.begin(), kept_frames_.end());
    kept_frames_.erase(std::unique(kept_frames_.begin(), kept_frames_.end()), kept_frames_.end());
    still_frames_.swap(kept_frames_);
    // The sun sees no textures or sides: its batches are runs of one mesh, in an
    // order that does not change while the casters stand still.
    std::sort(shadow_order_.begin(), shadow_order_.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(items_[a].mesh, items_[a].submesh, items_[a].pose) < std::tie(items_[b].mesh, items_[b].submesh, items_[b].pose);
    });
    for (ShadowLayer* l : {&still_, &moving_}) {
        l->batches.clear();
        const std::size_t first = instances_.size();
        for (std::size_t i : shadow_order_)
            if (items_[i].settled == (l == &still_)) add(l->batches, items_[i]);
        l->wanted.clear();
        append_bytes(l->wanted, &sun_view_proj_, sizeof sun_view_proj_);
        for (const Batch& b : l->batches) {
            append_bytes(l->wanted, &b.item->mesh, sizeof b.item->mesh);
            append_bytes(l->wanted, &b.item->submesh, sizeof b.item->submesh);
            append_bytes(l->wanted, &b.count, sizeof b.count);
        }
        l->wanted.insert(l->wanted.end(), instances_.begin() + static_cast<std::ptrdiff_t>(first), instances_.end());
    }

    upload_grown(instance_vbo_, instance_capacity_, instances_.data(), instances_.size());
}

void Renderer::draw_batch(const Batch& b) {
    const auto [first, indices] = b.mesh->ranges[b.item->submesh];
    glBindVertexArray(b.mesh->vao);
    point_instances(b.offset);
    glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(indices), GL_UNSIGNED_INT,
                            reinterpret_cast<void*>(first * sizeof(std::uint32_t)), static_cast<GLsizei>(b.count));
    ++draw_calls_;
}

glm::mat4 Renderer::sun_view_proj(float step_texels) const {
    // A square around the part of the ground the camera sees up to the shadow distance,
    // seen along the sun's rays; casters up to `depth` metres towards the sun still count.
    const float radius = sun_radius_;
    const float depth = 150.0f;
    glm::vec3 forward = glm::vec3(camera_.world[2]);
    forward.y = 0.0f;
    forward = glm::length(forward) > 1e-4f ? glm::normalize(forward) : glm::vec3(0, 0, 1);
    const glm::vec3 center = camera_pos_ + forward * (look_.shadow_distance * 0.4f);
    const glm::vec3 f = glm::normalize(look_.sun_direction);
    const glm::vec3 up_hint = std::abs(f.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    const glm::vec3 right = glm::normalize(glm::cross(up_hint, f));
    const glm::vec3 up = glm::cross(f, right);
    // The square moves in whole steps of whole texels, so shadow edges stay put as the camera moves.
    const float step = 2.0f * radius / static_cast<float>(shadow_size_) * step_texels;
    // Along the rays too: the box reaches `depth` metres both ways, far more than a step.
    auto snap = [&](const glm::vec3& axis) { return std::round(glm::dot(center, axis) / step) * step; };
    const glm::vec3 c(snap(right), snap(up), snap(f));
    glm::mat4 view(1.0f);  // rows: right, up, the sun's direction
    for (int k = 0; k < 3; ++k) {
        view[k][0] = right[k];
        view[k][1] = up[k];
        view[k][2] = f[k];
    }
    view[3] = glm::vec4(-c, 1.0f);
    return glm::orthoLH_NO(-radius, radius, -radius, radius, -depth, depth) * view;
}

void Renderer::draw_shadow_layer(ShadowLayer& l, const ShadowLayer* base) {
    if (base) append_bytes(l.wanted, &base->generation, sizeof base->generation);
    // Nothing moved (the casters and the sun's square are as they were): the texture holds them already.
    if (l.generation > 0 && l.wanted == l.drawn) return;
    l.drawn.swap(l.wanted);
    ++l.generation;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glDepthMask(GL_TRUE);
    if (base) {
        // Starts from the base layer's depths: a copy, cheaper than drawing them again.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, base->fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, l.fbo);
        glBlitFramebuffer(0, 0, shadow_size_, shadow_size_, 0, 0, shadow_size_, shadow_size_, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, l.fbo);
    glViewport(0, 0, shadow_size_, shadow_size_);
    if (!base) glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    // Both faces: thin and open meshes (planes, shards) cast too. The offset keeps lit faces out of their own shadow.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    glUseProgram(shadow_prog_);
    glUniformMatrix4fv(glGetUniformLocation(shadow_prog_, "u_light_view_proj"), 1, GL_FALSE, glm::value_ptr(sun_view_proj_));
    for (const Batch& b : l.batches) draw_batch(b);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glViewport(0, 0, size_.x, size_.y);
}

void Renderer::end() {
    if (!programs_tried_) {
        programs_tried_ = true;
        std::string error;
        programs_ok_ = make_programs(error);
        if (!programs_ok_) log::error("window", "the world is not drawn: {}", error);
    }
    if (!programs_ok_) return;
    glViewport(0, 0, size_.x, size_.y);
    const float aspect = static_cast<float>(size_.x) / static_cast<float>(size_.y);
    const glm::mat4 view = glm::inverse(camera_.world);
    const glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(camera_.fov_degrees), aspect, camera_.near_clip, camera_.far_clip);
    view_proj_ = proj * view;
    camera_pos_ = glm::vec3(camera_.world[3]);
    camera_right_ = glm::normalize(glm::vec3(camera_.world[0]));
    camera_up_ = glm::normalize(glm::vec3(camera_.world[1]));
    const glm::vec3 sun = glm::normalize(look_.sun_direction);

    make_batches();
    const bool shadowed = !still_.batches.empty() || !moving_.batches.empty();
    if (shadowed) {
        draw_shadow_layer(still_, nullptr);
        if (!moving_.batches.empty()) draw_shadow_layer(moving_, &still_);
    }

    // Meshes: opaque first (nearest first), then the sky where none covers, then
    // see-through meshes; runs of one key go in one instanced call.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glUseProgram(mesh_prog_);
    glUniformMatrix4fv(glGetUniformLocation(mesh_prog_, "u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj_));
    glUniformMatrix4fv(glGetUniformLocation(mesh_prog_, "u_light_view_proj"), 1, GL_FALSE, glm::value_ptr(sun_view_proj_));
    glUniform3fv(glGetUniformLocation(mesh_prog_, "u_sun_dir"), 1, glm::value_ptr(sun));
    glUniform3fv(glGetUniformLocation(mesh_prog_, "u_sun_color"), 1, glm::value_ptr(look_.sun_color));
    glUniform3fv(glGetUniformLocation(mesh_prog_, "u_ambient"), 1, glm::value_ptr(look_.ambient));
    glUniform3fv(glGetUniformLocation(mesh_prog_, "u_fog_color"), 1, glm::value_ptr(look_.sky_horizon));
    glUniform2f(glGetUniformLocation(mesh_prog_, "u_fog_range"), look_.fog_start, look_.fog_end);
    glUniform1f(glGetUniformLocation(mesh_prog_, "u_lights"), look_.lights);
    glUniform3fv(glGetUniformLocation(mesh_prog_, "u_camera_pos"), 1, glm::value_ptr(camera_pos_));
    glUniform3f(glGetUniformLocation(mesh_prog_, "u_shadow"), shadowed ? 1.0f : 0.0f, 1.0f / static_cast<float>(shadow_size_),
                look_.shadow_distance);
    // Three texels of the map, in metres: past the lookup's reach (two texels either
    // way) on the steepest face the sun lights.
    glUniform1f(glGetUniformLocation(mesh_prog_, "u_shadow_normal_offset"), sun_radius_ * 6.0f / static_cast<float>(shadow_size_));
    glUniform1i(glGetUniformLocation(mesh_prog_, "u_texture"), 0);
    glUniform1i(glGetUniformLocation(mesh_prog_, "u_shadow_map"), 1);
    // The shadow sampler always has a depth texture to compare with, shadows on or off.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, moving_.batches.empty() ? still_.tex : moving_.tex);
    glActiveTexture(GL_TEXTURE0);
    // State changes only where a batch differs from the one before.
    int culling = -1;
    GLuint texture = 0;
    auto draw_meshes = [&](bool blended) {
        for (const Batch& b : batches_) {
            if (b.item->blend != blended) continue;
            const int cull = b.item->two_sided ? 0 : 1;
            if (cull != culling) {
                if (cull) glEnable(GL_CULL_FACE);
                else glDisable(GL_CULL_FACE);
                culling = cull;
            }
            if (b.item->texture != texture) {
                texture = b.item->texture;
                glBindTexture(GL_TEXTURE_2D, texture);
            }
            draw_batch(b);
            triangles_ += static_cast<int>(b.mesh->ranges[b.item->submesh].second / 3 * b.count);
        }
    };
    draw_meshes(false);

    // The sky on the far plane, behind everything: only the pixels no mesh covered pay for it.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    culling = 0;
    glUseProgram(sky_prog_);
    const glm::mat4 inv = glm::inverse(view_proj_);
    glUniformMatrix4fv(glGetUniformLocation(sky_prog_, "u_inv_view_proj"), 1, GL_FALSE, glm::value_ptr(inv));
    glUniform3fv(glGetUniformLocation(sky_prog_, "u_zenith"), 1, glm::value_ptr(look_.sky_zenith));
    glUniform3fv(glGetUniformLocation(sky_prog_, "u_horizon"), 1, glm::value_ptr(look_.sky_horizon));
    glUniform3fv(glGetUniformLocation(sky_prog_, "u_sun_dir"), 1, glm::value_ptr(sun));
    glUniform3fv(glGetUniformLocation(sky_prog_, "u_sun_color"), 1, glm::value_ptr(look_.sun_color));
    glBindVertexArray(sky_vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++draw_calls_;
    ++triangles_;

    glUseProgram(mesh_prog_);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_meshes(true);

    draw_rain();

    // Particles and trails: blended, tested against the world, not written to depth.
    if (!fx_.empty()) {
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glUseProgram(fx_prog_);
        glUniformMatrix4fv(glGetUniformLocation(fx_prog_, "u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj_));
        glBindVertexArray(fx_vao_);
        upload_grown(fx_vbo_, fx_capacity_, fx_.data(), fx_.size() * sizeof(FxVertex));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(fx_.size()));
        ++draw_calls_;
        triangles_ += static_cast<int>(fx_.size() / 3);
    }
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

}  // namespace engine::window
