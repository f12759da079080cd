#pragma once

// Runs out of memory on purpose, for tests of what the engine does when an allocation fails. Use
// inside a death test's child (the threadsafe style starts a fresh copy of the test program, whose
// heap holds no freed memory from earlier tests): while the cap lives, the address space may grow
// by only `headroom` bytes, and every block of 4 kB or more comes from a fresh mapping.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace varneq::test
{
class ScopedAddressSpaceCap
{
public:
    explicit ScopedAddressSpaceCap (unsigned long headroom)
    {
        mallopt (M_MMAP_THRESHOLD, 4096);
        std::ifstream statm ("/proc/self/statm");
        long pages = 0;
        statm >> pages;
        getrlimit (RLIMIT_AS, &saved);
        rlimit capped = saved;
        capped.rlim_cur = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + (rlim_t) headroom;
        setrlimit (RLIMIT_AS, &capped);
    }
    ~ScopedAddressSpaceCap() { setrlimit (RLIMIT_AS, &saved); }
    ScopedAddressSpaceCap (const ScopedAddressSpaceCap&) = delete;
    ScopedAddressSpaceCap& operator= (const ScopedAddressSpaceCap&) = delete;

private:
    rlimit saved {};
};
} // namespace varneq::test

// The sanitizers reserve far more address space than a cap leaves: tests that cap skip under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VARNEQ_ADDRESS_SPACE_CAP_WORKS 0
#else
 #define VARNEQ_ADDRESS_SPACE_CAP_WORKS 1
#endif
