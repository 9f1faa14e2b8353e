#include <string>

#include "internal.h"

namespace engine::window {

namespace {

// Every shader file is written in the common subset of the desktop and the
// mobile language; only this first line differs between them.
constexpr const char* kDesktopPreamble = "#version 330 core\n";

GLuint compile(GLenum stage, std::string_view name, std::string& error) {
    const std::string_view body = shader_source(name);
    if (body.empty()) {
        error = "no shader \"" + std::string(name) + "\" in the build";
        return 0;
    }
    const std::string text = std::string(kDesktopPreamble) + std::string(body);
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

}  // namespace engine::window
