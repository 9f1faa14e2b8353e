#include "engine/prefs.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "engine/log.h"

// File format, version 2:
//   application_id 'IRON', user_version 2, one table
//   prefs(key TEXT PRIMARY KEY, value, sum INTEGER) WITHOUT ROWID
// where value is INTEGER for an int key and REAL for a float key. SQLite keeps
// no NaN (it binds one as NULL), so NULL is a float key holding NaN. sum is a
// CRC-32 of the key, the kind and the value's 32 bits (value_check): SQLite's
// structure checks pass a flipped bit inside a value, or a last page cut
// short and read back zero-filled, so every row carries its own check and a
// row that fails it is dropped, never loaded as a different number. Version 1
// had no sum column; such a profile is upgraded when it opens.
//
// The profile's folder is held with flock for as long as the store is open:
// one game per profile folder. The lock is on the folder itself, so no file
// deleted or renamed inside it lets a second game in, and the kernel drops it
// when the process dies, so a killed game never leaves a stale lock.
// "<file>.lock" only names the process holding it, for the refusal message.
//
// Durability: WAL journal with synchronous=FULL. A commit appends the changed
// pages to the WAL and fsyncs it once, so a returned commit() survives a power
// cut, and a torn append is discarded on the next open by the WAL checksums.
// The rollback journal needs about three fsyncs per commit (measured 4-6x the
// cost, see bench_prefs); WAL with synchronous=NORMAL skips the fsync and can
// lose the last few committed frames on power loss. A new profile is built
// under a temporary name and renamed into place, so no crash leaves it half-made.
// Opening reads the file read-only first: a file found damaged is set aside
// exactly as it was. A profile of a higher format (a newer game wrote it) is
// never touched: this run keeps its values in memory only.

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kApplicationId = 0x49524f4e;  // "IRON"
constexpr int kFormatVersion = 2;
constexpr int kFirstFormatVersion = 1;  // no sum column: upgraded on open
constexpr const char* kComponent = "prefs";

constexpr const char* kCreateSchema =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value, sum INTEGER) WITHOUT ROWID;"
    "PRAGMA application_id = 1230131022;"
    "PRAGMA user_version = 2;"
    "COMMIT;";
static_assert(kApplicationId == 1230131022);

// Sidecar files SQLite keeps beside a database; they travel with it when it is set aside.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// The write-ahead log is folded into the file every this many pages (4 KB
// each) and cut back to kWalKeepBytes after: on a nearly full disk it must
// not grow with every frame played.
constexpr int kWalCheckpointPages = 32;
constexpr int kWalKeepBytes = 128 * 1024;

enum class Kind : std::uint8_t { int_key, float_key };

// One stored value, compared bit for bit: a NaN float equals itself, so
// writing the same NaN every frame is no change.
struct Value {
    Kind kind = Kind::int_key;
    std::uint32_t bits = 0;
    friend bool operator==(const Value&, const Value&) = default;
};

Value int_value(int v) { return {Kind::int_key, std::bit_cast<std::uint32_t>(v)}; }
Value float_value(float v) { return {Kind::float_key, std::bit_cast<std::uint32_t>(v)}; }

// CRC-32 (reflected polynomial 0xEDB88320): catches every single-bit error and
// every burst up to 32 bits.
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// The check stored with each row: key, kind and value bits, so a changed
// bit anywhere in the row, or a value under another key, fails it. Every NaN
// is checked as the one NaN the file gives back (it holds NULL).
std::int64_t value_check(std::string_view key, Value v) {
    if (v.kind == Kind::float_key && std::isnan(std::bit_cast<float>(v.bits)))
        v.bits = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
    const unsigned char tail[5] = {v.kind == Kind::int_key ? static_cast<unsigned char>('i') : static_cast<unsigned char>('f'),
                                   static_cast<unsigned char>(v.bits), static_cast<unsigned char>(v.bits >> 8),
                                   static_cast<unsigned char>(v.bits >> 16), static_cast<unsigned char>(v.bits >> 24)};
    return crc32(crc32(0, key.data(), key.size()), tail, sizeof tail);
}

struct Entry {
    Value now;
    Value saved;           // what the file holds, when in_file
    bool in_file = false;
    bool pending = false;  // listed in Impl::pending_
    bool changed() const { return !in_file || now != saved; }
};

// Lets the map be searched with a string_view: no std::string is built per call.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using EntryMap = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// Whether a name is in use. A dangling link counts, and so does a name we
// cannot even stat: better a fresh name than a replaced file.
bool path_taken(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Rename that refuses to replace an existing target, so a set-aside file can
// never land on an older one even if it appeared since we looked.
bool rename_no_replace(const fs::path& from, const fs::path& to, std::string& why) {
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        why = std::generic_category().message(errno);
        return false;
    }
    // The file system cannot refuse a replacement; fall back to checking first.
#endif
    if (path_taken(to)) {
        why = "target exists";
        return false;
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) why = ec.message();
    return !ec;
}

// Makes a directory entry durable (a new folder, a new file in it).
void sync_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Creates the folders above `file`; each new folder's entry is synced into its
// parent so a power cut right after the first launch cannot lose the profile folder.
bool make_parent_folders(const fs::path& file, std::string& why) {
    const fs::path parent = file.parent_path();
    if (parent.empty()) return true;
    std::vector<fs::path> missing;
    for (fs::path p = parent; !p.empty() && !path_taken(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec || !fs::is_directory(parent, ec)) {
        why = ec ? ec.message() : "not a folder";
        return false;
    }
    for (const auto& p : missing) sync_dir(p.parent_path().empty() ? fs::path(".") : p.parent_path());
    return true;
}

std::string db_error(sqlite3* db) {
    return db ? std::string(sqlite3_errmsg(db)) : std::string("out of memory");
}

bool is_damage_code(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

// Reads a whole small file (the log, a header); nothing if it cannot.
std::optional<std::string> read_bytes(const fs::path& p, std::size_t limit) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char chunk[65536];
    ssize_t n = 0;
    while (out.size() < limit && (n = ::read(fd, chunk, std::min(sizeof chunk, limit - out.size()))) > 0)
        out.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0) return std::nullopt;
    return out;
}

