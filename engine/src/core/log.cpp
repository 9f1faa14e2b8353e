#include "engine/log.h"

#include <atomic>
#include <deque>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace engine::log {
namespace {

constexpr std::size_t kJournalSize = 20000;

struct Journal {
    std::mutex mutex;
    std::deque<Line> lines;
    std::uint64_t next = 0;
    Watcher watcher;
};

Journal& journal() {
    static Journal j;
    return j;
}

spdlog::level::level_enum to_spd(Level l) {
    switch (l) {
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

// The echo to standard error goes through spdlog; the journal is ours so the
// driver can page through it by line number.
std::shared_ptr<spdlog::logger>& echo_logger() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        auto l = std::make_shared<spdlog::logger>("ironstreet", sink);
        l->set_pattern("%^%l%$ %v");
        l->set_level(spdlog::level::info);
        return l;
    }();
    return logger;
}

std::atomic<bool>& echo_on() {
    static std::atomic<bool> on{true};
    return on;
}

}  // namespace

const char* level_name(Level level) {
    switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    case Level::error: return "error";
    }
    return "info";
}

void write(Level level, std::string_view component, std::string_view text) {
    auto& j = journal();
    {
        std::lock_guard lock(j.mutex);
        j.lines.push_back(Line{j.next++, level, std::string(component), std::string(text)});
        if (j.watcher) j.watcher(j.lines.back());
        if (j.lines.size() > kJournalSize) j.lines.pop_front();
    }
    if (echo_on()) echo_logger()->log(to_spd(level), "{}: {}", component, text);
}

std::vector<Line> since(std::uint64_t from, std::uint64_t* next) {
    auto& j = journal();
    std::lock_guard lock(j.mutex);
    std::vector<Line> out;
    for (const auto& l : j.lines)
        if (l.index >= from) out.push_back(l);
    if (next) *next = j.next;
    return out;
}

std::uint64_t next_index() {
    auto& j = journal();
    std::lock_guard lock(j.mutex);
    return j.next;
}

void set_watcher(Watcher watcher) {
    auto& j = journal();
    std::lock_guard lock(j.mutex);
    j.watcher = std::move(watcher);
}

void set_echo(bool on) { echo_on() = on; }

void set_echo_level(Level level) { echo_logger()->set_level(to_spd(level)); }

}  // namespace engine::log
