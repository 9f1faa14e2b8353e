#pragma once
// The game's ad layer: the configuration "Ad Sequence" (config.h), the adapter
// registry and bases (registry.h, bases.h), the mediation service that game
// code calls (service.h), the placements and the diagnostic screen
// (placements.h), the network adapters (adapters/), and the one log function
// (logs.h). Game code reaches the service through OrbwickAdsMediation::Instance().
#include "ads/bases.h"
#include "ads/callbacks.h"
#include "ads/config.h"
#include "ads/logs.h"
#include "ads/placements.h"
#include "ads/registry.h"
#include "ads/service.h"

namespace engine { class Registry; }

/// Registers the ad layer's behaviours (service, starter, placements, diagnostic screen).
void register_ads_types(engine::Registry& r);
