/*
 * Reads the ad configuration from a JSON asset into an AdSequence and keeps it for the current
 * engine run. Instance() is the usual way in: on first use it finds the path, Load fetches the
 * text, and FromJson walks it through read functions chosen by the type of each field. Reading is
 * strict: an unknown field, a wrong type or an unknown name rejects the whole document with one
 * message that tells where it happened. A failed read is remembered, so callers get nullptr for
 * the rest of the run. The id lookups and validate methods answer from the loaded data.
 */
#include "ads/config.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <utility>

#include "ads/logs.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/json_view.h"
#include "engine/run_state.h"

namespace {

using engine::JsonView;
using engine::ReadContext;

// Member names of every enumeration the asset stores, by value.
template <class E> struct Names;
// The integer carries both network and format: interstitials start at 0, rewarded at 10, banners
// at 20 and native at 30. getId and getAppId switch on these values, so they must agree with the
// enumeration. Raise the array size together with a new entry: a size larger than the list leaves
// an empty name with value 0, which the reader would accept.
template <> struct Names<OrbwickAdsData::InterstitialAdType> {
    static constexpr std::array<std::pair<std::string_view, int>, 4> list{
        {{"Admob", 0}, {"Corvid", 1}, {"AudienceNetwork", 2}, {"OrbwickAds", 3}}};
};
template <> struct Names<OrbwickAdsData::RewardedAdType> {
    static constexpr std::array<std::pair<std::string_view, int>, 3> list{{{"Admob", 10}, {"Corvid", 11}, {"AudienceNetwork", 12}}};
};
template <> struct Names<OrbwickAdsData::BannerAdType> {
    static constexpr std::array<std::pair<std::string_view, int>, 3> list{{{"Admob", 20}, {"Corvid", 21}, {"AudienceNetwork", 22}}};
};
template <> struct Names<OrbwickAdsData::NativeAdType> {
    static constexpr std::array<std::pair<std::string_view, int>, 1> list{{{"Admob", 30}}};
};
template <> struct Names<NetworkType::SceneName> {
    static constexpr std::array<std::pair<std::string_view, int>, 11> list{
        {{"MainMenu", 0}, {"LevelSelection", 1}, {"PlayerSelection", 2}, {"Gameplay", 3}, {"Store", 4}, {"Paused", 5},
         {"LevelComplete", 6}, {"LevelFail", 7}, {"MidScene1", 8}, {"MidScene2", 9}, {"MidScene3", 10}}};
};
template <> struct Names<NetworkType::Consent> {
    static constexpr std::array<std::pair<std::string_view, int>, 3> list{{{"Granted", 0}, {"Revoked", 1}, {"Default", 2}}};
};
template <> struct Names<NetworkType::BannerPosition> {
    static constexpr std::array<std::pair<std::string_view, int>, 6> list{
        {{"Top_Center", 0}, {"Top_Right", 1}, {"Top_Left", 2}, {"Bottom_Center", 3}, {"Bottom_Right", 4}, {"Bottom_Left", 5}}};
};
template <> struct Names<NetworkType::BannerSize> {
    static constexpr std::array<std::pair<std::string_view, int>, 2> list{{{"Banner", 0}, {"SmartBanner", 1}}};
};
template <> struct Names<NetworkType::Platforms> {
    static constexpr std::array<std::pair<std::string_view, int>, 2> list{{{"Google", 0}, {"Apple", 1}}};
};
template <> struct Names<NetworkType::LogLevel> {
    static constexpr std::array<std::pair<std::string_view, int>, 2> list{{{"None", 0}, {"Full", 1}}};
};
// Names are matched letter for letter, so an asset has to spell the second one exactly "OnDemad".
template <> struct Names<NetworkType::InitializiationType> {
    static constexpr std::array<std::pair<std::string_view, int>, 2> list{{{"Auto", 0}, {"OnDemad", 1}}};
};

// Linear search by value. A value without an entry gives "?", so the ToString functions always
// return printable text, a literal that the caller must not free.
template <class E> const char* name_of(E v) {
    for (const auto& [n, i] : Names<E>::list)
        if (i == static_cast<int>(v)) return n.data();  // the literals end in '\0'
    return "?";
}

// ---- readers: each fills `out` or records one error at the current position

bool read(const JsonView& j, bool& out, ReadContext& ctx) { return engine::FieldTraits<bool>::read(j, out, ctx); }
bool read(const JsonView& j, std::string& out, ReadContext& ctx) { return engine::FieldTraits<std::string>::read(j, out, ctx); }
bool read(const JsonView& j, glm::vec2& out, ReadContext& ctx) { return engine::FieldTraits<glm::vec2>::read(j, out, ctx); }
// Seconds: a number, 0 or more.
bool read_seconds(const JsonView& j, float& out, ReadContext& ctx) {
    // Read into a local first, so that a rejected value leaves the field's default in place.
    float v = 0.0f;
    if (!engine::FieldTraits<float>::read(j, v, ctx)) return false;
    // Written as a negated >= so that NaN, which fails every comparison, is rejected too; isfinite
    // then catches infinity. 0 passes and -0.5 does not.
    if (!(v >= 0.0f) || !std::isfinite(v)) return ctx.expected("seconds (a number, 0 or more)", j);
    out = v;
    return true;
}

// The record readers, declared first so the list and member readers below find them.
bool read(const JsonView& j, NetworkType::Interstitial& out, ReadContext& ctx);
bool read(const JsonView& j, NetworkType::Rewarded& out, ReadContext& ctx);
bool read(const JsonView& j, NetworkType::Banner& out, ReadContext& ctx);
bool read(const JsonView& j, NetworkType::NativeAd& out, ReadContext& ctx);
bool read(const JsonView& j, NetworkType::IconAd& out, ReadContext& ctx);
bool read(const JsonView& j, NetworkType::SceneSequence& out, ReadContext& ctx);
bool read(const JsonView& j, OrbwickAdsData::AdmobIDs& out, ReadContext& ctx);
bool read(const JsonView& j, OrbwickAdsData::AudienceNetworkIDs& out, ReadContext& ctx);
bool read(const JsonView& j, OrbwickAdsData::CorvidAdsIDs& out, ReadContext& ctx);
bool read(const JsonView& j, OrbwickAdsData::AdIds& out, ReadContext& ctx);

template <class E>
    requires std::is_enum_v<E>
bool read(const JsonView& j, E& out, ReadContext& ctx) {
    // Only names are accepted, so a plain number in the asset is an error. The type of the field
    // decides the value: "Corvid" becomes 1 in an interstitial list, 11 in a rewarded one and 21
    // in a banner one.
    if (auto s = j.as_string())
        for (const auto& [n, i] : Names<E>::list)
            if (n == *s) {
                out = static_cast<E>(i);
                return true;
            }
    // No name matched, or the value was not a string. The message lists the choices, for example
    // "one of Google, Apple" for a platform.
    std::string all;
    for (const auto& [n, i] : Names<E>::list) all += (all.empty() ? "" : ", ") + std::string(n);
    return ctx.expected(("one of " + all).c_str(), j);
}

template <class E>
bool read(const JsonView& j, std::vector<E>& out, ReadContext& ctx) {
    if (j.kind() != JsonView::Kind::array) return ctx.expected("array", j);
    // Filled on the side and moved into out at the end, so a bad element leaves the caller's list
    // unchanged.
    std::vector<E> v(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        // Adds the index to the error position. The pop must happen on failure as well, or later
        // pieces would be appended to a stale position; the error has already been recorded by
        // then.
        ctx.push("[" + std::to_string(i) + "]");
        const bool ok = read(j.at(i), v[i], ctx);
        ctx.pop();
        if (!ok) return false;
    }
    out = std::move(v);
    return true;
}

// A record: an object whose members are all known; absent members keep their defaults.
struct Member {
    std::string_view key;
    std::function<bool(const JsonView&, ReadContext&)> read;
};
// Ties a key to a field of any type that has a read overload. The lambda holds a reference to the
// field, so a Member must not outlive the record it was made for.
template <class F> Member member(std::string_view key, F& field) {
    return {key, [&field](const JsonView& j, ReadContext& ctx) { return read(j, field, ctx); }};
}

// Fields read before an error keep their new values, so a failed record may be half filled;
// FromJson discards the whole configuration in that case.
bool read_record(const JsonView& j, ReadContext& ctx, std::initializer_list<Member> members, bool top = false) {
    if (j.kind() != JsonView::Kind::object) return ctx.expected("object", j);
    bool ok = true;
    j.for_each_member([&](std::string_view key, JsonView v) {
        // The walk over the members has no early exit, so after the first error the rest are
        // passed over and that error stays the one reported.
        if (!ok) return;
        // Top-level keys are quoted and nested ones get a dot, so the pieces add up to a position
        // such as "sequence"[1].banner.failOver.
        ctx.push(top ? "\"" + std::string(key) + "\"" : "." + std::string(key));
        const Member* m = nullptr;
        for (const auto& candidate : members)
            if (candidate.key == key) m = &candidate;
        // Refusing unknown keys turns a misspelled field into an error; otherwise its default
        // would be used without a word.
        if (!m) {
            std::string known;
            for (const auto& candidate : members) known += (known.empty() ? "" : ", ") + std::string(candidate.key);
            ok = ctx.fail("unknown field (known: " + known + ")");
        } else {
            ok = m->read(v, ctx);
        }
        ctx.pop();
    });
    return ok;
}

bool read(const JsonView& j, NetworkType::Interstitial& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("sequence", out.sequence), member("failOver", out.failOver)});
}
bool read(const JsonView& j, NetworkType::Rewarded& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("sequence", out.sequence), member("failOver", out.failOver)});
}
// Keys are compared with their case, and this record mixes both styles: "Enable" and "BannerSize"
// start with a capital, "bannerPosition" does not.
bool read(const JsonView& j, NetworkType::Banner& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("Enable", out.Enable), member("BannerSize", out.BannerSize),
                                member("bannerPosition", out.bannerPosition), member("sequence", out.sequence),
                                member("failOver", out.failOver)});
}
// There is no failOver here, unlike in the other three ad formats, so an asset that gives one is
// rejected as having an unknown field.
bool read(const JsonView& j, NetworkType::NativeAd& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("_enable", out._enable), member("sequence", out.sequence)});
}
bool read(const JsonView& j, NetworkType::IconAd& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("_enable", out._enable), member("_size", out._size)});
}
// One screen's plan. A format left out of the asset keeps the defaults of its record, so a screen
// need not list all of them.
bool read(const JsonView& j, NetworkType::SceneSequence& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("sceneName", out.sceneName), member("interstitial", out.interstitial),
                                member("rewarded", out.rewarded), member("banner", out.banner),
                                member("nativeAd", out.nativeAd), member("iconAd", out.iconAd)});
}
bool read(const JsonView& j, OrbwickAdsData::AdmobIDs& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("Interstitial", out.Interstitial), member("Banner", out.Banner),
                                member("RewardedVideo", out.RewardedVideo), member("Native", out.Native)});
}
bool read(const JsonView& j, OrbwickAdsData::AudienceNetworkIDs& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("Interstitial", out.Interstitial), member("Banner", out.Banner),
                                member("RewardedVideo", out.RewardedVideo)});
}
bool read(const JsonView& j, OrbwickAdsData::CorvidAdsIDs& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("AppId", out.AppId), member("InterstitialPlacementID", out.InterstitialPlacementID),
                                member("BannerPlacementID", out.BannerPlacementID),
                                member("RewardedPlacementID", out.RewardedPlacementID)});
}
bool read(const JsonView& j, OrbwickAdsData::AdIds& out, ReadContext& ctx) {
    return read_record(j, ctx, {member("admobIds", out.admobIds), member("audienceNetworkIds", out.audienceNetworkIds),
                                member("corvidAdsIds", out.corvidAdsIds)});
}
// A picture name; null means no picture.
bool read_picture(const JsonView& j, std::string& out, ReadContext& ctx) {
    // Handled before the string check because null is a valid value here; it also clears a default
    // name.
    if (j.is_null()) {
        out.clear();
        return true;
    }
    if (!j.as_string()) return ctx.expected("picture name (string) or null", j);
    return read(j, out, ctx);
}

}  // namespace