std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) | (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

// The profile's database, journal and lock files are the player's own written
// files in the data folder, not assets: they stay on the file system, outside
// the asset reader (engine/assets.h).
std::uint64_t file_size_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

std::uint32_t be16(const std::string& b, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 8) | std::uint32_t(static_cast<unsigned char>(b[at + 1]));
}

// A header field SQLite takes on trust that every profile of ours holds at one
// value, and the value it is set back to for reading what verifies.
struct HeaderField {
    std::size_t at, size;
    std::uint32_t low, high;  // the values SQLite writes for a profile of ours
    std::uint32_t repair;
    const char* what;
};
constexpr HeaderField kHeaderFields[] = {
    {18, 1, 1, 2, 2, "write format"},  // above 2 SQLite calls the file read-only
    {19, 1, 1, 2, 2, "read format"},   // above 2 it cannot read it at all
    {20, 1, 0, 0, 0, "reserved bytes per page"},
    {21, 1, 64, 64, 64, "largest payload fraction"},
    {22, 1, 32, 32, 32, "smallest payload fraction"},
    {23, 1, 32, 32, 32, "leaf payload fraction"},
    {44, 4, 1, 4, 4, "schema format"},  // above 4 SQLite says "unsupported file format"
    {56, 4, 1, 1, 1, "text encoding"},  // the store writes UTF-8 only
};

struct HeaderFault {
    std::string why;
    std::string repaired;  // the first 100 bytes with every faulty field set back
};

// A flipped bit in these fields makes SQLite call a sound profile read-only,
// of an unsupported format or of another text encoding, none of it true, and
// the game could then never start on it. Checked on a file whose header names
// it ours (its application id); anything else is left to SQLite's own checks.
std::optional<HeaderFault> header_fault(const fs::path& file) {
    const auto header = read_bytes(file, 100);
    if (!header || header->size() < 100 || header->compare(0, 16, std::string("SQLite format 3\0", 16)) != 0)
        return std::nullopt;
    if (be32(*header, 68) != static_cast<std::uint32_t>(kApplicationId)) return std::nullopt;
    HeaderFault fault{{}, *header};
    for (const HeaderField& f : kHeaderFields) {
        const std::uint32_t v = f.size == 1 ? static_cast<unsigned char>((*header)[f.at]) : be32(*header, f.at);
        if (v >= f.low && v <= f.high) continue;
        if (!fault.why.empty()) fault.why += ", ";
        fault.why += fmt::format("byte {}: {} {} (expected {})", f.at + f.size - 1, f.what, v,
                                 f.low == f.high ? fmt::format("{}", f.low) : fmt::format("{} to {}", f.low, f.high));
        for (std::size_t i = 0; i < f.size; ++i)
            fault.repaired[f.at + i] = static_cast<char>(f.repair >> (8 * (f.size - 1 - i)));
    }
    if (fault.why.empty()) return std::nullopt;
    return fault;
}

// SQLite reads a page cut short as if zero-filled and its quick check passes
// it: the file's size must be whole pages, and (with no log pending) as many
// as its header counts.
std::optional<std::string> size_fault(const fs::path& file) {
    const auto header = read_bytes(file, 100);
    if (!header || header->size() < 100 || header->compare(0, 16, std::string("SQLite format 3\0", 16)) != 0)
        return std::nullopt;  // empty or not SQLite at all: SQLite's own checks say so
    std::uint32_t page = be16(*header, 16);
    if (page == 1) page = 65536;
    if (page < 512 || (page & (page - 1)) != 0) return std::nullopt;
    const std::uint64_t size = file_size_or_zero(file);
    if (size % page != 0)
        return fmt::format("the file is {} bytes, not a whole number of {}-byte pages: cut short", size, page);
    const std::uint32_t counted = be32(*header, 28);
    const bool count_valid = be32(*header, 24) == be32(*header, 92) && counted != 0;
    const bool log_pending = file_size_or_zero(with_suffix(file, "-wal")) > 32;
    if (count_valid && !log_pending && size / page != counted)
        return fmt::format("the file holds {} pages, its header counts {}: cut short or padded", size / page, counted);
    return std::nullopt;
}

