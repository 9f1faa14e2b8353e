#include "engine/assets.h"

#include <algorithm>
#include <system_error>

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

}  // namespace

AssetRoot::AssetRoot(fs::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    real_ = resolved(fs::absolute(folder_, ec), ec);
    // A folder the system cannot resolve holds no file either: every lookup is refused.
    if (ec) real_.clear();
}

bool AssetRoot::inside(const fs::path& path, std::string& why) const {
    std::error_code ec;
    const fs::path r = resolved(fs::absolute(path, ec), ec);
    if (ec || real_.empty()) {
        why = "cannot be resolved (" + (ec ? ec.message() : std::string("the assets folder cannot be resolved")) + ")";
        return false;
    }
    // Compared part by part: "/a/assets2" is not inside "/a/assets".
    auto parts_end = real_.end();
    if (!real_.empty() && real_.filename().empty()) --parts_end;  // a trailing separator
    const auto [at_root, at_path] = std::mismatch(real_.begin(), parts_end, r.begin(), r.end());
    if (at_root == parts_end && at_path != r.end()) return true;
    why = "leads to " + r.string() + ", outside the assets folder " + real_.string();
    return false;
}

fs::path AssetRoot::file(std::string_view sub, std::string_view name, std::string_view ext, std::string& why) const {
    if (const std::string fault = asset_name_fault(name); !fault.empty()) {
        why = fault;
        return {};
    }
    fs::path p = sub.empty() ? folder_ : folder_ / fs::path(sub);
    p /= std::string(name) + std::string(ext);
    if (!inside(p, why)) return {};
    return p;
}

}  // namespace engine
