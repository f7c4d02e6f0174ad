/*
 * Replaces the C library's allocation functions with wrappers that note the call in count() and
 * hand it on to glibc. An atomic flag and total are shared by the threads, while a thread-local
 * mark exempts the one that called start(). Blocks carry no header of their own, so free() passes
 * pointers straight through.
 */
#include "alloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

// glibc's allocator under its own names, which stay reachable when malloc is replaced.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
void __libc_free(void *pointer);
}

namespace {

// Constant-initialized, so the wrappers can read it even before main().
std::atomic<bool> counting{false};
std::atomic<unsigned long long> counted{0};
// The thread that counts the others; its own allocations (the benchmark's) are left out.
thread_local bool counter_thread = false;

void count()
{
    if (counting.load(std::memory_order_relaxed) && !counter_thread)
        counted.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace alloc_count {

void start()
{
    counter_thread = true;
    // Zeroed before the flag goes up, so the reset discards no allocation of this run.
    counted = 0;
    counting = true;
}

// Call it on the thread that called start(): the mark it clears is that thread's own.
unsigned long long stop()
{
    counting = false;
    counter_thread = false;
    return counted.load();
}

} // namespace alloc_count

extern "C" {

void *malloc(size_t size) noexcept
{
    count();
    return __libc_malloc(size);
}

// A parameter named count would hide the function called below.
void *calloc(size_t count_of, size_t size) noexcept
{
    count();
    return __libc_calloc(count_of, size);
}

void *realloc(void *pointer, size_t size) noexcept
{
    count();
    return __libc_realloc(pointer, size);
}

void *memalign(size_t alignment, size_t size) noexcept
{
    count();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) noexcept
{
    count();
    void *pointer = __libc_memalign(alignment, size);
    // Failure is the return value here, and *out keeps its old value.
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}

void *valloc(size_t size) noexcept
{
    count();
    return __libc_valloc(size);
}

void *pvalloc(size_t size) noexcept
{
    count();
    return __libc_pvalloc(size);
}

void free(void *pointer) noexcept
{
    __libc_free(pointer);
}

} // extern "C"
