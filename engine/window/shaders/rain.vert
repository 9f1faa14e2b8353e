// Rain: streaks in a box that travels with the camera, each falling through
// it and wrapping round, so the same few thousand streaks fill the air
// wherever the camera goes. a_seed is the streak's place in the box (0-1 each
// way) and the phase of its fall; a_corner says which corner of its thin
// quad this vertex is (across -1..1, along 0..1).
layout(location = 0) in vec4 a_seed;
layout(location = 1) in vec2 a_corner;

uniform mat4 u_view_proj;
uniform vec3 u_camera;
uniform vec3 u_box;      // metres of air round the camera
uniform float u_clock;   // seconds
uniform vec3 u_fall;     // the way a drop falls, metres per second
uniform float u_length;  // metres of a streak
uniform float u_width;

out vec2 v_corner;
out float v_far;

void main() {
    vec3 travelled = u_fall * (u_clock * (0.85 + 0.3 * a_seed.w));
    // The streak's place in the box round the camera, wrapped.
    vec3 cell = fract(a_seed.xyz + (travelled - u_camera) / u_box);
    vec3 p = u_camera + (cell - 0.5) * u_box;
    vec3 d = normalize(u_fall);
    vec3 to_eye = normalize(u_camera - p);
    vec3 side = cross(d, to_eye);
    side = length(side) > 1e-4 ? normalize(side) : vec3(1.0, 0.0, 0.0);
    p += -d * (a_corner.y * u_length) + side * (a_corner.x * u_width);
    v_corner = a_corner;
    v_far = length(p - u_camera) / (0.5 * u_box.x);
    gl_Position = u_view_proj * vec4(p, 1.0);
}
