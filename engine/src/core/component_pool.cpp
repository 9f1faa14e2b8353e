// Size-class pools for components and scene objects. Blocks of one class are cut in order from
// 64 KiB chunks, and freed blocks are reused newest first; chunks live as
// long as the process. Scene plans are built on the loader's worker, so the
// pools take a lock (uncontended in play).
//
// A new chunk is filled with memory in one call (prefault): the first load
// of a city in a fresh process cuts hundreds of them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#define ENGINE_PREFAULT 1
#else
#define ENGINE_PREFAULT 0
#endif

#include "core/block_pool.h"
#include "engine/object.h"

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_COMPONENT_POOLS 0  // the sanitizer watches every component on its own heap
#else
#define ENGINE_COMPONENT_POOLS 1
#endif

namespace engine {
namespace {

constexpr std::size_t kGrain = 16;        // block sizes are multiples of this (and aligned to it)
constexpr std::size_t kLargest = 1024;    // bigger components use the heap
constexpr std::size_t kChunk = detail::kChunkBytes;

struct FreeBlock {
    FreeBlock* next;
};

struct SizeClass {
    FreeBlock* free = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
};

struct Pools {
    std::mutex mutex;
    SizeClass classes[kLargest / kGrain];
    std::vector<void*> chunks;
    FreeBlock* free_chunks = nullptr;  // whole chunks given back (take_chunk)

    // A chunk of kChunk bytes, 16-aligned, its memory in place; under the lock.
    void* new_chunk() {
        void* chunk = std::aligned_alloc(kGrain, kChunk);
        if (!chunk) throw std::bad_alloc();
        chunks.push_back(chunk);
        detail::prefault(chunk, kChunk);
        return chunk;
    }

    void* take(std::size_t size) {
        const std::size_t index = (size + kGrain - 1) / kGrain - 1;
        const std::size_t block = (index + 1) * kGrain;
        std::lock_guard lock(mutex);
        SizeClass& c = classes[index];
        if (c.free) {
            FreeBlock* b = c.free;
            c.free = b->next;
            return b;
        }
        if (c.cursor == nullptr || static_cast<std::size_t>(c.end - c.cursor) < block) {
            void* chunk = new_chunk();
            c.cursor = static_cast<char*>(chunk);
            c.end = c.cursor + kChunk;
        }
        void* p = c.cursor;
        c.cursor += block;
        return p;
    }

    void give_back(void* p, std::size_t size) noexcept {
        const std::size_t index = (size + kGrain - 1) / kGrain - 1;
        std::lock_guard lock(mutex);
        auto* b = static_cast<FreeBlock*>(p);
        b->next = classes[index].free;
        classes[index].free = b;
    }
};

Pools& pools() {
    static Pools* p = new Pools;  // never destroyed: components of static lifetime may outlive any order
    return *p;
}

bool pooled(std::size_t size) { return ENGINE_COMPONENT_POOLS && size > 0 && size <= kLargest; }

}  // namespace

// Blocks outside the pools come from malloc (16-byte aligned here), which the
// sanitizer watches as closely as its own heap.
void* detail::take_chunk() {
    if (!ENGINE_COMPONENT_POOLS) {
        void* p = std::aligned_alloc(kGrain, kChunk);
        if (!p) throw std::bad_alloc();
        return p;
    }
    Pools& ps = pools();
    std::lock_guard lock(ps.mutex);
    if (FreeBlock* b = ps.free_chunks) {
        ps.free_chunks = b->next;
        return b;
    }
    return ps.new_chunk();
}

void detail::give_chunk(void* p) noexcept {
    if (!p) return;
    if (!ENGINE_COMPONENT_POOLS) return std::free(p);
    Pools& ps = pools();
    std::lock_guard lock(ps.mutex);
    auto* b = static_cast<FreeBlock*>(p);
    b->next = ps.free_chunks;
    ps.free_chunks = b;
}

void* detail::take_block(std::size_t size) {
    if (pooled(size)) return pools().take(size);
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void detail::give_block(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (pooled(size)) pools().give_back(p, size);
    else std::free(p);
}

void detail::prefault([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) noexcept {
#if ENGINE_PREFAULT
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and the pages fault as before
#endif
    // Whole pages inside the bytes only: the ones at the ends may belong to others.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + n) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

void* Component::operator new(std::size_t size) { return detail::take_block(size); }

void* Component::operator new(std::size_t size, std::align_val_t align) {
    if (static_cast<std::size_t>(align) <= kGrain && pooled(size)) return pools().take(size);
    return ::operator new(size, align);
}

void Component::operator delete(void* p, std::size_t size) noexcept { detail::give_block(p, size); }

void Component::operator delete(void* p, std::size_t size, std::align_val_t align) noexcept {
    if (!p) return;
    if (static_cast<std::size_t>(align) <= kGrain && pooled(size)) pools().give_back(p, size);
    else ::operator delete(p, size, align);
}

// Scene objects share the pools: a scene's come and go together by the
// thousand, which the general heap handled one costly free at a time.
void* SceneObject::operator new(std::size_t size) {
    if (pooled(size)) return pools().take(size);
    return ::operator new(size);
}

void SceneObject::operator delete(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (pooled(size)) pools().give_back(p, size);
    else ::operator delete(p, size);
}

}  // namespace engine
