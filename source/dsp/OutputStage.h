#pragma once

#include "DryDelayRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace varneq
{
// The end of the block flow: automatic gain matching, output gain with polarity, the clipper and
// the dry/wet mix against the latency-aligned dry signal. The output gain and mix targets are set once
// per block, the automatic gain's every 64 samples; the three linear smoothers step once per sample,
// shared by both channels.
class OutputStage
{
public:
    enum class ClipMode
    {
        soft,
        hard
    };

    struct Settings
    {
        bool autoGain = false;
        float outGainDb = 0.0f; // including the modulation offset
        bool polarity = false;
        bool clipOn = false;
        ClipMode clipMode = ClipMode::soft;
        float wet = 1.0f;       // mix / 100 plus the modulation offset, clamped to 0..1 here
        int latencySamples = 0; // how far the dry signal is delayed
    };

    // Sets the ramp lengths for the sample rate and snaps the output gain and the mix to the values
    // the settings ask for, so playback starts at the set level instead of ramping to it.
    void prepare (double sampleRate, const Settings& initial);

    // What the user listens to beside the mix (a band's solo or delta), brought to the level the mix
    // plays at: the same output gain, automatic gain and clipper, sample by sample, and for a delta
    // the mix's wet share too (the dry parts of the two outputs it compares cancel).
    struct Listening
    {
        float* const* channels = nullptr; // null: nothing to bring along
        bool followsMix = false;
    };

    // Processes channels [0, numChannels) of `wet` in place. `ring` holds the input after input gain;
    // read at the latency it is the dry signal of the same moment as `wet`, which the automatic gain
    // measures against it and the mix blends in. The automatic gain measures `wet` only.
    void process (float* const* wet, int numChannels, int numSamples, const DryDelayRing& ring,
                  const Settings& settings, const Listening& listening) noexcept;
    void process (float* const* wet, int numChannels, int numSamples, const DryDelayRing& ring,
                  const Settings& settings) noexcept
    {
        process (wet, numChannels, numSamples, ring, settings, Listening {});
    }

    float currentAutoGain() const noexcept { return autoGain.getCurrentValue(); }
    float targetAutoGain() const noexcept { return autoGain.getTargetValue(); }

private:
    static float outputGainFor (const Settings& s) noexcept
    {
        const float gain = gainFromDb (s.outGainDb);
        return s.polarity ? -gain : gain;
    }
    static float gainFromDb (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }
    void trackPowers (float* const* wet, const DryDelayRing& ring, int latencySamples, int numChannels,
                      int blockLength, int from, int count) noexcept;
    float autoGainTargetDb() const noexcept;
    void applyGains (float* const* wet, float* const* listen, int numChannels, int from, int count,
                     const Settings& s) noexcept;

    static constexpr int autoGainStep = 64;

    using Linear = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Linear autoGain { 1.0f }, outputGain { 1.0f }, mix { 1.0f };
    double powerDry = 1.0e-6, powerWet = 1.0e-6;
    double powerKeep = 0.99995; // per sample: a 0.4 s average
    int autoGainCounter = 0;    // samples since the automatic gain's target was last renewed
    double sampleRate = 48000.0;
};
} // namespace varneq
