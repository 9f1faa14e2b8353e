// uv from -1 to 1 across a sprite: a soft round spot. Ribbons pass v = 0
// along their middle, so they fade towards both edges.
in vec2 v_uv;
in vec4 v_color;

layout(location = 0) out vec4 o_color;

void main() {
    float r = length(v_uv);
    float a = clamp(1.0 - r, 0.0, 1.0);
    o_color = vec4(v_color.rgb, v_color.a * a * a * (3.0 - 2.0 * a));
}
