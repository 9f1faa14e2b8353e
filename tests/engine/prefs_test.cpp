// Profile store: values survive a reopen, unchanged writes cost nothing, a
// killed writer never leaves a lost or half-written frame, and a damaged file
// is set aside untouched while a fresh profile starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <fmt/format.h>

#include "engine/log.h"
#include "engine/prefs.h"
#include "support/small_disk.h"
#include "support/log_guard.h"

// Exercises the profile store against real files on disk and against the in-memory store it falls
// back to. Most tests follow one path: write a profile through the store or through raw SQLite,
// close it, change its bytes or its surroundings, open it again and compare values, log lines and
// leftover files. Closing matters in that path, because destroying or replacing a store commits
// it, folds its write-ahead log into the database and frees the profile for the next opener.
// Helpers at the top read and write raw bytes, collect the store's logged errors from a chosen log
// index and run SQL directly on a file. Parameterized suites supply tables of writes, damages and
// environments to shared test bodies.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::PrefsStore;

// A file that cannot be opened gives nullopt while an empty one gives an empty string, so callers
// can tell a missing log from an empty log. Those that dereference the result directly need the
// file to exist.
std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the bytes can be read back by a store opened on the next line. Existing content is replaced, not
// appended to.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Appends plain text to the last path component: "profile.db" with "-wal" becomes
// "profile.db-wal", where operator/ would have made a file inside a folder. The path is taken by
// value, so the caller's copy stays as it was.
fs::path with_suffix(fs::path p, const std::string& suffix) { return p += suffix; }

// Compares file contents without printing them.
::testing::AssertionResult holds_bytes(const fs::path& p, const std::optional<std::string>& want) {
    // Compares optionals, so a wanted nullopt succeeds exactly when the file cannot be read. The
    // check on a newer profile's log relies on this, since there may have been no log before the
    // store was opened.
    const auto got = read_file(p);
    if (got == want) return ::testing::AssertionSuccess();
    auto describe = [](const std::optional<std::string>& b) { return b ? std::to_string(b->size()) + " bytes" : std::string("no file"); };
    // Only sizes go into the message, as these are binary files of several kilobytes. When both
    // sizes agree the extra note says the content differs, otherwise the message would read as if
    // nothing were wrong.
    return ::testing::AssertionFailure() << p << " holds " << describe(got) << ", expected " << describe(want)
                                         << (got && want && got->size() == want->size() ? " (other content)" : "");
}

// The standard fixes the output sequence of mt19937_64, so a given seed yields the same garbage on
// each run and a failure can be reproduced. One draw is spent per byte and only its lowest eight
// bits are used.
std::string random_bytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xff);
    return out;
}

// Callers take engine::log::next_index() before the action they examine and pass it here, so
// errors logged earlier stay out of the count. Lines of other components or other levels are
// skipped.
std::vector<engine::log::Line> prefs_errors(std::uint64_t from) {
    std::vector<engine::log::Line> out;
    for (auto& line : engine::log::since(from))
        if (line.level == engine::log::Level::error && line.component == "prefs") out.push_back(line);
    return out;
}

// Floats compare by bits: NaN and -0.0 must come back as themselves.
void expect_contents(const PrefsStore& got, const std::map<std::string, int>& ints,
                     const std::map<std::string, float>& floats) {
    EXPECT_EQ(got.all_ints(), ints);
    const auto g = got.all_floats();
    // Must stop the helper on a mismatch: the loop below tests only the first map's end, so with
    // fewer expected floats the second iterator would run past its map. The assertion leaves this
    // helper only, not the calling test.
    ASSERT_EQ(g.size(), floats.size());
    for (auto gi = g.begin(), wi = floats.begin(); gi != g.end(); ++gi, ++wi) {
        // Both maps iterate in key order, so with equal sizes the pairs line up and a missing key
        // shows up as a key mismatch here.
        EXPECT_EQ(gi->first, wi->first);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(gi->second), std::bit_cast<std::uint32_t>(wi->second))
            << "key " << gi->first << ": " << gi->second << " vs " << wi->second;
    }
}

// Result of SQLite's own full check, read-only so it changes nothing.
std::string integrity_of(const fs::path& file) {
    sqlite3* db = nullptr;
    // Stays as the answer when the open below fails, so a caller comparing with "ok" fails with a
    // readable reason.
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        // A sound database yields a single row reading "ok"; otherwise the rows describe problems
        // and the first one is enough for the message. The text belongs to the statement, so it is
        // copied into verdict before the statement is finalized.
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        else
            verdict = sqlite3_errmsg(db);
        // Has to come before the close: sqlite3_close refuses a connection that still has an
        // unfinalized statement. Finalizing a null statement, as after a failed prepare, does
        // nothing.
        sqlite3_finalize(s);
    }
    // Also reached after a failed open, because SQLite normally hands back a connection object
    // even then and it has to be released.
    sqlite3_close(db);
    return verdict;
}

// Runs one or more statements separated by semicolons and stops at the first that fails. The
// assertion marks the test as failed but returns from this helper only, so a caller carries on
// after it.
void sql(sqlite3* db, const char* text) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, text, nullptr, nullptr, &message);
    // Copied before sqlite3_free, since SQLite allocated the message and the pointer is invalid
    // afterwards. On success the pointer is null and the text stays empty.
    const std::string why = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text << ": " << why;
}

// A private folder per test, removed afterwards. (Any error the store logs
// fails the test unless the test declares it, as in every test program.)
class PrefsFileTest : public ::testing::Test {
protected:
    // Builds the folder name from the process id, the suite and the test, so test programs running
    // at the same time do not share a profile. That matters because a profile accepts one store at
    // a time.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Parameterized tests have names such as "Prefs/PrefsDamage", whose slash would otherwise
        // create nested folders. The cast is needed because isalnum is undefined for negative char
        // values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        dir_ = fs::temp_directory_path() / ("ironstreet_prefs_" + std::to_string(::getpid()) + "_" + name);
        // Removes what an earlier process with the same id may have left when it died before
        // TearDown. A leftover profile or set-aside file would shift the numbers the tests expect.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        log_from_ = engine::log::next_index();
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed
        // leaves the test's own verdict alone.
        fs::remove_all(dir_, ec);
    }

    fs::path file() const { return dir_ / "profile.db"; }
    // Names a set-aside file the way the tests expect the store to: "profile.db.damaged-1" for the
    // first, counting up from 1. The log of the same damage adds "-wal" after the number.
    fs::path aside(int n) const { return with_suffix(file(), ".damaged-" + std::to_string(n)); }

    // Looks at the names directly inside dir_, not in subfolders, and matches both a set-aside
    // database and its log.
    bool any_set_aside() const {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find(".damaged-") != std::string::npos) return true;
        return false;
    }

    fs::path dir_;
    std::uint64_t log_from_ = 0;
};

// ---- values survive a reopen ------------------------------------------------

struct Stored {
    std::string key;
    // Selects which of the two numbers below counts; the other is filler. It also decides which
    // getter must return zero after the reopen.
    bool is_float;
    int i;
    float f;
};

const std::vector<Stored>& stored_values() {
    // The key with a NUL inside is built with an explicit length, 3 + 1 + 6 = 10, because
    // constructing a string from the bare literal would stop at "nul". The test later checks that
    // no key "nul" exists, which is what a cut key would have become.
    static const std::vector<Stored> values = {
        {"coins", false, 1250, 0},
        {"int_min", false, std::numeric_limits<int>::min(), 0},
        {"int_max", false, std::numeric_limits<int>::max(), 0},
        {"zero_int", false, 0, 0},  // present, not missing
        {"volume", true, 0, 0.8f},
        {"negative_zero", true, 0, -0.0f},
        {"denormal", true, 0, std::numeric_limits<float>::denorm_min()},
        {"float_max", true, 0, std::numeric_limits<float>::max()},
        {"minus_inf", true, 0, -std::numeric_limits<float>::infinity()},
        {"nan", true, 0, std::numeric_limits<float>::quiet_NaN()},
        {"whole_float", true, 0, 3.0f},  // must not come back as an int
        {"", false, 5, 0},
        {"it's \"quoted\"", false, 6, 0},
        {"'); DROP TABLE prefs; --", false, 7, 0},
        {std::string("nul\0inside", 10), false, 8, 0},
        {"k\xc3\xa9y", true, 0, 1.5f},
        {std::string(300, 'k'), false, 9, 0},
    };
    return values;
}

