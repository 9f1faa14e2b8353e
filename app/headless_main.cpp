// The headless program: the same runner without any window code linked.
#include <string>
#include <vector>

#include "runner.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int exit_code = 0;
    auto options = parse_options(args, exit_code);
    if (!options) return exit_code;
    return run_game(*options);
}
