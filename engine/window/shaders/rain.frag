// A streak: brightest down its middle, fading at its ends and with distance.
in vec2 v_corner;
in float v_far;

uniform vec4 u_color;

layout(location = 0) out vec4 o_color;

void main() {
    float across = 1.0 - abs(v_corner.x);
    float along = sin(3.14159 * clamp(v_corner.y, 0.0, 1.0));
    float near = clamp(1.2 - v_far, 0.0, 1.0);
    o_color = vec4(u_color.rgb, u_color.a * across * along * near);
}
