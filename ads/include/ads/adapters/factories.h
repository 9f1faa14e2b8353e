#pragma once
// The factory table of the adapters this game carries. The registry looks
// adapters up here; the adapters know nothing of the registry.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ads/bases.h"

namespace Orbwick::Adpater {

/// Makes a new adapter (construction only: no network is contacted).
using AdapterFactory = std::function<std::unique_ptr<AdNetworkAdapter>()>;

/// Qualified adapter name ("Orbwick.Adpater.Admob.AdmobInterstitial") → factory; constant for the run.
const std::map<std::string, AdapterFactory, std::less<>>& adapter_factories();

}  // namespace Orbwick::Adpater
