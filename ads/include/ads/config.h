#pragma once
// The ad configuration: the asset "Ad Sequence" (AdSequence), the per-screen
// plan records (NetworkType) and the network enumerations, id records and
// adapter names (OrbwickAdsData).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/assets.h"
#include "engine/handle.h"

/// Network enumerations (one per ad kind), id records, id look-ups and the
/// names the adapter registry builds qualified adapter names from.
struct OrbwickAdsData {
    // The four ranges are disjoint: one integer names both the ad kind and the network.
    enum class InterstitialAdType : std::int32_t { Admob = 0, Corvid = 1, AudienceNetwork = 2, OrbwickAds = 3 };
    enum class RewardedAdType : std::int32_t { Admob = 10, Corvid = 11, AudienceNetwork = 12 };
    enum class BannerAdType : std::int32_t { Admob = 20, Corvid = 21, AudienceNetwork = 22 };
    enum class NativeAdType : std::int32_t { Admob = 30 };

    /// Ad unit ids of the first network; the defaults are its published test units.
    struct AdmobIDs {
        std::string Interstitial = "ca-app-pub-3940256099942544/1033173712";
        std::string Banner = "ca-app-pub-3940256099942544/6300978111";
        std::string RewardedVideo = "ca-app-pub-3940256099942544/5224354917";
        std::string Native = "ca-app-pub-3940256099942544/2247696110";
    };
    /// Placement ids (digits, underscore, digits) of a network this game does not carry.
    struct AudienceNetworkIDs {
        std::string Interstitial = "000000000000000_000000000000001";
        std::string Banner = "000000000000000_000000000000002";
        std::string RewardedVideo = "000000000000000_000000000000003";
    };
    /// Game id and placement names of the second network.
    struct CorvidAdsIDs {
        std::string AppId = "0000000";
        std::string InterstitialPlacementID = "video";
        std::string BannerPlacementID = "banner";
        std::string RewardedPlacementID = "rewardedVideo";
    };
    struct AdIds {
        AdmobIDs admobIds;
        AudienceNetworkIDs audienceNetworkIds;
        CorvidAdsIDs corvidAdsIds;
    };

    static constexpr std::string_view _namespace = "Orbwick";
    static constexpr std::string_view _namespaceAdapters = "Adpater";  // spelled so in every qualified name
    static constexpr std::string_view _namespaceAdaptersAdmob = "Admob";
    static constexpr std::string_view _namespaceAdaptersAudienceNetwork = "AudienceNetwork";
    static constexpr std::string_view _namespaceAdaptersCorvidAds = "CorvidAds";
    static constexpr std::string_view _namespaceAdaptersOrbwickAds = "OrbwickAds";
    static constexpr std::string_view _admobInterstitialClassName = "AdmobInterstitial";
    static constexpr std::string_view _audienceNetworkInterstitialClassName = "AudienceNetworkInterstitial";
    static constexpr std::string_view _corvidInterstitialClassName = "CorvidInterstitial";
    static constexpr std::string_view _orbwickAdsInterstitialClassName = "OrbwickInterstitial";
    static constexpr std::string_view _admobRewardedClassName = "AdmobRewarded";
    static constexpr std::string_view _audienceNetworkRewardedClassName = "AudienceNetworkRewarded";
    static constexpr std::string_view _corvidAdsRewardedClassName = "CorvidRewarded";
    static constexpr std::string_view _admobBannerClassName = "AdmobBanner";
    static constexpr std::string_view _corvidBannerClassName = "CorvidBanner";
    static constexpr std::string_view _audienceNetworkBannerClassName = "AudienceNetworkBanner";
    static constexpr std::string_view _admobNativeAdClassName = "AdmobNativeAd";

    /// Namespace of a network's adapters: "Orbwick.Adpater.<network part>".
    static std::string NetworkNamespace(std::string_view network_part);

    /// Id the network's adapter is initialized with, by the integer value of any
    /// network enumeration member; "" for the Corvid members, OrbwickAds and unknown values.
    static std::string getId(int adType);
    template <class E> static std::string getId(E adType) { return getId(static_cast<int>(adType)); }
    /// The Corvid game id for 1, 11 and 21; "" for every other value.
    static std::string getAppId(int adType);
    template <class E> static std::string getAppId(E adType) { return getAppId(static_cast<int>(adType)); }

    /// Fills the adapter registry (NetworkInitialization), logs, then runs
    /// `OnComplete`. False (with an error in the log) when the registry was filled before.
    /// Defined with the registry (ads/src/registry.cpp): this header includes nothing of it.
    static bool InitializeAdNetworks(const std::function<void()>& OnComplete = {});
};

/// Member name of a network enumeration value ("Admob", "Corvid", ...).
const char* ToString(OrbwickAdsData::InterstitialAdType t);
const char* ToString(OrbwickAdsData::RewardedAdType t);
const char* ToString(OrbwickAdsData::BannerAdType t);
const char* ToString(OrbwickAdsData::NativeAdType t);

/// Holder of the enumerations and records that describe one screen's ad plan.
struct NetworkType {
    enum class SceneName : std::int32_t {
        MainMenu = 0, LevelSelection = 1, PlayerSelection = 2, Gameplay = 3, Store = 4, Paused = 5,
        LevelComplete = 6, LevelFail = 7, MidScene1 = 8, MidScene2 = 9, MidScene3 = 10
    };
    enum class Consent : std::int32_t { Granted = 0, Revoked = 1, Default = 2 };
    enum class BannerPosition : std::int32_t {
        Top_Center = 0, Top_Right = 1, Top_Left = 2, Bottom_Center = 3, Bottom_Right = 4, Bottom_Left = 5
    };
    enum class BannerSize : std::int32_t { Banner = 0, SmartBanner = 1 };
    enum class Platforms : std::int32_t { Google = 0, Apple = 1 };
    enum class LogLevel : std::int32_t { None = 0, Full = 1 };
    enum class InitializiationType : std::int32_t { Auto = 0, OnDemad = 1 };

