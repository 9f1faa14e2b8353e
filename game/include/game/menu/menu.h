#pragma once
// The menu scene's behaviours: both menu families, the weapon shop, the level
// grid, the garage, the mission list, the promotion tile and sharing.
#include "game/menu/garage.h"
#include "game/menu/level_grid.h"
#include "game/menu/main_manu.h"
#include "game/menu/menu_flow.h"
#include "game/menu/mission_selection.h"
#include "game/menu/promotion.h"
#include "game/menu/weapon_shop.h"

namespace engine { class Registry; }

/// Registers the menu's behaviours and statics under their code names.
void register_menu_types(engine::Registry& r);
