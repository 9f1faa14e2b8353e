// One triangle over the whole screen on the far plane. The view ray from the
// camera through each corner varies linearly across the screen, so it is
// worked out here and interpolated; the pixels only normalise it.
uniform mat4 u_inv_view_proj;

out vec3 v_ray;

void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 a = u_inv_view_proj * vec4(p, -1.0, 1.0);
    vec4 b = u_inv_view_proj * vec4(p, 1.0, 1.0);
    v_ray = b.xyz / b.w - a.xyz / a.w;
    gl_Position = vec4(p, 1.0, 1.0);
}