    struct Interstitial {
        std::vector<OrbwickAdsData::InterstitialAdType> sequence;  ///< tried in order
        OrbwickAdsData::InterstitialAdType failOver = OrbwickAdsData::InterstitialAdType::Admob;  ///< tried after the list
    };
    struct Rewarded {
        std::vector<OrbwickAdsData::RewardedAdType> sequence;
        OrbwickAdsData::RewardedAdType failOver = OrbwickAdsData::RewardedAdType::Admob;
    };
    struct Banner {
        bool Enable = true;  ///< carried by the configuration; the running game never tests it
        NetworkType::BannerSize BannerSize = NetworkType::BannerSize::Banner;
        NetworkType::BannerPosition bannerPosition = NetworkType::BannerPosition::Bottom_Center;
        std::vector<OrbwickAdsData::BannerAdType> sequence;  ///< only the first entry is ever used
        OrbwickAdsData::BannerAdType failOver = OrbwickAdsData::BannerAdType::Admob;  ///< used when the list is empty
    };
    struct NativeAd {
        bool _enable = false;
        OrbwickAdsData::NativeAdType sequence = OrbwickAdsData::NativeAdType::Admob;  ///< one network, not a list
    };
    struct IconAd {
        bool _enable = false;
        glm::vec2 _size{100.0f, 100.0f};  ///< width, height in interface units
    };
    /// State of a house interstitial; nothing in this game uses it.
    struct Orbwick {
        engine::ObjectHandle Interstitial;
        bool isLoaded = false;
    };
    /// The plan of one screen; the screen is addressed by its position in AdSequence::sequence.
    struct SceneSequence {
        NetworkType::SceneName sceneName = NetworkType::SceneName::MainMenu;  ///< a label for people; never read
        NetworkType::Interstitial interstitial;
        NetworkType::Rewarded rewarded;
        NetworkType::Banner banner;
        NetworkType::NativeAd nativeAd;
        NetworkType::IconAd iconAd;
    };
};

/// Member name of a NetworkType enumeration value.
const char* ToString(NetworkType::Consent c);
const char* ToString(NetworkType::BannerPosition p);
const char* ToString(NetworkType::BannerSize s);

/// The configuration asset "Ad Sequence": one per run of the engine, read once,
/// at its first use in the run, from assets/ads/Ad Sequence.json.
class AdSequence {
public:
    NetworkType::Consent consent = NetworkType::Consent::Default;  ///< rewritten by the service's consent calls, never saved
    bool hideAds = false;
    NetworkType::InitializiationType Init = NetworkType::InitializiationType::Auto;
    NetworkType::LogLevel logType = NetworkType::LogLevel::None;
    std::string GameName;     ///< descriptive
    std::string PackageName;  ///< descriptive
    NetworkType::Platforms platform = NetworkType::Platforms::Google;  ///< descriptive
    std::vector<NetworkType::SceneSequence> sequence;  ///< position = screen index
    OrbwickAdsData::AdIds adIds;
    std::string _icon;          ///< picture of the house icon ad; "" for none
    std::string _interstitial;  ///< picture of the house interstitial; not read in this game
    std::string _url;           ///< page the house icon opens
    /// Full-screen interstitials show at most once in this many seconds of the
    /// engine's real clock (a frequency cap; rewarded videos are never capped).
    /// 0: no cap. A file without the field gets 60.
    float interstitialMinInterval = 60.0f;

    static constexpr std::string_view databaseName = "Ad Sequence";
    static constexpr std::string_view docUrl = "https://ironstreet.example/docs/ads.html";

    /// The configuration, loaded on the first call. nullptr when the asset is
    /// missing or faulty: that is logged once, as one error naming the field,
    /// and later calls do not load again.
    static AdSequence* Instance();

    /// Reads a configuration from JSON text; nullptr with `error` ("field "x": expected ..., found ...").
    static std::unique_ptr<AdSequence> FromJson(std::string_view text, std::string& error);
    /// Reads the file at `path` (under the assets folder) through the assets' reader;
    /// nullptr with `error` naming the file and the field.
    static std::unique_ptr<AdSequence> Load(const engine::AssetRoot& assets, const std::string& path, std::string& error);
    /// The asset's file: <assets>/ads/Ad Sequence.json of the running engine (or of `resource_folder()` when set).
    static std::string ResourcePath();

    /// Opens an address in the system browser (http and https only).
    static void OpenUrl(const std::string& url);
    /// Opens the ad layer's usage document.
    static void GoToDoc();
    /// Clones the template "Prefabs/Interstitial" under `parent`; unset when it is missing.
    static engine::ObjectHandle CreateInterstitial(engine::ObjectHandle parent);

    /// Validation queries of the configuration editor; the running game never calls them.
    /// They ask the adapter factory table and are defined with the registry.
    static bool ValidateAdmob();
    static bool ValidateAudienceNetwork();
    static bool ValidateCorvidAds();
    static bool ValidateOrbwick();
    /// Whether any screen names `t` in its interstitial list or as its fail-over.
    bool validateSequence(OrbwickAdsData::InterstitialAdType t) const;
    /// The first screen's icon flag; false without screens.
    bool validateIconAd() const;

    /// The run's loaded configuration (nothing until its first Instance()); a
    /// test or tool may put its own here before the first Instance().
    static std::unique_ptr<AdSequence>& instance();
    /// Assets folder to read the run's configuration from (tools, tests); empty: the engine's.
    static std::string& resource_folder();
};
