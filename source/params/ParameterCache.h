#pragma once

#include "params/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

namespace varneq
{
// Typed access to the plug-in's parameters, built once from the parameter state: the live values
// as atomics (any thread, lock-free) and the parameter objects (ranges for modulation, writes
// through the host), both indexed by the enums of the parameter tables. Names are resolved only
// where a caller starts from one (tests, tools, the editor), and then exactly.
class ParameterCache
{
public:
    static constexpr int kNumBands = params::kNumBands;
    static constexpr int kNumBandParams = params::kNumBandParams;
    static constexpr int kNumGlobals = params::kNumGlobalParams;

    explicit ParameterCache (juce::AudioProcessorValueTreeState& state);

    // A band parameter's identifier: "b" + slot + "_" + name ("b3_freq").
    static juce::String bandParamID (int band, const char* name);
    static juce::String bandParamID (int band, params::BandParam p);
    // The band parameter called exactly `name` ("freq", "smoothFold"), or nothing.
    static std::optional<params::BandParam> bandParamByName (juce::StringRef name) noexcept;
    // The global parameter whose identifier is exactly `id` ("outGain", "macro2"), or nothing.
    static std::optional<params::Global> globalByID (juce::StringRef id) noexcept;

    // Live plain values. Any thread.
    float bandValue (int band, params::BandParam p) const noexcept
    {
        return bandValues[(size_t) clampBand (band)][(size_t) p]->load (std::memory_order_relaxed);
    }
    float globalValue (params::Global g) const noexcept
    {
        return globalValues[(size_t) g]->load (std::memory_order_relaxed);
    }
    bool globalOn (params::Global g) const noexcept { return globalValue (g) > 0.5f; }
    // A band parameter by its exact name. An unknown name is a programming error: it asserts in
    // debug builds and reads 0.
    float paramValue (int band, const char* name) const noexcept;

    // The live-value handles of macro1..macro4 (the modulation model reads its macros through them).
    std::array<std::atomic<float>*, 4> macroHandles() const noexcept;

    // The parameter objects, for their ranges and for writes through the host.
    juce::RangedAudioParameter& bandParameter (int band, params::BandParam p) const noexcept
    {
        return *bandParameters[(size_t) clampBand (band)][(size_t) p];
    }
    juce::RangedAudioParameter& globalParameter (params::Global g) const noexcept
    {
        return *globalParameters[(size_t) g];
    }

    // A band parameter's plain value moved by a modulation sum, which is added in the parameter's
    // normalised range and clamped to it; a sum of 0 returns the value untouched.
    float modulatedBandValue (int band, params::BandParam p, float plainValue, double sum) const noexcept;

    // Sets a band parameter through the host inside a change gesture, so the host records the change
    // like a user's. Message thread, or the control tick's thread.
    void setBandThroughHost (int band, params::BandParam p, float normalisedValue) const;

private:
    static int clampBand (int band) noexcept { return juce::jlimit (0, kNumBands - 1, band); }

    std::array<std::array<std::atomic<float>*, kNumBandParams>, kNumBands> bandValues {};
    std::array<std::array<juce::RangedAudioParameter*, kNumBandParams>, kNumBands> bandParameters {};
    std::array<std::atomic<float>*, kNumGlobals> globalValues {};
    std::array<juce::RangedAudioParameter*, kNumGlobals> globalParameters {};
};
} // namespace varneq
