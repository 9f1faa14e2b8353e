// Child program for the profile store crash test: commits one "frame" after
// another until it is killed, and reports each frame once it is committed
// (standard output: "start", then one frame number a line).
//
//   prefs_crash_writer <profile file>
//
// Each frame writes "frame" and keys derived from it in one commit, so a
// reopened store shows whether the commit landed whole. Frames continue from
// the stored "frame", so every run of the test builds on the last one. Exits
// with 1 if the store falls back to memory or a commit fails (neither should
// happen to a test's private file), and dies of SIGPIPE once the test is gone.
#include <cstdio>
#include <string>

#include "engine/log.h"
#include "engine/prefs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prefs_crash_writer <profile file>\n");
        return 2;
    }
    // Lets the test aim kills at the open itself.
    std::printf("start\n");
    std::fflush(stdout);
    auto store = engine::PrefsStore::open(argv[1]);
    if (store.file().empty()) return 1;

    for (int frame = store.get_int("frame") + 1;; ++frame) {
        store.set_int("frame", frame);
        store.set_int("frame_x3", frame * 3);
        store.set_float("frame_half", static_cast<float>(frame) * 0.5f);
        // A rotating key: some frames insert, most update.
        store.set_int("slot_" + std::to_string(frame % 16), frame);
        if (!store.commit()) return 1;
        std::printf("%d\n", frame);
        std::fflush(stdout);
    }
}
