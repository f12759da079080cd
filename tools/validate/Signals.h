#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// The audio the validator feeds the plug-in: a programme signal on the main bus (noise, a sweeping
// sine, clicks and short gaps of silence, peaking at -12 dBFS) and, when the sidechain is on, loud
// square bursts on the sidechain bus.
namespace varneq::validate
{
class SignalSource
{
public:
    static constexpr float kMainPeak = 0.25f; // -12 dBFS

    SignalSource (juce::int64 seed, double sampleRate);

    // Writes n samples into channels [first, first + count) of `buffer`, starting at `offset`.
    void fillMain (juce::AudioBuffer<float>& buffer, int first, int count, int offset, int n);
    void fillSidechain (juce::AudioBuffer<float>& buffer, int first, int count, int offset, int n);
    // Moves the signals' clock on after n samples have been written.
    void advance (int n) noexcept { position += n; }

private:
    juce::Random random;
    double sampleRate;
    int64_t position = 0;
    double sinePhase = 0.0;
};
} // namespace varneq::validate
