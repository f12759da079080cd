/*
 * Replaces the global operator new and delete forms so that every heap allocation on a thread is
 * counted while a ScopedAllocationCounter lives there. Each new goes through malloc or
 * posix_memalign and bumps a thread_local total when the thread's counting depth is above zero;
 * each delete hands the block to free. A counter remembers the total at construction and reports
 * how far it has moved since.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
// A depth rather than a flag, so with nested counters the inner one's destructor does not stop
// counting for the outer.
thread_local int countingDepth = 0;
thread_local int64_t threadAllocations = 0;

void* countedAlloc (std::size_t size)
{
    if (countingDepth > 0)
        ++threadAllocations;
    // A zero-byte request still gets a distinct block, since new must not return null or repeat a
    // live pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
{
    if (countingDepth > 0)
        ++threadAllocations;
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof (void*), hence the max.
    if (posix_memalign (&p, std::max (sizeof (void*), (std::size_t) align), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace varneq::test
{
ScopedAllocationCounter::ScopedAllocationCounter() : start (threadAllocations) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
int64_t ScopedAllocationCounter::allocations() const noexcept { return threadAllocations - start; }
} // namespace varneq::test
