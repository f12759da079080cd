/*
 * Matches the hosted parameters to the plug-in's fixed list of 20 bands × 19 fields plus 15
 * globals (395 in all) by display name, and converts their normalised values back to plain values.
 * bind has to succeed first: every other member indexes the ordered vector it fills. Display names
 * come from the band suffixes and global names, and identifiers from the ids. Plain reads and
 * sameValue share fromNormalised, which honours the linear mapping that bind records.
 */
#include "ProductParameters.h"

#include "HostedPlugin.h"

#include <cmath>
#include <map>

namespace varneq::validate
{
namespace
{
struct BandEntry
{
    const char* id;
    const char* suffix;
};

// The position in this table is a band field's number. The BandField values and the cases in
// bandRange and isFloatBandField index it, so reordering the table changes what they read.
constexpr BandEntry bandEntries[19] = {
    { "used", "used" },         { "on", "on" },
    { "freq", "freq" },         { "gain", "gain" },
    { "q", "Q" },               { "time", "time" },
    { "shape", "shape" },       { "range", "fold range" },
    { "rangeMs", "custom range" }, { "lfoWave", "LFO wave" },
    { "lfoRate", "LFO rate" },  { "lfoDepth", "LFO depth" },
    { "aux1", "aux 1" },        { "aux2", "aux 2" },
    { "foldMode", "fold mode" }, { "parallel", "parallel fold" },
    { "smoothFold", "smooth fold" }, { "fb", "fold feedback" },
    { "rangeHz", "custom fold value" },
};

struct GlobalEntry
{
    const char* id;
    const char* name;
};

// These follow all band parameters, at kNumBands × 19 + position.
constexpr GlobalEntry globalEntries[15] = {
    { "outGain", "Output gain" },    { "inGain", "Input gain" },       { "agc", "Auto gain" },
    { "polarity", "Polarity flip" }, { "bypassAll", "Bypass" },        { "clipOn", "Clipper" },
    { "clipMode", "Clip mode" },     { "zeroLat", "Zero latency" },    { "linPhase", "Linear phase" },
    { "mix", "Mix" },                { "macro1", "Macro 1" },          { "macro2", "Macro 2" },
    { "macro3", "Macro 3" },         { "macro4", "Macro 4" },          { "bandsSerial", "Serial bands" },
};

// Ranges of the float parameters: start, end, interval (0: continuous) and skew.
struct Range
{
    float start, end, interval, skew;
};

// Fields without a case fall back to a continuous, linear 0 .. 1.
Range bandRange (int field)
{
    switch (field)
    {
        case freq: return { 20.0f, 20000.0f, 0.0f, 0.25f };
        case gain: return { -30.0f, 30.0f, 0.01f, 1.0f };
        case q: return { 0.3f, 6.0f, 0.0f, 0.5f };
        case time: return { -1000.0f, 1000.0f, 0.01f, 1.0f };
        case rangeMs: return { 1.0f, 1000.0f, 0.1f, 0.3f };
        case 10: return { 0.02f, 8.0f, 0.0f, 0.4f };   // lfoRate
        case 11: case 12: case 13: return { 0.0f, 1.0f, 0.001f, 1.0f }; // lfoDepth, aux1, aux2
        case fb: return { 0.0f, 0.98f, 0.001f, 1.0f };
        case 18: return { 1.0f, 20000.0f, 0.1f, 0.3f }; // rangeHz
        default: break;
    }
    return { 0.0f, 1.0f, 0.0f, 1.0f };
}

Range globalRange (const juce::String& id)
{
    if (id == "outGain" || id == "inGain")
        return { -12.0f, 12.0f, 0.01f, 1.0f };
    if (id == "mix")
        return { 0.0f, 100.0f, 0.1f, 1.0f };
    return { 0.0f, 1.0f, 0.001f, 1.0f }; // the macros
}

// The plug-in's own mapping: the skewed range, then the nearest legal step. An LV2 host knows only
// the minimum and maximum and maps linearly.
float fromNormalised (float normalised, Range r, bool linear)
{
    if (linear)
        r.skew = 1.0f;
    const float p = juce::jlimit (0.0f, 1.0f, normalised);
    // Inverts the skew. For example, freq (skew 0.25) at p = 0.5 shapes to 0.5^4 = 0.0625, giving
    // 20 + 19980 × 0.0625 = 1268.75 Hz, whereas a linear host gives 10010 Hz.
    const float shaped = r.skew == 1.0f ? p : (p > 0.0f ? std::exp (std::log (p) / r.skew) : 0.0f);
    float v = r.start + (r.end - r.start) * shaped;
    if (r.interval > 0.0f)
        v = r.start + r.interval * std::floor ((v - r.start) / r.interval + 0.5f);
    // Rounding up to a step can pass the end, so the result is clamped again.
    return juce::jlimit (r.start, r.end, v);
}

bool isFloatBandField (int field)
{
    return field == freq || field == gain || field == q || field == time || field == rangeMs || (field >= 10 && field <= 13)
           || field == fb || field == 18;
}

bool isFloatGlobal (const juce::String& id)
{
    return id == "outGain" || id == "inGain" || id == "mix" || id.startsWith ("macro");
}
} // namespace

juce::String ProductParameters::identifierAt (int index)
{
    // For example, index 60 gives band 60 / 19 = 3 and field 60 % 19 = 3, that is "b3_gain".
    // Indices past the bands are clamped into the 15 globals.
    if (index < kNumBands * 19)
        return "b" + juce::String (index / 19) + "_" + bandEntries[index % 19].id;
    return globalEntries[juce::jlimit (0, 14, index - kNumBands * 19)].id;
}

juce::String ProductParameters::displayNameAt (int index)
{
    // Band numbers in display names start at 1, so index 60 is "Band 4 gain".
    if (index < kNumBands * 19)
        return "Band " + juce::String (index / 19 + 1) + " " + bandEntries[index % 19].suffix;
    return globalEntries[juce::jlimit (0, 14, index - kNumBands * 19)].name;
}

juce::String ProductParameters::bind (juce::AudioProcessor& instance, bool linearNormalisation)
{
    // Cleared first, so after a failed bind the vector is empty.
    parameters.clear();
    linearMapping = linearNormalisation;
    auto* hostBypass = instance.getBypassParameter();
    std::vector<juce::AudioProcessorParameter*> offered;
    for (auto* p : instance.getParameters())
        if (p != hostBypass && ! varneq::host::isProgramSwitch (*p)) // the format's, not the plug-in's
            offered.push_back (p);

    if ((int) offered.size() != kNumProductParameters)
        return "the plug-in offers " + juce::String ((int) offered.size()) + " parameters, not "
               + juce::String (kNumProductParameters);

    // Found by name: formats may list them in another order (JUCE's LV2 host sorts them).
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* p : offered)
        if (! byName.emplace (p->getName (1024), p).second)
            return "two parameters are called \"" + p->getName (1024) + "\"";

