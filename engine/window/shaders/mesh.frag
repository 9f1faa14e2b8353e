// One sun (lambert) and an ambient term, then distance fog towards the horizon colour.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;

uniform sampler2D u_texture;
uniform vec3 u_sun_dir;
uniform vec3 u_sun_color;
uniform vec3 u_ambient;
uniform vec3 u_fog_color;
uniform vec2 u_fog_range;
uniform vec3 u_camera_pos;

layout(location = 0) out vec4 o_color;

void main() {
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    vec4 base = texture(u_texture, v_uv) * v_color;
    float diffuse = max(dot(n, -u_sun_dir), 0.0);
    vec3 lit = base.rgb * (u_ambient + u_sun_color * diffuse);
    float d = length(v_world - u_camera_pos);
    float fog = clamp((d - u_fog_range.x) / max(u_fog_range.y - u_fog_range.x, 0.001), 0.0, 1.0);
    o_color = vec4(mix(lit, u_fog_color, fog), base.a);
}
