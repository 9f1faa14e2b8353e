#pragma once
// The size-class pools behind components (component_pool.cpp), lent to the
// other small objects the engine makes and drops while the game plays
// (routine frames, the physics library's small blocks): blocks up to 1 KiB
// come from the pools, bigger ones and all of them under the sanitizer from malloc.
#include <cstddef>

namespace engine::detail {

/// The pools cut their blocks from chunks of this size.
inline constexpr std::size_t kChunkBytes = 64 * 1024;
/// A chunk of kChunkBytes, aligned to 16, for a caller that cuts it itself
/// (a scene plan's lists): a given-back one when there is one, else fresh.
void* take_chunk();
/// Gives back a chunk take_chunk gave.
void give_chunk(void* p) noexcept;

/// A block of at least `size` bytes, aligned to 16.
void* take_block(std::size_t size);
/// Gives back a block take_block(size) gave, with the same size.
void give_block(void* p, std::size_t size) noexcept;

/// Asks that the n bytes at p, memory not yet touched, be backed by huge
/// pages where the system gives them on request (nothing for less than
/// 2 MiB): a fresh process then takes one page fault per 2 MiB it fills
/// instead of one per 4 KiB, and on this hardware each 4 KiB fault cost
/// about what zeroing a whole huge page does. A hint only: where it is not
/// granted the memory works as before.
void advise_huge_pages(void* p, std::size_t n) noexcept;

}  // namespace engine::detail
