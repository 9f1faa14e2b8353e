// Lit meshes, drawn instanced: one model matrix and colour per instance.
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_model0;
layout(location = 4) in vec4 a_model1;
layout(location = 5) in vec4 a_model2;
layout(location = 6) in vec4 a_model3;
layout(location = 7) in vec4 a_color;
layout(location = 8) in vec4 a_tiling;  // xy: repeats of the texture across the uvs
layout(location = 9) in vec4 a_glow;    // rgb: light given off where the picture is see-through

uniform mat4 u_view_proj;
uniform mat4 u_light_view_proj;
uniform vec3 u_sun_dir;
// Metres the shadow map lookup moves out along the normal of a face the sun
// grazes (keeps lit faces off their own depth); less as the face turns to the sun.
uniform float u_shadow_normal_offset;

out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_glow;
out vec4 v_light;

void main() {
    mat4 model = mat4(a_model0, a_model1, a_model2, a_model3);
    vec4 world = model * vec4(a_pos, 1.0);
    v_world = world.xyz;
    // Uniform and axis-aligned scales keep normals right without an inverse.
    v_normal = mat3(model) * a_normal;
    v_uv = a_uv * a_tiling.xy;
    v_color = a_color;
    v_glow = a_glow.rgb;
    vec3 n = normalize(v_normal);
    // A face square to the sun has the same depth all over its texels; one it grazes
    // changes depth fast across them, and the lookup's taps reach two texels either
    // way: it needs the point lifted the most (the sine of the sun's angle).
    float facing = dot(n, -u_sun_dir);
    float slope = sqrt(max(1.0 - facing * facing, 0.0));
    v_light = u_light_view_proj * vec4(world.xyz + n * (u_shadow_normal_offset * max(slope, 0.25)), 1.0);
    gl_Position = u_view_proj * world;
}