    std::vector<juce::AudioProcessorParameter*> ordered;
    for (int i = 0; i < kNumProductParameters; ++i)
    {
        // Looks each parameter up in the plug-in's own order, so the result can be indexed by
        // position.
        const auto found = byName.find (displayNameAt (i));
        if (found == byName.end())
            return "no parameter called \"" + displayNameAt (i) + "\"";
        ordered.push_back (found->second);
    }
    parameters = std::move (ordered);
    return {};
}

juce::AudioProcessorParameter* ProductParameters::global (const char* id) const
{
    // A linear search of 15 entries. An unknown id asserts and yields the last parameter.
    for (int g = 0; g < 15; ++g)
        if (juce::String (globalEntries[g].id) == id)
            return parameters[(size_t) (kNumBands * 19 + g)];
    jassertfalse;
    return parameters.back();
}

float ProductParameters::bandPlain (int slot, BandField field) const
{
    return fromNormalised (band (slot, field)->getValue(), bandRange (field), linearMapping);
}

float ProductParameters::globalPlain (const char* id) const
{
    return fromNormalised (global (id)->getValue(), globalRange (id), linearMapping);
}

bool ProductParameters::sameValue (int index, float a, float b) const
{
    const bool isBand = index < kNumBands * 19;
    const auto id = identifierAt (index);
    const bool continuous = isBand ? isFloatBandField (index % 19) : isFloatGlobal (id);
    if (! continuous)
    {
        // Switches and choices: what they select, the nearest step.
        const int steps = std::max (2, parameters[(size_t) index]->getNumSteps());
        const auto stepOf = [steps] (float v) { return (int) std::lround (juce::jlimit (0.0f, 1.0f, v) * (float) (steps - 1)); };
        return stepOf (a) == stepOf (b);
    }
    const auto r = isBand ? bandRange (index % 19) : globalRange (id);
    const float plainA = fromNormalised (a, r, linearMapping), plainB = fromNormalised (b, r, linearMapping);
    // The tolerance is relative to the larger of 1, the value and the range. For gain (a range of
    // 60) that is 6e-4 dB; for freq it is about 0.2 Hz.
    return std::abs (plainA - plainB) <= 1.0e-5f * std::max ({ 1.0f, std::abs (plainA), r.end - r.start });
}

