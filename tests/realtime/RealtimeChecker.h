#pragma once

#include <cstdint>

namespace varneq::test
{
// What the current thread did that a real-time audio thread must not do, while a
// ScopedRealtimeCheck was alive on it.
//
// How it is seen: this test program interposes the C library's allocation functions (malloc,
// calloc, realloc, free and the aligned ones; operator new and delete end up there too) and its
// blocking primitives (pthread mutexes, read-write locks, condition waits, spin locks, semaphores,
// futex system calls made through syscall(), sleeps and sched_yield). A user-space spin lock such as
// juce::SpinLock goes through none of these while it is free; taken while another thread holds it,
// it spins and yields, which is counted. So the tests hold the processor's one lock on another
// thread while they check.
struct RealtimeViolations
{
    int64_t allocations = 0;   // malloc and friends, operator new
    int64_t deallocations = 0; // free, operator delete
    int64_t locks = 0;         // mutex, read-write and spin locks, including try-locks
    int64_t waits = 0;         // condition and semaphore waits, futex calls, sleeps and yields
    const char* first = "";    // the first call seen, by name

    int64_t total() const noexcept { return allocations + deallocations + locks + waits; }
};

class ScopedRealtimeCheck
{
public:
    ScopedRealtimeCheck() noexcept;
    ~ScopedRealtimeCheck();

    RealtimeViolations violations() const noexcept;

private:
    RealtimeViolations start;
};

// True when the interposed functions are in this program (they are not under sanitizers, which
// bring their own).
bool realtimeCheckerActive() noexcept;
} // namespace varneq::test