// SQLite stops reading the write-ahead log at the first frame that fails its
// checksum and drops the rest without a word. For the tail of a commit torn by
// a crash that is right; but when a later commit follows in the same log, a
// committed frame was damaged and saved progress would vanish silently.
std::optional<std::string> wal_fault(const fs::path& wal) {
    const auto log = read_bytes(wal, std::size_t(1) << 30);
    if (!log || log->size() <= 32) return std::nullopt;  // no frames
    const std::string& b = *log;
    const std::uint32_t magic = be32(b, 0);
    if (magic != 0x377f0682 && magic != 0x377f0683) return "its header is not a write-ahead log header";
    const bool big_endian = magic & 1;
    const std::uint32_t page = be32(b, 8);
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return fmt::format("its header gives page size {}", page);

    auto word = [&](std::size_t at) {
        if (big_endian) return be32(b, at);
        return std::uint32_t(static_cast<unsigned char>(b[at])) | (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8) |
               (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 16) | (std::uint32_t(static_cast<unsigned char>(b[at + 3])) << 24);
    };
    std::uint32_t s1 = 0, s2 = 0;
    auto sum = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i + 8 <= at + n; i += 8) {
            s1 += word(i) + s2;
            s2 += word(i + 4) + s1;
        }
    };
    sum(0, 24);
    if (s1 != be32(b, 24) || s2 != be32(b, 28)) return "its header fails its checksum";
    const std::uint32_t salt1 = be32(b, 16), salt2 = be32(b, 20);

    const std::size_t frame = 24 + page;
    std::size_t at = 32;
    int good = 0;
    for (; at + frame <= b.size(); at += frame, ++good) {
        if (be32(b, at + 8) != salt1 || be32(b, at + 12) != salt2 || be32(b, at) == 0) break;
        sum(at, 8);
        sum(at + 24, page);
        if (s1 != be32(b, at + 16) || s2 != be32(b, at + 20)) break;
    }
    // Past the first bad frame: a commit of this same log means damage.
    for (std::size_t later = at + frame; later + frame <= b.size(); later += frame)
        if (be32(b, later + 8) == salt1 && be32(b, later + 12) == salt2 && be32(b, later + 4) != 0)
            return fmt::format("frame {} fails its checksum and a later commit follows it", good + 1);
    return std::nullopt;
}

// What an existing file turned out to be.
enum class Found {
    profile,      // sound, entries loaded
    newer,        // ours, of a higher format: a newer game wrote it, leave it alone
    empty,        // an SQLite file with nothing in it yet (first launch cut short)
    damaged,      // garbage, truncated, corrupt, someone else's schema or values
    unavailable,  // could not be read right now (locked, I/O, permissions): leave it alone
};

struct Inspection {
    Found found = Found::unavailable;
    int code = SQLITE_OK;  // SQLite's result when it could not say
    std::string why;
    int version = 0;
    // Every value that verified. A damaged file still gives the rows whose
    // checks hold; `dropped` names the keys whose rows did not.
    EntryMap entries;
    std::vector<std::string> dropped;
    bool unreadable_part = false;  // reading stopped early: keys there are unknown
};

// Runs one statement expected to give a single integer.
std::optional<std::int64_t> single_int(sqlite3* db, const char* sql, int& rc) {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Stmt s(raw);
    if (rc != SQLITE_OK) return std::nullopt;
    rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return std::nullopt;
    rc = SQLITE_OK;
    return sqlite3_column_int64(s.get(), 0);
}

// One row as stored; nothing (with why) when it is not a value we wrote.
std::optional<Value> row_value(sqlite3_stmt* rows, const std::string& key, std::string& why) {
    switch (sqlite3_column_type(rows, 1)) {
    case SQLITE_INTEGER: {
        const std::int64_t i = sqlite3_column_int64(rows, 1);
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
            why = fmt::format("key \"{}\": expected a 32-bit int, found {}", key, i);
            return std::nullopt;
        }
        return int_value(static_cast<int>(i));
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(rows, 1);
        // The store writes floats only: a double no float equals was changed.
        if (!std::isnan(d) && static_cast<double>(static_cast<float>(d)) != d) {
            why = fmt::format("key \"{}\": expected a float, found {}", key, d);
            return std::nullopt;
        }
        return float_value(static_cast<float>(d));
    }
    case SQLITE_NULL: return float_value(std::numeric_limits<float>::quiet_NaN());
    default: why = fmt::format("key \"{}\": expected an int or float, found text or bytes", key); return std::nullopt;
    }
}

