#include "PluginProcessor.h"
#include "editor/EditorState.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetState.h"
#include "support/ProcessorHarness.h"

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
