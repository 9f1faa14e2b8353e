#include "kit/kit.h"

#include "engine/registry.h"

namespace kit {

void register_kit_types(engine::Registry&) {}

}  // namespace kit
