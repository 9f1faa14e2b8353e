#include "engine/prefs.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

#include "engine/log.h"

// File format, version 1:
//   application_id 'IRON', user_version 1, one table
//   prefs(key TEXT PRIMARY KEY, value) WITHOUT ROWID
// where value is INTEGER for an int key and REAL for a float key. SQLite keeps
// no NaN (it binds one as NULL), so NULL is a float key holding NaN.
//
// Durability: WAL journal with synchronous=FULL. A commit appends the changed
// pages to the WAL and fsyncs it once, so a returned commit() survives a power
// cut, and a torn append is discarded on the next open by the WAL checksums.
// The rollback journal needs about three fsyncs per commit (measured 4-6x the
// cost, see bench_prefs); WAL with synchronous=NORMAL skips the fsync and can
// lose the last few committed frames on power loss. A new profile is built
// under a temporary name and renamed into place, so no crash leaves it half-made.
// Opening reads the file read-only first: a file found damaged is set aside
// exactly as it was.

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kApplicationId = 0x49524f4e;  // "IRON"
constexpr int kFormatVersion = 1;
constexpr const char* kComponent = "prefs";

constexpr const char* kCreateSchema =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;"
    "PRAGMA application_id = 1230131022;"
    "PRAGMA user_version = 1;"
    "COMMIT;";
static_assert(kApplicationId == 1230131022);

// Sidecar files SQLite keeps beside a database; they travel with it when it is set aside.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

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

// What an existing file turned out to be.
enum class Found {
    profile,      // sound, entries loaded
    empty,        // an SQLite file with nothing in it yet (first launch cut short)
    damaged,      // garbage, truncated, corrupt, someone else's schema or values
    unavailable,  // could not be read right now (locked, I/O, permissions): leave it alone
};

struct Inspection {
    Found found = Found::unavailable;
    int code = SQLITE_OK;  // SQLite's result when it could not say
    std::string why;
    EntryMap entries;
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
        return std::move(out);
    };
    auto damaged = [&](std::string why) {
        out.found = Found::damaged;
        out.why = std::move(why);
        return std::move(out);
    };

    {
        sqlite3_stmt* raw = nullptr;
        rc = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &raw, nullptr);
        Stmt check(raw);
        if (rc != SQLITE_OK) return fail(rc, db_error(db.get()));
        std::string verdict;
        while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
            if (!verdict.empty()) continue;
            const auto* text = sqlite3_column_text(check.get(), 0);
            verdict = text ? reinterpret_cast<const char*>(text) : "";
        }
        if (rc != SQLITE_DONE) return fail(rc, db_error(db.get()));
        if (verdict != "ok") return damaged("integrity check: " + verdict);
    }

    const auto app_id = single_int(db.get(), "PRAGMA application_id", rc);
    if (!app_id) return fail(rc, db_error(db.get()));
    const auto version = single_int(db.get(), "PRAGMA user_version", rc);
    if (!version) return fail(rc, db_error(db.get()));
    const auto objects = single_int(db.get(), "SELECT count(*) FROM sqlite_schema", rc);
    if (!objects) return fail(rc, db_error(db.get()));

    if (*app_id == 0 && *version == 0 && *objects == 0) {
        out.found = Found::empty;
        return out;
    }
    if (*app_id != kApplicationId)
        return damaged(fmt::format("not an Ironstreet profile (application id {:#x})", *app_id));
    if (*version != kFormatVersion)
        return damaged(fmt::format("expected profile format {}, found {}", kFormatVersion, *version));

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
        if (found != "key (key), value")
            return damaged(fmt::format("table prefs: expected columns key (key), value, found {}",
                                       found.empty() ? "no table" : found));
    }

    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db.get(), "SELECT key, value FROM prefs", -1, &raw, nullptr);
    Stmt rows(raw);
    if (rc != SQLITE_OK) return fail(rc, db_error(db.get()));
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(rows.get(), 0) != SQLITE_TEXT) return damaged("a key that is not text");
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0));
        std::string key(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 0)));
        Value v;
        switch (sqlite3_column_type(rows.get(), 1)) {
        case SQLITE_INTEGER: {
            const std::int64_t i = sqlite3_column_int64(rows.get(), 1);
            if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
                return damaged(fmt::format("key \"{}\": expected a 32-bit int, found {}", key, i));
            v = int_value(static_cast<int>(i));
            break;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(rows.get(), 1);
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                return damaged(fmt::format("key \"{}\": expected a float, found {}", key, d));
            v = float_value(static_cast<float>(d));
            break;
        }
        case SQLITE_NULL: v = float_value(std::numeric_limits<float>::quiet_NaN()); break;
        default: return damaged(fmt::format("key \"{}\": expected an int or float, found text or bytes", key));
        }
        out.entries.emplace(std::move(key), Entry{v, v, true, false});
    }
    if (rc != SQLITE_DONE) return fail(rc, db_error(db.get()));
    out.found = Found::profile;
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
    fs::remove(temp, ec);
    for (const char* c : kCompanions) fs::remove(with_suffix(temp, c), ec);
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
    }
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

