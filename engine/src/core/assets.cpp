/*
 * Turns asset names into bytes, from folders on disk or from memory. AssetRoot converts a path
 * into a name relative to its folder and asks its reader for that name, with a FolderReader on the
 * same folder as the default. Reading takes two steps: size() first, then read() with a buffer of
 * exactly that many bytes; map() offers a mapping instead and may come back empty. Whether a name
 * stays inside the folder is a separate question, answered by inside() and file() through the
 * reader's outside().
 */
#include "engine/assets.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define ENGINE_MAP_FILES 1
#else
// With 0, FolderReader::map() returns an empty mapping, which tells the caller to read the file
// instead.
#define ENGINE_MAP_FILES 0
#endif

#include "engine/fields.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// The path with every link and ".." resolved, as far as it exists; the rest
// as written, made plain.
fs::path resolved(const fs::path& p, std::error_code& ec) {
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec) return {};
    return r.lexically_normal();
}

fs::path resolved_folder(const fs::path& folder) {
    std::error_code ec;
    fs::path r = resolved(fs::absolute(folder, ec), ec);
    // A folder the system cannot resolve holds no file either: every lookup is refused.
    return ec ? fs::path() : r;
}

// Whether `r` (resolved) lies under `real` (resolved), compared part by part:
// "/a/assets2" is not inside "/a/assets".
bool under(const fs::path& real, const fs::path& r) {
    auto parts_end = real.end();
    // "/a/assets/" splits into "/", "a", "assets" and an empty last part; that part would match
    // nothing in "/a/assets/x", so it is left out.
    if (!real.empty() && real.filename().empty()) --parts_end;  // a trailing separator
    const auto [at_root, at_path] = std::mismatch(real.begin(), parts_end, r.begin(), r.end());
    // The path needs at least one part more than the folder, so the folder itself does not count
    // as inside. An empty `real` would match every path with parts: callers rule it out first.
    return at_root == parts_end && at_path != r.end();
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

#if ENGINE_MAP_FILES
void unmap_pages(char* base, std::size_t length) { ::munmap(base, length); }
#endif

}  // namespace

// ---------------------------------------------------------------- mappings

AssetMapping& AssetMapping::operator=(AssetMapping&& o) noexcept {
    // Without this test a self-move would release the mapping and then copy the emptied fields.
    if (this != &o) {
        reset();
        base_ = std::exchange(o.base_, nullptr);
        length_ = std::exchange(o.length_, 0);
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        release_ = std::exchange(o.release_, nullptr);
    }
    return *this;
}

void AssetMapping::reset() {
    // Releases the whole reserved span (base_, length_), not just the file's bytes (data_, size_).
    if (base_ && release_) release_(base_, length_);
    base_ = nullptr;
    length_ = 0;
    data_ = nullptr;
    size_ = 0;
    release_ = nullptr;
}

AssetMapping AssetReader::map(std::string_view, std::size_t, std::size_t) const { return {}; }
std::string AssetReader::outside(std::string_view) const { return {}; }

// ---------------------------------------------------------------- the desktop's folders

FolderReader::FolderReader(fs::path folder, std::vector<fs::path> more) {
    // The order here is the search order, and roots_ is never empty, which describe() and
    // outside() rely on when they take front(). Real paths are resolved once, now.
    roots_.push_back({folder, resolved_folder(folder)});
    for (auto& f : more) roots_.push_back({f, resolved_folder(f)});
}

void FolderReader::stand_in(std::string name, fs::path file) { stand_ins_[std::move(name)] = std::move(file); }

fs::path FolderReader::locate(std::string_view name) const {
    if (name.empty()) return {};
    for (const Root& r : roots_) {
        fs::path p = r.folder / fs::path(name);
        if (is_file(p)) return p;
    }
    if (auto it = stand_ins_.find(name); it != stand_ins_.end() && is_file(it->second)) return it->second;
    return {};
}

std::string FolderReader::describe(std::string_view name) const {
    const fs::path p = locate(name);
    return (p.empty() ? roots_.front().folder / fs::path(name) : p).string();
}

std::optional<std::size_t> FolderReader::size(std::string_view name) const {
    const fs::path p = locate(name);
    if (p.empty()) return std::nullopt;
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return static_cast<std::size_t>(n);
}

bool FolderReader::read(std::string_view name, char* out, std::size_t n) const {
    const fs::path p = locate(name);
    std::FILE* f = p.empty() ? nullptr : std::fopen(p.c_str(), "rb");
    if (!f) return false;
    // A file shorter than n fails; a longer one succeeds with its first n bytes.
    const bool ok = std::fread(out, 1, n, f) == n;
    std::fclose(f);
    return ok;
}

