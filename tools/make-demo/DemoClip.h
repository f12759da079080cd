#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace varneq::demo
{
constexpr double kSampleRate = 48000.0;
constexpr int kNumChannels = 2;
constexpr double kLengthSeconds = 4.0;

// The demo clip: two bars at 120 bpm of a small drum pattern (filtered noise bursts and a pitched
// kick), a sine bass and a chord pad, peaking just under full scale. Built from a fixed-seed noise
// generator and plain arithmetic, so every run produces the same samples.
juce::AudioBuffer<float> synthesiseDemoClip();
} // namespace varneq::demo
