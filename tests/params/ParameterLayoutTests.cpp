/*
 * Checks the processor's parameter set against a table written out by hand: 20 bands of 19
 * parameters each, in table order, then 15 globals, each with its id, display name, kind, range,
 * default and choice list. Further tests cover how band ids are formed, reading band parameters by
 * name through paramValue, the global index enum and parameter cache, how a normalised value lands
 * on a choice index, and which band parameters resetBandParams leaves alone. Each test builds its
 * own processor, so only the static tables are shared between them.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The parameter set as the product defines it, written out independently of the production table.
struct Expected
{
    const char* id;
    const char* name;
    // The kind picks which checks expectParameter runs: only floats have their range fields
    // compared, and only choices have their labels compared.
    char kind; // 'b' bool, 'f' float, 'c' choice
    // The default is in plain units (a choice's index, or 0 or 1 for a bool), because it is
    // compared after convertFrom0to1.
    float start, end, interval, skew, def;
    std::vector<const char*> choices;
};

// A label's position in the list is its choice index, so reordering the list changes what a stored
// index selects.
const std::vector<const char*> shapes { "Bell",        "Flat Bell", "Ripple",   "Low Shelf", "High Shelf", "Tilt",
                                        "Brownian",    "Runaway Res", "Low Cut", "High Cut", "Notch" };
const std::vector<const char*> ranges { "+/- 5 ms", "+/- 10 ms", "+/- 20 ms", "+/- 100 ms", "Custom" };
const std::vector<const char*> waves { "Sine", "Triangle", "Saw Up", "Saw Down", "Square" };
const std::vector<const char*> folds { "Time", "Freq Shift", "Shep", "FFT", "Transient" };

// Entry order is the order the parameters must appear within each band, and the table's 19 entries
// fix the per-band count used in the total below.
const std::vector<Expected> bandTable {
    { "used", "used", 'b', 0, 1, 0, 1, 0, {} },
    { "on", "on", 'b', 0, 1, 0, 1, 1, {} },
    { "freq", "freq", 'f', 20, 20000, 0, 0.25f, 1000, {} },
    { "gain", "gain", 'f', -30, 30, 0.01f, 1, 0, {} },
    { "q", "Q", 'f', 0.3f, 6, 0, 0.5f, 1, {} },
    { "time", "time", 'f', -1000, 1000, 0.01f, 1, 0, {} },
    { "shape", "shape", 'c', 0, 10, 1, 1, 0, shapes },
    { "range", "fold range", 'c', 0, 4, 1, 1, 2, ranges },
    { "rangeMs", "custom range", 'f', 1, 1000, 0.1f, 0.3f, 5, {} },
    { "lfoWave", "LFO wave", 'c', 0, 4, 1, 1, 0, waves },
    { "lfoRate", "LFO rate", 'f', 0.02f, 8, 0, 0.4f, 0.25f, {} },
    { "lfoDepth", "LFO depth", 'f', 0, 1, 0.001f, 1, 0, {} },
    { "aux1", "aux 1", 'f', 0, 1, 0.001f, 1, 0, {} },
    { "aux2", "aux 2", 'f', 0, 1, 0.001f, 1, 0.5f, {} },
    { "foldMode", "fold mode", 'c', 0, 4, 1, 1, 0, folds },
    { "parallel", "parallel fold", 'b', 0, 1, 0, 1, 0, {} },
    { "smoothFold", "smooth fold", 'b', 0, 1, 0, 1, 1, {} },
    { "fb", "fold feedback", 'f', 0, 0.98f, 0.001f, 1, 0, {} },
    { "rangeHz", "custom fold value", 'f', 1, 20000, 0.1f, 0.3f, 50, {} },
};

const std::vector<Expected> globalTable {
    { "outGain", "Output gain", 'f', -12, 12, 0.01f, 1, 0, {} },
    { "inGain", "Input gain", 'f', -12, 12, 0.01f, 1, 0, {} },
    { "agc", "Auto gain", 'b', 0, 1, 0, 1, 0, {} },
    { "polarity", "Polarity flip", 'b', 0, 1, 0, 1, 0, {} },
    { "bypassAll", "Bypass", 'b', 0, 1, 0, 1, 0, {} },
    { "clipOn", "Clipper", 'b', 0, 1, 0, 1, 0, {} },
    { "clipMode", "Clip mode", 'c', 0, 1, 1, 1, 0, { "Soft", "Hard" } },
    { "zeroLat", "Zero latency", 'b', 0, 1, 0, 1, 0, {} },
    { "linPhase", "Linear phase", 'b', 0, 1, 0, 1, 1, {} },
    { "mix", "Mix", 'f', 0, 100, 0.1f, 1, 100, {} },
    { "macro1", "Macro 1", 'f', 0, 1, 0.001f, 1, 0, {} },
    { "macro2", "Macro 2", 'f', 0, 1, 0.001f, 1, 0, {} },
    { "macro3", "Macro 3", 'f', 0, 1, 0.001f, 1, 0, {} },
    { "macro4", "Macro 4", 'f', 0, 1, 0.001f, 1, 0, {} },
    { "bandsSerial", "Serial bands", 'b', 0, 1, 0, 1, 0, {} },
};

// Both the default and the current value must equal the table's default, so this only holds on a
// freshly built processor whose parameters are untouched.
void expectParameter (juce::AudioProcessorParameter* raw, const juce::String& id, const juce::String& name,
                      const Expected& e)
{
    SCOPED_TRACE (id.toStdString());
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (raw);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getParameterID(), id);
    // Asking for up to 100 characters keeps the full name from being shortened.
    EXPECT_EQ (p->getName (100), name);
    EXPECT_EQ (p->getVersionHint(), 1);
    EXPECT_EQ (p->getLabel(), "");
    EXPECT_TRUE (p->isAutomatable());
    EXPECT_FALSE (p->isMetaParameter());

    switch (e.kind)
    {
        case 'b':
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
            break;
        case 'c':
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (choice, nullptr);
            ASSERT_EQ (choice->choices.size(), (int) e.choices.size());
            for (size_t i = 0; i < e.choices.size(); ++i)
                EXPECT_EQ (choice->choices[(int) i], e.choices[i]);
            break;
        }
        default:
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
            ASSERT_NE (f, nullptr);
            const auto& range = f->getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, e.start);
            EXPECT_FLOAT_EQ (range.end, e.end);
            EXPECT_FLOAT_EQ (range.interval, e.interval);
            EXPECT_FLOAT_EQ (range.skew, e.skew);
            EXPECT_FALSE (range.symmetricSkew);
        }
    }
    EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), e.def, 1e-4f);
    EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), e.def, 1e-4f);
}
} // namespace

TEST (ParameterLayout, EveryParameterMatchesTheTableInOrder)
{
    VarnEQProcessor processor;
    const auto& all = processor.getParameters();
    // 395 is 20 bands times 19 parameters plus 15 globals; adding or removing any parameter
    // changes it.
    ASSERT_EQ (all.size(), 395);

    int index = 0;
    // One running index walks the whole parameter list: each band's parameters sit together in
    // table order, and all bands come before the globals.
    for (int band = 0; band < 20; ++band)
        for (const auto& e : bandTable)
            expectParameter (all[index++], "b" + juce::String (band) + "_" + e.id,
                             "Band " + juce::String (band + 1) + " " + e.name, e);

    for (const auto& e : globalTable)
        expectParameter (all[index++], e.id, e.name, e);
}

TEST (ParameterLayout, BandIdentifiersCountFromZeroWithoutPadding)
{
    EXPECT_EQ (VarnEQProcessor::bandParamID (10, "used"), "b10_used");
    EXPECT_EQ (VarnEQProcessor::bandParamID (19, "fb"), "b19_fb");
    EXPECT_EQ (VarnEQProcessor::bandParamID (0, "freq"), "b0_freq");
    // A negative band is formatted like any other number, with no range check.
    EXPECT_EQ (VarnEQProcessor::bandParamID (-1, "freq"), "b-1_freq");

    VarnEQProcessor processor;
    EXPECT_EQ (processor.getParameterState().getParameter ("b0_gain")->getName (100), "Band 1 gain");
    EXPECT_EQ (processor.getParameterState().getParameter ("b10_fb")->getName (100), "Band 11 fold feedback");
}

TEST (ParameterLayout, ParamValueReadsEveryBandParameterByName)
{
    VarnEQProcessor processor;
    auto& state = processor.getParameterState();
    // Give every parameter of slot 7 a distinct non-default value, then read each back by name.
    const int band = 7;
    std::vector<std::pair<const char*, float>> values;
    for (size_t i = 0; i < bandTable.size(); ++i)
    {
        const auto& e = bandTable[i];
        auto* p = state.getParameter (VarnEQProcessor::bandParamID (band, e.id));
        // Each bool is flipped away from its default; every other parameter gets its own
        // normalised value 0.1 + 0.04 × i, which reaches 0.82 at i = 18.
        const float normalised = e.kind == 'b' ? (e.def > 0.5f ? 0.0f : 1.0f) : 0.1f + 0.04f * (float) i;
        p->setValueNotifyingHost (normalised);
        // The value is read back after snapping, so a choice or stepped float is compared at the
        // value it actually stores.
        values.emplace_back (e.id, p->convertFrom0to1 (p->getValue()));
    }

    for (const auto& [name, value] : values)
    {
        SCOPED_TRACE (name);
        EXPECT_FLOAT_EQ (processor.paramValue (band, name), value);
        // Band 6 was never touched, so it must still read its defaults; this shows paramValue
        // reads the named band and not a neighbour.
        EXPECT_FLOAT_EQ (processor.paramValue (band - 1, name),
                         state.getParameter (VarnEQProcessor::bandParamID (band - 1, name))
                             ->convertFrom0to1 (state.getParameter (VarnEQProcessor::bandParamID (band - 1, name))
                                                    ->getDefaultValue()));
    }

#if ! JUCE_DEBUG // where an unknown name is a failed assertion
    // Names that are not band parameters (a caller's mistake) read 0, never some other parameter.
    for (auto* odd : { "", "x", "r", "l", "a", "rangeX", "zzz", "Freq", "freq " })
        EXPECT_EQ (processor.paramValue (band, odd), 0.0f) << odd;
#endif
}

TEST (ParameterLayout, GlobalIndicesNameTheirParameters)
{
    using varneq::params::Global;
    const std::pair<Global, const char*> cases[] = {
        { Global::outGain, "outGain" },   { Global::inGain, "inGain" },   { Global::agc, "agc" },
        { Global::polarity, "polarity" }, { Global::bypassAll, "bypassAll" }, { Global::clipOn, "clipOn" },
        { Global::clipMode, "clipMode" }, { Global::zeroLat, "zeroLat" }, { Global::linPhase, "linPhase" },
        { Global::mix, "mix" },           { Global::macro1, "macro1" },   { Global::macro4, "macro4" },
        { Global::bandsSerial, "bandsSerial" },
    };
    VarnEQProcessor processor;
    const auto& cache = processor.getParameterCache();
    for (const auto& [index, id] : cases)
    {
        // The table entry at each enum index carries the matching id, the cache returns the same
        // object the parameter state does, and globalByID maps the id back to its index.
        EXPECT_STREQ (varneq::params::globalParams[(size_t) index].id, id);
        EXPECT_EQ (&cache.globalParameter (index), processor.getParameterState().getParameter (id)) << id;
        EXPECT_EQ (varneq::ParameterCache::globalByID (id), index) << id;
    }
}

TEST (ParameterLayout, ChoiceFromNormalisedLandsOnNearestIndex)
{
    VarnEQProcessor processor;
    auto* shape = processor.getParameterState().getParameter ("b0_shape");
    const struct
    {
        float normalised;
        float index;
    } cases[] = { { 0.0f, 0 }, { 1.0f, 10 }, { 0.96f, 10 }, { 0.94f, 9 }, { 0.5f, 5 }, { 0.04f, 0 }, { 0.06f, 1 } };
    for (const auto& c : cases)
    {
        shape->setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (processor.paramValue (0, "shape"), c.index) << c.normalised;
    }
}

TEST (ParameterLayout, ResetBandParamsKeepsUsedAndFeedback)
{
    VarnEQProcessor processor;
    auto& state = processor.getParameterState();
    for (const auto& e : bandTable)
    {
        auto* p = state.getParameter (VarnEQProcessor::bandParamID (3, e.id));
        // Bools that default on are switched off; everything else goes to 0.77, which turns
        // default-off bools on and moves the other parameters off their defaults.
        p->setValueNotifyingHost (e.def > 0.5f && e.kind == 'b' ? 0.0f : 0.77f);
    }
    const float usedBefore = processor.paramValue (3, "used");
    const float fbBefore = processor.paramValue (3, "fb");
    // fb's range is linear from 0 to 0.98, so 0.77 normalised reads about 0.75; this confirms it
    // really left its default of 0 before the reset.
    ASSERT_GT (fbBefore, 0.5f);

    processor.resetBandParams (3);

    for (const auto& e : bandTable)
    {
        SCOPED_TRACE (e.id);
        const float value = processor.paramValue (3, e.id);
        // Only used and fb survive the reset unchanged, and every other parameter must be back at
        // its default.
        if (std::string (e.id) == "used")
            EXPECT_FLOAT_EQ (value, usedBefore);
        else if (std::string (e.id) == "fb")
            EXPECT_FLOAT_EQ (value, fbBefore);
        else
            EXPECT_NEAR (value, e.def, 1e-4f);
    }
}