int ProductParameters::bandChoice (int slot, BandField field, int numChoices) const
{
    // Rounds to the nearest choice. For example, shape 0.7 with 11 choices gives 0.7 × 10 = 7,
    // which is Runaway Res.
    return juce::jlimit (0, numChoices - 1, (int) std::lround (band (slot, field)->getValue() * (numChoices - 1)));
}

juce::String ProductParameters::describeSettings() const
{
    // Indexed with bandChoice using the same counts (11, 5, 5), so no index can leave these
    // arrays.
    static const char* const shapes[] = { "Bell", "Flat Bell", "Ripple", "Low Shelf", "High Shelf", "Tilt",
                                          "Brownian", "Runaway Res", "Low Cut", "High Cut", "Notch" };
    static const char* const modes[] = { "Time", "Freq Shift", "Shep", "FFT", "Transient" };
    static const char* const ranges[] = { "5 ms", "10 ms", "20 ms", "100 ms", "custom" };
    const auto onOff = [] (bool b) { return b ? "on" : "off"; };

    juce::String text;
    for (int b = 0; b < kNumBands; ++b)
    {
        if (! bandSwitch (b, used))
            continue;
        text << "    b" << b << ": " << shapes[bandChoice (b, shape, 11)] << ", " << onOff (bandSwitch (b, on))
             << ", freq " << juce::String (bandPlain (b, freq), 1) << ", gain " << juce::String (bandPlain (b, gain), 2)
             << ", Q " << juce::String (bandPlain (b, q), 2) << ", fold " << modes[bandChoice (b, foldMode, 5)]
             << " " << juce::String (bandPlain (b, time), 2) << " (range " << ranges[bandChoice (b, range, 5)] << ", "
             << juce::String (bandPlain (b, rangeMs), 1) << " ms), parallel " << onOff (bandSwitch (b, parallel))
             << ", smooth " << onOff (bandSwitch (b, smoothFold)) << ", feedback " << juce::String (bandPlain (b, fb), 3)
             << "\n";
    }
    text << "    in " << juce::String (globalPlain ("inGain"), 2) << " dB, out " << juce::String (globalPlain ("outGain"), 2)
         << " dB, mix " << juce::String (globalPlain ("mix"), 1) << " %";
    for (auto* id : { "agc", "polarity", "bypassAll", "clipOn", "zeroLat", "linPhase", "bandsSerial" })
        text << ", " << id << " " << onOff (global (id)->getValue() > 0.5f);
    return text;
}

std::vector<float> ProductParameters::snapshot() const
{
    std::vector<float> values;
    values.reserve (parameters.size());
    for (auto* p : parameters)
        values.push_back (p->getValue());
    return values;
}
} // namespace varneq::validate
