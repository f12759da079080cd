/*
 * Implements the wandering band-pass: prepare seeds the xorshift generator and clears state,
 * beginBlock maps the settings to centre, spread, rate and Q, and step, run every 32 samples by
 * beginSample, moves the drift and redesigns the filter around the drifted centre.
 */
#include "BrownianWander.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
BrownianWander::BrownianWander() { coeffs = biquad::bandPass (baseHz, q, fs, 0.5, 50.0); }

uint32_t BrownianWander::seedFor (int slotIndex) noexcept
{
    const uint32_t seed = 0x7EA50000u + (uint32_t) slotIndex * 0x9E3779B1u;
    // Xorshift never leaves an all-zero state, so a zero seed is replaced.
    return seed != 0 ? seed : 0x7EA5C0DEu;
}

void BrownianWander::prepare (double sampleRate, int slotIndex) noexcept
{
    fs = sampleRate;
    rng = seedFor (slotIndex);
    drift = 0.0;
    counter = 0;
    coeffs = biquad::bandPass (baseHz, q, fs, 0.5, 50.0);
    reset();
}

void BrownianWander::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        x1[c] = x2[c] = y1[c] = y2[c] = 0.0f;
}

void BrownianWander::beginBlock (const SlotSettings& s) noexcept
{
    baseHz = std::clamp ((double) s.freq, 30.0, 12000.0);
    rangeOct = std::clamp (4.0 * s.aux1, 0.0, 4.0);
    // Exponential rate map: aux2 0 gives 0.05 Hz, 0.5 gives 1 Hz, 1 gives 20 Hz.
    rateHz = std::clamp (0.05 * std::pow (400.0, (double) s.aux2), 0.05, 50.0);
    q = std::min (std::max (4.0 * s.q, 0.5), 50.0);
}

void BrownianWander::step() noexcept
{
    // Sum of four uniforms, centred and scaled to about unit variance.
    const float u1 = uniform(), u2 = uniform(), u3 = uniform(), u4 = uniform();
    const double n = ((double) u1 + u2 + u3 + u4 - 2.0) * 1.72;
    const double theta = 6.28 * rateHz;
    // Each step covers 32 samples, so the update's time step spans them.
    const double dt = 32.0 / fs;
    drift += n * std::sqrt (2.0 * theta) * rangeOct * std::sqrt (dt) - theta * drift * dt;
    drift = std::clamp (drift, -4.0, 4.0);
    coeffs = biquad::bandPass (getCentreHz(), q, fs, 0.5, 50.0);
}

double BrownianWander::getCentreHz() const noexcept
{
    return std::clamp (baseHz * std::exp2 (drift), 20.0, 0.45 * fs);
}

bool BrownianWander::isStateFinite() const noexcept
{
    // A single NaN or infinity anywhere in the state makes the sum non-finite.
    return std::isfinite (x1[0] + x1[1] + x2[0] + x2[1] + y1[0] + y1[1] + y2[0] + y2[1]);
}
} // namespace varneq
