// Every shader file compiles for the desktop profile (GLSL 330 core) and the
// mobile one (GLSL ES 300) with the reference compiler, so the same files
// serve both.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal.h"
#include "support/world.h"

namespace {

// The path climbs one level out of the assets folder, so the engine folder has to sit beside it.
// If the shader folder is missing, the directory iterator throws and the test fails.
const std::filesystem::path kShaders = std::filesystem::path(IRONSTREET_ASSETS) / ".." / "engine" / "window" / "shaders";

struct Profile {
    const char* name;
    bool es;
};
constexpr Profile kProfiles[] = {{"desktop", false}, {"mobile", true}};

// The shell joins stderr to stdout, so error text comes back whichever stream it was written to.
// Status is the exit code, or -1 when the pipe can't be opened or the command is ended by a
// signal.
std::string run(const std::string& cmd, int& status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // pclose returns a wait status, not an exit code: an exit with 2 usually arrives as 512, which
    // WEXITSTATUS turns back into 2.
    const int s = pclose(p);
    status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

TEST(Shaders, EveryFileCompilesForBothProfiles) {
    int status = 0;
    // Asked first, so a missing compiler gives one clear message instead of a failure per shader.
    run("glslangValidator --version", status);
    ASSERT_EQ(status, 0) << "glslangValidator (Debian's glslang-tools) is needed; tools/install-deps.sh installs it";
    test::TempDir tmp;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kShaders)) {
        const auto ext = entry.path().extension().string();
        if (ext != ".vert" && ext != ".frag") continue;
        ++files;
        std::stringstream body;
        body << std::ifstream(entry.path()).rdbuf();
        EXPECT_EQ(body.str().find("#version"), std::string::npos) << entry.path() << ": the program adds the #version line";
        for (const Profile& p : kProfiles) {
            // The stage comes from the file's extension.
            const auto file = tmp.path() / (std::string(p.name) + "_" + entry.path().stem().string() + ext);
            // The temporary stream closes at the end of this statement, so the compiler reads a
            // complete file. A file sky.frag becomes desktop_sky.frag and mobile_sky.frag.
            std::ofstream(file) << engine::window::shader_preamble(p.es) << body.str();
            const std::string out = run("glslangValidator '" + file.string() + "'", status);
            EXPECT_EQ(status, 0) << entry.path().filename() << " (" << p.name << "):\n" << out;
        }
    }
    // Without a minimum, a folder with no shaders would pass unnoticed.
    EXPECT_GE(files, 8) << "shaders in " << kShaders;
}

}  // namespace