TEST_F(PrefsFileTest, EveryValueAndKeySurvivesReopen) {
    const fs::path nested = dir_ / "not" / "yet" / "there" / "profile.db";  // folders are created
    {
        // The block ends before the second open, so the values read afterwards come from the file
        // and the profile is no longer held by this store.
        auto store = PrefsStore::open(nested);
        ASSERT_EQ(store.file(), nested);
        for (const auto& v : stored_values()) {
            if (v.is_float)
                store.set_float(v.key, v.f);
            else
                store.set_int(v.key, v.i);
        }
        ASSERT_TRUE(store.commit());
    }
    auto store = PrefsStore::open(nested);
    for (const auto& v : stored_values()) {
        SCOPED_TRACE("key \"" + v.key + "\"");
        EXPECT_TRUE(store.has_key(v.key));
        if (v.is_float) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(store.get_float(v.key)), std::bit_cast<std::uint32_t>(v.f))
                << "read " << store.get_float(v.key) << ", wrote " << v.f;
            // A key holding a float reads as zero through the integer getter, not as a rounded
            // value: 3.0f must give 0 here, not 3.
            EXPECT_EQ(store.get_int(v.key), 0);
        } else {
            EXPECT_EQ(store.get_int(v.key), v.i);
        }
    }
    // Nothing extra: no key cut at its NUL, no row lost to a key that looks like SQL.
    EXPECT_FALSE(store.has_key("nul"));
    // Totals catch additions that the loop over known keys cannot see. The table has 17 entries, 8
    // floats and 9 ints, so a row loaded under both kinds or under a mangled key makes one of the
    // sizes too large.
    std::size_t floats = 0;
    for (const auto& v : stored_values()) floats += v.is_float ? 1 : 0;
    EXPECT_EQ(store.all_floats().size(), floats);
    EXPECT_EQ(store.all_ints().size(), stored_values().size() - floats);
    EXPECT_FALSE(store.dirty()) << "loading is not a change";
}

TEST_F(PrefsFileTest, DestructionCommitsIncludingAStoreReplacedByMove) {
    const fs::path other = dir_ / "other" / "other.db";  // one store per folder
    {
        // No store in this block calls commit. The values can reach the files only through
        // destruction or through the move assignment below, which is the behaviour under test.
        auto a = PrefsStore::open(file());
        a.set_int("coins", 5);
        // The pending, uncommitted "coins" must travel with the move, and the moved-from store
        // must not write over the profile when it is destroyed later.
        PrefsStore b = std::move(a);
        b.set_int("gems", 2);

        auto c = PrefsStore::open(other);
        c.set_float("volume", 0.25f);
        // Before taking over b's profile, c has to commit and release its own. If the assignment
        // merely overwrote it, "volume" would be missing from other.db at the end.
        c = std::move(b);  // other.db's store dies here, uncommitted
        EXPECT_EQ(c.file(), file());
    }
    auto profile = PrefsStore::open(file());
    EXPECT_EQ(profile.get_int("coins"), 5);
    EXPECT_EQ(profile.get_int("gems"), 2);
    EXPECT_EQ(PrefsStore::open(other).get_float("volume"), 0.25f);
}

TEST_F(PrefsFileTest, MissingKeysReadZeroAndReadingAddsNothing) {
    auto on_file = PrefsStore::open(file());
    auto in_memory = PrefsStore::in_memory();
    EXPECT_TRUE(in_memory.file().empty());
    // The fallback store has to behave like the one on file, so both go through the same checks.
    // The game keeps using the same calls when a profile cannot be opened.
    for (PrefsStore* store : {&on_file, &in_memory}) {
        SCOPED_TRACE(store->file().empty() ? "in memory" : "on file");
        EXPECT_EQ(store->get_int("unlock_level"), 0);
        EXPECT_EQ(store->get_float("unlock_level"), 0.0f);
        EXPECT_FALSE(store->has_key("unlock_level")) << "a read created the key";
        EXPECT_FALSE(store->dirty());
        EXPECT_TRUE(store->all_ints().empty());
        EXPECT_TRUE(store->all_floats().empty());
    }
}

// ---- ints and floats share one key namespace --------------------------------

struct NamespaceCase {
    const char* name;
    // Runs against a newly opened, empty profile; only the key "k" is examined afterwards.
    std::function<void(PrefsStore&)> writes;
    bool is_float;  // the kind the key ends with
    int i;
    float f;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const NamespaceCase& c, std::ostream* os) { *os << c.name; }


class PrefsNamespace : public PrefsFileTest, public ::testing::WithParamInterface<NamespaceCase> {};

TEST_P(PrefsNamespace, LastWriteDecidesTheKindBeforeAndAfterReopen) {
    const NamespaceCase c = GetParam();
    // Asks the getters and the full listings about the same key, because a store could answer one
    // correctly and still keep a stale entry in the other. Exactly one of the two counts must be
    // 1, and the getter of the other kind must give zero.
    auto check = [&](const PrefsStore& store, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(store.has_key("k"));
        EXPECT_EQ(store.get_int("k"), c.is_float ? 0 : c.i);
        EXPECT_EQ(store.get_float("k"), c.is_float ? c.f : 0.0f);
        EXPECT_EQ(store.all_ints().count("k"), c.is_float ? 0u : 1u);
        EXPECT_EQ(store.all_floats().count("k"), c.is_float ? 1u : 0u);
    };
    {
        auto store = PrefsStore::open(file());
        c.writes(store);
        check(store, "in memory");
    }
    // The first store went out of scope just above and committed on its way, so this opens what
    // reached the file. It shows whether the last kind, and not merely the last number, was
    // stored.
    check(PrefsStore::open(file()), "after reopen");
}

