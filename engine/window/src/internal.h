#pragma once
// Private parts of the window: GL helpers, pictures, the glyph atlas, the
// interface batcher, the 3D renderer and the mixer.
#include <epoxy/gl.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/window.h"
#include "text.h"

namespace engine::window {

// ---- GL helpers ----
/// The body of a shader file ("ui.vert"), as compiled into the program; "" when unknown.
std::string_view shader_source(std::string_view name);
/// A new texture of `width` × `height` texels, contents undefined, filtered linearly,
/// clamped at the edges; left bound to GL_TEXTURE_2D.
GLuint new_texture(GLenum internal_format, int width, int height, GLenum format, GLenum type);
/// The first lines of every shader: desktop GLSL 3.30 core, or GLSL ES 3.00 (`es`).
/// The files are written in the subset the two share.
std::string_view shader_preamble(bool es);
/// Compiles and links `name`.vert and `name`.frag for the current context's profile. 0 with `error` set.
GLuint build_program(std::string_view name, std::string& error);
/// Lets the driver free its shader compiler when it can (with the software
/// renderer, megabytes of the language's built-in functions); a later
/// compile works all the same.
void release_shader_compiler();
/// Copies `bytes` bytes of `data` to the start of `buffer` (left bound to GL_ARRAY_BUFFER).
/// The buffer's store only grows (`capacity`, in bytes): one re-filled every frame is not
/// made anew, which would have the driver allocate and free a store each time.
void upload_grown(GLuint buffer, std::size_t& capacity, const void* data, std::size_t bytes);

// ---- pictures ----
/// RGBA pixels of a picture drawn in code ("checker", "brick", "circle", ...), or empty.
std::vector<std::uint8_t> generated_picture(std::string_view name, int& width, int& height);

class Textures {
public:
    ~Textures();
    /// The texture of a picture name: the picture source first, then the generated pictures;
    /// the plain white texture (one warning) when there is none.
    GLuint get(std::string_view name);
    GLuint white();
    std::function<std::optional<PictureView>(std::string_view)> source;

private:
    struct Entry { GLuint id = 0; std::uint64_t version = 0; bool from_source = false; };
    GLuint upload(const std::uint8_t* rgba, int w, int h, GLuint reuse, bool repeat);
    std::map<std::string, Entry, std::less<>> entries_;
    std::map<std::string, bool, std::less<>> warned_;
    GLuint white_ = 0;
};

// ---- glyphs ----
struct Glyph {
    glm::vec2 uv0{0.0f}, uv1{0.0f};
    glm::vec2 offset{0.0f};  ///< top-left of the bitmap from the pen (y down)
    glm::vec2 size{0.0f};    ///< pixels
};

/// Rasterised glyphs of one font in one single-channel texture, made on demand.
class GlyphAtlas {
public:
    explicit GlyphAtlas(const Font& font);
    ~GlyphAtlas();
    /// The glyph of `cp` at `px` pixels; a full atlas is cleared and refilled.
    const Glyph& get(std::uint32_t cp, float px);
    GLuint texture() const { return tex_; }
    /// Bumped when the atlas was cleared (quads made before then are stale).
    int generation() const { return generation_; }
    /// Called when the atlas is full, before it is cleared: quads waiting to be drawn
    /// with the old glyphs are drawn now.
    std::function<void()> before_clear;

private:
    void clear();
    const Font& font_;
    GLuint tex_ = 0;
    // The menus and a level's HUD fill under a tenth of this square; a full
    // atlas starts again. Four times the side would cost the driver 3 MB more.
    int size_ = 1024;
    int x_ = 0, y_ = 0, row_ = 0;
    int generation_ = 0;
    std::unordered_map<std::uint64_t, Glyph> glyphs_;
};

// ---- the interface ----
class UiBatch : public Painter2D {
public:
    UiBatch(Textures& textures, const Font& font, GlyphAtlas& atlas);
    ~UiBatch() override;
    bool init(std::string& error);
    void begin(glm::vec2 screen);
    void end();
    int draw_calls() const { return draw_calls_; }
    GLuint texture_of(std::string_view name) { return textures_.get(name); }

    glm::vec2 screen_size() const override { return screen_; }
    void rect(const ScreenRect& r, glm::vec4 color) override;
    void picture(const ScreenRect& r, std::string_view name, glm::vec4 tint) override;
    void text(const ScreenRect& r, std::string_view utf8, float px, glm::vec4 color, int alignment) override;
    void text_wrapped(const ScreenRect& r, std::string_view utf8, float px, glm::vec4 color, int alignment, bool wrap);

