#pragma once
// A shell command run to its end, its standard error joined to its output;
// and the outcome line a replay prints.
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace test {

struct Ran {
    int code = -1;  ///< exit code; -1 when it did not exit normally
    std::string out;
};

inline Ran run_shell(const std::string& cmd) {
    Ran r;
    if (FILE* f = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, f)) r.out += buf;
        const int status = pclose(f);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

/// The last {"replay": ...} line of a program's output, or null.
inline nlohmann::json replay_outcome(const std::string& out) {
    std::istringstream in(out);
    nlohmann::json last;
    for (std::string l; std::getline(in, l);)
        if (nlohmann::json j = nlohmann::json::parse(l, nullptr, false); j.is_object() && j.contains("replay")) last = j;
    return last;
}

}  // namespace test
