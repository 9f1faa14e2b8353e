/*
 * Passes one registry to two functions in turn, which add the kit's component types to it.
 */
#include "kit/kit.h"

#include "engine/registry.h"

namespace kit {

void register_misc_types(engine::Registry& r);  // register_misc.cpp
void register_play_types(engine::Registry& r);  // register_play.cpp

void register_kit_types(engine::Registry& r) {
    register_misc_types(r);
    register_play_types(r);
}

}  // namespace kit
