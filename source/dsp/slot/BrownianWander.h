#pragma once

#include "dsp/GlidingBiquad.h"
#include "SlotSettings.h"

#include <cstdint>

namespace varneq
{
// Brownian (engine kind 1): a band-pass whose centre wanders at random around the set frequency.
// Every 32 samples an Ornstein-Uhlenbeck step moves the drift d (octaves): it spreads about W
// octaves and returns towards 0 at rate theta. The band-pass is then redesigned at fB 2^d (its
// coefficients are replaced, not glided: the steps are small). The generator is reseeded by every
// preparation, so a render from the start is reproducible.
class BrownianWander
{
public:
    BrownianWander();

    // Reseeds the generator from the slot index, clears the drift and the filter.
    void prepare (double sampleRate, int slotIndex) noexcept;
    void reset() noexcept;
    void beginBlock (const SlotSettings& s) noexcept;

    // Once per sample, before the channels: the drift update every 32 samples.
    void beginSample (float) noexcept
    {
        if (counter-- < 2)
        {
            counter = 32;
            step();
        }
    }

    float process (int c, float x, float) noexcept
    {
        float y = coeffs.b0 * x + coeffs.b2 * x2[c] - coeffs.a1 * y1[c] - coeffs.a2 * y2[c];
        y = y < -64.0f ? -64.0f : (y > 64.0f ? 64.0f : y);
        x2[c] = x1[c];
        x1[c] = x;
        y2[c] = y1[c];
        y1[c] = y;
        return y;
    }

    bool isStateFinite() const noexcept;
    float getDrift() const noexcept { return (float) drift; }
    double getCentreHz() const noexcept;
    static uint32_t seedFor (int slotIndex) noexcept;

private:
    void step() noexcept;
    float uniform() noexcept
    {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return (float) (rng & 0xFFFFFFu) * (1.0f / 16777216.0f);
    }

    double fs = 48000.0;
    double baseHz = 800.0, rangeOct = 1.0, rateHz = 2.0, q = 6.0;
    double drift = 0.0;
    int counter = 0;
    uint32_t rng = 0x7EA5C0DEu;
    BiquadCoeffs coeffs;
    float x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};
};
} // namespace varneq