// The n bytes of the file, mapped with readable zeros past them for a
// parser's padding; empty when that fails (the caller reads).
AssetMapping FolderReader::map([[maybe_unused]] std::string_view name, [[maybe_unused]] std::size_t n,
                               [[maybe_unused]] std::size_t padding) const {
#if ENGINE_MAP_FILES
    const fs::path path = locate(name);
    if (path.empty()) return {};
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, n = 8192 and padding = 64, file_span is 8192 and length 12288: the
    // padding gets a zero page of its own. With n = 5000 both are 8192, and the padding fits in
    // the file's last page.
    const std::size_t file_span = (n + page - 1) / page * page;
    const std::size_t length = (n + padding + page - 1) / page * page;
    // Reserves the full length first, because touching a page wholly past a file's end in a file
    // mapping raises a bus error instead of giving zeros.
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return {};
    // The file over the start of the zero pages; the rest of its last page reads as zeros.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    void* at = MAP_FAILED;
    // A size other than n means the file changed since it was measured, so it is not mapped.
    // MAP_FIXED replaces only the first file_span bytes of the reservation.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == n)
        at = ::mmap(base, file_span, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    if (fd >= 0) ::close(fd);
    // An empty file ends here too, since mmap refuses a length of 0.
    if (at == MAP_FAILED) {
        ::munmap(base, length);
        return {};
    }
    return AssetMapping(static_cast<char*>(base), length, static_cast<const char*>(base), n, unmap_pages);
#else
    return {};
#endif
}

std::string FolderReader::outside(std::string_view name) const {
    // The folder that holds the file, or the assets folder for one no folder holds
    // (a link to nowhere still says where it leads).
    const Root* root = &roots_.front();
    // Searches in the same order as locate(), so the file judged is the one that would be read.
    for (const Root& r : roots_)
        if (is_file(r.folder / fs::path(name))) {
            root = &r;
            break;
        }
    if (root == &roots_.front() && !is_file(root->folder / fs::path(name)))
        if (auto it = stand_ins_.find(name); it != stand_ins_.end()) return {};  // a file given by the person running the game
    std::error_code ec;
    const fs::path r = resolved(fs::absolute(root->folder / fs::path(name), ec), ec);
    // An unresolved root must be refused before under(), which would accept any path against an
    // empty one.
    if (ec || root->real.empty())
        return "cannot be resolved (" + (ec ? ec.message() : std::string("the assets folder cannot be resolved")) + ")";
    if (under(root->real, r)) return {};
    return "leads to " + r.string() + ", outside the assets folder " + root->real.string();
}

// ---------------------------------------------------------------- memory

void MemoryReader::note(std::string_view name) const {
    // The lock covers asked_ alone; files_ is read without it and so must not change while other
    // threads read.
    const std::lock_guard lock(mutex_);
    asked_.emplace(name);
}

std::set<std::string> MemoryReader::asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
}

std::optional<std::size_t> MemoryReader::size(std::string_view name) const {
    note(name);
    auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second.size();
}

bool MemoryReader::read(std::string_view name, char* out, std::size_t n) const {
    note(name);
    auto it = files_.find(name);
    // Needs the exact size, where FolderReader accepts a longer file.
    if (it == files_.end() || it->second.size() != n) return false;
    std::copy_n(it->second.data(), n, out);
    return true;
}

// ---------------------------------------------------------------- the root

AssetRoot::AssetRoot(fs::path folder, std::shared_ptr<const AssetReader> reader)
    : folder_(std::move(folder)), reader_(reader ? std::move(reader) : std::make_shared<FolderReader>(folder_)) {}

std::string AssetRoot::name_of(const fs::path& path) const {
    fs::path rel = path.lexically_relative(folder_);
    // A relative and an absolute path have no lexical relation, so both are made absolute first.
    // Run from "/game", folder "assets" and path "/game/assets/a.png" give "a.png".
    if (rel.empty() && path.is_absolute() != folder_.is_absolute()) {
        std::error_code ec;
        rel = fs::absolute(path, ec).lexically_normal().lexically_relative(fs::absolute(folder_, ec).lexically_normal());
    }
    // An empty name means the folder itself or something beside it. This judges the text alone;
    // links are left to the reader's outside().
    if (rel.empty() || rel == "." || *rel.begin() == "..") return {};
    return rel.generic_string();
}

bool AssetRoot::inside(const fs::path& path, std::string& why) const {
    const std::string name = name_of(path);
    if (name.empty()) {
        why = "lies outside the assets folder " + folder_.string();
        return false;
    }
    why = reader_->outside(name);
    return why.empty();
}

fs::path AssetRoot::file(std::string_view sub, std::string_view name, std::string_view ext, std::string& why) const {
    if (const std::string fault = asset_name_fault(name); !fault.empty()) {
        why = fault;
        return {};
    }
    fs::path p = sub.empty() ? folder_ : folder_ / fs::path(sub);
    // Joined as text, so dots in the name survive: "a.b" with ".png" gives "a.b.png".
    p /= std::string(name) + std::string(ext);
    if (!inside(p, why)) return {};
    return p;
}

bool AssetRoot::exists(const fs::path& path) const {
    const std::string name = name_of(path);
    return !name.empty() && reader_->size(name).has_value();
}

bool AssetRoot::read(const fs::path& path, std::string& out) const {
    const std::string name = name_of(path);
    const auto n = name.empty() ? std::nullopt : reader_->size(name);
    if (!n) return false;
    // If the read then fails, `out` has already been resized; its contents count only when this
    // returns true.
    out.resize(*n);
    return reader_->read(name, out.data(), *n);
}

}  // namespace engine
