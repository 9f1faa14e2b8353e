#pragma once
// The size-class pools behind components (component_pool.cpp), lent to the
// other small objects the engine makes and drops while the game plays
// (routine frames, the physics library's small blocks): blocks up to 1 KiB
// come from the pools, bigger ones and all of them under the sanitizer from malloc.
#include <cstddef>

namespace engine::detail {

/// A block of at least `size` bytes, aligned to 16.
void* take_block(std::size_t size);
/// Gives back a block take_block(size) gave, with the same size.
void give_block(void* p, std::size_t size) noexcept;

}  // namespace engine::detail
