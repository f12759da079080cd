#include "PluginProcessor.h"
#include "state/EditorState.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetState.h"
#include "support/ProcessorHarness.h"
#include "dsp/GlidingBiquad.h"

#include <gtest/gtest.h>

#include <set>

namespace pr = varneq::presets;

namespace
{
float peakOf (const std::vector<std::vector<float>>& signal, bool& finite)
{
    float peak = 0.0f;
    finite = true;
    for (const auto& channel : signal)
        for (float x : channel)
        {
            finite = finite && std::isfinite (x);
            peak = std::max (peak, std::abs (x));
        }
    return peak;
}
// The level of `output` against `input` in a narrow band around `hz` (a band-pass of Q 4 on both).
double bandLevelDb (const std::vector<float>& input, const std::vector<float>& output, double hz, double rate)
{
    const auto power = [&] (const std::vector<float>& x)
    {
        varneq::GlidingBiquad bandPass;
        bandPass.prepare (rate);
        bandPass.setBandPass (hz, 4.0);
        bandPass.snap();
        double sum = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double y = bandPass.processBandPass (0, x[i]);
            if (i >= x.size() / 4) // past the start, where automatic settings settle
                sum += y * y;
        }
        return sum;
    };
    return 10.0 * std::log10 (power (output) / power (input));
}
} // namespace

TEST (FactoryPresets, AreUniqueAndHoldOnlySoundSettings)
{
    const auto& presets = pr::factoryPresets();
    ASSERT_EQ (presets.size(), 15u);
    std::set<juce::String> names;
    VarnEQProcessor processor;
    auto& apvts = processor.getParameterState();

    for (const auto& p : presets)
    {
        SCOPED_TRACE (p.name.toStdString());
        EXPECT_TRUE (names.insert (p.name).second);
        const auto tree = pr::parsePresetText (p.text);
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ (tree["presetName"].toString(), p.name);
        for (const char* key : { "editorW2", "skinIdx", "glUI", "tipsOn", "footerOpen", "mixLock", "dispDb", "grandTab" })
            EXPECT_FALSE (tree.hasProperty (key)) << key;

        for (const auto& child : tree)
        {
            if (! child.hasType ("PARAM"))
                continue;
            const auto id = child["id"].toString();
            auto* param = apvts.getParameter (id);
            ASSERT_NE (param, nullptr) << id;
            const double value = child["value"].toString().getDoubleValue();
            const auto& range = param->getNormalisableRange();
            EXPECT_TRUE (std::isfinite (value));
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            // Only what differs from a fresh start is stored.
            EXPECT_NE (param->convertTo0to1 ((float) value), param->getDefaultValue()) << id;
        }
    }
}

// Every factory preset loads, shows its values and modulation, and a noise render through it stays
// finite and below full scale.
TEST (FactoryPresets, LoadAndPlaySafely)
{
    for (const auto& p : pr::factoryPresets())
    {
        SCOPED_TRACE (p.name.toStdString());
        varneq::test::ProcessorHarness h;
        h.processor.setNonRealtime (true); // the control tick runs inside the render, as in a bounce
        h.prepare();
        const auto tree = pr::parsePresetText (p.text);
        pr::applyPreset (h.processor, tree, p.name);
        auto& apvts = h.processor.getParameterState();
        EXPECT_EQ (pr::currentPresetName (apvts.state), p.name);

        for (const auto& child : tree)
            if (child.hasType ("PARAM"))
            {
                const auto id = child["id"].toString();
                EXPECT_NEAR (apvts.getRawParameterValue (id)->load(), child["value"].toString().getFloatValue(), 0.01f) << id;
            }
        const auto grand = tree.getChildWithName ("GRANDMOD");
        const auto& assigns = h.processor.getGrandAssigns();
        ASSERT_EQ ((int) assigns.size(), grand.isValid() ? grand.getNumChildren() : 0);
        for (int i = 0; i < (int) assigns.size(); ++i)
        {
            EXPECT_EQ (assigns[(size_t) i].param, grand.getChild (i)["param"].toString());
            EXPECT_EQ (assigns[(size_t) i].source, (int) grand.getChild (i)["lfo"]);
        }
        if (tree.hasProperty ("macroName1"))
            EXPECT_EQ (varneq::editorstate::readMacroName (apvts.state, 1), tree["macroName1"].toString());

        // -18 dBFS RMS noise (peak about -13 dBFS), two seconds.
        const float amplitude = juce::Decibels::decibelsToGain (-18.0f) * std::sqrt (3.0f);
        bool finite = false;
        const float peak = peakOf (h.run (varneq::test::ProcessorHarness::noise (2, 96000, amplitude, 7)), finite);
        EXPECT_TRUE (finite);
        EXPECT_LT (peak, 1.0f);
        EXPECT_GT (peak, 0.05f); // the render really went through the bands
    }
}

TEST (FactoryPresets, AreFoundByName)
{
    ASSERT_NE (pr::findFactoryPreset ("Slow Sweep"), nullptr);
    EXPECT_EQ (pr::findFactoryPreset ("Slow Sweep")->folder, "Motion");
    EXPECT_EQ (pr::findFactoryPreset ("slow sweep"), nullptr);
}

// Each preset does what its name says, heard on noise through an offline render.
TEST (FactoryPresets, DoWhatTheirNamesSay)
{
    const struct
    {
        const char* name;
        double hz, lowestDb, highestDb;
    } cases[] = {
        { "Presence", 3200.0, 2.0, 3.5 },
        { "Warm Body", 60.0, 1.5, 2.5 },
        { "Gentle Runaway", 900.0, 4.0, 15.0 },   // a resonance that rings, not one that runs away
        { "Smear Highs", 9000.0, -3.0, 3.0 },     // smeared, not taken out
        { "Duck The Lows", 100.0, -20.0, -3.0 },  // the noise itself ducks them
        { "Late Air", 14000.0, 2.0, 3.5 },
        { "Kick Ahead", 70.0, 1.5, 3.5 },
        { "Kick Ahead", 50.0, 0.5, 3.5 },        // the fold moves the lows without a notch below them
        { "Late Air", 9000.0, 0.5, 3.5 },
    };
    const float amplitude = juce::Decibels::decibelsToGain (-18.0f) * std::sqrt (3.0f);
    const auto input = varneq::test::ProcessorHarness::noise (2, 4 * 48000, amplitude, 9);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* preset = pr::findFactoryPreset (c.name);
        ASSERT_NE (preset, nullptr);
        varneq::test::ProcessorHarness h;
        h.processor.setNonRealtime (true);
        h.prepare();
        pr::applyPreset (h.processor, pr::parsePresetText (preset->text), c.name);
        // Compensate the latency, so that input and output describe the same moments.
        auto output = h.run (input)[0];
        const int latency = h.processor.getLatencySamples();
        output.erase (output.begin(), output.begin() + latency);
        const std::vector<float> aligned (input[0].begin(), input[0].end() - latency);
        const double level = bandLevelDb (aligned, output, c.hz, 48000.0);
        EXPECT_GE (level, c.lowestDb);
        EXPECT_LE (level, c.highestDb);
    }
}
