#include "OutputStage.h"

#include <cmath>

namespace varneq
{
void OutputStage::prepare (double newSampleRate, const Settings& initial)
{
    sampleRate = newSampleRate;
    autoGain.reset ((int) std::floor (0.08 * sampleRate));
    outputGain.reset ((int) std::floor (0.03 * sampleRate));
    mix.reset ((int) std::floor (0.03 * sampleRate));
    outputGain.setCurrentAndTargetValue (outputGainFor (initial));
    mix.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, initial.wet));
}

float OutputStage::autoGainTargetDb (float* const* wet, const DryDelayRing& ring, int latencySamples, int numChannels,
                                     int numSamples) noexcept
{
    // The dry signal as it was at the moment the processed one shows (delayed by the latency): powers of
    // two different moments would read a level step as a change of the EQ's gain and boost its start.
    double sumDry = 0.0, sumWet = 0.0;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const double d = ring.alignedSample (c, numSamples, i, latencySamples);
            sumDry += d * d;
            sumWet += (double) wet[c][i] * wet[c][i];
        }

    const double count = std::max (1, numChannels * numSamples);
    const double a = std::exp (-numSamples / (0.4 * sampleRate));
    powerDry = (1.0 - a) * (sumDry / count) + a * powerDry;
    powerWet = (1.0 - a) * (sumWet / count) + a * powerWet;

    if (powerDry > 1.0e-10 && powerWet > 1.0e-10)
        return (float) juce::jlimit (-12.0, 12.0, 10.0 * std::log10 (powerDry / powerWet));
    return 0.0f;
}

void OutputStage::process (float* const* wet, int numChannels, int numSamples, const DryDelayRing& ring,
                           const Settings& s) noexcept
{
    const float agcDb = s.autoGain ? autoGainTargetDb (wet, ring, s.latencySamples, numChannels, numSamples) : 0.0f;
    autoGain.setTargetValue (gainFromDb (agcDb));

    outputGain.setTargetValue (outputGainFor (s));

    if (outputGain.isSmoothing() || autoGain.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = outputGain.getNextValue() * autoGain.getNextValue();
            for (int c = 0; c < numChannels; ++c)
            {
                float y = wet[c][i] * g;
                if (s.clipOn)
                    y = s.clipMode == ClipMode::hard ? juce::jlimit (-1.0f, 1.0f, y) : std::tanh (y);
                wet[c][i] = y;
            }
        }
    }
    else
    {
        // Steady gain: the same products, a channel at a time, and nothing at all at unity.
        const float g = outputGain.getCurrentValue() * autoGain.getCurrentValue();
        for (int c = 0; c < numChannels; ++c)
        {
            float* y = wet[c];
            if (g != 1.0f)
                for (int i = 0; i < numSamples; ++i)
                    y[i] *= g;
            if (s.clipOn && s.clipMode == ClipMode::hard)
                for (int i = 0; i < numSamples; ++i)
                    y[i] = juce::jlimit (-1.0f, 1.0f, y[i]);
            else if (s.clipOn)
                for (int i = 0; i < numSamples; ++i)
                    y[i] = std::tanh (y[i]);
        }
    }

    const float w = juce::jlimit (0.0f, 1.0f, s.wet);
    mix.setTargetValue (w);
    if (mix.isSmoothing() || w < 0.9995f)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = mix.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                wet[c][i] = m * wet[c][i] + (1.0f - m) * ring.alignedSample (c, numSamples, i, s.latencySamples);
        }
    }
}
} // namespace varneq
