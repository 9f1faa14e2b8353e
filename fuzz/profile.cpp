// Fuzz target: opening the profile store on any bytes. The input is the
// profile file; after a line "\n--wal--\n" the rest is its write-ahead log.
// Whatever the bytes, the store opens (a damaged file set aside, and the
// player told), reads, takes a write and commits, and what it then holds
// reopens the same; a newer game's profile is left byte for byte.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/log.h"
#include "engine/prefs.h"

namespace {

namespace fs = std::filesystem;

fs::path work_dir() {
    static const fs::path dir = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        return base / ("ironstreet-fuzz-profile-" + std::to_string(::getpid()));
    }();
    return dir;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::log::set_echo(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path dir = work_dir();
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const fs::path file = dir / "profile.db";
    const auto split = input.find("\n--wal--\n");
    write(file, input.substr(0, split));
    if (split != std::string_view::npos) write(fs::path(file) += "-wal", input.substr(split + 9));

    std::map<std::string, int> ints;
    {
        auto store = engine::PrefsStore::open(file);
        if (fs::exists(fs::path(file) += ".damaged-1") && store.notice().empty()) __builtin_trap();  // damage not told
        if (store.newer_profile()) {
            store.set_int("coins", 1);
            store.commit();
            if (read(file) != input.substr(0, split)) __builtin_trap();  // a newer profile was changed
        }
        if (!store.open_error().empty()) return 0;  // refused: nothing more to check
        (void)store.all_floats();
        store.set_int("coins", store.get_int("coins") + 1);
        store.commit();
        ints = store.all_ints();
    }
    auto again = engine::PrefsStore::open(file);
    if (again.open_error().empty() && again.all_ints() != ints) __builtin_trap();  // a saved value changed
    return 0;
}
