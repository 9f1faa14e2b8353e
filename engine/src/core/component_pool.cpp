// Size-class pools for components and scene objects. Blocks of one class are cut in order from
// 64 KiB chunks, and freed blocks are reused newest first; chunks live as
// long as the process. Scene plans are built on the loader's worker, so the
// pools take a lock (uncontended in play).
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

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
constexpr std::size_t kChunk = 64 * 1024;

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
            void* chunk = std::aligned_alloc(kGrain, kChunk);
            if (!chunk) throw std::bad_alloc();
            chunks.push_back(chunk);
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
