#pragma once
// The profile store: integers and floats by text key, kept in memory and made
// durable in an SQLite file. Reads and writes touch only memory; commit() (the
// engine calls it once at the end of every frame) writes the keys changed since
// the last commit in one transaction, and does no I/O when nothing changed.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class PrefsStore {
public:
    /// A store with no file behind it (tests, benchmarks): commit() only clears the dirty set.
    static PrefsStore in_memory();

    /// Opens (or creates) the store at `file`, creating parent folders, and
    /// holds a lock (flock) on the folder of `file` until the store dies: one
    /// game per profile folder, whatever is deleted inside it. A damaged file
    /// (not SQLite, cut short, rows out of order or a key stored twice, a
    /// damaged header, a value failing its check, a damaged write-ahead log)
    /// is renamed aside ("<file>.damaged-<n>") as it was, and a fresh profile
    /// starts with every value that still verifies; the log names what was
    /// dropped and notice() tells the player. A profile of a newer format is
    /// left as it is: the store keeps values in memory only (newer_profile()).
    /// When the file cannot be used at all (locked by another game, read-only,
    /// a folder in its place, ...) the store keeps values in memory only,
    /// touches nothing, and open_error() says why. Never throws.
    static PrefsStore open(const std::filesystem::path& file);

    /// Default profile file: $XDG_DATA_HOME/ironstreet/profile.db, else ~/.local/share/ironstreet/profile.db.
    static std::filesystem::path default_file();

    PrefsStore(PrefsStore&&) noexcept;
    PrefsStore& operator=(PrefsStore&&) noexcept;
    ~PrefsStore();  // commits what is pending

    /// Missing key (or a key holding a float) reads 0.
    int get_int(std::string_view key) const;
    /// Missing key (or a key holding an int) reads 0.0.
    float get_float(std::string_view key) const;
    /// Whether the key was ever written (as int or float).
    bool has_key(std::string_view key) const;

    /// Writing the value a key already holds changes nothing and costs no I/O.
    void set_int(std::string_view key, int value);
    void set_float(std::string_view key, float value);

    /// Writes every key changed since the last commit in one transaction.
    /// Returns false (and logs) when the write failed; the changes stay pending.
    bool commit();

    /// Whether anything is waiting for commit().
    bool dirty() const;

    /// Every int key and every float key, sorted by key (driver, tests).
    std::map<std::string, int> all_ints() const;
    std::map<std::string, float> all_floats() const;

    /// Why open() could not use its file ("<path>: <what> (<reason>)"); empty
    /// when the store is backed by its file, and for in_memory().
    const std::string& open_error() const;

    /// What the player is to read as the game starts about what open() had to
    /// do (a damaged profile set aside, values lost or reset, saves lost from
    /// a damaged log, a newer profile left alone); empty when nothing happened.
    const std::string& notice() const;

    /// Whether open() found a profile written by a newer version of the game:
    /// left untouched, and this run saves nothing (open_error() says so too).
    bool newer_profile() const;

    /// Why the last commit() failed (full disk, ...); empty while saving works.
    const std::string& save_error() const;

    /// The file behind the store; empty for in_memory().
    const std::filesystem::path& file() const;

private:
    struct Impl;
    explicit PrefsStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
