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
/// pages (nothing for less than 2 MiB), when the system gives them on request
/// and holds free ones ready for the `touch` bytes the caller expects to fill.
/// A fresh process then takes one page fault per 2 MiB instead of one per
/// 4 KiB, and on this hardware each 4 KiB fault cost about what zeroing a
/// whole huge page does. Without free ones ready the kernel would stall each
/// fault to compact memory into a huge page (a 10,000-object load then took
/// several times as long), so then nothing is asked and the memory faults
/// in 4 KiB pages as before.
void advise_huge_pages(void* p, std::size_t n, std::size_t touch) noexcept;

}  // namespace engine::detail
