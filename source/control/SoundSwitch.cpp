#include "control/SoundSwitch.h"

namespace varneq
{
void SoundSwitch::push (Change change) noexcept
{
    if (pendingCount > 0 && change == Change::toggle && pending[(size_t) pendingCount - 1] == Change::toggle)
        --pendingCount;
    else if (pendingCount < (int) pending.size())
        pending[(size_t) pendingCount++] = change;
}

int SoundSwitch::pendingToggles() const noexcept
{
    int toggles = 0;
    for (int i = 0; i < pendingCount; ++i)
        toggles += pending[(size_t) i] == Change::toggle ? 1 : 0;
    return toggles;
}

void SoundSwitch::request (Change change, bool audible)
{
    if (change == Change::none)
        return;
    if (! audible && phase == Phase::idle)
    {
        if (apply)
            apply (change);
        return;
    }
    // Made once the output is silent (at the next step if it already is, while a change settles).
    push (change);
    phase = Phase::ducking;
    duck.duck();
}

void SoundSwitch::step (bool audioRan, int64_t tickCount, bool engineSettled)
{
    switch (phase)
    {
        case Phase::idle: return;
        case Phase::ducking:
            // Silent, or no audio any more to make silent.
            if (duck.isSilent() || ! audioRan)
            {
                for (int i = 0; i < pendingCount; ++i)
                    if (apply)
                        apply (pending[(size_t) i]);
                pendingCount = 0;
                phase = Phase::settling;
                madeAtTick = tickCount;
                settlingTicks = 0;
            }
            return;
        case Phase::settling:
            // A control tick has taken the change to the engine, and its kernel is in.
            if ((tickCount > madeAtTick && engineSettled) || ++settlingTicks > kMostSettlingTicks)
            {
                duck.release();
                phase = Phase::idle;
            }
            return;
    }
}
} // namespace varneq
