#pragma once

#include "dsp/OutputDuck.h"

#include <array>
#include <cstdint>
#include <functional>

namespace varneq
{
// Changes the whole sound state at once (an A/B switch, a copy of A into the B that plays) without a
// click. While audio plays in real time the output is ducked first; once it is silent the change is
// made, the control tick takes it to the engine (bands change engine, the kernel is rebuilt, the
// latency follows), and once that has gone through the duck is released. Without audio, or
// offline, the change is made at once. Message thread only (the duck's own threads aside).
class SoundSwitch
{
public:
    enum class Change
    {
        none,
        toggle,   // play the other slot
        copyAToB, // A's sound into B
    };

    // Makes a change (message thread); installed by the owner.
    std::function<void (Change)> apply;

    explicit SoundSwitch (OutputDuck& outputDuck) noexcept : duck (outputDuck) {}

    // Asks for a change. `audible`: audio plays in real time now, so the change waits for the duck.
    void request (Change change, bool audible);

    // At each timer tick, before the control tick: `audioRan` since the last tick, the control ticks
    // run so far, and whether the engine has taken the last settings (kernel posted and crossfaded).
    void step (bool audioRan, int64_t tickCount, bool engineSettled);

    // A change is waiting for the duck, or made and waiting for the engine.
    bool isBusy() const noexcept { return phase != Phase::idle; }
    // How many toggles wait for the duck (so the slot that will play can be told).
    int pendingToggles() const noexcept;

private:
    enum class Phase
    {
        idle,
        ducking,  // waiting for the output to go silent
        settling, // made; waiting for the engine to take it
    };

    // Ticks to wait at most for the engine before the output comes back anyway.
    static constexpr int kMostSettlingTicks = 8;

    void push (Change change) noexcept;

    OutputDuck& duck;
    Phase phase = Phase::idle;
    // Changes asked for while the output fades, made in order once it is silent (two toggles in a
    // row cancel out).
    std::array<Change, 4> pending {};
    int pendingCount = 0;
    int64_t madeAtTick = 0;
    int settlingTicks = 0;
};
} // namespace varneq
