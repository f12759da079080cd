#pragma once

#include "GrandAssign.h"
#include "TickLock.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace varneq
{
// The assignment list, guarded for offline rendering.
//
// Only the message thread changes the list. In real time the control tick runs on the message thread
// too, so it can never see a change half-made. While rendering offline the tick runs on the audio
// thread, inside the tick lock; every change of the list is therefore prepared on a private copy and
// swapped in under that same lock. The lock is held only for the swap (constant time, no allocation),
// and the old list is freed after the lock is released. The audio thread never takes the lock in real
// time, so real-time audio is never blocked by an edit.
//
// Readers: the message thread at any time, or a thread that holds the tick lock. A change made on the
// thread that holds the lock (from a listener called inside a tick) is swapped in without waiting.
class GrandAssignList
{
public:
    explicit GrandAssignList (const TickLock& tickLockToUse) noexcept : tickLock (tickLockToUse) {}

    const std::vector<GrandAssign>& items() const noexcept { return list; }
    bool empty() const noexcept { return list.empty(); }
    size_t size() const noexcept { return list.size(); }
    const GrandAssign& operator[] (size_t index) const noexcept { return list[index]; }
    auto begin() const noexcept { return list.cbegin(); }
    auto end() const noexcept { return list.cend(); }

    // Replaces the whole list.
    void replaceAll (std::vector<GrandAssign> newList);
    void clear() { replaceAll ({}); }
    void append (const GrandAssign& assign);
    // Replaces or removes one row; an index outside the list is ignored. Returns whether it changed.
    bool set (size_t index, const GrandAssign& assign);
    bool remove (size_t index);

    // Applies any edit to a copy of the list and publishes the result in one swap.
    template <typename Edit>
    void edit (Edit&& editFunction)
    {
        auto copy = list;
        editFunction (copy);
        replaceAll (std::move (copy));
    }

private:
    const TickLock& tickLock;
    std::vector<GrandAssign> list; // message thread writes (under the tick lock); see above for readers
};
} // namespace varneq
