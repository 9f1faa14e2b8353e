// One sun (lambert) shadowed through the sun's depth map, an ambient term,
// then distance fog towards the horizon colour.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_glow;
in vec4 v_light;

uniform sampler2D u_texture;
uniform sampler2DShadow u_shadow_map;
uniform vec3 u_sun_dir;
uniform vec3 u_sun_color;
uniform vec3 u_ambient;
uniform vec3 u_fog_color;
uniform vec2 u_fog_range;
// 0 by day, 1 at night: how much the glowing surfaces (lamps, lit windows) shine.
uniform float u_lights;
uniform vec3 u_camera_pos;
// x: 1 with a shadow map this frame, else 0; y: one texel of the map (uv); z: metres
// from the camera where shadows have faded out.
uniform vec3 u_shadow;

layout(location = 0) out vec4 o_color;

// How much of the sun reaches this point, `d` metres from the camera: 0 in full
// shadow, 1 in the light. The map's comparisons under a tent three texels wide
// around the point, in four filtered taps (each blends four comparisons): each
// tap sits between its texels where the filter blends them in the tent's
// proportions, and its weight is their share of the tent. A shadow's border so
// ramps smoothly over about two texels instead of stepping at each one (steps
// that a wall the sun grazes stretches into saw teeth), at the cost of four
// taps: the software renderer pays for each on every lit pixel. Called only
// where the map covers, so it reads the base level by name (no derivatives
// needed).
float sunlight(float d) {
    vec3 p = v_light.xyz / v_light.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    // In texels: the corner of texels nearest the point, and the point from it; the
    // taps go from the centre of the texel below and left of that corner.
    vec2 uv = p.xy / u_shadow.y + 0.5;
    vec2 base = floor(uv);
    vec2 f = uv - base;
    base = (base - 0.5) * u_shadow.y;
    vec2 w0 = 3.0 - 2.0 * f, w1 = 1.0 + 2.0 * f;
    vec2 o0 = ((2.0 - f) / w0 - 1.0) * u_shadow.y, o1 = (f / w1 + 1.0) * u_shadow.y;
    float lit = w0.x * w0.y * textureLod(u_shadow_map, vec3(base + vec2(o0.x, o0.y), p.z), 0.0) +
                w1.x * w0.y * textureLod(u_shadow_map, vec3(base + vec2(o1.x, o0.y), p.z), 0.0) +
                w0.x * w1.y * textureLod(u_shadow_map, vec3(base + vec2(o0.x, o1.y), p.z), 0.0) +
                w1.x * w1.y * textureLod(u_shadow_map, vec3(base + vec2(o1.x, o1.y), p.z), 0.0);
    lit *= 1.0 / 16.0;
    float fade = clamp((d - u_shadow.z * 0.8) / (u_shadow.z * 0.2), 0.0, 1.0);
    return mix(lit, 1.0, fade);
}

void main() {
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    vec4 texel = texture(u_texture, v_uv);
    vec4 base = texel * v_color;
    float d = length(v_world - u_camera_pos);
    float diffuse = max(dot(n, -u_sun_dir), 0.0);
    // Faces turned from the sun and points past the shadow distance need no lookup.
    if (diffuse > 0.0 && u_shadow.x > 0.5 && d < u_shadow.z) diffuse *= sunlight(d);
    vec3 lit = base.rgb * (u_ambient + u_sun_color * diffuse);
    // Lit windows and lamps: where an opaque surface's picture is see-through.
    lit += v_glow * (u_lights * (1.0 - texel.a));
    float fog = clamp((d - u_fog_range.x) / max(u_fog_range.y - u_fog_range.x, 0.001), 0.0, 1.0);
    o_color = vec4(mix(lit, u_fog_color, fog), base.a);
}