// ---------------------------------------------------------------- names

const char* ToString(OrbwickAdsData::InterstitialAdType t) { return name_of(t); }
const char* ToString(OrbwickAdsData::RewardedAdType t) { return name_of(t); }
const char* ToString(OrbwickAdsData::BannerAdType t) { return name_of(t); }
const char* ToString(OrbwickAdsData::NativeAdType t) { return name_of(t); }
const char* ToString(NetworkType::Consent c) { return name_of(c); }
const char* ToString(NetworkType::BannerPosition p) { return name_of(p); }
const char* ToString(NetworkType::BannerSize s) { return name_of(s); }

// ---------------------------------------------------------------- OrbwickAdsData

std::string OrbwickAdsData::NetworkNamespace(std::string_view network_part) {
    // Joins three parts with dots, so "Admob" as the network part gives a name ending in ".Admob".
    return std::string(_namespace) + "." + std::string(_namespaceAdapters) + "." + std::string(network_part);
}

std::string OrbwickAdsData::getId(int adType) {
    const AdSequence* config = AdSequence::Instance();
    if (!config) return {};
    const AdIds& ids = config->adIds;
    // The tens digit selects the format and the last digit the network: 12 is the AudienceNetwork
    // rewarded id. The Corvid integers 1, 11 and 21 and the house network 3 reach the default and
    // give an empty string, the same answer as without a configuration.
    switch (adType) {
    case 0: return ids.admobIds.Interstitial;
    case 2: return ids.audienceNetworkIds.Interstitial;
    case 10: return ids.admobIds.RewardedVideo;
    case 12: return ids.audienceNetworkIds.RewardedVideo;
    case 20: return ids.admobIds.Banner;
    case 22: return ids.audienceNetworkIds.Banner;
    case 30: return ids.admobIds.Native;
    default: return {};
    }
}

