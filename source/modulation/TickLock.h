#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace varneq
{
// The tick lock: a spin lock that serialises the control tick between the message thread's timer
// (which only tries it) and an offline render on the audio thread (which waits for it), and that
// guards every change of the assignment list. It also knows which thread holds it, so that a change
// of the list made from inside a tick on the same thread (through some listener) does not wait for
// itself forever.
class TickLock
{
public:
    using ScopedLockType = juce::GenericScopedLock<TickLock>;

    void enter() const noexcept
    {
        lock.enter();
        owner.store (std::this_thread::get_id());
    }

    bool tryEnter() const noexcept
    {
        if (! lock.tryEnter())
            return false;
        owner.store (std::this_thread::get_id());
        return true;
    }

    void exit() const noexcept
    {
        owner.store (std::thread::id());
        lock.exit();
    }

    bool isHeldByCurrentThread() const noexcept { return owner.load() == std::this_thread::get_id(); }

private:
    juce::SpinLock lock;
    mutable std::atomic<std::thread::id> owner {}; // the holder writes it, anyone compares
};
} // namespace varneq
