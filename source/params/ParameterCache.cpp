/*
 * Resolves every band and global parameter identifier once, in the constructor. For each one it
 * stores both the raw atomic value pointer and the parameter object, so later reads are plain
 * array lookups with no string work. The name lookups map identifiers back to enum values by their
 * position in the parameter tables.
 */
#include "params/ParameterCache.h"

namespace varneq
{
ParameterCache::ParameterCache (juce::AudioProcessorValueTreeState& state)
{
    for (int b = 0; b < kNumBands; ++b)
        for (size_t i = 0; i < params::bandParams.size(); ++i)
        {
            // Band slots are zero-based in identifiers, so band 0's freq is "b0_freq".
            const auto id = bandParamID (b, params::bandParams[i].id);
            bandValues[(size_t) b][i] = state.getRawParameterValue (id);
            bandParameters[(size_t) b][i] = state.getParameter (id);
            // An unknown identifier leaves a null pointer here; only debug builds catch it, and
            // release builds would dereference null on access.
            jassert (bandValues[(size_t) b][i] != nullptr && bandParameters[(size_t) b][i] != nullptr);
        }

    for (size_t i = 0; i < params::globalParams.size(); ++i)
    {
        globalValues[i] = state.getRawParameterValue (params::globalParams[i].id);
        globalParameters[i] = state.getParameter (params::globalParams[i].id);
        jassert (globalValues[i] != nullptr && globalParameters[i] != nullptr);
    }
}

juce::String ParameterCache::bandParamID (int band, const char* name)
{
    return "b" + juce::String (band) + "_" + name;
}

juce::String ParameterCache::bandParamID (int band, params::BandParam p)
{
    return bandParamID (band, params::bandParams[(size_t) p].id);
}

std::optional<params::BandParam> ParameterCache::bandParamByName (juce::StringRef name) noexcept
{
    for (size_t i = 0; i < params::bandParams.size(); ++i)
        if (name == juce::StringRef (params::bandParams[i].id))
            return (params::BandParam) i;
    return std::nullopt;
}

std::optional<params::Global> ParameterCache::globalByID (juce::StringRef id) noexcept
{
    for (size_t i = 0; i < params::globalParams.size(); ++i)
        if (id == juce::StringRef (params::globalParams[i].id))
            return (params::Global) i;
    return std::nullopt;
}

float ParameterCache::paramValue (int band, const char* name) const noexcept
{
    const auto p = bandParamByName (name != nullptr ? name : "");
    jassert (p.has_value()); // not a band parameter's name
    // Release builds read 0 for an unknown name instead of crashing.
    return p.has_value() ? bandValue (band, *p) : 0.0f;
}

std::array<std::atomic<float>*, 4> ParameterCache::macroHandles() const noexcept
{
    using params::Global;
    return { globalValues[(size_t) Global::macro1], globalValues[(size_t) Global::macro2],
             globalValues[(size_t) Global::macro3], globalValues[(size_t) Global::macro4] };
}

float ParameterCache::modulatedBandValue (int band, params::BandParam p, float plainValue, double sum) const noexcept
{
    if (sum == 0.0)
        return plainValue;
    const auto& parameter = bandParameter (band, p);
    // The sum moves the value in 0..1 space, so one amount means the same share of any range. For
    // example, gain -30..30 at 0 dB is 0.5; +0.25 gives 0.75, which is +15 dB, and +0.7 clamps to
    // 1, which is +30 dB.
    const double normalised = juce::jlimit (0.0, 1.0, (double) parameter.convertTo0to1 (plainValue) + sum);
    return parameter.convertFrom0to1 ((float) normalised);
}

void ParameterCache::setBandThroughHost (int band, params::BandParam p, float normalisedValue) const
{
    auto& parameter = bandParameter (band, p);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}
} // namespace varneq
