/*
 * Windows and transforms a frame into per-bin display levels that fall slowly, and reads a level
 * back at any frequency by interpolating between the two neighbouring bins.
 */
#include "editor/display/SpectrumLevels.h"

namespace varneq::spectrum
{
void update (juce::dsp::FFT& fft, float* frame, float* levels) noexcept
{
    std::fill (frame + kSize, frame + 2 * kSize, 0.0f);
    // Dividing by kSize - 1 makes the Hann window exactly zero at both the first and last sample.
    const double step = juce::MathConstants<double>::twoPi / (kSize - 1);
    for (int i = 0; i < kSize; ++i)
    {
        const float v = frame[i];
        frame[i] = std::isfinite (v) ? v * (float) (0.5 * (1.0 - std::cos (step * i))) : 0.0f;
    }
    fft.performFrequencyOnlyForwardTransform (frame, false);

    for (int k = 0; k < kBins; ++k)
    {
        const float m = frame[k] / (float) kSize;
        float v = kSilence;
        if (std::isfinite (m) && m > 0.0f)
            v = std::max (20.0f * std::log10 (m), -100.0f) + 36.0f;
        levels[k] = std::max (levels[k] - 1.2f, v);
    }
}

float levelAt (const float* levels, double freqHz, double sampleRate) noexcept
{
    const double sr = sampleRate > 1000.0 ? sampleRate : 48000.0;
    const double b = freqHz * kSize / sr;
    // At 1 kHz and 48 kHz, b = 85.3, so k = 85 and a = 0.33; k stops at kBins - 2 so k + 1 stays
    // in range.
    const int k = juce::jlimit (1, kBins - 2, std::isfinite (b) ? (int) std::min (b, (double) kBins) : 1);
    const float a = juce::jlimit (0.0f, 1.0f, (float) (b - std::floor (b)));
    return (1.0f - a) * levels[k] + a * levels[k + 1];
}
} // namespace varneq::spectrum
