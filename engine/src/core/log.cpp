#include "engine/log.h"

#include <atomic>
#include <memory>
#include <algorithm>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace engine::log {
namespace {

constexpr std::size_t kJournalSize = 20000;
// The text of the lines kept, in one ring made once: the oldest lines give way
// when it is full. The memory is only touched as lines fill it.
constexpr std::size_t kJournalBytes = std::size_t{4} << 20;
// A longer text is cut to this.
constexpr std::size_t kLongestText = kJournalBytes / 16;

// Where a line's component and text (one after the other) sit in the text ring.
// Trivial, so the ring is allocated without being written: a slot is read
// only once a line has been written into it, and its pages come as lines fill
// them (a process that logs a few lines touches a few pages, not the ring).
struct Record {
    std::uint64_t index;
    Level level;
    std::uint64_t start;  // running byte offset, taken modulo kJournalBytes
    std::uint32_t component_size, text_size;
};

// The last kJournalSize lines: line i's record sits in slot i % kJournalSize.
// Nothing is allocated as lines are written, so a line of play costs no allocation.
struct Journal {
    std::mutex mutex;
    std::unique_ptr<Record[]> records = std::make_unique_for_overwrite<Record[]>(kJournalSize);
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kJournalBytes);
    std::uint64_t first = 0, next = 0;  // the lines kept: [first, next)
    std::uint64_t end = 0;              // running byte offset of the next line's text
    Watcher watcher;
    Line shown;  // the line as the watcher sees it, its strings kept from line to line

    Record& at(std::uint64_t index) { return records[index % kJournalSize]; }

    void put(std::uint64_t at_byte, std::string_view s) {
        const std::size_t offset = at_byte % kJournalBytes;
        const std::size_t head = std::min(s.size(), kJournalBytes - offset);
        std::copy_n(s.data(), head, bytes.get() + offset);
        std::copy_n(s.data() + head, s.size() - head, bytes.get());
    }
    void get(std::uint64_t at_byte, std::size_t size, std::string& out) const {
        const std::size_t offset = at_byte % kJournalBytes;
        const std::size_t head = std::min(size, kJournalBytes - offset);
        out.assign(bytes.get() + offset, head);
        out.append(bytes.get(), size - head);
    }
    void read(const Record& r, Line& out) const {
        out.index = r.index;
        out.level = r.level;
        get(r.start, r.component_size, out.component);
        get(r.start + r.component_size, r.text_size, out.text);
    }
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
        component = component.substr(0, kLongestText);
        text = text.substr(0, kLongestText);
        const std::size_t size = component.size() + text.size();
        // Room for this line: the oldest give way.
        while (j.first < j.next && (j.next - j.first >= kJournalSize || j.end + size - j.at(j.first).start > kJournalBytes))
            ++j.first;
        Record& r = j.at(j.next);
        r = {j.next++, level, j.end, static_cast<std::uint32_t>(component.size()), static_cast<std::uint32_t>(text.size())};
        j.put(r.start, component);
        j.put(r.start + component.size(), text);
        j.end += size;
        if (j.watcher) {
            j.read(r, j.shown);
            j.watcher(j.shown);
        }
    }
    if (echo_on()) echo_logger()->log(to_spd(level), "{}: {}", component, text);
}

std::vector<Line> since(std::uint64_t from, std::uint64_t* next) {
    auto& j = journal();
    std::lock_guard lock(j.mutex);
    std::vector<Line> out;
    for (std::uint64_t i = std::max(from, j.first); i < j.next; ++i) j.read(j.at(i), out.emplace_back());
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
