#pragma once
// Counting replacements of the global operator new and delete, and of the C
// allocator (malloc and its kin, which the physics library and C code use),
// for the benchmarks that report heap allocations per frame. Include it in
// exactly one file of a benchmark program; read g_allocs and g_bytes around
// what you count. Under the sanitizers, which own the C allocator, only
// operator new is counted (kCountsMalloc says which).
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IRONSTREET_ALLOC_COUNTER_NO_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define IRONSTREET_ALLOC_COUNTER_NO_MALLOC 1
#endif
#endif

#ifndef IRONSTREET_ALLOC_COUNTER_NO_MALLOC
// glibc's own allocator under its internal names: the replacements below forward to it.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}
#endif

namespace {

#ifndef IRONSTREET_ALLOC_COUNTER_NO_MALLOC
[[maybe_unused]] constexpr bool kCountsMalloc = true;
#else
[[maybe_unused]] constexpr bool kCountsMalloc = false;
#endif

std::atomic<std::uint64_t> g_allocs{0};
std::atomic<std::uint64_t> g_bytes{0};
// Set: every counted allocation prints its call stack to stderr (to find
// where an allocation comes from; the printing itself is not counted).
thread_local bool g_trace_allocs = false;

void trace_alloc(std::size_t n) {
    if (!g_trace_allocs) return;
    g_trace_allocs = false;  // backtrace() may allocate once, on its first call
    void* frames[32];
    const int depth = ::backtrace(frames, 32);
    std::fprintf(stderr, "-- allocation of %zu bytes:\n", n);
    ::backtrace_symbols_fd(frames, depth, 2);
    g_trace_allocs = true;
}

void* counted(std::size_t n) {
#ifndef IRONSTREET_ALLOC_COUNTER_NO_MALLOC
    return std::malloc(n ? n : 1);  // counted there
#else
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(n, std::memory_order_relaxed);
    trace_alloc(n);
    return std::malloc(n ? n : 1);
#endif
}

void* counted_aligned(std::size_t n, std::align_val_t al) {
#ifdef IRONSTREET_ALLOC_COUNTER_NO_MALLOC
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(n, std::memory_order_relaxed);
    trace_alloc(n);
#endif
    const auto a = static_cast<std::size_t>(al);
    void* p = nullptr;
    return ::posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, n ? n : 1) == 0 ? p : nullptr;
}

// Out of line, so the compiler does not pair the free below with the operator
// new it was inlined into and warn of a mismatch: both sides are ours.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

#ifndef IRONSTREET_ALLOC_COUNTER_NO_MALLOC
namespace {
void count_c(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(n, std::memory_order_relaxed);
    trace_alloc(n);
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    count_c(n);
    return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
    count_c(k * n);
    return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
    count_c(n);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(std::size_t a, std::size_t n) {
    count_c(n);
    return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
    count_c(n);
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, std::size_t a, std::size_t n) {
    count_c(n);
    void* p = __libc_memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif

void* operator new(std::size_t n) {
    if (void* p = counted(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = counted(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new(std::size_t n, std::align_val_t al) {
    if (void* p = counted_aligned(n, al)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t al) {
    if (void* p = counted_aligned(n, al)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept { return counted_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept { return counted_aligned(n, al); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

