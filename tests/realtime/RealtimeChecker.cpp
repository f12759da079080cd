// Interposes the C library's allocation and blocking functions for this test program, so that a
// ScopedRealtimeCheck can count what the audio thread calls. Each function counts (on the current
// thread, only while a check is active there) and then calls the C library's own function.

#include "RealtimeChecker.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
}

namespace
{
thread_local int checking = 0; // nesting depth of ScopedRealtimeCheck on this thread
thread_local varneq::test::RealtimeViolations seen;

enum class What
{
    allocation,
    deallocation,
    lock,
    wait
};

void note (What what, const char* name) noexcept
{
    if (checking <= 0)
        return;
    if (seen.total() == 0)
        seen.first = name;
    switch (what)
    {
        case What::allocation: ++seen.allocations; break;
        case What::deallocation: ++seen.deallocations; break;
        case What::lock: ++seen.locks; break;
        case What::wait: ++seen.waits; break;
    }
    // VARNEQ_RT_ABORT=1 stops at the first one, for a debugger's backtrace.
    static const bool abortOnViolation = [] { const char* v = getenv ("VARNEQ_RT_ABORT"); return v != nullptr && v[0] == '1'; }();
    if (abortOnViolation)
        abort();
}

// The next definition of a symbol after this program's: the C library's. Cached in a plain pointer
// (no function-local static: its guard may itself wait on a futex, which is interposed here).
template <typename Fn>
Fn real (Fn& cache, const char* name) noexcept
{
    auto fn = __atomic_load_n (&cache, __ATOMIC_ACQUIRE);
    if (fn == nullptr)
    {
        fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
        __atomic_store_n (&cache, fn, __ATOMIC_RELEASE);
    }
    return fn;
}
} // namespace

namespace varneq::test
{
ScopedRealtimeCheck::ScopedRealtimeCheck() noexcept : start (seen) { ++checking; }
ScopedRealtimeCheck::~ScopedRealtimeCheck() { --checking; }

RealtimeViolations ScopedRealtimeCheck::violations() const noexcept
{
    RealtimeViolations v;
    v.allocations = seen.allocations - start.allocations;
    v.deallocations = seen.deallocations - start.deallocations;
    v.locks = seen.locks - start.locks;
    v.waits = seen.waits - start.waits;
    v.first = v.total() > 0 ? seen.first : "";
    return v;
}

bool realtimeCheckerActive() noexcept
{
    // Calls malloc on this thread under a check and sees whether it was counted.
    ScopedRealtimeCheck check;
    void* volatile p = malloc (16);
    free (p);
    return check.violations().allocations == 1;
}
} // namespace varneq::test

//==================================================================================================
// Allocation.
extern "C"
{
void* malloc (size_t size)
{
    note (What::allocation, "malloc");
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    note (What::allocation, "calloc");
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    note (What::allocation, "realloc");
    return __libc_realloc (p, size);
}

void free (void* p)
{
    if (p != nullptr)
        note (What::deallocation, "free");
    __libc_free (p);
}

void* memalign (size_t alignment, size_t size)
{
    note (What::allocation, "memalign");
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note (What::allocation, "aligned_alloc");
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    note (What::allocation, "posix_memalign");
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc (size_t size)
{
    note (What::allocation, "valloc");
    return __libc_memalign ((size_t) sysconf (_SC_PAGESIZE), size);
}

//==================================================================================================
// Locks and waits.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    note (What::lock, "pthread_mutex_lock");
    static int (*cached) (pthread_mutex_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_mutex_lock");
    return fn (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    note (What::lock, "pthread_mutex_trylock");
    static int (*cached) (pthread_mutex_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_mutex_trylock");
    return fn (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    note (What::lock, "pthread_mutex_timedlock");
    static int (*cached) (pthread_mutex_t*, const struct timespec*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_mutex_timedlock");
    return fn (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    note (What::lock, "pthread_rwlock_rdlock");
    static int (*cached) (pthread_rwlock_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_rwlock_rdlock");
    return fn (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    note (What::lock, "pthread_rwlock_wrlock");
    static int (*cached) (pthread_rwlock_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_rwlock_wrlock");
    return fn (l);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
{
    note (What::lock, "pthread_rwlock_tryrdlock");
    static int (*cached) (pthread_rwlock_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_rwlock_tryrdlock");
    return fn (l);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
{
    note (What::lock, "pthread_rwlock_trywrlock");
    static int (*cached) (pthread_rwlock_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_rwlock_trywrlock");
    return fn (l);
}

int pthread_spin_lock (pthread_spinlock_t* l)
{
    note (What::lock, "pthread_spin_lock");
    static int (*cached) (pthread_spinlock_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_spin_lock");
    return fn (l);
}

int pthread_spin_trylock (pthread_spinlock_t* l)
{
    note (What::lock, "pthread_spin_trylock");
    static int (*cached) (pthread_spinlock_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_spin_trylock");
    return fn (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    note (What::wait, "pthread_cond_wait");
    static int (*cached) (pthread_cond_t*, pthread_mutex_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_cond_wait");
    return fn (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    note (What::wait, "pthread_cond_timedwait");
    static int (*cached) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "pthread_cond_timedwait");
    return fn (c, m, t);
}

int sem_wait (sem_t* s)
{
    note (What::wait, "sem_wait");
    static int (*cached) (sem_t*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "sem_wait");
    return fn (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    note (What::wait, "sem_timedwait");
    static int (*cached) (sem_t*, const struct timespec*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "sem_timedwait");
    return fn (s, t);
}

int nanosleep (const struct timespec* t, struct timespec* rest)
{
    note (What::wait, "nanosleep");
    static int (*cached) (const struct timespec*, struct timespec*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "nanosleep");
    return fn (t, rest);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* t, struct timespec* rest)
{
    note (What::wait, "clock_nanosleep");
    static int (*cached) (clockid_t, int, const struct timespec*, struct timespec*) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "clock_nanosleep");
    return fn (clock, flags, t, rest);
}

int usleep (useconds_t microseconds)
{
    note (What::wait, "usleep");
    static int (*cached) (useconds_t) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "usleep");
    return fn (microseconds);
}

int sched_yield()
{
    note (What::wait, "sched_yield");
    static int (*cached)() = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "sched_yield");
    return fn();
}

// std::atomic::wait and other futex users reach the kernel through syscall().
long syscall (long number, ...)
{
    va_list args;
    va_start (args, number);
    long a[6];
    for (auto& x : a)
        x = va_arg (args, long);
    va_end (args);
    if (number == SYS_futex)
        note (What::wait, "futex");
    static long (*cached) (long, ...) = nullptr; // constant-initialised: no guard
    auto fn = real (cached, "syscall");
    return fn (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
} // extern "C"
