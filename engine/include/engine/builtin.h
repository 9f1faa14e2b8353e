#pragma once
#include "engine/registry.h"

namespace engine {

/// Registers the engine's own components (Canvas, RectTransform, Text, Image,
/// RawImage, Button, Animator, AudioSource) under their scene-file names.
void register_engine_types(Registry& r);

}  // namespace engine
