// Size-class pools for components and scene objects. Blocks of one class are cut in order from
// 64 KiB chunks, and freed blocks are reused newest first; chunks live as
// long as the process. Scene plans are built on the loader's worker, so the
// pools take a lock (uncontended in play).
//
// Chunks are cut one after another from regions of 16 MiB asked for in huge
// pages: the first load of a city in a fresh process fills megabytes of
// them, and a fault per 4 KiB page cost it milliseconds where one per 2 MiB
// costs a few tens of microseconds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#define ENGINE_POOL_REGIONS 1
#else
#define ENGINE_POOL_REGIONS 0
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

#if ENGINE_POOL_REGIONS
constexpr std::size_t kRegion = 16u << 20;
constexpr std::size_t kHugePage = 2u << 20;
#endif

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
    char* region = nullptr;  // the rest of the current region
    char* region_end = nullptr;

    // A chunk of kChunk bytes, 16-aligned; under the lock.
    void* new_chunk() {
#if ENGINE_POOL_REGIONS
        if (region == region_end) {
            // Reserved with room to start on a huge page's boundary; only touched pages take memory.
            void* base = ::mmap(nullptr, kRegion + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (base != MAP_FAILED) {
                const auto at = (reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) / kHugePage * kHugePage;
                region = reinterpret_cast<char*>(at);
                region_end = region + kRegion;
                detail::advise_huge_pages(region, kRegion, kRegion);
            }
        }
        if (region != region_end) {
            void* chunk = region;
            region += kChunk;
            return chunk;
        }
#endif
        void* chunk = std::aligned_alloc(kGrain, kChunk);
        if (!chunk) throw std::bad_alloc();
        chunks.push_back(chunk);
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

#if ENGINE_POOL_REGIONS && defined(MADV_HUGEPAGE) && defined(__linux__)
namespace {

// Free blocks of at least 2 MiB the kernel holds, in 2 MiB units: the counts
// of /proc/buddyinfo by order (4 KiB << order), the DMA zone left out (kept
// for devices).
std::size_t free_huge_blocks() {
    std::FILE* f = std::fopen("/proc/buddyinfo", "r");
    if (!f) return 0;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t order_2m = 0;
    while ((page << order_2m) < kHugePage) ++order_2m;
    std::size_t total = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        // "Node 0, zone   Normal  138567  20781 ..."
        const char* at = std::strstr(line, "zone");
        if (!at) continue;
        char zone[32] = {};
        int used = 0;
        if (std::sscanf(at, "zone %31s%n", zone, &used) != 1 || std::strcmp(zone, "DMA") == 0) continue;
        at += used;
        for (std::size_t order = 0;; ++order) {
            char* end = nullptr;
            const unsigned long count = std::strtoul(at, &end, 10);
            if (end == at) break;
            at = end;
            if (order >= order_2m) total += static_cast<std::size_t>(count) << (order - order_2m);
        }
    }
    std::fclose(f);
    return total;
}

}  // namespace
#endif

void detail::advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n, [[maybe_unused]] std::size_t touch) noexcept {
#if ENGINE_POOL_REGIONS && defined(MADV_HUGEPAGE) && defined(__linux__)
    if (n < kHugePage) return;
    // Room to spare beyond what this caller fills: others take huge pages too.
    constexpr std::size_t kSpare = 16;
    if (free_huge_blocks() < (touch + kHugePage - 1) / kHugePage + kSpare) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The whole pages that hold the bytes: a big malloc block starts just past
    // a huge page's boundary, and leaving out its first page would leave that
    // huge page to 4 KiB faults.
    const auto from = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + n + page - 1) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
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