std::string OrbwickAdsData::getAppId(int adType) {
    const AdSequence* config = AdSequence::Instance();
    if (!config) return {};
    // Corvid is the one network with an app id: 11 returns it, while 10 and any other integer give
    // an empty string.
    if (adType == 1 || adType == 11 || adType == 21) return config->adIds.corvidAdsIds.AppId;
    return {};
}

// ---------------------------------------------------------------- AdSequence

std::unique_ptr<AdSequence> AdSequence::FromJson(std::string_view text, std::string& error) {
    // The views handed to the readers come from this document, so it has to live until read_record
    // returns. No engine is needed, which lets a tool check a text on its own.
    engine::JsonDocument doc;
    if (!doc.parse(text, error)) {
        error = "not valid JSON: " + error;
        return nullptr;
    }
    auto config = std::make_unique<AdSequence>();
    AdSequence& c = *config;
    ReadContext ctx;
    // The pictures and the interval spell out their own lambdas because member() picks a reader by
    // type alone: a picture is a plain string that may also be null, and the interval must not be
    // negative. The final true marks the top level, where keys are quoted in errors.
    const bool ok = read_record(
        doc.root(), ctx,
        {member("consent", c.consent), member("hideAds", c.hideAds), member("Init", c.Init), member("logType", c.logType),
         member("GameName", c.GameName), member("PackageName", c.PackageName), member("platform", c.platform),
         member("sequence", c.sequence), member("adIds", c.adIds),
         {"_icon", [&c](const JsonView& j, ReadContext& x) { return read_picture(j, c._icon, x); }},
         {"_interstitial", [&c](const JsonView& j, ReadContext& x) { return read_picture(j, c._interstitial, x); }},
         member("_url", c._url),
         {"interstitialMinInterval", [&c](const JsonView& j, ReadContext& x) { return read_seconds(j, c.interstitialMinInterval, x); }}},
        true);
    if (!ok) {
        // An error at the top has no position: the document itself is of the wrong shape.
        error = ctx.error.rfind(": ", 0) == 0 ? "the document: " + ctx.error.substr(2) : "field " + ctx.error;
        return nullptr;
    }
    return config;
}

