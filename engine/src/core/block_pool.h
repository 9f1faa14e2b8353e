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

/// Gives the n bytes at p, memory about to be filled for the first time,
/// their pages in one call instead of one page fault per 4 KiB (a tenth
/// less time for a fresh process's first load of a city). Where the system
/// cannot, the pages fault in as before.
///
/// Huge pages were tried for the same and left: on this machine free 2 MiB
/// blocks go back to the host when idle, and a fresh load after a pause took
/// two to three times as long as with 4 KiB pages.
void prefault(void* p, std::size_t n) noexcept;

}  // namespace engine::detail
