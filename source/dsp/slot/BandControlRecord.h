#pragma once

#include <array>
#include <atomic>

namespace varneq
{
// Engine kinds: which engine renders a band. These numbers are the contract between the band
// control (which chooses) and the slot engines (which render).
enum EngineKind
{
    kindFir = 0,        // the shared FIR kernel, or nothing
    kindBrownian = 1,
    kindRunawayRes = 2,
    kindFreqShift = 3,
    kindParallelFold = 4,
    kindShep = 5,
    kindFftFold = 6,
    kindSmoothFold = 7,
    kindTransient = 8
};

// Slopes in dB per octave selectable for Low Cut and High Cut.
constexpr std::array<float, 9> kCutSlopes { 6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 36.0f, 48.0f, 72.0f, 96.0f };

// What the control tick tells a band's slot. Every field is its own atomic: the control tick writes
// them, the audio thread reads them, and a reader may see fields of two consecutive ticks mixed.
struct BandControlRecord
{
    template <typename T>
    using A = std::atomic<T>;

    A<int> kind { 0 };
    A<float> freqMod { 1000.0f }, qMod { 1.0f }, aux1Mod { 0.0f }, aux2Mod { 0.5f };
    A<float> gainMinusOne { 0.0f };
    A<bool> parallel { false };
    A<float> latencyMs { 10.0f };
    A<float> foldTime { 0.0f };
    A<float> delayMs { 0.0f };
    A<int> fftOrder { 11 };
    A<int> transientSetting { 0 };
    A<int> filterType { 0 };
    A<int> cutOrder { 1 };
    std::array<A<float>, 4> subFreq { { 1000.0f, 1000.0f, 1000.0f, 1000.0f } };
    std::array<A<float>, 4> subDelay { { 0.0f, 0.0f, 0.0f, 0.0f } };
    A<float> subQ { 3.0f };
    A<float> shapeFoldAmount { -1.0f };
    A<float> feedback { 0.0f };
    A<bool> fastPath { false };
    A<int> fadeDir { 0 };
    A<float> fadeTarget { 1.0f };
};
} // namespace varneq
