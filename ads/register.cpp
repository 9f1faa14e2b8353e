/*
 * Gives the engine's registry an ads hook that registers no types.
 */
#include "ads/ads.h"

#include "engine/registry.h"

void register_ads_types(engine::Registry&) {}
