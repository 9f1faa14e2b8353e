// The forward 3D renderer: the sun's shadow map, sky, lit and shadowed
// meshes drawn instanced by (mesh, sub-mesh, texture, faces), then particles
// and trails.
//
// Scenes are laid out with x right, y up and z forward (the camera looks along
// its +z). The projection keeps x to the right on the screen, which mirrors
// the usual GL handedness, so front faces (counter-clockwise seen from their
// outward side) reach the screen clockwise.
#include <algorithm>
#include <tuple>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/log.h"
#include "internal.h"

namespace engine::window {

namespace {
struct MeshVertex { glm::vec3 pos, normal; glm::vec2 uv; };
struct Instance { glm::mat4 model; glm::vec4 color; glm::vec4 tiling; };
}  // namespace

Renderer::Renderer(Textures& textures) : textures_(textures) {}

Renderer::~Renderer() {
    for (auto& [k, m] : meshes_) release(m);
    if (shadow_fbo_) glDeleteFramebuffers(1, &shadow_fbo_);
    if (shadow_tex_) glDeleteTextures(1, &shadow_tex_);
    for (GLuint b : {instance_vbo_, fx_vbo_}) {
        if (b) glDeleteBuffers(1, &b);
    }
    for (GLuint a : {sky_vao_, fx_vao_}) {
        if (a) glDeleteVertexArrays(1, &a);
    }
    for (GLuint p : {mesh_prog_, sky_prog_, fx_prog_, shadow_prog_}) {
        if (p) glDeleteProgram(p);
    }
}

bool Renderer::init(std::string& error) {
    mesh_prog_ = build_program("mesh", error);
    if (!mesh_prog_) return false;
    sky_prog_ = build_program("sky", error);
    if (!sky_prog_) return false;
    fx_prog_ = build_program("fx", error);
    if (!fx_prog_) return false;
    shadow_prog_ = build_program("shadow", error);
    if (!shadow_prog_) return false;
    std::string why;
    shadows_ok_ = init_shadows(why);
    if (!shadows_ok_) log::warn("window", "no shadows: {}", why);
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
    return true;
}

bool Renderer::init_shadows(std::string& error) {
    // Linear filtering of a compared depth texture blends four comparisons: softer edges for free.
    shadow_tex_ = new_texture(GL_DEPTH_COMPONENT24, shadow_size_, shadow_size_, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &shadow_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_tex_, 0);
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
    // Per-instance model matrix (four columns) and colour, from the shared instance buffer.
    glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
    const auto istride = static_cast<GLsizei>(sizeof(Instance));
    for (int c = 0; c < 4; ++c) {
        glEnableVertexAttribArray(3 + c);
        glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, istride, reinterpret_cast<void*>(sizeof(glm::vec4) * c));
        glVertexAttribDivisor(3 + c, 1);
    }
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, istride, reinterpret_cast<void*>(offsetof(Instance, color)));
    glVertexAttribDivisor(7, 1);
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, istride, reinterpret_cast<void*>(offsetof(Instance, tiling)));
    glVertexAttribDivisor(8, 1);
    glBindVertexArray(0);
    return &(meshes_[owner.get()] = std::move(m));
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
    it.color = material.color;
    it.tiling = material.tiling;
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

template <class Pick, class Draw>
void Renderer::for_each_batch(Pick pick, Draw draw) {
    auto same = [](const Item& a, const Item& b) {
        return a.blend == b.blend && a.texture == b.texture && a.two_sided == b.two_sided && a.mesh == b.mesh && a.submesh == b.submesh;
    };
    for (std::size_t i = 0; i < items_.size();) {
        std::size_t j = i;
        instances_.clear();
        while (j < items_.size() && same(items_[j], items_[i])) {
            if (pick(items_[j])) {
                const Instance in{items_[j].model, items_[j].color, glm::vec4(items_[j].tiling, 0.0f, 0.0f)};
                const auto* bytes = reinterpret_cast<const std::byte*>(&in);
                instances_.insert(instances_.end(), bytes, bytes + sizeof in);
            }
            ++j;
        }
        const Item& it = items_[i];
        i = j;
        auto found = by_id_.find(it.mesh);
        if (instances_.empty() || found == by_id_.end()) continue;
        glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances_.size()), instances_.data(), GL_STREAM_DRAW);
        draw(it, *found->second, instances_.size() / sizeof(Instance));
    }
}