std::unique_ptr<AdSequence> AdSequence::Load(const engine::AssetRoot& assets, const std::string& path, std::string& error) {
    // Checked apart from the read, so the message can tell a missing resource from one that exists
    // but cannot be read.
    if (!assets.exists(path)) {
        error = path + ": resource \"" + std::string(databaseName) + "\" not found";
        return nullptr;
    }
    std::string text;
    if (!assets.read(path, text)) {
        error = path + ": cannot be read";
        return nullptr;
    }
    auto config = FromJson(text, error);
    // FromJson knows only the text, so the path is added here to show which asset is at fault.
    if (!config) error = path + ": " + error;
    return config;
}

namespace {

// The configuration of this run of the engine, read at its first use in the run.
struct ConfigurationRun : engine::Service {
    std::unique_ptr<AdSequence> instance;
    // Empty means the engine's own assets; otherwise the folder that a tool or test has chosen.
    std::string resource_folder;
    // Tells a failed read from one not yet tried, since instance is null in both cases.
    bool load_failed = false;
};

}  // namespace

// Returned by reference, so a caller can put in a configuration of its own; Instance() then finds
// it and reads no file.
std::unique_ptr<AdSequence>& AdSequence::instance() { return engine::run_state<ConfigurationRun>().instance; }

// Has to be set before the first Instance() call of the run: later changes do not cause a new read
// once a configuration is held or a read has failed.
std::string& AdSequence::resource_folder() { return engine::run_state<ConfigurationRun>().resource_folder; }

