#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>

namespace varneq
{
// One of the five modulation LFOs. The numeric fields are atomics because the control tick (message
// thread in real time, audio thread offline) writes phase and value while the editor writes the
// settings; readers tolerate fields of two consecutive writes mixed. `pts` is only ever touched on
// the message thread.
struct GrandLfo
{
    static constexpr int kTableSize = 64;

    enum Wave
    {
        sine,
        triangle,
        sawUp,
        sawDown,
        square,
        custom
    };

    static constexpr float kDefaultRate = 0.25f;
    // The range the editor's rate knob writes; stored states are held to it as well.
    static constexpr float kMinRate = 0.02f;
    static constexpr float kMaxRate = 20.0f;
    static constexpr int kMaxSync = 11;

    std::atomic<int> wave { sine };            // editor writes, tick reads
    std::atomic<float> rate { kDefaultRate };  // Hz when free; editor writes, tick reads
    std::atomic<int> sync { 0 };               // 0 free, 1..11 tempo division; editor writes, tick reads
    std::atomic<int> smod { 0 };               // 0 straight, 1 triplet, 2 dotted; editor writes, tick reads
    std::array<std::atomic<float>, kTableSize> table; // custom curve 0..1; editor writes, tick reads
    juce::String pts;                          // the custom curve's points as text; message thread only
    std::atomic<double> phase { 0.0 };         // tick writes, editor reads
    std::atomic<float> value { 0.0f };         // -1..1; tick writes, everyone reads

    GrandLfo() { fillDefaultTable(); }

    // The initial custom curve: one sine cycle mapped to 0..1.
    static float defaultTableValue (int index) noexcept
    {
        const double v = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * index / kTableSize);
        return (float) juce::jlimit (0.0, 1.0, v);
    }

    void fillDefaultTable() noexcept
    {
        for (int i = 0; i < kTableSize; ++i)
            table[(size_t) i].store (defaultTableValue (i));
    }

    // Wave, rate, sync, points, phase, value and table back to their initial values; the triplet or
    // dotted feel is a preference of the user and stays.
    void resetKeepingFeel()
    {
        wave.store (sine);
        rate.store (kDefaultRate);
        sync.store (0);
        pts = {};
        phase.store (0.0);
        value.store (0.0f);
        fillDefaultTable();
    }
};
} // namespace varneq
