#pragma once
// The adapter registry: the fixed factory table of adapters by qualified name
// (Validator), and the run's table from network integer to adapter
// (NetworkInitialization).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ads/adapters/factories.h"
#include "ads/bases.h"
#include "ads/config.h"

/// Looks adapters up in the factory table by exact qualified name.
class Validator {
public:
    using Factory = Orbwick::Adpater::AdapterFactory;

    /// Whether the table holds "<_namespace>.<_classname>".
    static bool validateScript(std::string_view _namespace, std::string_view _classname);
    /// A new adapter of "<_namespace>.<_classname>" as a T; nullptr when the table
    /// has no such name (or its product is not a T).
    template <class T>
    static std::unique_ptr<T> validateScript(std::string_view _namespace, std::string_view _classname) {
        return cast<T>(create(std::string(_namespace) + "." + std::string(_classname)));
    }
    /// The same with the bare class name as the key.
    template <class T>
    static std::unique_ptr<T> validateScript(std::string_view _classname) {
        return cast<T>(create(std::string(_classname)));
    }

    /// The factory table: the seven adapters this game carries, keyed by qualified name.
    static const std::map<std::string, Factory, std::less<>>& Factories();

private:
    static std::unique_ptr<AdNetworkAdapter> create(const std::string& name);
    template <class T> static std::unique_ptr<T> cast(std::unique_ptr<AdNetworkAdapter> p) {
        if (auto* t = dynamic_cast<T*>(p.get())) {
            p.release();
            return std::unique_ptr<T>(t);
        }
        return nullptr;
    }
};

class NetworkInitialization {
public:
    /// Kind codes (`uIdentifier` of InitializeAd).
    static constexpr int interstitialID = 0;
    static constexpr int rewardedVideoID = 1;
    static constexpr int bannerID = 2;
    static constexpr int nativeID = 3;

    /// Network integer → adapter, or nullptr where the game has no adapter for
    /// the name. Filled once per run; the adapters live until the run ends.
    static std::map<int, std::unique_ptr<AdNetworkAdapter>>& dictionaryNetworks();

    /// The adapter of a network (enumeration member or its integer) as a T1; nullptr when absent.
    template <class T1, class T>
    static T1* GetAdNetwork(T networkName) {
        const auto& table = dictionaryNetworks();
        auto it = table.find(static_cast<int>(networkName));
        return it == table.end() ? nullptr : dynamic_cast<T1*>(it->second.get());
    }

    /// Initializes the adapter of `adType` for the kind `uIdentifier` at most once,
    /// recording it in `initializedAds`. True only when it initialized it now.
    template <class T>
    static bool InitializeAd(T adType, std::vector<int>& initializedAds, int uIdentifier, NetworkType::Consent consent);
};


// ---------------------------------------------------------------- InitializeAd

namespace detail {
bool initialize_adapter(int key, std::vector<int>& initializedAds, int uIdentifier, NetworkType::Consent consent,
                        const char* member_name);
}

template <class T>
bool NetworkInitialization::InitializeAd(T adType, std::vector<int>& initializedAds, int uIdentifier,
                                         NetworkType::Consent consent) {
    const char* name = "?";
    if constexpr (std::is_enum_v<T>) name = ToString(adType);
    return detail::initialize_adapter(static_cast<int>(adType), initializedAds, uIdentifier, consent, name);
}
