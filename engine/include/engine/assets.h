#pragma once
// Every file the game reads comes through here: scenes listed in
// project.json, templates, meshes, materials, the engine's and the ad
// service's settings, the interface font, the sound clips.
//
// Two layers. An AssetReader holds the bytes and answers by name: a plain
// path inside the assets, '/' between folders ("scenes/GamePlay.json",
// "sounds/click.wav", "fonts/interface.ttf"). The desktop's FolderReader reads
// the assets folder (and the build's generated-assets folder, where the
// synthesised clips are made); a phone's reader serves the files packed in
// its package; MemoryReader serves them from memory (tests). No code outside a
// reader asks the file system whether an asset exists, how long it is, or
// opens, maps or reads one.
//
// The AssetRoot names those files by paths under the assets folder as given
// ("assets/templates/B0.json"), which every message shows, and keeps each
// name inside its folder: a name that leaves it ("..", an absolute path), or
// a file that, links followed, lies outside the assets ("../templates/B0" in
// a scene list, a template linked to a file elsewhere) is refused, naming
// the file.
//
// What is not an asset stays on the file system: the profile's database and
// its lock and journal files in the data folder are the player's own written
// files; screenshots, recordings and the driver's files are the tools'.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// A file's bytes laid in memory by its reader, readable while this lives,
/// with at least the asked padding of zero bytes past the end.
class AssetMapping {
public:
    using Release = void (*)(char* base, std::size_t length);
    AssetMapping() = default;
    /// `data` of `size` bytes, inside `length` bytes from `base` that `release` gives back.
    AssetMapping(char* base, std::size_t length, const char* data, std::size_t size, Release release)
        : base_(base), length_(length), data_(data), size_(size), release_(release) {}
    AssetMapping(AssetMapping&& o) noexcept { *this = std::move(o); }
    AssetMapping& operator=(AssetMapping&& o) noexcept;
    AssetMapping(const AssetMapping&) = delete;
    AssetMapping& operator=(const AssetMapping&) = delete;
    ~AssetMapping() { reset(); }
    void reset();
    /// The bytes (null when nothing is mapped).
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    char* base_ = nullptr;
    std::size_t length_ = 0;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    Release release_ = nullptr;
};

/// Where the bytes of the assets come from. Shared between threads (a scene
/// planned on a worker reads through it): every method is const and safe to
/// call at once.
class AssetReader {
public:
    virtual ~AssetReader() = default;
    /// The length of file `name` in bytes; nothing when the reader has no such file.
    virtual std::optional<std::size_t> size(std::string_view name) const = 0;
    /// Reads the `n` bytes of file `name` (n as size() told) into `out`; false when they cannot be read.
    virtual bool read(std::string_view name, char* out, std::size_t n) const = 0;
    /// The file in memory without a copy, `padding` zero bytes past its end, when
    /// the reader can (a mapped file); an empty mapping tells the caller to read.
    virtual AssetMapping map(std::string_view name, std::size_t n, std::size_t padding) const;
    /// "" when file `name`, links followed, lies inside the assets; else where it leads.
    /// Readers with no links (memory, a package) keep everything inside.
    virtual std::string outside(std::string_view name) const;
    /// Where messages say the file is ("assets/scenes/Menu.json").
    virtual std::string describe(std::string_view name) const { return std::string(name); }
};

/// The desktop's reader: the assets folder, then further folders of files
/// made by the build (the synthesised clips), then single files standing in
/// for names no folder holds (the interface font, taken from the system).
class FolderReader : public AssetReader {
public:
    /// Reads `folder`; `more` folders are searched after it for names it lacks.
    explicit FolderReader(std::filesystem::path folder, std::vector<std::filesystem::path> more = {});
    /// Name `name` reads system file `file` when no folder holds it.
    void stand_in(std::string name, std::filesystem::path file);

    std::optional<std::size_t> size(std::string_view name) const override;
    bool read(std::string_view name, char* out, std::size_t n) const override;
    AssetMapping map(std::string_view name, std::size_t n, std::size_t padding) const override;
    std::string outside(std::string_view name) const override;
    std::string describe(std::string_view name) const override;

    /// The system file `name` reads (the first folder holding it, or its stand-in); empty when none.
    std::filesystem::path locate(std::string_view name) const;

private:
    struct Root {
        std::filesystem::path folder;  // as given
        std::filesystem::path real;    // links and ".." resolved once
    };
    std::vector<Root> roots_;
    std::map<std::string, std::filesystem::path, std::less<>> stand_ins_;
};

/// A reader over files held in memory, as a package's would be. Add every file before sharing it.
class MemoryReader : public AssetReader {
public:
    /// File `name` holds `bytes`.
    void add(std::string name, std::string bytes) { files_[std::move(name)] = std::move(bytes); }
    std::optional<std::size_t> size(std::string_view name) const override;
    bool read(std::string_view name, char* out, std::size_t n) const override;
    /// Every name asked for so far (by size() or read()), held or not.
    std::set<std::string> asked() const;

private:
    void note(std::string_view name) const;
    std::map<std::string, std::string, std::less<>> files_;
    mutable std::mutex mutex_;  // scenes are planned on workers too
    mutable std::set<std::string> asked_;
};

class AssetRoot {
public:
    /// The assets under the folder as given (messages name files under it),
    /// read by `reader`; no reader: a FolderReader on the folder.
    explicit AssetRoot(std::filesystem::path folder, std::shared_ptr<const AssetReader> reader = nullptr);

    /// The folder as given.
    const std::filesystem::path& folder() const { return folder_; }
    /// The reader behind the folder.
    const AssetReader& reader() const { return *reader_; }
    const std::shared_ptr<const AssetReader>& shared_reader() const { return reader_; }

    /// The file `name` + `ext` in `sub` (a folder of the assets: "templates",
    /// "" for the folder itself), under the folder as given. Empty, with `why`
    /// saying so, when the name leaves `sub` ("..", ".", an absolute path, a
    /// backslash) or the file, links followed, lies outside the assets folder.
    /// A file that does not exist is no fault here: its reader reports it.
    std::filesystem::path file(std::string_view sub, std::string_view name, std::string_view ext, std::string& why) const;

    /// Whether `path` (a file under the folder), links followed, lies inside
    /// the assets folder; `why` names where it leads when it does not.
    bool inside(const std::filesystem::path& path, std::string& why) const;

    /// The reader's name of `path` (a file under the folder as given): "scenes/Menu.json";
    /// empty when the path is not under the folder.
    std::string name_of(const std::filesystem::path& path) const;
    /// Whether the reader has the file at `path`.
    bool exists(const std::filesystem::path& path) const;
    /// The whole file at `path`; false when the reader has none or cannot read it.
    bool read(const std::filesystem::path& path, std::string& out) const;

private:
    std::filesystem::path folder_;
    std::shared_ptr<const AssetReader> reader_;
};

}  // namespace engine