    /// A textured quad with its own uvs.
    void quad(GLuint tex, glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, glm::vec4 color, float mode);
    /// A triangle fan around `center` through `rim` (screen pixels), uvs from `uv_of`.
    void fan(GLuint tex, glm::vec2 center, const std::vector<glm::vec2>& rim, const std::function<glm::vec2(glm::vec2)>& uv_of,
             glm::vec4 color);

private:
    struct Vertex { glm::vec2 pos, uv; glm::vec4 color; float mode; };
    /// Vertices of one texture, from `first` up to the next run's first (or the end).
    struct Run { GLuint texture = 0; std::size_t first = 0; };
    void use(GLuint tex);
    /// Draws the runs gathered so far, after one upload of their vertices.
    void flush();
    Textures& textures_;
    const Font& font_;
    GlyphAtlas& atlas_;
    GLuint program_ = 0, vao_ = 0, vbo_ = 0;
    GLint u_screen_ = -1, u_texture_ = -1;
    glm::vec2 screen_{1.0f};
    std::vector<Vertex> verts_;
    std::vector<Run> runs_;
    std::size_t capacity_ = 0;  // bytes the vertex buffer holds on the GPU
    TextLayoutCache layouts_;
    int draw_calls_ = 0;
};

/// Draws every canvas of the scene; `pressed` is the button held down by the pointer.
void draw_interface(const Engine& e, const std::vector<UiNode>& layout, UiBatch& batch, const Button* pressed);

// ---- the 3D world ----
class Renderer : public Scene3D {
public:
    explicit Renderer(Textures& textures);
    ~Renderer() override;
    /// The buffers the meshes point at; the programs and the shadow maps wait
    /// for the first frame with a world in it (a start's first pictures have none).
    bool init(std::string& error);
    void begin(glm::ivec2 size);
    /// Sky, then the meshes (instanced), then particles and trails (nothing,
    /// the fault logged once, when the programs cannot be built).
    void end();
    int draw_calls() const { return draw_calls_; }
    int triangles() const { return triangles_; }
    int meshes_drawn() const { return meshes_drawn_; }
    /// A camera was set, or something was drawn: the world is drawn this frame.
    bool has_content() const { return camera_set_ || !items_.empty() || !fx_.empty(); }

    void set_camera(const CameraView& c) override {
        camera_ = c;
        camera_set_ = true;
        camera_right_ = glm::normalize(glm::vec3(c.world[0]));
        camera_up_ = glm::normalize(glm::vec3(c.world[1]));
    }
    void set_look(const SceneLook& l) override { look_ = l; }
    void draw_mesh(const std::shared_ptr<const void>& owner, const std::function<MeshData()>& fill, std::size_t submesh,
                   const DrawMaterial& material, const glm::mat4& model) override;
    void draw_billboards(std::span<const Billboard> b) override;
    void draw_ribbon(const Ribbon& r) override;

private:
    struct GpuMesh {
        std::weak_ptr<const void> owner;
        std::uint64_t id = 0;
        GLuint vao = 0, vbo = 0, ebo = 0;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;  // per sub-mesh: first index, count
        glm::vec4 bounds{0.0f};  // a sphere around every vertex, mesh space: centre, radius
    };
    struct Item {
        std::uint64_t mesh = 0;
        std::size_t submesh = 0;
        GLuint texture = 0;
        bool two_sided = false;
        bool blend = false;
        bool cast_shadows = true;
        bool in_view = true;     // worked out in end(): seen by the camera, and big enough to see
        bool in_shadow = false;  // worked out in end(): a caster inside the sun's box
        bool settled = false;    // worked out in end(): a caster that has stood still a while
        std::uint64_t pose = 0;  // mesh, sub-mesh and model matrix, hashed
        float distance = 0.0f;   // from the camera to the sphere's centre
        glm::vec4 sphere{0.0f};  // world space: centre, radius
        glm::mat4 model{1.0f};
        glm::vec4 color{1.0f};
        glm::vec2 tiling{1.0f};
        glm::vec3 glow{0.0f};
    };
    /// One instanced call: a run of items of one key in the frame's instance buffer.
    struct Batch {
        const Item* item = nullptr;
        const GpuMesh* mesh = nullptr;
        std::size_t offset = 0, count = 0;  // bytes into the instance buffer, instances
        float order = 0.0f;                 // opaque: nearest instance; see-through: minus the farthest
    };
    struct FxVertex { glm::vec3 pos; glm::vec2 uv; glm::vec4 color; };
    GpuMesh* mesh_for(const std::shared_ptr<const void>& owner, const std::function<MeshData()>& fill);
    void release(GpuMesh& m);
    bool init_shadows(std::string& error);
    // The programs and the shadow maps, at the first end(); false when a program cannot be built.
    bool make_programs(std::string& error);
    bool programs_tried_ = false, programs_ok_ = false;
    /// The sun's view of the ground around what the camera sees, as clip space of the shadow map.
    /// Its centre moves in steps of `step_texels` texels of the map.
    glm::mat4 sun_view_proj(float step_texels) const;
    /// Culls the items, orders them and fills the instance buffer with this frame's batches.
    void make_batches();
    /// One layer of the sun's shadow map: a depth texture and the casters it holds.
    struct ShadowLayer {
        GLuint fbo = 0, tex = 0;
        std::vector<Batch> batches;
        // What the texture holds (the sun's matrix, then each batch's mesh and instances);
        // the same again next frame and it is not drawn anew.
        std::vector<std::byte> drawn, wanted;
        std::uint64_t generation = 0;  // times drawn
    };
    bool init_shadow_layer(ShadowLayer& l, std::string& error);
    /// Draws the layer's casters into its texture, over a copy of `base`'s (or over
    /// nothing), unless it already holds them as they are.
    void draw_shadow_layer(ShadowLayer& l, const ShadowLayer* base);
    /// Points the mesh's per-instance attributes at `offset` bytes into the instance buffer.
    void point_instances(std::size_t offset) const;
    void draw_batch(const Batch& b);

