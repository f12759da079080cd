#pragma once

#include "dsp/FastMath.h"
#include "dsp/GlidingBiquad.h"
#include "dsp/HilbertPair.h"
#include "SlotSettings.h"

namespace varneq
{
// Shep fold (engine kind 5): an endless glide. Three voices shift the band-passed signal through
// the Hilbert pair; each sweeps its shift from -D/2 to +D/2 while a sin^2 window fades it in and out,
// and the voices are a third of a cycle apart, so the sum glides for ever in one direction. The
// fold amount sets the ramp rate in cycles per second (its sign the direction); at 0 the voices
// stand still at fixed shifts.
class ShepFold
{
public:
    static constexpr int numVoices = 3;

    ShepFold() { bandPass.setBandPass (1000.0, 1.0); }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void beginBlock (const SlotSettings& s) noexcept;

    // Once per sample, before the channels: ramps, windows and the voices' oscillators.
    void beginSample (float) noexcept
    {
        bandPass.glide();
        rate += (targetRate - rate) * 0.0006;
        ramp += rate / fs;
        ramp -= std::floor (ramp);
        for (int k = 0; k < numVoices; ++k)
        {
            double p = ramp + k / 3.0;
            p -= std::floor (p);
            window[k] = 0.5f - 0.5f * fastmath::cosCycles (p); // sin^2 (pi p)
            voicePhase[k] += (p - 0.5) * depthHz / fs;
            voicePhase[k] -= std::floor (voicePhase[k]);
            cosine[k] = window[k] * fastmath::cosCycles (voicePhase[k]);
            sine[k] = window[k] * fastmath::sinCycles (voicePhase[k]);
        }
    }

    float process (int c, float x, float) noexcept
    {
        const float b = bandPass.processBandPass (c, x);
        float i, q;
        hilbert.process (c, b, i, q);
        float sum = 0.0f;
        for (int k = 0; k < numVoices; ++k)
            sum += i * cosine[k] - q * sine[k];
        return 0.75f * sum;
    }

    bool isStateFinite() const noexcept { return bandPass.isStateFinite() && std::isfinite (rate + ramp); }

private:
    GlidingBiquad bandPass;
    HilbertPair hilbert;
    double fs = 48000.0;
    double rate = 0.0, targetRate = 0.0, ramp = 0.0, depthHz = 1000.0;
    double voicePhase[numVoices] {};
    float window[numVoices] {}, cosine[numVoices] {}, sine[numVoices] {};
};
} // namespace varneq
