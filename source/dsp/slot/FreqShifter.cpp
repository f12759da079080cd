/*
 * Prepares and clears the shifter's band-pass, Hilbert pair and oscillator; each block then takes
 * the band, the target shift and the parallel mix from the settings.
 */
#include "FreqShifter.h"

#include <algorithm>

namespace varneq
{
void FreqShifter::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    bandPass.prepare (sampleRate);
    reset();
}

void FreqShifter::reset() noexcept
{
    bandPass.snap();
    bandPass.clear();
    hilbert.reset();
    shift = targetShift = phase = 0.0;
    cosine = 1.0f;
    sine = 0.0f;
}

void FreqShifter::beginBlock (const SlotSettings& s) noexcept
{
    bandPass.setBandPass (s.freq, s.q);
    // The fold time is read as a shift in Hz, held within ±2000 Hz; beginSample glides the playing
    // shift towards it.
    targetShift = std::clamp ((double) s.foldTime, -2000.0, 2000.0);
    parallel = s.parallel;
}
} // namespace varneq