// Reads an existing file. With SQLITE_OPEN_READONLY nothing is written (and
// no checkpoint runs on close), so a file found damaged is set aside byte for byte.
Inspection inspect(const fs::path& file, int open_flags) {
    Inspection out;
    sqlite3* raw_db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw_db, open_flags, nullptr);
    Db db(raw_db);
    if (rc != SQLITE_OK) {
        out.code = rc;
        out.why = db_error(db.get());
        return out;
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    // Any error other than "this is not a sound database" says nothing about
    // the file, only about now: it is left where it is.
    auto fail = [&](int code, std::string why) {
        out.found = is_damage_code(code) ? Found::damaged : Found::unavailable;
        out.code = code;
        out.why = std::move(why);
        out.entries.clear();
        return std::move(out);
    };
    auto damaged = [&](std::string why) {
        out.found = Found::damaged;
        out.why = std::move(why);
        return std::move(out);
    };

    std::string verdict;
    {
        sqlite3_stmt* raw = nullptr;
        // Not quick_check: rows out of key order pass it, and every save
        // then adds a second row for a key while the old one wins each start.
        // The profile is a few pages; the full check costs little.
        rc = sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &raw, nullptr);
        Stmt check(raw);
        if (rc != SQLITE_OK) return fail(rc, db_error(db.get()));
        while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
            if (!verdict.empty()) continue;
            const auto* text = sqlite3_column_text(check.get(), 0);
            verdict = text ? reinterpret_cast<const char*>(text) : "";
        }
        if (rc != SQLITE_DONE) return fail(rc, db_error(db.get()));
    }
    const bool structure_sound = verdict == "ok";

    const auto app_id = single_int(db.get(), "PRAGMA application_id", rc);
    if (!app_id) return fail(rc, db_error(db.get()));
    const auto version = single_int(db.get(), "PRAGMA user_version", rc);
    if (!version) return fail(rc, db_error(db.get()));
    const auto objects = single_int(db.get(), "SELECT count(*) FROM sqlite_schema", rc);
    if (!objects) return fail(rc, db_error(db.get()));

    if (structure_sound && *app_id == 0 && *version == 0 && *objects == 0) {
        out.found = Found::empty;
        return out;
    }
    if (*app_id != kApplicationId) {
        if (!structure_sound) return damaged("integrity check: " + verdict);
        return damaged(fmt::format("not an Ironstreet profile (application id {:#x})", *app_id));
    }
    if (*version > kFormatVersion) {
        // Whatever its state, it is the newer game's to judge.
        out.found = Found::newer;
        out.version = static_cast<int>(*version);
        out.why = fmt::format("written by a newer version of the game (profile format {}, this game reads up to {})",
                              *version, kFormatVersion);
        return out;
    }
    // A format number no game wrote (0, below zero: a flipped bit) is damage,
    // but the rows still carry their checks: read as the current format.
    std::string bad_version;
    if (*version != kFormatVersion && *version != kFirstFormatVersion)
        bad_version = fmt::format("expected profile format {}, found {}", kFormatVersion, *version);
    out.version = bad_version.empty() ? static_cast<int>(*version) : kFormatVersion;
    const bool checked = out.version == kFormatVersion;
    // Without checks no row can be trusted once the structure fails.
    if (!checked && !structure_sound) return damaged("integrity check: " + verdict);

    {
        sqlite3_stmt* raw = nullptr;
        rc = sqlite3_prepare_v2(db.get(), "SELECT name, pk FROM pragma_table_info('prefs') ORDER BY cid", -1, &raw,
                                nullptr);
        Stmt cols(raw);
        if (rc != SQLITE_OK) return fail(rc, db_error(db.get()));
        std::string found;
        while ((rc = sqlite3_step(cols.get())) == SQLITE_ROW) {
            const auto* name = sqlite3_column_text(cols.get(), 0);
            if (!found.empty()) found += ", ";
            found += name ? reinterpret_cast<const char*>(name) : "";
            if (sqlite3_column_int(cols.get(), 1) != 0) found += " (key)";
        }
        if (rc != SQLITE_DONE) return fail(rc, db_error(db.get()));
        const char* expected = checked ? "key (key), value, sum" : "key (key), value";
        if (found != expected)
            return damaged(fmt::format("table prefs: expected columns {}, found {}", expected,
                                       found.empty() ? "no table" : found));
    }

    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db.get(), checked ? "SELECT key, value, sum FROM prefs" : "SELECT key, value FROM prefs", -1,
                            &raw, nullptr);
    Stmt rows(raw);
    if (rc != SQLITE_OK) return fail(rc, db_error(db.get()));
    std::string first_fault;
    std::unordered_set<std::string> seen;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        std::string why;
        std::string key;
        if (sqlite3_column_type(rows.get(), 0) != SQLITE_TEXT) {
            why = "a key that is not text";
        } else {
            const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0));
            key.assign(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 0)));
        }
        std::optional<Value> v;
        if (why.empty()) v = row_value(rows.get(), key, why);
        if (v && checked &&
            (sqlite3_column_type(rows.get(), 2) != SQLITE_INTEGER || sqlite3_column_int64(rows.get(), 2) != value_check(key, *v))) {
            why = fmt::format("key \"{}\": its value fails its check", key);
            v.reset();
        }
        // Two rows for one key: which one the last save wrote cannot be
        // told, so a key stored twice keeps its value only when every row
        // agrees; otherwise it is dropped, never guessed.
        if (!seen.insert(key).second) {
            const auto it = out.entries.find(key);
            const bool agrees = v && it != out.entries.end() && it->second.now == *v;
            why = fmt::format("key \"{}\" is stored twice{}", key, agrees ? "" : " with different values");
            if (!checked) return damaged(why);
            if (first_fault.empty()) first_fault = why;
            if (!agrees && it != out.entries.end()) {
                out.entries.erase(it);
                out.dropped.push_back(key);
            }
            continue;
        }
        if (!v) {
            if (!checked) return damaged(why);
            if (first_fault.empty()) first_fault = why;
            out.dropped.push_back(key);
            continue;
        }
        out.entries.emplace(std::move(key), Entry{*v, *v, true, false});
    }
    if (rc != SQLITE_DONE) {
        // A checked file keeps what was read before the fault.
        if (!checked || !is_damage_code(rc)) return fail(rc, db_error(db.get()));
        out.unreadable_part = true;
        if (first_fault.empty()) first_fault = db_error(db.get());
    }
    if (!bad_version.empty()) first_fault = bad_version + (first_fault.empty() ? "" : "; " + first_fault);
    if (!structure_sound) return damaged("integrity check: " + verdict + (first_fault.empty() ? "" : "; " + first_fault));
    if (!first_fault.empty()) return damaged(first_fault);
    out.found = Found::profile;
    return out;
}

// Reads what verifies out of a copy of the profile and its log: SQLite must
// write to replay a log, and the original is to be set aside as it was. With
// `header`, the copy's first 100 bytes are replaced by it (a repaired header).
Inspection inspect_copy(const fs::path& file, const std::string* header = nullptr) {
    const fs::path copy = with_suffix(file, ".salvage");
    std::error_code ec;
    auto clean = [&] {
        fs::remove(copy, ec);
        for (const char* c : kCompanions) fs::remove(with_suffix(copy, c), ec);
    };
    clean();
    Inspection out;
    fs::copy_file(file, copy, ec);
    if (!ec && path_taken(with_suffix(file, "-wal"))) fs::copy_file(with_suffix(file, "-wal"), with_suffix(copy, "-wal"), ec);
    if (!ec && header) {
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::pwrite(fd, header->data(), header->size(), 0) != static_cast<ssize_t>(header->size()))
            ec = std::error_code(errno, std::generic_category());
        if (fd >= 0) ::close(fd);
    }
    if (ec) {
        out.why = "no copy to read from: " + ec.message();
        out.unreadable_part = true;
    } else {
        out = inspect(copy, SQLITE_OPEN_READWRITE);
    }
    clean();
    return out;
}

