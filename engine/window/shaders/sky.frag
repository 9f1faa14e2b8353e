// Gradient from the horizon colour to the zenith colour by the ray's height,
// with a soft glow around the sun.
in vec3 v_ray;

uniform vec3 u_zenith;
uniform vec3 u_horizon;
uniform vec3 u_sun_dir;
uniform vec3 u_sun_color;

layout(location = 0) out vec4 o_color;

void main() {
    vec3 ray = normalize(v_ray);
    float up = clamp(ray.y, 0.0, 1.0);
    vec3 sky = mix(u_horizon, u_zenith, pow(up, 0.6));
    if (ray.y < 0.0) sky = u_horizon * 0.85;
    float sun = pow(max(dot(ray, -u_sun_dir), 0.0), 300.0);
    o_color = vec4(sky + u_sun_color * sun, 1.0);
}