std::string AdSequence::ResourcePath() {
    // A chosen folder wins over the assets folder of the running engine. With "cfg" the result is
    // cfg/ads/ followed by databaseName and ".json".
    std::filesystem::path folder = resource_folder();
    if (folder.empty()) folder = engine::running_engine("AdSequence").config().assets;
    return (folder / "ads" / (std::string(databaseName) + ".json")).string();
}

AdSequence* AdSequence::Instance() {
    // Outside an engine run there is no configuration (a tool reading a file uses Load).
    engine::Engine* e = engine::Engine::current();
    if (!e) return nullptr;
    ConfigurationRun& run = e->service<ConfigurationRun>();
    // Read at most once with success and at most once with failure. Without the second test a
    // broken asset would be read and logged again at each ad request.
    if (!run.instance && !run.load_failed) {
        std::string error;
        const std::string path = ResourcePath();
        std::string outside;
        // The game's own configuration lies inside its assets, links followed;
        // tools and tests name a folder of their own, read as the desktop reads one.
        const engine::AssetRoot own(run.resource_folder.empty() ? std::filesystem::path("assets") : std::filesystem::path(run.resource_folder));
        // A reference needs an object that outlives it, so own is built above even when the
        // engine's assets are chosen here.
        const engine::AssetRoot& assets = run.resource_folder.empty() ? e->assets() : own;
        // The check applies to the engine's assets alone; a chosen folder goes straight to Load.
        // When the path lies outside, Load is not called and instance stays null, so the block
        // below handles both kinds of failure.
        if (run.resource_folder.empty() && !e->assets().inside(path, outside)) error = path + " " + outside;
        else run.instance = Load(assets, path, error);
        if (!run.instance) {
            // From here on this run gets nullptr, and the error is logged this one time.
            run.load_failed = true;
            Logs::ShowLog(error + "; the ad service stays off", LogType::Error);
        }
    }
    return run.instance.get();
}

void AdSequence::OpenUrl(const std::string& url) {
    engine::Engine* e = engine::Engine::current();
    if (!e) return;
    e->open_url(url);
}

void AdSequence::GoToDoc() { OpenUrl(std::string(docUrl)); }

engine::ObjectHandle AdSequence::CreateInterstitial(engine::ObjectHandle parent) {
    engine::Engine* e = engine::Engine::current();
    if (!e) return {};
    // Placed at the origin of the parent without rotation: glm takes w first, so (1, 0, 0, 0) is
    // the identity. Outside an engine run the result is an unset handle.
    return e->instantiate("Prefabs/Interstitial", glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), parent);
}

// Tells whether any screen uses this network for interstitials. One mention is enough, in a list
// or as a fail-over, and a screen that leaves failOver out of the asset counts with the field's
// default value.
bool AdSequence::validateSequence(OrbwickAdsData::InterstitialAdType t) const {
    for (const auto& screen : sequence) {
        for (auto n : screen.interstitial.sequence)
            if (n == t) return true;
        if (screen.interstitial.failOver == t) return true;
    }
    return false;
}

// Looks at the first screen alone, so an icon ad enabled only on a later screen gives false. The
// empty test must come first, because front() on an empty vector is undefined.
bool AdSequence::validateIconAd() const { return !sequence.empty() && sequence.front().iconAd._enable; }
