#pragma once
namespace engine { class Registry; }

/// Registers the ad layer's behaviours (service, placements, diagnostic screen).
void register_ads_types(engine::Registry& r);
