#pragma once
// One logger for the whole process. Every line carries a level and a component
// ("scene", "prefs", "game", ...). Lines go to standard error and to an
// in-memory journal that the automation driver and the tests read back.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace engine::log {

enum class Level { debug, info, warn, error };

/// One journal line: its running number (from 0), level, component and text.
struct Line {
    std::uint64_t index = 0;
    Level level = Level::info;
    std::string component;
    std::string text;
};

/// Writes one line. Thread-safe (the scene loader logs from its worker).
void write(Level level, std::string_view component, std::string_view text);

/// Formats into a buffer on the stack (longer texts spill to the heap), so a
/// line of the usual length costs no allocation.
template <class... A> void format_and_write(Level level, std::string_view c, fmt::format_string<A...> f, A&&... a) {
    fmt::basic_memory_buffer<char, 256> text;
    fmt::format_to(fmt::appender(text), f, std::forward<A>(a)...);
    write(level, c, std::string_view(text.data(), text.size()));
}

template <class... A> void debug(std::string_view c, fmt::format_string<A...> f, A&&... a) { format_and_write<A...>(Level::debug, c, f, std::forward<A>(a)...); }
template <class... A> void info(std::string_view c, fmt::format_string<A...> f, A&&... a) { format_and_write<A...>(Level::info, c, f, std::forward<A>(a)...); }
template <class... A> void warn(std::string_view c, fmt::format_string<A...> f, A&&... a) { format_and_write<A...>(Level::warn, c, f, std::forward<A>(a)...); }
template <class... A> void error(std::string_view c, fmt::format_string<A...> f, A&&... a) { format_and_write<A...>(Level::error, c, f, std::forward<A>(a)...); }

/// Lines with index >= since that are still in the journal (it keeps the last
/// 20,000, fewer if their texts pass 4 MiB; a text is cut at 256 KiB), oldest first. `next` receives the index the next line will get.
std::vector<Line> since(std::uint64_t since, std::uint64_t* next = nullptr);

/// Index the next line will get.
std::uint64_t next_index();

/// Whether lines go to standard error too (on by default; the driver keeps
/// standard output for its answers either way).
void set_echo(bool on);

/// Lowest level echoed to standard error (the journal keeps every level).
void set_echo_level(Level level);

const char* level_name(Level level);

/// Sees every line as it is written: on the writing thread, under the
/// journal's lock, so lines reach it in journal order. It must not log.
/// One at a time; an empty function removes it. Tests use it to fail on
/// errors they did not expect.
using Watcher = std::function<void(const Line&)>;
void set_watcher(Watcher watcher);

}  // namespace engine::log

/// Programming errors (unset handle, unknown method, index outside a table):
/// log where it happened and return a safe value from the caller.
#define ENGINE_FAIL_IF(cond, safe_value, ...)                                      \
    do {                                                                           \
        if (cond) {                                                                \
            ::engine::log::error("engine", "{}: {}", __func__, fmt::format(__VA_ARGS__)); \
            return safe_value;                                                     \
        }                                                                          \
    } while (0)