    Textures& textures_;
    CameraView camera_;
    SceneLook look_;
    glm::ivec2 size_{1};
    glm::mat4 view_proj_{1.0f};
    glm::vec3 camera_pos_{0.0f}, camera_right_{1, 0, 0}, camera_up_{0, 1, 0};
    std::unordered_map<const void*, GpuMesh> meshes_;
    std::uint64_t next_mesh_id_ = 1;
    std::vector<Item> items_;
    std::vector<FxVertex> fx_;
    GLuint mesh_prog_ = 0, sky_prog_ = 0, fx_prog_ = 0, shadow_prog_ = 0, rain_prog_ = 0;
    // The rain's streaks, made once: kRainStreaks thin quads whose places the shader moves.
    GLuint rain_vao_ = 0, rain_vbo_ = 0;
    void init_rain();
    void draw_rain();
    // The sun's shadow map in two layers of one size and one matrix: casters that
    // stood still for a while (buildings, props, parked cars), drawn again only when
    // that set or the sun's square changes; and a copy of those with the moving ones
    // (people, traffic) drawn over it every frame, which the meshes then look up.
    ShadowLayer still_, moving_;
    int shadow_size_ = 1024;
    bool shadows_ok_ = false;
    glm::mat4 sun_view_proj_{1.0f};
    float sun_radius_ = 0.0f;  // metres from the square's centre to its sides
    // Pose of each caster and the frames it has kept it, sorted by pose; the next frame's
    // list is made in the other, and the two swap.
    std::vector<std::pair<std::uint64_t, int>> still_frames_, kept_frames_;
    std::vector<std::byte> instances_;  // the frame's instance data, every batch in a row, kept between frames
    std::size_t instance_capacity_ = 0;  // bytes the instance buffer holds on the GPU
    std::vector<Batch> batches_;
    std::vector<std::size_t> shadow_order_;  // the casters' items, by mesh
    std::unordered_map<std::uint64_t, const GpuMesh*> by_id_;  // the meshes on the GPU by id
    GLuint instance_vbo_ = 0, sky_vao_ = 0, fx_vao_ = 0, fx_vbo_ = 0;
    std::size_t fx_capacity_ = 0;  // bytes the particle buffer holds on the GPU
    int draw_calls_ = 0, triangles_ = 0, meshes_drawn_ = 0;
    int frames_ = 0;
    bool camera_set_ = false;
};

// ---- sound ----
/// Loudness (0–1) of a source in the world at `distance` metres from the listener.
float distance_gain(float distance, float min_distance, float max_distance);

/// Sound on SDL's own audio device: clips are WAV files, converted once to the
/// device's 16-bit stereo at 44.1 kHz; a small mixer of ours sums the channels
/// in the device's callback with each channel's two levels (volume and pan).
class Mixer {
public:
    /// Opens the sound device; false (and silence) when there is none.
    /// Clips are read from folder `sounds` of `assets`, which outlive the mixer.
    bool open(const AssetRoot& assets, const std::string& sounds, std::string& error);
    ~Mixer() { close(); }
    void close();
    bool is_open() const { return open_; }
    void play(Engine& e, const AudioSource& source, const std::string& clip, float volume_scale, bool one_shot);
    void stop(const AudioSource& source);
    /// Volumes, panning, pause, and channels of sources that are gone; once a frame.
    void update(Engine& e);

private:
    /// A clip in the device's format: interleaved left and right samples.
    struct Chunk {
        std::vector<std::int16_t> samples;
    };
    /// What the device's callback reads: written under the device's lock.
    struct Voice {
        const Chunk* clip = nullptr;  // nullptr: the channel is free
        std::size_t at = 0;           // the next sample (left of a pair)
        bool loop = false;
        float left = 0.0f, right = 0.0f;
    };
    struct Channel { Handle<Component> source; float volume_scale = 1.0f; bool one_shot = false; };
    Chunk* clip(const std::string& name);
    void apply(Engine& e, int channel, const AudioSource& s, float volume_scale);
    void halt(int channel);
    static void fill(void* self, std::uint8_t* out, int bytes);
    void mix(std::int16_t* out, int frames);
    bool open_ = false;
    std::uint32_t device_ = 0;  // SDL_AudioDeviceID
    const AssetRoot* assets_ = nullptr;
    std::string sounds_;
    std::map<std::string, std::unique_ptr<Chunk>> clips_;
    std::map<std::string, bool> missing_;
    std::vector<Channel> channels_;
    std::vector<Voice> voices_;     // one a channel; the callback's side
    std::vector<std::int32_t> sum_; // the callback's scratch: one block, both sides
    bool paused_ = false;
};

}  // namespace engine::window
