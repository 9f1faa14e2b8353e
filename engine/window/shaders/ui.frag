// Mode 0: the texture's colour times the vertex colour; mode 1: glyph
// coverage from the red channel as alpha.
in vec2 v_uv;
in vec4 v_color;
in float v_mode;

uniform sampler2D u_texture;

layout(location = 0) out vec4 o_color;

void main() {
    vec4 t = texture(u_texture, v_uv);
    if (v_mode > 0.5) {
        o_color = vec4(v_color.rgb, v_color.a * t.r);
    } else {
        o_color = t * v_color;
    }
}
