#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

// What the validator knows about the plug-in's parameters, from the outside: the display names a
// host sees and, for the few parameters that bound the output level, their ranges. The hosted
// parameters report only normalised values, so the plain values are worked out here.
namespace varneq::validate
{
constexpr int kNumBands = 20;
constexpr int kNumProductParameters = 395;

// The band parameters the validator reads, by their position in a band's list of 19.
enum BandField
{
    used = 0,
    on = 1,
    freq = 2,
    gain = 3,
    q = 4,
    time = 5,
    shape = 6,
    range = 7,
    rangeMs = 8,
    foldMode = 14,
    parallel = 15,
    smoothFold = 16,
    fb = 17
};

// Shape and fold mode numbers as the plug-in's choice lists order them.
enum Shape
{
    shapeLowShelf = 3,
    shapeHighShelf = 4,
    shapeTilt = 5,
    shapeBrownian = 6,
    shapeRunawayRes = 7,
    shapeLowCut = 8,
    shapeHighCut = 9,
    shapeNotch = 10
};
enum FoldMode
{
    foldTime = 0,
    foldFreqShift = 1,
    foldShep = 2,
    foldFft = 3,
    foldTransient = 4
};

// The hosted parameters in the plug-in's order, found by their display names.
class ProductParameters
{
public:
    // Fails (returns an error) unless the instance offers exactly the 395 product parameters.
    // linearNormalisation: the host maps plain values linearly between minimum and maximum (LV2),
    // rather than with the plug-in's own skew (VST3).
    juce::String bind (juce::AudioProcessor& instance, bool linearNormalisation);

    const std::vector<juce::AudioProcessorParameter*>& all() const noexcept { return parameters; }
    juce::AudioProcessorParameter* band (int slot, BandField field) const noexcept
    {
        return parameters[(size_t) (slot * 19 + field)];
    }
    juce::AudioProcessorParameter* global (const char* id) const;

    // The identifier ("b3_gain", "outGain") of the parameter at a position in all().
    static juce::String identifierAt (int index);
    static juce::String displayNameAt (int index);

    // Plain values worked out from the normalised ones.
    float bandPlain (int slot, BandField field) const;
    float globalPlain (const char* id) const;
    bool bandSwitch (int slot, BandField field) const { return band (slot, field)->getValue() > 0.5f; }
    int bandChoice (int slot, BandField field, int numChoices) const;

    // Whether two normalised values of the parameter at `index` give the plug-in the same setting:
    // a host may hold a value between the steps of a switch, a choice or a float with an interval
    // (0.43 for an "off", 0.673134 for 0.673), which the plug-in reads as the nearest step.
    bool sameValue (int index, float a, float b) const;

    // One line per used band and one for the global switches, as the plug-in reads them.
    juce::String describeSettings() const;

    // Normalised values of every product parameter, in order.
    std::vector<float> snapshot() const;

private:
    std::vector<juce::AudioProcessorParameter*> parameters;
    bool linearMapping = false;
};
} // namespace varneq::validate
