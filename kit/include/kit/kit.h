#pragma once
namespace engine { class Registry; }

namespace kit {

/// Registers the kit's components under their scene-file names.
void register_kit_types(engine::Registry& r);

}  // namespace kit
