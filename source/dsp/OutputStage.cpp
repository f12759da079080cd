#include "OutputStage.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
void OutputStage::prepare (double newSampleRate, const Settings& initial)
{
    sampleRate = newSampleRate;
    autoGain.reset ((int) std::floor (0.08 * sampleRate));
    powerKeep = std::exp (-1.0 / (0.4 * sampleRate));
    autoGainCounter = 0;
    outputGain.reset ((int) std::floor (0.03 * sampleRate));
    mix.reset ((int) std::floor (0.03 * sampleRate));
    outputGain.setCurrentAndTargetValue (outputGainFor (initial));
    mix.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, initial.wet));
}

void OutputStage::trackPowers (float* const* wet, const DryDelayRing& ring, int latencySamples, int numChannels,
                               int blockLength, int from, int count) noexcept
{
    // The dry signal as it was at the moment the processed one shows (delayed by the latency): powers of
    // two different moments would read a level step as a change of the EQ's gain and boost its start.
    // Both powers follow per sample, so the estimate does not depend on how the host cuts its blocks.
    const double keep = powerKeep, take = 1.0 - powerKeep, perChannel = 1.0 / std::max (1, numChannels);
    for (int i = from; i < from + count; ++i)
    {
        double dry = 0.0, processed = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            const double d = ring.alignedSample (c, blockLength, i, latencySamples);
            dry += d * d;
            processed += (double) wet[c][i] * wet[c][i];
        }
        powerDry = keep * powerDry + take * dry * perChannel;
        powerWet = keep * powerWet + take * processed * perChannel;
    }
}

float OutputStage::autoGainTargetDb() const noexcept
{
    if (powerDry > 1.0e-10 && powerWet > 1.0e-10)
        return (float) juce::jlimit (-12.0, 12.0, 10.0 * std::log10 (powerDry / powerWet));
    return 0.0f;
}

void OutputStage::applyGains (float* const* wet, float* const* listen, int numChannels, int from, int count,
                              const Settings& s) noexcept
{
    const auto clip = [&s] (float y) noexcept
    { return s.clipMode == ClipMode::hard ? juce::jlimit (-1.0f, 1.0f, y) : std::tanh (y); };

    if (outputGain.isSmoothing() || autoGain.isSmoothing())
    {
        for (int i = from; i < from + count; ++i)
        {
            const float g = outputGain.getNextValue() * autoGain.getNextValue();
            for (int c = 0; c < numChannels; ++c)
            {
                float y = wet[c][i] * g;
                wet[c][i] = s.clipOn ? clip (y) : y;
                if (listen != nullptr)
                {
                    y = listen[c][i] * g;
                    listen[c][i] = s.clipOn ? clip (y) : y;
                }
            }
        }
        return;
    }

    // Steady gain: the same products, a channel at a time, and nothing at all at unity.
    const float g = outputGain.getCurrentValue() * autoGain.getCurrentValue();
    for (float* const* channels : { wet, listen })
    {
        if (channels == nullptr)
            continue;
        for (int c = 0; c < numChannels; ++c)
        {
            float* y = channels[c] + from;
            if (g != 1.0f)
                for (int i = 0; i < count; ++i)
                    y[i] *= g;
            if (s.clipOn && s.clipMode == ClipMode::hard)
                for (int i = 0; i < count; ++i)
                    y[i] = juce::jlimit (-1.0f, 1.0f, y[i]);
            else if (s.clipOn)
                for (int i = 0; i < count; ++i)
                    y[i] = std::tanh (y[i]);
        }
    }
}

void OutputStage::process (float* const* wet, int numChannels, int numSamples, const DryDelayRing& ring,
                           const Settings& s, const Listening& listening) noexcept
{
    float* const* listen = listening.channels;
    outputGain.setTargetValue (outputGainFor (s));
    if (! s.autoGain)
    {
        autoGain.setTargetValue (1.0f);
        applyGains (wet, listen, numChannels, 0, numSamples, s);
    }
    else
    {
        // The automatic gain's target is renewed every `autoGainStep` samples of audio, counted across
        // blocks, so it changes at the same moments whatever the block size.
        for (int from = 0; from < numSamples;)
        {
            const int count = std::min (numSamples - from, autoGainStep - autoGainCounter);
            trackPowers (wet, ring, s.latencySamples, numChannels, numSamples, from, count);
            applyGains (wet, listen, numChannels, from, count, s);
            autoGainCounter += count;
            if (autoGainCounter >= autoGainStep)
            {
                autoGainCounter = 0;
                autoGain.setTargetValue (gainFromDb (autoGainTargetDb()));
            }
            from += count;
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
            {
                wet[c][i] = m * wet[c][i] + (1.0f - m) * ring.alignedSample (c, numSamples, i, s.latencySamples);
                if (listen != nullptr && listening.followsMix)
                    listen[c][i] *= m;
            }
        }
    }
}
} // namespace varneq