class PrefsStore::Impl {
public:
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
    }

    // Opens the read-write connection on a sound profile.
    bool attach(const fs::path& file, std::string& why) {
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

        if (!exec(db.get(), "PRAGMA synchronous = FULL", why)) return false;

        begin_ = prepare(db.get(), "BEGIN IMMEDIATE");
        upsert_ = prepare(db.get(),
                          "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                          "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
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
                log::error(kComponent, "{}: could not save {} changed keys ({}); will retry at the next commit",
                           file_.string(), changed, why);
            failing_ = true;
            return false;
        }
        if (failing_) log::info(kComponent, "{}: saving again", file_.string());
        failing_ = false;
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
            log::error(kComponent, "{}: {} ({}); this run keeps the profile in memory only", name, what, why);
            return PrefsStore(std::move(impl));
        };

        if (!make_parent_folders(file, why)) return memory_only("cannot create the profile folder");

        // A journal whose database is gone would be replayed into a new one.
        bool journal_left = false;
        for (const char* c : kCompanions)
            journal_left = journal_left || (std::string_view(c) != "-shm" && path_taken(with_suffix(file, c)));

        bool create = true, replace = false;
        const bool exists = path_taken(file);
        if (exists || journal_left) {
            Inspection found;
            if (exists) {
                found = inspect(file, SQLITE_OPEN_READONLY);
                // A hot journal or an unrecovered WAL needs SQLite to write
                // before anything can be read: let it, it is how the file heals.
                if (found.found == Found::unavailable && (found.code & 0xff) == SQLITE_READONLY)
                    found = inspect(file, SQLITE_OPEN_READWRITE);
            } else {
                found = Inspection{Found::damaged, SQLITE_OK, "journal without its database", {}};
            }
            switch (found.found) {
            case Found::profile:
                impl->load(std::move(found.entries));
                create = false;
                break;
            case Found::empty: replace = true; break;
            case Found::unavailable: why = found.why; return memory_only("cannot read the profile");
            case Found::damaged: {
                const auto aside = set_aside(file, why);
                if (!aside) {
                    why = found.why + "; " + why;
                    return memory_only("damaged profile could not be set aside");
                }
                log::error(kComponent, "{}: damaged profile ({}); set aside as {}, starting a fresh profile", name,
                           found.why, aside->string());
                break;
            }
            }
        }
        if (create && !create_profile(file, replace, why)) return memory_only("cannot create the profile");
        if (!impl->attach(file, why)) return memory_only("cannot open the profile for writing");
        return PrefsStore(std::move(impl));
    } catch (const std::exception& e) {
        // Allocation or path conversion failures: still a usable store.
        log::error(kComponent, "{}: cannot open the profile ({}); this run keeps the profile in memory only",
                   file.string(), e.what());
        return PrefsStore(std::make_unique<Impl>());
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

const fs::path& PrefsStore::file() const {
    static const fs::path none;
    return impl_ ? impl_->file() : none;
}

}  // namespace engine
