#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "runner.h"
#include "window_run.h"

int main(int argc, char** argv) {
    // Nothing the game throws leaves the program unexplained: the engine and
    // its profile are wound down on the way here, then the run fails.
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        int exit_code = 0;
        auto options = parse_options(args, exit_code);
        if (!options) return exit_code;
        return run_game(*options, run_windowed);
    } catch (...) {
        std::fprintf(stderr, "ironstreet: stopped by an error nothing handled: %s\n", engine::current_exception_text().c_str());
        return 1;
    }
}
