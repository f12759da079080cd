#pragma once

#include "GrandLfo.h"

#include <array>
#include <cmath>

namespace varneq
{
// The LFO arithmetic of the control tick: tempo-synced rates, rate modulation and the wave shapes.
// Pure functions, so the tick stays a list of steps and each rule can be checked on its own.
namespace lfoclock
{
// Beats per cycle of the sync divisions 1..11: one cycle per eight 4/4 bars down to one per 1/128.
constexpr std::array<double, 11> kSyncBeats { 32.0, 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125 };

// Rate in Hz of a synced division index 0..10 at a tempo, with the triplet (1) or dotted (2) feel.
double divisionRate (int divisionIndex, int feel, double bpm) noexcept;

// The LFO's rate before modulation: its free rate, or its synced division at the tempo.
double baseRate (int sync, float freeRate, int feel, double bpm) noexcept;

// The rate with rate modulation `mod` (-1..1): free LFOs move exponentially between 0.02 Hz and
// 20 Hz, synced ones by up to ten divisions.
double modulatedRate (int sync, float freeRate, int feel, double bpm, double mod) noexcept;

// Output -1..1 of a wave at phase 0..1; wave 5 reads the 64-point custom table (values 0..1).
float waveValue (int wave, double phase, const std::array<std::atomic<float>, GrandLfo::kTableSize>& table) noexcept;

// Fractional part keeping the sign of its argument.
inline double frac (double x) noexcept { return x - std::trunc (x); }
} // namespace lfoclock
} // namespace varneq
