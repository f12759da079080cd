#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varneq::test
{
// A host transport the tests set by hand.
struct TestPlayHead : juce::AudioPlayHead
{
    bool playing = false;
    double seconds = 0.0;
    double bpm = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSeconds (seconds);
        info.setBpm (bpm);
        return info;
    }
};
} // namespace varneq::test
