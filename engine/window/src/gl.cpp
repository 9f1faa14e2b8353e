/*
 * Turns shader sources into linked GL programs and does small texture and buffer jobs.
 * build_program runs compile once per stage, which joins the preamble to the stage's source.
 * Nothing is stored here: the GL calls act on the context current on the calling thread, and the
 * ids returned are the caller's to delete.
 */
#include <algorithm>
#include <string>

#include "internal.h"

namespace engine::window {

namespace {


GLuint compile(GLenum stage, std::string_view name, std::string& error) {
    const std::string_view body = shader_source(name);
    if (body.empty()) {
        error = "no shader \"" + std::string(name) + "\" in the build";
        return 0;
    }
    // The preamble comes first because #version must precede everything else in a shader; the
    // context's kind picks the dialect.
    const std::string text = std::string(shader_preamble(!epoxy_is_desktop_gl())) + std::string(body);
    const char* src = text.c_str();
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = "shader \"" + std::string(name) + "\": " + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

GLuint new_texture(GLenum internal_format, int width, int height, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, format, type, nullptr);
    // GL's default minifying filter expects mipmaps; with only level 0 here, the texture would be
    // incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Growing at least doubles the store: with 1000 bytes held, 1200 asked makes 2000, while 5000
// asked makes 5000. The old contents are dropped then, so callers pass the whole data each time.
// Zero bytes only binds.
void upload_grown(GLuint buffer, std::size_t& capacity, const void* data, std::size_t bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (bytes > capacity) {
        capacity = std::max(bytes, capacity * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr, GL_DYNAMIC_DRAW);
    }
    if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
}

std::string_view shader_preamble(bool es) {
    // The mobile language has no default precision for floats in fragment shaders
    // nor for shadow samplers: everything is high, as on the desktop.
    return es ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
                "precision highp sampler2DShadow;\n"
              : "#version 330 core\n";
}

GLuint build_program(std::string_view name, std::string& error) {
    const std::string n(name);
    GLuint vs = compile(GL_VERTEX_SHADER, n + ".vert", error);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, n + ".frag", error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // The linked program keeps what it needs; attached shaders are only marked here and go when
    // the program is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        error = "program \"" + n + "\": " + log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

void release_shader_compiler() {
    // Desktop GL has this call only from 4.1 (41 here) or with the extension; ES always has it.
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility")) glReleaseShaderCompiler();
}

}  // namespace engine::window
