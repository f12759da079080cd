/*
 * Generates seeded test audio from a sample clock. fillMain and fillSidechain read the clock but
 * do not move it, so the caller fills both buses for a piece and then calls advance (n); without
 * that, the next piece starts at the same time again. The sine phase carries over between calls.
 */
#include "Signals.h"

#include <cmath>

namespace varneq::validate
{
SignalSource::SignalSource (juce::int64 seed, double rate) : random (seed), sampleRate (rate) {}

void SignalSource::fillMain (juce::AudioBuffer<float>& buffer, int first, int count, int offset, int n)
{
    // At 48000 Hz the period is 33600 samples, and the gap covers its last 3359 samples.
    const auto period = (int64_t) (sampleRate * 0.7);
    double phase = sinePhase;
    for (int i = 0; i < n; ++i)
    {
        const auto t = position + i;
        const auto inPeriod = t % period;
        // 70 ms of silence in every 700: the plug-in's silence handling starts and stops often.
        const bool gap = inPeriod > period - (int64_t) (sampleRate * 0.07);
        // A sine sweeping 40 Hz .. 16 kHz and back every 1.4 s, under noise, with a click each period.
        const double sweep = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) (t % (2 * period)) / (double) period);
        // The sweep runs from 0 to 1 and back, giving 40 Hz up to 40 × 400 = 16000 Hz.
        const double frequency = 40.0 * std::pow (400.0, sweep);
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
        if (phase > juce::MathConstants<double>::twoPi)
            phase -= juce::MathConstants<double>::twoPi;

        for (int c = first; c < first + count; ++c)
        {
            float x = 0.0f;
            if (! gap)
            {
                // Each channel is offset by 0.3 rad, so the channels differ. The first sample of
                // each period is replaced by a click at kMainPeak.
                x = 0.1f * (float) std::sin (phase + (c - first) * 0.3) + 0.08f * (2.0f * random.nextFloat() - 1.0f);
                if (inPeriod == 0)
                    x = kMainPeak;
            }
            buffer.setSample (c, offset + i, x);
        }
    }
    sinePhase = phase;
}

void SignalSource::fillSidechain (juce::AudioBuffer<float>& buffer, int first, int count, int offset, int n)
{
    const auto burstLength = (int64_t) (sampleRate * 0.05);
    for (int i = 0; i < n; ++i)
    {
        const auto t = position + i;
        // Bursts of 50 ms (2400 samples at 48000 Hz) sound in one slot out of three, as a square
        // wave that flips every 29 samples.
        const bool burst = (t / burstLength) % 3 == 0;
        const float x = burst ? ((t / 29) % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
        for (int c = first; c < first + count; ++c)
            buffer.setSample (c, offset + i, x);
    }
}
} // namespace varneq::validate