// The last argument turns each case name into part of the test name. GoogleTest accepts only
// letters, digits and underscores there and requires the names to be unique within the suite, so
// new cases have to follow that.
INSTANTIATE_TEST_SUITE_P(
    Prefs, PrefsNamespace,
    ::testing::Values(
        NamespaceCase{"int_then_float", [](PrefsStore& s) { s.set_int("k", 7); s.set_float("k", 2.5f); }, true, 0, 2.5f},
        NamespaceCase{"float_then_int", [](PrefsStore& s) { s.set_float("k", 2.5f); s.set_int("k", 7); }, false, 7, 0},
        // Same number, other kind: still a change, or the key stays an int.
        NamespaceCase{"int_then_equal_float", [](PrefsStore& s) { s.set_int("k", 3); s.set_float("k", 3.0f); }, true, 0, 3.0f},
        NamespaceCase{"kind_changed_after_commit",
                      [](PrefsStore& s) {
                          // The first kind is already on file when the second write comes, so the
                          // commit has to replace a stored row instead of settling the matter in
                          // memory.
                          s.set_int("k", 7);
                          ASSERT_TRUE(s.commit());
                          s.set_float("k", 1.0f);
                      },
                      true, 0, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- unchanged writes are not changes and cost no I/O -----------------------

struct ChangeCase {
    const char* name;
    // Applied once to a committed profile holding coins 7, volume 0.5 and broken NaN. The expected
    // flag below is relative to that baseline.
    std::function<void(PrefsStore&)> frame;
    // Expected value of dirty() after the frame, and also whether the commit may alter the files.
    bool changes;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }


// Every byte SQLite keeps for the store: no write, no checkpoint, no read lock taken.
struct FileBytes {
    // Optional, so that a log which appears or disappears between two snapshots counts as a
    // difference, even if it is empty.
    std::optional<std::string> db, wal, shm;
    bool operator==(const FileBytes&) const = default;
};

class PrefsChange : public PrefsFileTest, public ::testing::WithParamInterface<ChangeCase> {
protected:
    // Reads the files as plain bytes instead of through SQLite, whose own connection could alter
    // the log or its shared index and so disturb the comparison.
    FileBytes bytes() const {
        return {read_file(file()), read_file(with_suffix(file(), "-wal")), read_file(with_suffix(file(), "-shm"))};
    }
};

TEST_P(PrefsChange, OnlyRealChangesAreWritten) {
    const ChangeCase c = GetParam();
    // Held in an optional so that the test can destroy the store at a chosen moment, before the
    // profile is opened again at the end.
    std::optional<PrefsStore> store = PrefsStore::open(file());
    store->set_int("coins", 7);
    store->set_float("volume", 0.5f);
    store->set_float("broken", std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(store->commit());
    // Taken after the baseline commit and before the frame runs, so a later difference can come
    // only from the frame or its commit.
    const FileBytes before = bytes();
    ASSERT_TRUE(before.wal.has_value()) << "the store should keep a WAL while open";

    c.frame(*store);
    // Checked before the commit, which clears the flag. A store that reported a change for an
    // equal value would write on frames where nothing happened.
    EXPECT_EQ(store->dirty(), c.changes);
    // Must succeed with nothing to write as well, so that the game can call it on each frame
    // without looking at dirty() first.
    EXPECT_TRUE(store->commit());
    EXPECT_FALSE(store->dirty());
    if (c.changes) {
        EXPECT_FALSE(bytes() == before) << "a change was not written";
    } else {
        EXPECT_TRUE(bytes() == before) << "a frame without change touched the files";
    }

    // What reopens is what memory held, either way.
    const auto ints = store->all_ints();
    const auto floats = store->all_floats();
    // Destroys the store so that the next line can open the profile. The two maps above were
    // copied while it still existed.
    store.reset();
    expect_contents(PrefsStore::open(file()), ints, floats);
}

// The verdict compares with the last committed state, not with the last call: coins going 7, 8, 7
// ends where it began and is no change. Going from int 7 to float 7.0 is one, since the kind
// differs, and so is a new key holding 0, since a missing key and a zero are distinguished by
// has_key.
INSTANTIATE_TEST_SUITE_P(
    Prefs, PrefsChange,
    ::testing::Values(
        ChangeCase{"same_int", [](PrefsStore& s) { s.set_int("coins", 7); }, false},
        ChangeCase{"same_float", [](PrefsStore& s) { s.set_float("volume", 0.5f); }, false},
        // NaN != NaN: compared as numbers, this would write every frame.
        ChangeCase{"same_nan", [](PrefsStore& s) { s.set_float("broken", std::numeric_limits<float>::quiet_NaN()); }, false},
        ChangeCase{"changed_and_changed_back", [](PrefsStore& s) { s.set_int("coins", 8); s.set_int("coins", 7); }, false},
        ChangeCase{"reads_only",
                   [](PrefsStore& s) {
                       (void)s.get_int("coins");
                       (void)s.get_float("missing");
                       (void)s.has_key("missing");
                       (void)s.all_ints();
                   },
                   false},
        ChangeCase{"nothing", [](PrefsStore&) {}, false},
        ChangeCase{"new_int_value", [](PrefsStore& s) { s.set_int("coins", 8); }, true},
        ChangeCase{"int_becomes_equal_float", [](PrefsStore& s) { s.set_float("coins", 7.0f); }, true},
        ChangeCase{"new_key_holding_zero", [](PrefsStore& s) { s.set_int("fresh", 0); }, true},
        ChangeCase{"nan_becomes_number", [](PrefsStore& s) { s.set_float("broken", 1.0f); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefsFileTest, FailedCommitKeepsChangesAndReportsOnce) {
    test::ExpectErrors expected("prefs", "");
    auto store = PrefsStore::open(file());
    store.set_int("coins", 1);
    ASSERT_TRUE(store.commit());

    // Another connection holds the write lock, as a second copy of the game would.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once instead of at the first write, so the store's next
    // commit is certain to find it held.
    sql(other, "BEGIN IMMEDIATE");

    store.set_int("coins", 2);
    EXPECT_FALSE(store.commit());
    EXPECT_TRUE(store.dirty()) << "the failed frame's changes were dropped";
    // Adds a second change on top of the one that could not be saved. Both have to be pending
    // together, so that the first successful commit writes coins 2 and gems 3.
    store.set_int("gems", 3);
    EXPECT_FALSE(store.commit());
    const auto errors = prefs_errors(log_from_);
    // Two commits have failed by now, yet only the first may log. At one commit per frame, a lock
    // held for long would otherwise flood the log.
    ASSERT_EQ(errors.size(), 1u) << "a lasting failure must not log every frame";
    EXPECT_NE(errors[0].text.find(file().string()), std::string::npos) << errors[0].text;

    sql(other, "ROLLBACK");
    sqlite3_close(other);
    // The same store recovers by itself once the lock is gone: no value is set again, the pending
    // changes are enough.
    EXPECT_TRUE(store.commit());
    EXPECT_FALSE(store.dirty());
    store = PrefsStore::in_memory();  // closes the file

    // Shows that the changes are on file, not just that commit returned true. The assignment above
    // was needed first, as the profile admits one store at a time.
    auto reopened = PrefsStore::open(file());
    EXPECT_EQ(reopened.get_int("coins"), 2);
    EXPECT_EQ(reopened.get_int("gems"), 3);
}

// ---- a killed writer loses at most the frame it was in ------------------------

// The crash writer's standard output: "start" before it opens the store,
// then one committed frame number a line.
class WriterOutput {
public:
    // Takes ownership of the descriptor and closes it in the destructor.
    explicit WriterOutput(int fd) : fd_(fd) {}
    // Copying is forbidden because two objects would close the same descriptor, and the second
    // close could hit an unrelated file opened in between.
    WriterOutput(const WriterOutput&) = delete;
    WriterOutput& operator=(const WriterOutput&) = delete;
    ~WriterOutput() { ::close(fd_); }

    // Reads what is there within timeout_ms; false on timeout or end of output.
    bool pump(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        // Zero means the time ran out and a negative value an error; both end the reading. The
        // read after it cannot block, because poll has reported something to collect or the end of
        // the pipe.
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // A read of zero bytes is the end of the output, which comes when no process holds the
        // writing end any more.
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        // A read can end in the middle of a line, so only text up to a newline is consumed and the
        // rest waits for the next call. After "12\n1", frame 12 is recorded and "1" stays in the
        // buffer; taken at once it might be the start of 13.
        for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, nl + 1)) {
            const std::string line = buffer_.substr(0, nl);
            if (line == "start") {
                started_ = true;
            } else {
                last_ = std::stoi(line);
                ++frames_;
            }
        }
        return true;
    }
    // Meant for after the writer's death: what it had printed is still in the pipe and counts as
    // reported. The loop ends at the end of output, or after ten seconds without data.
    void drain() {
        while (pump(10000)) {
        }
    }
    bool started() const { return started_; }
    // Counts lines received in this run, whereas last() is the number printed on the latest one.
    // The two differ when a writer's numbering does not begin at 1.
    int frames() const { return frames_; }
    int last() const { return last_; }  // 0 before the first frame

private:
    int fd_;
    std::string buffer_;
    bool started_ = false;
    int frames_ = 0;
    int last_ = 0;
};

// Kills and reaps the child however the test leaves.
struct ChildGuard {
    // Minus one means there is no child to kill.
    pid_t pid = -1;
    // Returns the wait status so the caller can see how the child ended, or zero when there was
    // none. Resetting pid makes the later call from the destructor do nothing; once reaped, the
    // number could belong to another process.
    int kill_and_wait() {
        int status = 0;
        // The guard is vital: kill with a pid of -1 signals all processes the user is allowed to
        // signal.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            pid = -1;
        }
        return status;
    }
    ~ChildGuard() { kill_and_wait(); }
};

TEST_F(PrefsFileTest, KilledWriterNeverLosesACommittedFrameNorTearsOne) {
    const fs::path writer = fs::path(IRONSTREET_TEST_HELPER_DIR) / "prefs_crash_writer";
    ASSERT_TRUE(fs::exists(writer)) << writer;

    std::mt19937_64 rng(0x5eed'1e57);  // fixed: the same kill moments every run
    int stored = 0;                    // "frame" in file() as the last reopen found it
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Some runs start a new file, so kills also land while it is created.
        const bool fresh = run == 0 || rng() % 3 == 0;
        // Fresh runs each have a file of their own, while the others continue on file(), so that
        // one profile lives through many kills in a row.
        const fs::path target = fresh ? dir_ / ("fresh_" + std::to_string(run) + ".db") : file();
        // The least frame number the reopened file must hold. On a continued profile a writer
        // killed before printing anything must still leave the earlier progress in place.
        const int before = fresh ? 0 : stored;

        int fds[2];
        // With O_CLOEXEC the child loses both original descriptors when it starts. The copy that
        // dup2 places on its standard output does not carry the flag and stays open.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // Kept as named strings because posix_spawn takes an array of mutable char pointers, and
        // the buffers must outlive the call.
        std::string exe = writer.string(), arg = target.string();
        char* argv[] = {exe.data(), arg.data(), nullptr};
        // Declared before the spawn, so a failing assertion further down, which returns from the
        // test, still kills and reaps the writer.
        ChildGuard child;
        const int spawned = ::posix_spawn(&child.pid, exe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's writing end is closed by now. Were it still open, the pipe would have no
        // end after the writer's death and drain would wait out its full timeout. Wrapping the
        // reading end before the assertion also closes it if the spawn failed.
        WriterOutput out(fds[0]);
        // posix_spawn returns the error number itself instead of setting errno, hence strerror on
        // the result.
        ASSERT_EQ(spawned, 0) << std::strerror(spawned);

        // New files and a third of the others are killed in the first
        // milliseconds (open, creation, first commits), the rest mid-stream.
        if (fresh || rng() % 3 == 0) {
            while (!out.started()) ASSERT_TRUE(out.pump(30000)) << "the writer never started";
            ::usleep(static_cast<useconds_t>(rng() % 8000));  // opening a new file takes ~5 ms
        } else {
            // Between 1 and 20 frames: a remainder of 0 gives 1 and a remainder of 19 gives 20.
            // The short sleep afterwards moves the kill away from the moment a frame was printed.
            const int wanted = 1 + static_cast<int>(rng() % 20);
            while (out.frames() < wanted)
                ASSERT_TRUE(out.pump(30000)) << "the writer stopped reporting after " << out.frames() << " frames";
            ::usleep(static_cast<useconds_t>(rng() % 1000));
        }
        const int status = child.kill_and_wait();
        // Lines printed between the last pump and the kill are still in the pipe. Skipping this
        // would set the required frame too low and hide a lost commit.
        out.drain();
        // A writer that ended by itself was not killed during its work, so the run would prove
        // nothing about crashes.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself, status " << status;

        // With 40 stored before and nothing printed, last() is 0 and the requirement stays 40; the
        // file may then hold 40, or 41 if the kill fell between a commit and its print.
        const int reported = std::max(before, out.last());
        // The kill may have come before the file was created. The store then makes a new one and
        // the frame below reads as 0.
        if (fs::exists(target)) {
            // Checked before the store opens the file, since opening could repair or replace it
            // and hide what the crash had left.
            EXPECT_EQ(integrity_of(target), "ok");
        }
        {
            auto store = PrefsStore::open(target);
            ASSERT_EQ(store.file(), target) << "the store fell back to memory";
            const int frame = store.get_int("frame");
            EXPECT_GE(frame, reported) << "a frame reported as committed was lost";
            // The writer prints a frame only after committing it: one more at most.
            EXPECT_LE(frame, reported + 1);
            // One commit writes several keys that depend on the frame number, so a torn frame
            // shows as disagreement. For frame 37 they must be 111, 18.5 and slot_5 = 37, and the
            // frame before must still be visible as slot_4 = 36.
            if (frame > 0) {
                EXPECT_EQ(store.get_int("frame_x3"), 3 * frame) << "frame " << frame << " was torn";
                EXPECT_EQ(store.get_float("frame_half"), static_cast<float>(frame) * 0.5f) << "frame " << frame;
                EXPECT_EQ(store.get_int("slot_" + std::to_string(frame % 16)), frame) << "frame " << frame;
                // Frame 1 has no predecessor, so its slot_0 would not exist yet.
                if (frame > 1) {
                    EXPECT_EQ(store.get_int("slot_" + std::to_string((frame - 1) % 16)), frame - 1) << "frame " << frame;
                }
            } else {
                // Frame 0 means that no commit went through, and then none of its companions may
                // be present either.
                EXPECT_FALSE(store.has_key("frame_x3"));
            }
            // Becomes the lower bound for the next run on file(). Fresh files are used once and
            // must not affect it.
            if (!fresh) stored = frame;
        }
        ASSERT_FALSE(any_set_aside()) << "a crash left a file the store took for damaged";
    }
    // Guards against a test that passes without progress: at least one run must have continued
    // file() and left a committed frame in it.
    EXPECT_GT(stored, 0);
}

// ---- a damaged file is set aside untouched ----------------------------------

// A sound profile of many pages, closed (its WAL folded in).
void write_real_profile(const fs::path& file) {
    auto store = PrefsStore::open(file);
    // Each value equals the number in its key, so a pair that survives damage can be verified on
    // its own, without a copy of the original table. Together with the volume the profile holds
    // 2001 values.
    for (int i = 0; i < 2000; ++i) store.set_int("old_key_" + std::to_string(i), i);
    store.set_float("old_volume", 0.5f);
}

void resize(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

// Works on the file without the store, so whatever check the store keeps beside a value is not
// renewed when SQL changes that value. The file is created if it does not exist.
void write_sqlite(const fs::path& file, const char* text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sql(db, text);
    sqlite3_close(db);
}

struct DamageCase {
    const char* name;
    // Has to create the file itself: this suite calls it on an empty folder, unlike the later
    // suite, which damages a profile already written.
    std::function<void(const fs::path&)> damage;
    int kept = 0;  // values of write_real_profile that still verify; -1: any number
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }


class PrefsDamage : public PrefsFileTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(PrefsDamage, SetAsideUnchangedReportedAndAFreshProfileStarts) {
    test::ExpectErrors expected("prefs", "");
    GetParam().damage(file());
    // Taken after the damage and before the store sees the file, as it is the damaged content that
    // must be preserved.
    const auto original = read_file(file());
    ASSERT_TRUE(original.has_value());

    {
        auto store = PrefsStore::open(file());
        EXPECT_TRUE(holds_bytes(aside(1), original)) << "the damaged file was not kept byte for byte";
        const auto errors = prefs_errors(log_from_);
        // One line has to cover the whole event and name both the profile and the place where the
        // damaged copy went, since that is how a user would find it again.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find(file().string()), std::string::npos) << errors[0].text;
        EXPECT_NE(errors[0].text.find(aside(1).string()), std::string::npos) << errors[0].text;

        EXPECT_EQ(store.file(), file());
        // Whatever was kept is what the damaged file held, unchanged.
        for (const auto& [k, v] : store.all_ints())
            EXPECT_EQ(k, "old_key_" + std::to_string(v)) << "a kept value changed";
        for (const auto& [k, v] : store.all_floats()) EXPECT_TRUE(k == "old_volume" && v == 0.5f) << k << " = " << v;
        // Garbage and foreign databases give 0, and the profile with a text value gives 2001 - 1 =
        // 2000. How many rows survive a truncation depends on the page layout, so those cases use
        // -1 and rely on the pair checks above.
        if (GetParam().kept >= 0) {
            EXPECT_EQ(store.all_ints().size() + store.all_floats().size(), static_cast<std::size_t>(GetParam().kept));
        }
        store.set_int("coins", 3);
        EXPECT_TRUE(store.commit());
    }
    // A new starting point, because the error from the first open is still in the log and would
    // otherwise count against the fresh profile.
    const auto reopened_from = engine::log::next_index();
    auto store = PrefsStore::open(file());
    EXPECT_EQ(store.get_int("coins"), 3);
    EXPECT_TRUE(prefs_errors(reopened_from).empty()) << "the fresh profile was taken for damaged";
    EXPECT_FALSE(fs::exists(aside(2)));
    EXPECT_TRUE(holds_bytes(aside(1), original));
}

// The second case passes an explicit length of 16 to keep the NUL that ends SQLite's header
// string, and 16 + 8176 gives the same 8192 bytes as the first. It gets past a test of the header
// string alone, so the damage must be found further in.
INSTANTIATE_TEST_SUITE_P(
    Prefs, PrefsDamage,
    ::testing::Values(
        DamageCase{"garbage", [](const fs::path& f) { write_file(f, random_bytes(8192, 1)); }},
        DamageCase{"garbage_after_sqlite_header",
                   [](const fs::path& f) { write_file(f, std::string("SQLite format 3\0", 16) + random_bytes(8176, 2)); }},
        DamageCase{"truncated_to_half",
                   [](const fs::path& f) {
                       write_real_profile(f);
                       resize(f, fs::file_size(f) / 2);
                   },
                   -1},
        DamageCase{"truncated_to_first_page",
                   [](const fs::path& f) {
                       write_real_profile(f);
                       // Leaves the first page alone, with the file header and the schema but
                       // without the pages that hold the rows.
                       resize(f, 4096);
                   },
                   -1},
        DamageCase{"other_program_database",
                   [](const fs::path& f) { write_sqlite(f, "CREATE TABLE scores (name TEXT, score INT); INSERT INTO scores VALUES ('a', 1);"); }},
        DamageCase{"profile_with_other_columns",
                   [](const fs::path& f) {
                       write_sqlite(f, "PRAGMA application_id = 1230131022; PRAGMA user_version = 1;"
                                       "CREATE TABLE prefs (key TEXT PRIMARY KEY, amount, note);");
                   }},
        DamageCase{"profile_holding_text",
                   [](const fs::path& f) {
                       write_real_profile(f);
                       write_sqlite(f, "UPDATE prefs SET value = 'lots' WHERE key = 'old_key_7';");
                   },
                   2000}),  // every value but old_key_7
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefsFileTest, SecondDamageGetsTheNextNameAndKeepsTheFirst) {
    test::ExpectErrors expected("prefs", "");
    const std::string first = random_bytes(5000, 10), second = random_bytes(7000, 11);
    write_file(file(), first);
    // The temporary store dies at the end of the statement, committing coins into the fresh
    // profile and letting go of it, so the next line can overwrite the file with other garbage.
    PrefsStore::open(file()).set_int("coins", 1);
    write_file(file(), second);
    auto store = PrefsStore::open(file());

    EXPECT_TRUE(holds_bytes(aside(1), first)) << "the first set-aside file was overwritten";
    EXPECT_TRUE(holds_bytes(aside(2), second));
    ASSERT_EQ(prefs_errors(log_from_).size(), 2u);
    // The second error must name the second copy. A store that reused the first name would destroy
    // the only remains of the earlier profile.
    EXPECT_NE(prefs_errors(log_from_)[1].text.find(aside(2).string()), std::string::npos);
    EXPECT_FALSE(store.has_key("coins"));
}

// The WAL of a damaged file goes with it: left in place, it would be
// replayed into, or deleted by, the fresh profile.
TEST_F(PrefsFileTest, WalOfADamagedFileIsSetAsideWithIt) {
    test::ExpectErrors expected("prefs", "");
    const fs::path wal = with_suffix(file(), "-wal");
    std::optional<std::string> old_wal;
    PrefsStore::open(file()).set_int("coins", 1);  // closed: the WAL is folded in
    {
        auto store = PrefsStore::open(file());
        store.set_int("old_coins", 99);
        // The commit puts the change into the log, which has to be read while the store is open:
        // closing would fold it into the database and leave nothing to copy.
        ASSERT_TRUE(store.commit());
        // Holds this commit's pages only, not the whole database.
        old_wal = read_file(wal);
    }
    ASSERT_TRUE(old_wal.has_value());

    struct Layout {
        const char* name;
        bool with_main;  // false: the database itself is gone, its journal is not
    };
    for (const Layout layout : {Layout{"garbage database and its WAL", true}, Layout{"WAL without its database", false}}) {
        SCOPED_TRACE(layout.name);
        // Emptying the folder for each layout makes the numbering start again, so both can expect
        // ".damaged-1".
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (layout.with_main) write_file(file(), random_bytes(4096, 3));
        write_file(wal, *old_wal);

        auto store = PrefsStore::open(file());
        EXPECT_TRUE(holds_bytes(with_suffix(aside(1), "-wal"), old_wal));
        // Without a database there is nothing to set aside under the plain name, but its log still
        // gets the number. The log must not stay next to the new file, where SQLite would look for
        // it.
        EXPECT_EQ(fs::exists(aside(1)), layout.with_main);
        EXPECT_FALSE(store.has_key("old_coins")) << "old WAL frames reached the fresh profile";
        store.set_int("coins", 1);
        EXPECT_TRUE(store.commit());
        store = PrefsStore::in_memory();
        // Each temporary store is gone at the end of its statement, so these two opens follow one
        // another and do not compete for the profile.
        EXPECT_EQ(PrefsStore::open(file()).get_int("coins"), 1);
        EXPECT_EQ(PrefsStore::open(file()).has_key("old_coins"), false);
    }
}

// A file we cannot use right now is not damaged: it stays as it is, and the
// run goes on with the profile in memory.
TEST_F(PrefsFileTest, UnusableLocationIsReportedAndLeftAlone) {
    test::ExpectErrors expected("prefs", "");
    const fs::path blocker = dir_ / "blocker";
    write_file(blocker, "a plain file");
    // Two kinds of obstacle: a folder with the profile's own name, and below, a path whose parent
    // is a plain file, so that no folder can be created there.
    fs::create_directories(file());  // a folder where the profile should be

    for (const fs::path& where : {file(), blocker / "profile.db"}) {
        SCOPED_TRACE(where.string());
        const auto from = engine::log::next_index();
        auto store = PrefsStore::open(where);
        EXPECT_EQ(prefs_errors(from).size(), 1u);
        EXPECT_TRUE(store.file().empty());
        store.set_int("coins", 4);
        EXPECT_EQ(store.get_int("coins"), 4);
        // A commit succeeds in memory too. Otherwise a game running without a file would see a
        // failed save on each frame.
        EXPECT_TRUE(store.commit());
    }
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(read_file(blocker), "a plain file");
    EXPECT_FALSE(any_set_aside());
}

// A first launch cut short can leave a profile with nothing in it yet: that
// is a new profile, not a damaged one.
TEST_F(PrefsFileTest, EmptyProfileIsTakenAsNew) {
    struct Empty {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Empty cases[] = {
        {"zero-byte file", [](const fs::path& f) { write_file(f, ""); }},
        {"database without tables", [](const fs::path& f) { write_sqlite(f, "PRAGMA journal_mode = WAL;"); }},
    };
    for (const Empty& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the file through plain writes or SQL, not through the store, which would put its
        // own table in it.
        c.make(file());
        {
            auto store = PrefsStore::open(file());
            EXPECT_EQ(store.file(), file());
            store.set_int("coins", 2);
        }
        EXPECT_EQ(PrefsStore::open(file()).get_int("coins"), 2);
        EXPECT_FALSE(any_set_aside());
        // The next case must start without a file, as its SQL would otherwise run on the profile
        // just written.
        fs::remove(file());
    }
}

// A second copy of the game holding the profile: not damage, so the file
// stays where it is, whole.
TEST_F(PrefsFileTest, ProfileLockedByAnotherCopyIsLeftAlone) {
    test::ExpectErrors expected("prefs", "");
    PrefsStore::open(file()).set_int("coins", 12);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // In WAL mode BEGIN EXCLUSIVE alone still lets others read. Exclusive locking mode, set before
    // this connection first touches the file, shuts out readers too, so the store cannot even look
    // at the content.
    sql(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
    {
        auto store = PrefsStore::open(file());
        EXPECT_EQ(prefs_errors(log_from_).size(), 1u);
        EXPECT_TRUE(store.file().empty()) << "expected a run in memory";
    }
    sql(other, "COMMIT");
    // Exclusive locking mode holds its locks beyond the COMMIT, so it is the close that makes the
    // profile available again.
    sqlite3_close(other);
    EXPECT_FALSE(any_set_aside());
    EXPECT_EQ(PrefsStore::open(file()).get_int("coins"), 12);
}

// ---- damage SQLite's checks cannot see ----------------------------------------

// A small profile closed cleanly: its log folded in, one file on disk.
const std::map<std::string, int> kEarned = {{"coins", 1234}, {"unlock_level", 7}, {"gun_no", 3}, {"airstrike", 20}};

// Writes five values, four ints and one float. "Volume" is not in the table, which holds ints
// only, so the checks below treat it separately.
void write_earned_profile(const fs::path& file) {
    auto store = PrefsStore::open(file);
    for (const auto& [k, v] : kEarned) store.set_int(k, v);
    store.set_float("Volume", 0.8f);
}

// Every key the damaged file held either comes back with its value or is
// gone and the log says the profile was damaged: never a different number.
void expect_values_kept_or_reported(const PrefsStore& store, std::uint64_t log_from, const std::string& what) {
    // Collects losses over all the keys first; a single logged error is enough to account for
    // them. A wrong value, by contrast, fails at once, even if something was logged.
    bool missing = false;
    for (const auto& [k, v] : kEarned) {
        if (store.has_key(k)) {
            EXPECT_EQ(store.get_int(k), v) << what << ": key " << k << " changed silently";
        } else {
            missing = true;
        }
    }
    if (store.has_key("Volume")) {
        EXPECT_EQ(store.get_float("Volume"), 0.8f) << what;
    } else {
        missing = true;
    }
    if (missing) {
        EXPECT_FALSE(prefs_errors(log_from).empty()) << what << ": a value vanished without a word";
    }
}

TEST_F(PrefsFileTest, AFlippedBitAnywhereNeverChangesAValueSilently) {
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    const fs::path pristine = dir_ / "pristine.db";
    write_earned_profile(pristine);
    const std::string bytes = *read_file(pristine);
    int reported = 0;
    // Every 11th byte, a different bit each time: all eight bit positions,
    // every page, header and cell content alike.
    for (std::size_t at = 0; at < bytes.size(); at += 11) {
        std::string damaged = bytes;
        // The step of 11 is odd, so the bit index at % 8 runs through all eight positions in turn:
        // offsets 0, 11, 22, 33 give bits 0, 3, 6, 1, and the next four give 4, 7, 2, 5.
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        // A folder of its own for each flip keeps set-aside copies and logs of one case from
        // influencing the next.
        const fs::path case_dir = dir_ / ("flip_" + std::to_string(at));
        fs::create_directories(case_dir);
        write_file(case_dir / "profile.db", damaged);
        const auto from = engine::log::next_index();
        {
            auto store = PrefsStore::open(case_dir / "profile.db");
            expect_values_kept_or_reported(store, from, "bit " + std::to_string(at % 8) + " of byte " + std::to_string(at));
        }
        reported += prefs_errors(from).empty() ? 0 : 1;
        fs::remove_all(case_dir);
        // Stops at the first offset that fails, since the remaining offsets would mostly repeat
        // the same message.
        if (HasFailure()) break;
    }
    // Without this the loop would also pass if the damaged bytes were never looked at.
    EXPECT_GT(reported, 0) << "no flip was noticed at all";
}

// The header is where one bit can make SQLite refuse a sound file (read-only,
// unsupported format): whatever bit flips there, the game starts on it, with
// its values or with the damage set aside, except a higher format number,
// which is a newer game's profile and left alone.
TEST_F(PrefsFileTest, AFlippedHeaderBitNeverStopsTheGameStarting) {
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    const fs::path pristine = dir_ / "pristine.db";
    write_earned_profile(pristine);
    const std::string bytes = *read_file(pristine);
    // Every byte with one bit (a different one each time), and every bit of
    // the fields SQLite refuses a file for.
    std::vector<std::pair<std::size_t, int>> flips;
    // SQLite's file header is 100 bytes long. This gives 100 flips, and the eight listed offsets
    // add 8 x 8 = 64 more, a few of them repeats.
    for (std::size_t at = 0; at < 100; ++at) flips.emplace_back(at, static_cast<int>(at % 8));
    for (std::size_t at : {18, 19, 20, 21, 47, 59, 60, 63})
        for (int bit = 0; bit < 8; ++bit) flips.emplace_back(at, bit);
    for (const auto& [at, bit] : flips) {
        {
            const std::string what = "bit " + std::to_string(bit) + " of byte " + std::to_string(at);
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            const fs::path case_dir = dir_ / "flip";
            fs::create_directories(case_dir);
            write_file(case_dir / "profile.db", damaged);
            const auto from = engine::log::next_index();
            {
                auto store = PrefsStore::open(case_dir / "profile.db");
                // Decoded from the damaged bytes to predict the outcome. With 2 stored, flipping
                // bit 0 of byte 63 gives 3, a newer profile; flipping bit 7 of byte 60 sets the
                // sign and gives a negative number, which is not newer.
                std::int32_t format = 0;  // the header's format number, big-endian at 60
                for (std::size_t i = 60; i < 64; ++i)
                    format = static_cast<std::int32_t>((static_cast<std::uint32_t>(format) << 8) | static_cast<unsigned char>(damaged[i]));
                if (format > 2) {
                    EXPECT_TRUE(store.newer_profile()) << what;
                } else {
                    EXPECT_EQ(store.file(), case_dir / "profile.db") << what << ": " << store.open_error();
                    expect_values_kept_or_reported(store, from, what);
                    // The log is for developers, so damage reported there must also reach the
                    // player through the notice.
                    if (!prefs_errors(from).empty()) {
                        EXPECT_FALSE(store.notice().empty()) << what << ": damage the player was not told of";
                    }
                    if (at >= 60 && at < 64) {
                        EXPECT_EQ(store.get_int("coins"), 1234) << what << ": the rows carry their own checks";
                    }
                }
            }
            fs::remove_all(case_dir);
            if (HasFailure()) return;
        }
    }
}

TEST_F(PrefsFileTest, AProfileCutShortKeepsWhatVerifiesAndSaysSo) {
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    // One byte less spoils only the last page, while 4096 bytes less removes a whole one, so both
    // a ragged and an even file end are covered.
    for (const std::uintmax_t cut : {std::uintmax_t{1}, std::uintmax_t{4096}}) {
        SCOPED_TRACE("cut by " + std::to_string(cut) + " bytes");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write_earned_profile(file());
        resize(file(), fs::file_size(file()) - cut);
        const auto original = read_file(file());
        const auto from = engine::log::next_index();
        {
            auto store = PrefsStore::open(file());
            expect_values_kept_or_reported(store, from, "cut");
            ASSERT_EQ(prefs_errors(from).size(), 1u) << "the cut was not noticed";
            EXPECT_NE(prefs_errors(from)[0].text.find("cut short"), std::string::npos) << prefs_errors(from)[0].text;
            EXPECT_TRUE(holds_bytes(aside(1), original));
        }
        // What was kept is in the fresh profile, which is sound.
        const auto again = engine::log::next_index();
        auto store = PrefsStore::open(file());
        EXPECT_TRUE(prefs_errors(again).empty());
        // Deliberately counts errors from before the first open. The loss was reported then, and
        // the reopen logs nothing, so counting from the later index would call a properly reported
        // loss silent.
        expect_values_kept_or_reported(store, from, "reopened");
    }
}

TEST_F(PrefsFileTest, AValueFailingItsCheckIsDroppedByNameAndTheRestKept) {
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    write_earned_profile(file());
    // The number changes, its check does not: what a stray write would do.
    write_sqlite(file(), "UPDATE prefs SET value = 1235 WHERE key = 'coins';");
    const auto original = read_file(file());
    {
        auto store = PrefsStore::open(file());
        // The stored number is plausible, 1235 instead of 1234, so only the check beside it can
        // expose the change. Dropping the key is preferred to showing a number that was not
        // earned.
        EXPECT_FALSE(store.has_key("coins")) << "a value failing its check was loaded";
        EXPECT_EQ(store.get_int("unlock_level"), 7);
        EXPECT_EQ(store.get_float("Volume"), 0.8f);
        const auto errors = prefs_errors(log_from_);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find("dropped: \"coins\""), std::string::npos) << errors[0].text;
        EXPECT_NE(errors[0].text.find(aside(1).string()), std::string::npos) << errors[0].text;
        EXPECT_TRUE(holds_bytes(aside(1), original));
    }
    auto store = PrefsStore::open(file());
    EXPECT_EQ(store.get_int("gun_no"), 3) << "the kept values were not saved into the fresh profile";
    // Still the single error from the first open: the repaired profile must not be reported again.
    EXPECT_EQ(prefs_errors(log_from_).size(), 1u);
}

TEST_F(PrefsFileTest, AProfileWithoutChecksLoadsAndIsUpgraded) {
    // An older layout: format 1 with no sum column. The NULL row stands for NaN, which SQLite
    // cannot store as a number and turns into NULL.
    write_sqlite(file(), "PRAGMA application_id = 1230131022; PRAGMA user_version = 1;"
                         "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;"
                         "INSERT INTO prefs VALUES ('coins', 1234), ('Volume', 0.5), ('broken', NULL);");
    {
        auto store = PrefsStore::open(file());
        ASSERT_EQ(store.file(), file());
        EXPECT_EQ(store.get_int("coins"), 1234);
        EXPECT_EQ(store.get_float("Volume"), 0.5f);
        EXPECT_TRUE(std::isnan(store.get_float("broken")));
        EXPECT_FALSE(store.dirty()) << "the upgrade is not a change of values";
    }
    // Upgraded: now a changed value is caught like in any checked profile.
    write_sqlite(file(), "UPDATE prefs SET value = 1024 WHERE key = 'coins';");
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    auto store = PrefsStore::open(file());
    EXPECT_FALSE(store.has_key("coins"));
    EXPECT_EQ(store.get_float("Volume"), 0.5f);
    EXPECT_TRUE(std::isnan(store.get_float("broken")));
    // Counted from the start of the test, so it also shows that loading the unchecked profile and
    // upgrading it logged nothing.
    EXPECT_EQ(prefs_errors(log_from_).size(), 1u);
}

// A crash leaves the profile and its write-ahead log; a damaged frame before a
// later commit must not make the later progress vanish quietly.
TEST_F(PrefsFileTest, ADamagedWriteAheadLogIsSetAsideAndReported) {
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    write_earned_profile(file());
    const fs::path crashed = dir_ / "crashed";
    fs::create_directories(crashed);
    {
        auto store = PrefsStore::open(file());
        for (int frame = 1; frame <= 5; ++frame) {
            store.set_int("frame", frame);
            ASSERT_TRUE(store.commit());
        }
        // What a kill -9 leaves on disk right now.
        fs::copy_file(file(), crashed / "profile.db");
        // Both files are copied while the store is open and before it can fold the log in. The
        // database copy alone would lack the frames.
        fs::copy_file(with_suffix(file(), "-wal"), crashed / "profile.db-wal");
    }
    std::string wal = *read_file(crashed / "profile.db-wal");
    // A SQLite log has a 32-byte header, then for each page a 24-byte frame header and the page.
    // Three frames need 32 + 3 x 4120 = 12392 bytes, so more than that leaves good frames after
    // the damaged one.
    ASSERT_GT(wal.size(), 32u + 3 * (24 + 4096)) << "expected several frames in the log";
    // Offset 156 is byte 100 of the first frame's page. The log's checksums build on one another,
    // so SQLite discards this frame and those after it, treating the log as if it ended there.
    wal[32 + 24 + 100] = static_cast<char>(wal[32 + 24 + 100] ^ 0x10);  // inside the first frame's page
    write_file(crashed / "profile.db-wal", wal);

    const fs::path profile = crashed / "profile.db";
    auto store = PrefsStore::open(profile);
    const auto errors = prefs_errors(log_from_);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("write-ahead log"), std::string::npos) << errors[0].text;
    EXPECT_TRUE(holds_bytes(with_suffix(profile, ".damaged-1-wal"), wal)) << "the damaged log was not kept";
    EXPECT_EQ(store.get_int("coins"), 1234) << "the values of the file itself verify";
    // Either the key is gone or it has the last committed value 5. A number from 1 to 4 would be
    // an older state passed off as the latest.
    EXPECT_FALSE(store.has_key("frame") && store.get_int("frame") != 5) << "a frame's value from a damaged log";
}

// ---- damaged profiles by kind: what is kept, what the player is told -------

// The sum column of every row of a profile, by key.
std::map<std::string, std::int64_t> sums_of(const fs::path& file) {
    // Expects a closed profile that has the sum column. A key that is not there surfaces in the
    // callers, whose at() throws for it.
    std::map<std::string, std::int64_t> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, sum FROM prefs", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        out[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// Two cell pointers of the table's only page swapped: every row and every
// check intact, the rows out of key order (what SQLite's quick check passes).
void swap_two_rows(const fs::path& file) {
    std::string b = *read_file(file);
    // The page size is a big-endian number at bytes 16 and 17 of the header: 0x10 and 0x00 give 16
    // x 256 = 4096. The casts stop a byte above 127 from turning negative.
    const std::size_t page = (std::size_t(static_cast<unsigned char>(b[16])) << 8) | static_cast<unsigned char>(b[17]);
    ASSERT_EQ(b.size(), 2 * page) << "expected the rows on one page";
    // The second page starts at offset page. A leaf has an 8-byte header, followed by one 2-byte
    // pointer per row in key order.
    const std::size_t cells = page + 8;  // a leaf page's cell pointers
    // Type 10 is a leaf of an index tree, the form in which SQLite keeps a WITHOUT ROWID table. If
    // the rows no longer fit one page, this stops the helper before it swaps unrelated bytes.
    ASSERT_EQ(b[page], 10) << "expected the table's leaf";
    // Exchanges the first two pointers byte by byte. The row contents stay where they are, so each
    // row still matches its own check.
    std::swap(b[cells], b[cells + 2]);
    std::swap(b[cells + 1], b[cells + 3]);
    write_file(file, b);
}

// "coins" stored twice, both rows with their own good check (1234 and 99999).
void store_coins_twice(const fs::path& file) {
    const fs::path other = file.parent_path() / "other" / "profile.db";
    {
        // Lets the real store compute the check for 99999 in a second profile; a made-up sum would
        // get the row rejected as damaged instead of as a duplicate.
        auto store = PrefsStore::open(other);
        store.set_int("coins", 99999);
    }
    const auto extra = sums_of(other).at("coins");
    // Has to be read before the file is deleted, since the rebuilt table reuses these sums.
    const auto sums = sums_of(file);
    fs::remove(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Built with a key of two columns, which allows the second row, then
    // the schema given back its real text.
    sql(db, "PRAGMA application_id = 1230131022; PRAGMA user_version = 2;"
            "CREATE TABLE prefs (key TEXT NOT NULL, value, sum INTEGER, PRIMARY KEY (key, value)) WITHOUT ROWID;");
    std::string rows;
    for (const auto& [k, v] : kEarned) rows += fmt::format("INSERT INTO prefs VALUES ('{}', {}, {});", k, v, sums.at(k));
    // Printed as the double equal to 0.8f, about 0.800000011920929. Plain 0.8 is a different
    // double and would not match the sum taken from the original row.
    rows += fmt::format("INSERT INTO prefs VALUES ('Volume', {}, {});", static_cast<double>(0.8f), sums.at("Volume"));
    rows += fmt::format("INSERT INTO prefs VALUES ('coins', 99999, {});", extra);
    sql(db, rows.c_str());
    // Restores the one-column key in the stored schema text without touching the rows. Both
    // "coins" rows stay in the table, which ordinary SQL would refuse under that key.
    sql(db, "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_schema SET sql = 'CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value, sum INTEGER) WITHOUT ROWID'"
            " WHERE name = 'prefs';");
    sqlite3_close(db);
    fs::remove_all(other.parent_path());
}

// Bit 0 is the lowest. In the cases below, byte 18 goes from 2 to 3 with bit 0, while byte 47 goes
// from 4 to 5 with bit 0 and from 4 to 0 with bit 2.
void flip_bit(const fs::path& file, std::size_t at, int bit) {
    std::string b = *read_file(file);
    b[at] = static_cast<char>(b[at] ^ (1 << bit));
    write_file(file, b);
}

// What a kill -9 leaves after five commits, the log's first frame damaged.
void damage_the_log(const fs::path& file) {
    // The snapshot goes to a side folder because the store folds its log in when it closes. Only
    // after that are the two files copied back, which restores the state during the fifth frame.
    const fs::path crashed = file.parent_path() / "crashed";
    fs::create_directories(crashed);
    {
        auto store = PrefsStore::open(file);
        for (int frame = 1; frame <= 5; ++frame) {
            store.set_int("frame", frame);
            ASSERT_TRUE(store.commit());
        }
        fs::copy_file(file, crashed / "profile.db");
        fs::copy_file(with_suffix(file, "-wal"), crashed / "profile.db-wal");
    }
    fs::copy_file(crashed / "profile.db", file, fs::copy_options::overwrite_existing);
    fs::copy_file(crashed / "profile.db-wal", with_suffix(file, "-wal"), fs::copy_options::overwrite_existing);
    fs::remove_all(crashed);
    // Byte 100 of the first frame's page, after the 32-byte log header and the 24-byte frame
    // header. Breaking the first frame makes the later ones unusable too.
    flip_bit(with_suffix(file, "-wal"), 32 + 24 + 100, 4);
}

struct KindCase {
    const char* name;
    std::function<void(const fs::path&)> damage;  // applied to the earned profile
    std::vector<std::string> lost;  // earned keys gone; {"?"}: some, which ones unknown
    const char* logged;             // in the one error line
    const char* told;               // in the player's notice
    bool set_aside = true;          // else left as it was
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class PrefsDamageKind : public PrefsFileTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PrefsDamageKind, KeepsWhatVerifiesTellsThePlayerAndTheNextStartWorks) {
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    const KindCase& c = GetParam();
    write_earned_profile(file());
    c.damage(file());
    const auto original = read_file(file());
    // Holds nullopt unless the damage left a log behind, and is compared only for newer profiles,
    // whose log must stay as it was.
    const auto original_log = read_file(with_suffix(file(), "-wal"));
    std::map<std::string, int> earned = kEarned;
    // A placeholder that brings the float into the loop over expected keys, where only its
    // presence is tested; the value is compared separately as a float.
    earned["Volume"] = 0;
    {
        auto store = PrefsStore::open(file());
        const auto errors = prefs_errors(log_from_);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find(c.logged), std::string::npos) << errors[0].text;
        EXPECT_NE(store.notice().find(c.told), std::string::npos) << store.notice();
        EXPECT_EQ(store.newer_profile(), !c.set_aside);
        if (c.set_aside) {
            EXPECT_EQ(store.file(), file());
            EXPECT_TRUE(store.open_error().empty()) << store.open_error();
            EXPECT_TRUE(holds_bytes(aside(1), original)) << "the damaged file was not kept byte for byte";
        } else {
            EXPECT_TRUE(store.file().empty()) << "a newer profile must not be written to";
            EXPECT_FALSE(any_set_aside());
        }
        // With known losses the test demands that exactly the listed keys are gone and all others
        // kept, so losing too much fails as well. With "?" it can only ask for consistency and for
        // fewer than five values.
        if (c.set_aside && c.lost != std::vector<std::string>{"?"}) {
            for (const auto& [k, v] : earned) {
                const bool gone = std::find(c.lost.begin(), c.lost.end(), k) != c.lost.end();
                EXPECT_EQ(store.has_key(k), !gone) << "key " << k;
                if (!gone && k != "Volume") {
                    EXPECT_EQ(store.get_int(k), v) << "key " << k;
                }
            }
            if (store.has_key("Volume")) {
                EXPECT_EQ(store.get_float("Volume"), 0.8f);
            }
        } else if (c.set_aside) {
            expect_values_kept_or_reported(store, log_from_, c.name);
            EXPECT_LT(store.all_ints().size() + store.all_floats().size(), earned.size()) << "expected something lost";
        }
        store.set_int("coins", 99999);
        // For a newer profile the store works in memory, so this save must not reach the file; the
        // checks after the reopen confirm that. Otherwise 99999 must be found again.
        store.commit();
    }
    const auto again = engine::log::next_index();
    auto store = PrefsStore::open(file());
    if (c.set_aside) {
        EXPECT_TRUE(prefs_errors(again).empty()) << "the fresh profile was taken for damaged";
        EXPECT_TRUE(store.notice().empty()) << store.notice();
        EXPECT_EQ(store.get_int("coins"), 99999) << "the save after the damage was lost";
        EXPECT_FALSE(fs::exists(aside(2)));
    } else {
        EXPECT_TRUE(holds_bytes(file(), original)) << "the newer profile was changed";
        EXPECT_TRUE(holds_bytes(with_suffix(file(), "-wal"), original_log));
        EXPECT_FALSE(any_set_aside());
        // The newer profile is still there unchanged, so the player's progress again goes unsaved
        // and the notice has to come back at the second start. A repaired profile, in contrast,
        // opens without one.
        EXPECT_NE(store.notice().find(c.told), std::string::npos) << "told again at every start";
    }
}

// Expected when no value was lost, only the file's structure or header.
const char* const kRepaired = "has been repaired";
const char* const kSomeKept = "what could be read is kept";

INSTANTIATE_TEST_SUITE_P(
    Prefs, PrefsDamageKind,
    ::testing::Values(
        KindCase{"rows_out_of_key_order", swap_two_rows, {}, "row not in PRIMARY KEY order", kRepaired},
        KindCase{"key_stored_twice", store_coins_twice, {"coins"},
                 "stored twice with different values", kSomeKept},
        // Read-only says SQLite, which is not so.
        KindCase{"header_flip_at_byte_18", [](const fs::path& f) { flip_bit(f, 18, 0); }, {}, "byte 18: write format 3",
                 kRepaired},
        // Unsupported format says SQLite, which is not so.
        KindCase{"header_flip_at_byte_47", [](const fs::path& f) { flip_bit(f, 47, 0); }, {}, "byte 47: schema format 5",
                 kRepaired},
        KindCase{"header_flip_at_byte_47_to_zero", [](const fs::path& f) { flip_bit(f, 47, 2); }, {},
                 "byte 47: schema format 0", kRepaired},
        KindCase{"truncated_by_a_byte", [](const fs::path& f) { resize(f, fs::file_size(f) - 1); }, {"?"}, "cut short",
                 kSomeKept},
        KindCase{"truncated_to_its_header_page", [](const fs::path& f) { resize(f, 4096); },
                 {"coins", "unlock_level", "gun_no", "airstrike", "Volume"}, "no value verifies", "could not be read"},
        KindCase{"damaged_log", damage_the_log, {}, "write-ahead log", "the latest saves are lost"},
        KindCase{"newer_format", [](const fs::path& f) { write_sqlite(f, "PRAGMA user_version = 3;"); }, {},
                 "newer version of the game (profile format 3", "from a newer version of the game", false},
        KindCase{"newer_format_with_its_log",
                 [](const fs::path& f) {
                     sqlite3* db = nullptr;
                     ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
                     sql(db, "PRAGMA journal_mode = WAL; PRAGMA user_version = 7;");
                     // Closing the last connection normally folds the log into the database and
                     // deletes it. Switching that off leaves format 7 in the log only, so the
                     // store has to take the log into account to see that the profile is newer.
                     ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
                     sqlite3_close(db);
                 },
                 {}, "profile format 7", "from a newer version of the game", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- one game per profile ---------------------------------------------------

TEST_F(PrefsFileTest, ASecondStoreOnTheSameProfileIsRefusedUntilTheFirstIsGone) {
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    std::optional<PrefsStore> first = PrefsStore::open(file());
    first->set_int("coins", 150);
    ASSERT_TRUE(first->commit());
    {
        // Opened in the same process as the first, so the refusal cannot depend on the two being
        // separate programs.
        auto second = PrefsStore::open(file());
        EXPECT_TRUE(second.file().empty());
        EXPECT_NE(second.open_error().find(dir_.string()), std::string::npos) << second.open_error();
        EXPECT_NE(second.open_error().find("in use by another game"), std::string::npos) << second.open_error();
        second.set_int("coins", 20);  // lands nowhere
    }
    first.reset();
    auto later = PrefsStore::open(file());
    EXPECT_TRUE(later.open_error().empty()) << later.open_error();
    // Neither the refused store nor its destruction may have written: the value is the first
    // store's 150, not 20.
    EXPECT_EQ(later.get_int("coins"), 150);
}

// ---- a small disk -------------------------------------------------------------

using test::SmallDisk;

TEST_F(PrefsFileTest, OnASmallDiskTheLogStaysSmallAndAFullDiskLosesNothing) {
    // Declared before the stores, so they are destroyed and their files closed before the disk
    // object goes away.
    SmallDisk disk(dir_ / "disk", "600k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const fs::path profile = dir_ / "disk" / "profile.db";
    auto store = PrefsStore::open(profile);
    ASSERT_EQ(store.file(), profile);
    // Far more frames than the disk could hold as an ever-growing log.
    for (int frame = 1; frame <= 600; ++frame) {
        store.set_int("coins", frame);
        // Only 40 different keys are used, so the database itself soon stops growing. At one
        // 4120-byte frame per commit, 600 commits would add about 2.4 MB to an unlimited log,
        // several times the size of the disk.
        store.set_int("key_" + std::to_string(frame % 40), frame);
        ASSERT_TRUE(store.commit()) << "frame " << frame << ": " << store.save_error();
    }
    EXPECT_LE(fs::file_size(with_suffix(profile, "-wal")), 256u * 1024) << "the write-ahead log keeps growing";

    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    disk.fill();
    const auto from = engine::log::next_index();
    int failed = 0;
    for (int frame = 601; frame <= 700; ++frame) {
        store.set_int("coins", frame);
        store.set_int("key_big_" + std::to_string(frame), frame);  // new rows: the file must grow
        // Counts failures instead of expecting them from the first frame, because space already
        // allocated to the files can still absorb some commits.
        failed += store.commit() ? 0 : 1;
    }
    EXPECT_GT(failed, 0) << "the full disk took every save";
    EXPECT_TRUE(store.dirty());
    EXPECT_FALSE(store.save_error().empty());
    const auto errors = prefs_errors(from);
    // One line however many of the hundred saves failed, and it speaks of saving, not of damage.
    ASSERT_EQ(errors.size(), 1u) << "the player is told once";
    EXPECT_NE(errors[0].text.find("cannot be saved right now"), std::string::npos) << errors[0].text;

    disk.free_space();
    // No value is set after space returns, so this single commit must carry all that the failed
    // frames left pending.
    EXPECT_TRUE(store.commit()) << store.save_error();
    EXPECT_TRUE(store.save_error().empty());
    store = PrefsStore::in_memory();
    auto reopened = PrefsStore::open(profile);
    EXPECT_EQ(reopened.get_int("coins"), 700);
    // Each of the hundred keys was written in one frame only, so a dropped frame would leave a gap
    // here that the final coins value could not reveal.
    for (int frame = 601; frame <= 700; ++frame) EXPECT_EQ(reopened.get_int("key_big_" + std::to_string(frame)), frame);
    EXPECT_EQ(prefs_errors(from).size(), 1u) << "the reopened profile was taken for damaged";
}

TEST_F(PrefsFileTest, NoSpaceForANewProfileIsAnOpenErrorAndLeavesNothing) {
    SmallDisk disk(dir_ / "disk", "64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    test::ExpectErrors expected("", "", 0);  // damage reports are this test's subject
    disk.fill();
    auto store = PrefsStore::open(dir_ / "disk" / "profile.db");
    EXPECT_TRUE(store.file().empty());
    EXPECT_NE(store.open_error().find("profile.db"), std::string::npos) << store.open_error();
    // A half-made database would be taken for a damaged profile at the next start. Only the file
    // that fills the disk and the lock file may remain.
    for (const auto& e : fs::directory_iterator(dir_ / "disk"))
        EXPECT_TRUE(e.path().filename() == "filler" || e.path().filename() == "profile.db.lock") << e.path() << " left behind";
}

// ---- where the profile lives --------------------------------------------------

struct EnvCase {
    const char* name;
    const char* xdg;  // nullptr: unset
    std::string expected;
};
void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }


class PrefsDefaultFile : public ::testing::TestWithParam<EnvCase> {
protected:
    void SetUp() override {
        // Records an unset variable as nullopt and an empty one as an empty string, so that
        // TearDown can restore either state exactly.
        for (const char* v : {"XDG_DATA_HOME", "HOME"})
            if (const char* s = std::getenv(v)) saved_.emplace_back(v, s);
            else saved_.emplace_back(v, std::nullopt);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so leaving the changes in place would
        // affect tests that run later.
        for (const auto& [name, value] : saved_)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_P(PrefsDefaultFile, FollowsXdgDataHomeElseHome) {
    const EnvCase c = GetParam();
    ::setenv("HOME", "/home/player", 1);
    // Unset and empty are separate situations for the code under test, so the null pointer must
    // not be turned into an empty string.
    if (c.xdg)
        ::setenv("XDG_DATA_HOME", c.xdg, 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(PrefsStore::default_file(), fs::path(c.expected));
}

// An absolute XDG_DATA_HOME is used as given; when it is unset, empty or relative, the path is
// built from HOME with .local/share. The relative case would otherwise make the profile depend on
// the folder the game was started from.
INSTANTIATE_TEST_SUITE_P(
    Prefs, PrefsDefaultFile,
    ::testing::Values(EnvCase{"xdg_set", "/data/xdg", "/data/xdg/ironstreet/profile.db"},
                      EnvCase{"xdg_unset", nullptr, "/home/player/.local/share/ironstreet/profile.db"},
                      EnvCase{"xdg_empty", "", "/home/player/.local/share/ironstreet/profile.db"},
                      // Relative values are to be ignored.
                      EnvCase{"xdg_relative", "data", "/home/player/.local/share/ironstreet/profile.db"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
