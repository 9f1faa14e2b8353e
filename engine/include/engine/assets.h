#pragma once
// Where the files the game's data names are found: scenes listed in
// project.json, templates, meshes, materials, the engine's own settings.
// Every such name is a plain path inside its folder ("Cars/Police"), and the
// file it reaches, every link on the way followed, lies inside the assets
// folder: a template linked to a file elsewhere, a linked folder or scene, or
// a scene list entry "../templates/B0" is refused, naming the file.
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

class AssetRoot {
public:
    /// The assets folder as given (messages name files under it) and as the
    /// system resolves it (what every file must lie under).
    explicit AssetRoot(std::filesystem::path folder);

    /// The folder as given.
    const std::filesystem::path& folder() const { return folder_; }
    /// The folder with every link and "..", resolved once when made.
    const std::filesystem::path& real() const { return real_; }

    /// The file `name` + `ext` in `sub` (a folder of the assets: "templates",
    /// "" for the folder itself), under the folder as given. Empty, with `why`
    /// saying so, when the name leaves `sub` ("..", ".", an absolute path, a
    /// backslash) or the file, links followed, lies outside the assets folder.
    /// A file that does not exist is no fault here: its reader reports it.
    std::filesystem::path file(std::string_view sub, std::string_view name, std::string_view ext, std::string& why) const;

    /// Whether `path` (a file under the folder), links followed, lies inside
    /// the assets folder; `why` names where it leads when it does not.
    bool inside(const std::filesystem::path& path, std::string& why) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path real_;
};

}  // namespace engine