// Moves `file` and its companions to "<file>.damaged-<n>" (first free n).
// Returns the new name of the main file, or nothing (with why) if it could not.
std::optional<fs::path> set_aside(const fs::path& file, std::string& why) {
    for (int n = 1; n < 10000; ++n) {
        const fs::path target = with_suffix(file, fmt::format(".damaged-{}", n));
        bool taken = path_taken(target);
        for (const char* c : kCompanions) taken = taken || path_taken(with_suffix(target, c));
        if (taken) continue;

        if (path_taken(file) && !rename_no_replace(file, target, why)) {
            if (path_taken(target)) continue;  // lost a race for this n
            return std::nullopt;
        }
        // A WAL left behind would be replayed into the fresh profile: every
        // companion must move or the fresh profile must not start here.
        for (const char* c : kCompanions) {
            const fs::path from = with_suffix(file, c);
            if (path_taken(from) && !rename_no_replace(from, with_suffix(target, c), why)) {
                why = fmt::format("{} not moved: {}", from.string(), why);
                return std::nullopt;
            }
        }
        return target;
    }
    why = "no free name";
    return std::nullopt;
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    return Stmt(raw);
}

bool exec(sqlite3* db, const char* sql, std::string& why) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) why = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Builds a fresh, empty profile under a temporary name and renames it into
// place, so `file` is never seen half-made: switching a new database to WAL
// goes through a rollback journal, and a crash there would leave a hot
// journal beside the profile. `replace` is for an existing empty profile.
bool create_profile(const fs::path& file, bool replace, std::string& why) {
    const fs::path temp = with_suffix(file, ".creating");
    // Leftovers of a creation cut short are ours and hold nothing.
    std::error_code ec;
    auto clean = [&] {
        fs::remove(temp, ec);
        for (const char* c : kCompanions) fs::remove(with_suffix(temp, c), ec);
    };
    clean();
    bool made = false;
    struct Cleanup {
        std::function<void()> run;
        bool* made;
        ~Cleanup() {
            if (!*made) run();
        }
    } cleanup{clean, &made};
    {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(temp.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        Db db(raw);
        if (rc != SQLITE_OK) {
            why = db_error(db.get());
            return false;
        }
        // Closing folds the WAL into the file and fsyncs it (synchronous=FULL).
        if (!exec(db.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", why)) return false;
        if (!exec(db.get(), kCreateSchema, why)) return false;
        if (sqlite3_close(db.release()) != SQLITE_OK) {
            why = "could not close the new profile";
            return false;
        }
        made = true;
    }
    if (!made) return false;
    if (replace) {
        // The empty profile's sidecars hold nothing committed; they must not
        // meet the new file.
        for (const char* c : kCompanions) fs::remove(with_suffix(file, c), ec);
        fs::rename(temp, file, ec);
        if (ec) why = ec.message();
        if (ec) return false;
    } else if (!rename_no_replace(temp, file, why)) {
        return false;
    }
    sync_dir(file.parent_path().empty() ? fs::path(".") : file.parent_path());
    return true;
}

}  // namespace

struct PrefsStore::Impl {  // declared a struct in prefs.h
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        commit();
        // Statements before the connection; closing it checkpoints the WAL.
        begin_.reset();
        upsert_.reset();
        commit_.reset();
        rollback_.reset();
        db_.reset();
        if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the flock
    }

    // Takes the profile folder's lock for the life of the store. False (with
    // why) when another game holds it or the folder cannot be opened.
    bool lock(const fs::path& file, std::string& why) {
        const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
        const fs::path note = with_suffix(file, ".lock");
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            why = fmt::format("cannot open the profile folder {}: {}", folder.string(), std::strerror(errno));
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) {
                const auto pid = read_bytes(note, 31);
                std::string holder = pid ? pid->substr(0, pid->find('\n')) : std::string();
                holder.erase(holder.find_last_not_of(' ') + 1);
                why = fmt::format("the profile folder {} is in use by another game{}; one game per profile", folder.string(),
                                  holder.empty() ? "" : fmt::format(" (process {})", holder));
            } else {
                why = fmt::format("cannot lock the profile folder {}: {}", folder.string(), std::strerror(err));
            }
            return false;
        }
        // A folder the game cannot write in (a read-only disk) can keep nothing.
        if (::access(folder.c_str(), W_OK) != 0) {
            why = fmt::format("cannot write in the profile folder {}: {}", folder.string(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        // Who holds it, for the message a second start shows (a note only: the
        // lock is the folder's). Written in place at a fixed width: truncating
        // a file on ext4 makes its close wait for the disk, on every start.
        const int nfd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (nfd >= 0) {
            const std::string me = fmt::format("{:<11}\n", ::getpid());
            (void)!::pwrite(nfd, me.data(), me.size(), 0);
            ::close(nfd);
        }
        lock_fd_ = fd;
        return true;
    }

    // Opens the read-write connection on a sound profile.
    bool attach(const fs::path& file, bool upgrade, std::string& why) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        Db db(raw);
        if (rc != SQLITE_OK) {
            why = db_error(db.get());
            return false;
        }
        sqlite3_extended_result_codes(db.get(), 1);
        // No busy wait: a commit blocked by another writer fails at once and is
        // retried at the end of the next frame instead of stalling this one.
        sqlite3_busy_timeout(db.get(), 0);

        sqlite3_stmt* mode_raw = nullptr;
        if (sqlite3_prepare_v2(db.get(), "PRAGMA journal_mode = WAL", -1, &mode_raw, nullptr) != SQLITE_OK) {
            why = db_error(db.get());
            return false;
        }
        Stmt mode(mode_raw);
        if (sqlite3_step(mode.get()) != SQLITE_ROW) {
            why = db_error(db.get());
            return false;
        }
        const auto* got = sqlite3_column_text(mode.get(), 0);
        const std::string journal = got ? reinterpret_cast<const char*>(got) : "";
        mode.reset();
        // Still crash-safe with a rollback journal and FULL, only slower.
        if (journal != "wal") log::warn(kComponent, "{}: journal mode {} instead of wal", file.string(), journal);

        // SQLite opens a write-protected file read-only without saying so.
        if (sqlite3_db_readonly(db.get(), "main") == 1) {
            why = "the file is read-only";
            return false;
        }
        if (!exec(db.get(), "PRAGMA synchronous = FULL", why)) return false;
        const std::string log_size = fmt::format("PRAGMA wal_autocheckpoint = {}; PRAGMA journal_size_limit = {};",
                                                 kWalCheckpointPages, kWalKeepBytes);
        if (!exec(db.get(), log_size.c_str(), why)) return false;
        if (upgrade && !upgrade_format(db.get(), why)) {
            why = "cannot upgrade it to the checked format: " + why;
            return false;
        }

        begin_ = prepare(db.get(), "BEGIN IMMEDIATE");
        upsert_ = prepare(db.get(),
                          "INSERT INTO prefs (key, value, sum) VALUES (?1, ?2, ?3) "
                          "ON CONFLICT (key) DO UPDATE SET value = excluded.value, sum = excluded.sum");
        commit_ = prepare(db.get(), "COMMIT");
        rollback_ = prepare(db.get(), "ROLLBACK");
        if (!begin_ || !upsert_ || !commit_ || !rollback_) {
            why = db_error(db.get());
            begin_.reset();
            upsert_.reset();
            commit_.reset();
            rollback_.reset();
            return false;
        }
        db_ = std::move(db);
        file_ = file;
        return true;
    }

    void load(EntryMap entries) { entries_ = std::move(entries); }

    void unlock() {
        if (lock_fd_ >= 0) ::close(lock_fd_);
        lock_fd_ = -1;
    }

    // Values kept from a damaged file: changes to write into the fresh one.
    void restore(const EntryMap& entries) {
        for (const auto& [key, e] : entries) set(key, e.now);
    }

    // Adds the check column to a profile of the first format and checks
    // every row, in one transaction: a crash leaves the old format whole.
    bool upgrade_format(sqlite3* db, std::string& why) {
        auto undo = [&] {
            std::string ignored;
            if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK", ignored);
            return false;
        };
        if (!exec(db, "BEGIN IMMEDIATE; ALTER TABLE prefs ADD COLUMN sum INTEGER;", why)) return undo();
        Stmt update = prepare(db, "UPDATE prefs SET sum = ?2 WHERE key = ?1");
        if (!update) {
            why = db_error(db);
            return undo();
        }
        for (const auto& [key, e] : entries_) {
            sqlite3_bind_text(update.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            sqlite3_bind_int64(update.get(), 2, value_check(key, e.saved));
            const int rc = sqlite3_step(update.get());
            sqlite3_reset(update.get());
            if (rc != SQLITE_DONE) {
                why = db_error(db);
                return undo();
            }
        }
        update.reset();
        if (!exec(db, "PRAGMA user_version = 2; COMMIT;", why)) return undo();
        return true;
    }

    void set_open_error(std::string why) { open_error_ = std::move(why); }
    const std::string& open_error() const { return open_error_; }
    void set_notice(std::string text) { notice_ = std::move(text); }
    const std::string& notice() const { return notice_; }
    bool newer = false;  // the file is a newer game's: left alone, memory only
    const std::string& save_error() const { return save_error_; }

    const Entry* find(std::string_view key) const {
        const auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

    void set(std::string_view key, Value v) {
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            it = entries_.emplace(std::string(key), Entry{}).first;
        } else if (it->second.now == v) {
            return;
        }
        Entry& e = it->second;
        e.now = v;
        if (!e.pending) {
            e.pending = true;
            pending_.push_back(&*it);
        }
    }

    bool dirty() const {
        for (const auto* kv : pending_)
            if (kv->second.changed()) return true;
        return false;
    }

    bool commit() {
        if (pending_.empty()) return true;
        // Keys changed and changed back within the frame need no write.
        std::size_t changed = 0;
        for (const auto* kv : pending_) changed += kv->second.changed() ? 1 : 0;
        if (changed > 0 && db_ && !write(changed)) return false;
        for (auto* kv : pending_) {
            kv->second.saved = kv->second.now;
            kv->second.in_file = true;
            kv->second.pending = false;
        }
        pending_.clear();
        return true;
    }

    const EntryMap& entries() const { return entries_; }
    const fs::path& file() const { return file_; }

private:
    bool write(std::size_t changed) {
        std::string why;
        bool ok = step(begin_.get(), why);
        for (std::size_t i = 0; ok && i < pending_.size(); ++i) {
            const auto& [key, e] = *pending_[i];
            if (!e.changed()) continue;
            sqlite3_stmt* s = upsert_.get();
            // The key lives in the map node until the statement is reset.
            sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            if (e.now.kind == Kind::int_key)
                sqlite3_bind_int(s, 2, std::bit_cast<int>(e.now.bits));
            else
                sqlite3_bind_double(s, 2, std::bit_cast<float>(e.now.bits));  // NaN binds as NULL
            sqlite3_bind_int64(s, 3, value_check(key, e.now));
            ok = step(s, why);
        }
        if (ok) ok = step(commit_.get(), why);
        if (!ok && !sqlite3_get_autocommit(db_.get())) {
            std::string ignored;
            step(rollback_.get(), ignored);
        }
        if (!ok) {
            // Once per run of failures: a full disk must not log every frame.
            if (!failing_)
                log::error(kComponent,
                           "{}: progress cannot be saved right now: could not save {} changed keys ({}); they are kept "
                           "and saved as soon as the disk takes them",
                           file_.string(), changed, why);
            failing_ = true;
            save_error_ = why;
            return false;
        }
        if (failing_) log::info(kComponent, "{}: saving again, nothing was lost", file_.string());
        failing_ = false;
        save_error_.clear();
        return true;
    }

    bool step(sqlite3_stmt* s, std::string& why) {
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) why = db_error(db_.get());
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    }

    fs::path file_;
    EntryMap entries_;
    // Keys written since the last commit, in first-write order. Map nodes
    // never move and keys are never erased, so these stay valid.
    std::vector<EntryMap::value_type*> pending_;
    bool failing_ = false;
    std::string save_error_;
    std::string open_error_;
    std::string notice_;
    int lock_fd_ = -1;
    Db db_;
    Stmt begin_, upsert_, commit_, rollback_;
};

PrefsStore::PrefsStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PrefsStore::PrefsStore(PrefsStore&&) noexcept = default;
PrefsStore& PrefsStore::operator=(PrefsStore&&) noexcept = default;  // the replaced store commits as it dies
PrefsStore::~PrefsStore() = default;

PrefsStore PrefsStore::in_memory() { return PrefsStore(std::make_unique<Impl>()); }

PrefsStore PrefsStore::open(const fs::path& file) {
    auto impl = std::make_unique<Impl>();
    try {
        std::string why;
        const std::string name = file.string();
        auto memory_only = [&](std::string_view what) {
            impl->unlock();
            impl->set_open_error(fmt::format("{}: {} ({})", name, what, why));
            log::error(kComponent, "{}; this run keeps the profile in memory only", impl->open_error());
            return PrefsStore(std::move(impl));
        };

        if (!make_parent_folders(file, why)) {
            why = fmt::format("{}: {}", file.parent_path().string(), why);
            return memory_only("cannot use the profile folder");
        }
        std::error_code ec;
        if (fs::is_symlink(file, ec) && !fs::exists(file, ec)) {
            why = "a link to " + fs::read_symlink(file, ec).string() + ", which does not exist";
            return memory_only("cannot read the profile");
        }
        if (fs::is_directory(file, ec)) {
            why = "a folder is where the file should be";
            return memory_only("cannot read the profile");
        }
        // Before anything is read or moved: a second game must not touch the first one's files.
        if (!impl->lock(file, why)) return memory_only("cannot take the profile");

        // A journal whose database is gone would be replayed into a new one.
        bool journal_left = false;
        for (const char* c : kCompanions)
            journal_left = journal_left || (std::string_view(c) != "-shm" && path_taken(with_suffix(file, c)));

        // Sidecars that reading makes (an empty log, the shared memory) go
        // again when the file turns out to be a newer game's.
        std::vector<fs::path> made_by_reading;
        for (const char* c : kCompanions)
            if (!path_taken(with_suffix(file, c))) made_by_reading.push_back(with_suffix(file, c));

        bool create = true, replace = false, upgrade = false;
        EntryMap kept;  // what verified in a damaged file
        const bool exists = path_taken(file);
        if (exists || journal_left) {
            Inspection found;
            bool commits_lost = false;  // a damaged log held saves that are gone
            const auto header = exists ? header_fault(file) : std::nullopt;
            const auto log_fault = exists ? wal_fault(with_suffix(file, "-wal")) : std::nullopt;
            if (!exists) {
                found = Inspection{Found::damaged, SQLITE_OK, "journal without its database", 0, {}, {}, false};
            } else if (header || log_fault) {
                // Read what verifies from a copy: a repaired header, the log replayed.
                found = inspect_copy(file, header ? &header->repaired : nullptr);
                if (found.found != Found::newer) {
                    std::string why_damaged;
                    if (header) why_damaged = "its header is damaged: " + header->why;
                    if (log_fault) why_damaged += (why_damaged.empty() ? "" : "; ") + ("its write-ahead log is damaged: " + *log_fault);
                    if (found.found == Found::damaged && !found.why.empty()) why_damaged += "; " + found.why;
                    found.found = Found::damaged;
                    found.why = why_damaged;
                    commits_lost = log_fault.has_value();
                }
            } else {
                found = inspect(file, SQLITE_OPEN_READONLY);
                // A hot journal or an unrecovered WAL needs SQLite to write
                // before anything can be read: let it, it is how the file heals.
                if (found.found == Found::unavailable && (found.code & 0xff) == SQLITE_READONLY)
                    found = inspect(file, SQLITE_OPEN_READWRITE);
                if (found.found == Found::profile || found.found == Found::damaged)
                    if (auto fault = size_fault(file)) {
                        found.why = found.found == Found::damaged ? *fault + "; " + found.why : *fault;
                        found.found = Found::damaged;
                    }
            }
            switch (found.found) {
            case Found::profile:
                upgrade = found.version != kFormatVersion;
                impl->load(std::move(found.entries));
                create = false;
                break;
            case Found::empty: replace = true; break;
            case Found::unavailable: why = found.why; return memory_only("cannot read the profile");
            case Found::newer:
                for (const auto& p : made_by_reading) fs::remove(p, ec);
                why = found.why;
                impl->newer = true;
                impl->set_notice("Your profile is from a newer version of the game: it is kept as it is, and nothing is saved.");
                return memory_only("profile left as it is");
            case Found::damaged: {
                const auto aside = set_aside(file, why);
                if (!aside) {
                    why = found.why + "; " + why;
                    return memory_only("damaged profile could not be set aside");
                }
                std::string lost;
                for (const auto& key : found.dropped) lost += (lost.empty() ? "" : ", ") + fmt::format("\"{}\"", key);
                if (found.unreadable_part) lost += lost.empty() ? "whatever its unreadable part held" : " and whatever its unreadable part held";
                if (found.entries.empty())
                    log::error(kComponent, "{}: damaged profile ({}); set aside as {}, no value verifies{}{}; starting a fresh profile",
                               name, found.why, aside->string(), lost.empty() ? "" : ", lost: ", lost);
                else
                    log::error(kComponent, "{}: damaged profile ({}); set aside as {}; kept the {} values that verify{}{}", name,
                               found.why, aside->string(), found.entries.size(), lost.empty() ? "" : ", dropped: ", lost);
                if (commits_lost)
                    impl->set_notice("Saved progress was damaged: the latest saves are lost, the earlier ones kept.");
                else if (found.entries.empty())
                    impl->set_notice("Saved progress was damaged and could not be read: the game starts over.");
                else if (!found.dropped.empty() || found.unreadable_part)
                    impl->set_notice("Saved progress was damaged: what could be read is kept, the rest is lost.");
                else
                    impl->set_notice("Saved progress was damaged and has been repaired: every value is kept.");
                kept = std::move(found.entries);
                break;
            }
            }
        }
        if (create && !create_profile(file, replace, why)) return memory_only("cannot create the profile");
        if (!impl->attach(file, upgrade, why)) return memory_only("cannot open the profile for writing");
        if (!kept.empty()) {
            impl->restore(kept);
            impl->commit();  // a failure stays pending and is retried like any save
        }
        return PrefsStore(std::move(impl));
    } catch (const std::exception& e) {
        // Allocation or path conversion failures: still a usable store.
        auto fallback = std::make_unique<Impl>();
        fallback->set_open_error(fmt::format("{}: cannot open the profile ({})", file.string(), e.what()));
        log::error(kComponent, "{}; this run keeps the profile in memory only", fallback->open_error());
        return PrefsStore(std::move(fallback));
    }
}

fs::path PrefsStore::default_file() {
    // Relative XDG values are to be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "ironstreet" / "profile.db";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "ironstreet" / "profile.db";
    return fs::path("ironstreet") / "profile.db";  // no home at all: beside the game
}

int PrefsStore::get_int(std::string_view key) const {
    ENGINE_FAIL_IF(!impl_, 0, "profile store used after move (key \"{}\")", key);
    const Entry* e = impl_->find(key);
    return e && e->now.kind == Kind::int_key ? std::bit_cast<int>(e->now.bits) : 0;
}

float PrefsStore::get_float(std::string_view key) const {
    ENGINE_FAIL_IF(!impl_, 0.0f, "profile store used after move (key \"{}\")", key);
    const Entry* e = impl_->find(key);
    return e && e->now.kind == Kind::float_key ? std::bit_cast<float>(e->now.bits) : 0.0f;
}

bool PrefsStore::has_key(std::string_view key) const {
    ENGINE_FAIL_IF(!impl_, false, "profile store used after move (key \"{}\")", key);
    return impl_->find(key) != nullptr;
}

void PrefsStore::set_int(std::string_view key, int value) {
    ENGINE_FAIL_IF(!impl_, , "profile store used after move (key \"{}\")", key);
    impl_->set(key, int_value(value));
}

void PrefsStore::set_float(std::string_view key, float value) {
    ENGINE_FAIL_IF(!impl_, , "profile store used after move (key \"{}\")", key);
    impl_->set(key, float_value(value));
}

bool PrefsStore::commit() {
    ENGINE_FAIL_IF(!impl_, false, "profile store used after move");
    return impl_->commit();
}

bool PrefsStore::dirty() const {
    ENGINE_FAIL_IF(!impl_, false, "profile store used after move");
    return impl_->dirty();
}

std::map<std::string, int> PrefsStore::all_ints() const {
    std::map<std::string, int> out;
    ENGINE_FAIL_IF(!impl_, out, "profile store used after move");
    for (const auto& [key, e] : impl_->entries())
        if (e.now.kind == Kind::int_key) out.emplace(key, std::bit_cast<int>(e.now.bits));
    return out;
}

std::map<std::string, float> PrefsStore::all_floats() const {
    std::map<std::string, float> out;
    ENGINE_FAIL_IF(!impl_, out, "profile store used after move");
    for (const auto& [key, e] : impl_->entries())
        if (e.now.kind == Kind::float_key) out.emplace(key, std::bit_cast<float>(e.now.bits));
    return out;
}

const std::string& PrefsStore::open_error() const {
    static const std::string none;
    return impl_ ? impl_->open_error() : none;
}

const std::string& PrefsStore::notice() const {
    static const std::string none;
    return impl_ ? impl_->notice() : none;
}

bool PrefsStore::newer_profile() const { return impl_ && impl_->newer; }

const std::string& PrefsStore::save_error() const {
    static const std::string none;
    return impl_ ? impl_->save_error() : none;
}

const fs::path& PrefsStore::file() const {
    static const fs::path none;
    return impl_ ? impl_->file() : none;
}

}  // namespace engine