glm::mat4 Renderer::sun_view_proj() const {
    // A square around the part of the ground the camera sees up to the shadow distance,
    // seen along the sun's rays; casters up to `depth` metres towards the sun still count.
    const float radius = look_.shadow_distance * 0.5f;
    const float depth = 150.0f;
    glm::vec3 forward = glm::vec3(camera_.world[2]);
    forward.y = 0.0f;
    forward = glm::length(forward) > 1e-4f ? glm::normalize(forward) : glm::vec3(0, 0, 1);
    const glm::vec3 center = camera_pos_ + forward * (radius * 0.8f);
    const glm::vec3 f = glm::normalize(look_.sun_direction);
    const glm::vec3 up_hint = std::abs(f.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    const glm::vec3 right = glm::normalize(glm::cross(up_hint, f));
    const glm::vec3 up = glm::cross(f, right);
    // The square moves in whole texels, so shadow edges stay put as the camera moves.
    const float texel = 2.0f * radius / static_cast<float>(shadow_size_);
    const glm::vec3 c(std::floor(glm::dot(center, right) / texel) * texel, std::floor(glm::dot(center, up) / texel) * texel,
                      glm::dot(center, f));
    glm::mat4 view(1.0f);  // rows: right, up, the sun's direction
    for (int k = 0; k < 3; ++k) {
        view[k][0] = right[k];
        view[k][1] = up[k];
        view[k][2] = f[k];
    }
    view[3] = glm::vec4(-c, 1.0f);
    return glm::orthoLH_NO(-radius, radius, -radius, radius, -depth, depth) * view;
}

bool Renderer::draw_shadow_map() {
    if (!shadows_ok_ || look_.shadow_distance <= 0.0f) return false;
    bool any = false;
    for (const Item& it : items_) any = any || it.cast_shadows;
    if (!any) return false;
    sun_view_proj_ = sun_view_proj();
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
    glViewport(0, 0, shadow_size_, shadow_size_);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    // Both faces: thin and open meshes (planes, shards) cast too. The offset keeps lit faces out of their own shadow.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    glUseProgram(shadow_prog_);
    glUniformMatrix4fv(glGetUniformLocation(shadow_prog_, "u_light_view_proj"), 1, GL_FALSE, glm::value_ptr(sun_view_proj_));
    for_each_batch([](const Item& it) { return it.cast_shadows; }, [&](const Item& it, const GpuMesh& m, std::size_t count) {
        const auto [first, indices] = m.ranges[it.submesh];
        glBindVertexArray(m.vao);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(indices), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(first * sizeof(std::uint32_t)), static_cast<GLsizei>(count));
        ++draw_calls_;
    });
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glViewport(0, 0, size_.x, size_.y);
    return true;
}

void Renderer::end() {
    glViewport(0, 0, size_.x, size_.y);
    const float aspect = static_cast<float>(size_.x) / static_cast<float>(size_.y);
    const glm::mat4 view = glm::inverse(camera_.world);
    const glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(camera_.fov_degrees), aspect, camera_.near_clip, camera_.far_clip);
    view_proj_ = proj * view;
    camera_pos_ = glm::vec3(camera_.world[3]);
    camera_right_ = glm::normalize(glm::vec3(camera_.world[0]));
    camera_up_ = glm::normalize(glm::vec3(camera_.world[1]));
    const glm::vec3 sun = glm::normalize(look_.sun_direction);

    auto key = [](const Item& i) { return std::tie(i.blend, i.texture, i.two_sided, i.mesh, i.submesh); };
    std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) { return key(a) < key(b); });
    by_id_.clear();
    for (const auto& [k, m] : meshes_) by_id_[m.id] = &m;
    const bool shadowed = draw_shadow_map();

    // Sky behind everything.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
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

    // Meshes: opaque first, then see-through ones; runs of one key go in one instanced call.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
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
    glUniform3fv(glGetUniformLocation(mesh_prog_, "u_camera_pos"), 1, glm::value_ptr(camera_pos_));
    glUniform3f(glGetUniformLocation(mesh_prog_, "u_shadow"), shadowed ? 1.0f : 0.0f, 1.0f / static_cast<float>(shadow_size_),
                look_.shadow_distance);
    // About one and a half texels of the map, in metres.
    glUniform1f(glGetUniformLocation(mesh_prog_, "u_shadow_normal_offset"), look_.shadow_distance * 1.5f / static_cast<float>(shadow_size_));
    glUniform1i(glGetUniformLocation(mesh_prog_, "u_texture"), 0);
    glUniform1i(glGetUniformLocation(mesh_prog_, "u_shadow_map"), 1);
    // The shadow sampler always has a depth texture to compare with, shadows on or off.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow_tex_);
    glActiveTexture(GL_TEXTURE0);
    for_each_batch([](const Item&) { return true; }, [&](const Item& it, const GpuMesh& m, std::size_t count) {
        if (it.two_sided) glDisable(GL_CULL_FACE);
        else glEnable(GL_CULL_FACE);
        if (it.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        } else {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
        }
        glBindTexture(GL_TEXTURE_2D, it.texture);
        const auto [first, indices] = m.ranges[it.submesh];
        glBindVertexArray(m.vao);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(indices), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(first * sizeof(std::uint32_t)), static_cast<GLsizei>(count));
        ++draw_calls_;
        triangles_ += static_cast<int>(indices / 3 * count);
    });

    // Particles and trails: blended, tested against the world, not written to depth.
    if (!fx_.empty()) {
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glUseProgram(fx_prog_);
        glUniformMatrix4fv(glGetUniformLocation(fx_prog_, "u_view_proj"), 1, GL_FALSE, glm::value_ptr(view_proj_));
        glBindVertexArray(fx_vao_);
        glBindBuffer(GL_ARRAY_BUFFER, fx_vbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(fx_.size() * sizeof(FxVertex)), fx_.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(fx_.size()));
        ++draw_calls_;
        triangles_ += static_cast<int>(fx_.size() / 3);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

}  // namespace engine::window
