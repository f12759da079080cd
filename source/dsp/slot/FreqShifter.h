#pragma once

#include "dsp/FastMath.h"
#include "dsp/GlidingBiquad.h"
#include "dsp/HilbertPair.h"
#include "SlotSettings.h"

namespace varneq
{
// Freq Shift fold (engine kind 3): the band-passed signal moved by the fold amount in Hz, single
// sideband, through the Hilbert pair. The shift glides towards its setting (0.0006 per sample), so
// a new setting sweeps instead of jumping. With `parallel` the shifted and the unshifted band are
// mixed half and half.
class FreqShifter
{
public:
    FreqShifter() { bandPass.setBandPass (1000.0, 1.0); }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void beginBlock (const SlotSettings& s) noexcept;

    // Once per sample, before the channels.
    void beginSample (float) noexcept
    {
        bandPass.glide();
        shift += (targetShift - shift) * 0.0006;
        phase += shift / fs;
        phase -= std::floor (phase);
        cosine = fastmath::cosCycles (phase);
        sine = fastmath::sinCycles (phase);
    }

    float process (int c, float x, float) noexcept
    {
        const float b = bandPass.processBandPass (c, x);
        float i, q;
        hilbert.process (c, b, i, q);
        const float shifted = i * cosine - q * sine;
        return parallel ? 0.5f * (shifted + b) : shifted;
    }

    bool isStateFinite() const noexcept { return bandPass.isStateFinite() && std::isfinite (shift); }

private:
    GlidingBiquad bandPass;
    HilbertPair hilbert;
    double fs = 48000.0;
    double shift = 0.0, targetShift = 0.0, phase = 0.0;
    float cosine = 1.0f, sine = 0.0f;
    bool parallel = false;
};
} // namespace varneq
