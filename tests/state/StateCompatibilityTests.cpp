// States saved by version 0.1.0 keep loading: a host's state block and a preset file, with every
// value they hold written out here.

#include "PluginProcessor.h"
#include "state/PluginState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// Resolves a name against the data folder the build passes in as VARNEQ_TEST_DATA_DIR; whether the
// file exists is left to the loaders' asserts.
juce::File dataFile (const char* name)
{
    return juce::File (VARNEQ_TEST_DATA_DIR).getChildFile (name);
}

void loadBlock (VarnEQProcessor& p, const juce::File& file)
{
    juce::MemoryBlock block;
    // An ASSERT here returns only from this helper: the test itself goes on, and its checks then
    // fail against a processor still at its defaults.
    ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A preset load as the preset browser does it: every parameter to its default, the LFOs reset,
// then the file's tree and the modulation model read from it.
void loadPreset (VarnEQProcessor& p, const juce::File& file)
{
    // A null result means the text was refused, and the ASSERT ends the load before any parameter
    // or state is touched.
    auto xml = varneq::state::parseStateText (file.loadFileAsString());
    ASSERT_NE (xml, nullptr) << file.getFullPathName();
    auto tree = juce::ValueTree::fromXml (*xml);
    ASSERT_TRUE (tree.isValid());
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
    p.resetGrandLfos();
    p.getParameterState().replaceState (tree);
    // Must follow replaceState: the modulation model is read from the tree just installed, not
    // from the one held before.
    p.readGrandFromState();
}

// Every parameter the files set away from its default, in plain units.
const std::map<juce::String, float> kStoredParameters = {
    { "b0_used", 1 },       { "b0_on", 0 },           { "b0_freq", 440 },    { "b0_gain", -6.5f },
    { "b0_q", 2.5f },       { "b0_time", -3.25f },    { "b0_shape", 9 },     { "b0_range", 4 },
    { "b0_rangeMs", 12.5f }, { "b0_lfoWave", 3 },     { "b0_lfoRate", 1.5f }, { "b0_lfoDepth", 0.25f },
    { "b0_aux1", 0.3f },    { "b0_aux2", 0.8f },      { "b0_foldMode", 1 },  { "b0_parallel", 1 },
    { "b0_smoothFold", 0 }, { "b0_fb", 0.5f },        { "b0_rangeHz", 120 }, { "b7_used", 1 },
    { "b7_shape", 6 },      { "b7_gain", 4.75f },     { "b7_foldMode", 3 },  { "b19_used", 1 },
    { "b19_freq", 12000 },  { "b19_shape", 10 },      { "b19_foldMode", 4 }, { "b19_time", 0.5f },
    { "outGain", -2.5f },   { "inGain", 3 },          { "agc", 1 },          { "polarity", 1 },
    { "bypassAll", 1 },     { "clipOn", 1 },          { "clipMode", 1 },     { "zeroLat", 1 },
    { "linPhase", 0 },      { "mix", 75.5f },         { "macro1", 0.25f },   { "macro2", 0.5f },
    { "macro3", 0.75f },    { "macro4", 1 },          { "bandsSerial", 1 },
};

// Walks every parameter of the processor, not only the listed ones, so a parameter the files do
// not set must sit exactly at its default in plain units.
void expectParameters (VarnEQProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Leaves the helper at the first parameter that is not ranged, since its default could not
        // be converted below.
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->paramID;
        // The raw value is already in plain units, the same units as kStoredParameters.
        const float value = p.getParameterState().getRawParameterValue (id)->load();
        const auto stored = kStoredParameters.find (id);
        const float expected = stored != kStoredParameters.end() ? stored->second
                                                                  : ranged->convertFrom0to1 (ranged->getDefaultValue());
        // The tolerance is relative plus a small floor: for b19_freq at 12000 it is about 0.012,
        // for a stored 0 just 1e-6.
        EXPECT_NEAR (value, expected, std::abs (expected) * 1e-6f + 1e-6f) << id;
    }
}

void expectRootProperties (VarnEQProcessor& p)
{
    const auto& root = p.getParameterState().state;
    EXPECT_EQ (root["serialOrder"].toString(), "7,0,19");
    EXPECT_EQ ((int) root["dispDb"], 24);
    EXPECT_EQ ((int) root["grandTab"], 1);
    EXPECT_EQ ((int) root["editorW2"], 1440);
    EXPECT_EQ ((int) root["glUI"], 1);
    EXPECT_EQ ((int) root["tipsOn"], 0);
    // A missing property also reads as 0, so this line is what shows tipsOn was stored rather than
    // absent.
    EXPECT_TRUE (root.hasProperty ("tipsOn"));
    EXPECT_EQ ((int) root["footerOpen"], 1);
    EXPECT_EQ (root["macroName1"].toString(), "Air");
    EXPECT_EQ (root["macroName2"].toString(), "Depth & Width");
    EXPECT_EQ (root["macroName3"].toString(), "MACRO 3");
    EXPECT_EQ (root["macroName4"].toString(), "Wobble");
    EXPECT_EQ ((int) root["skinIdx"], 2);
    EXPECT_EQ (root["presetName"].toString(), "Compat Check");
    EXPECT_EQ ((int) root["mixLock"], 1);
    // The processor's own accessor must report the same order as the root property.
    EXPECT_EQ (p.getSerialOrderStr(), "7,0,19");
}

void expectModulation (VarnEQProcessor& p)
{
    struct Row
    {
        int source;
        const char* param;
        float depth;
        int auxSrc;
        float auxAmt;
    } rows[] = {
        { 0, "b0_freq", 0.5f, -1, 0.0f },   { 1, "b0_time", -0.25f, 9, 0.75f }, { 5, "outGain", 0.4f, 2, -0.5f },
        { 10, "mix", 0.3f, -1, 0.0f },      { 0, "macro2", 0.6f, -1, 0.0f },    { 3, "grate1", 1.0f, 6, 0.2f },
        { 11, "envatk0", -0.7f, -1, 0.0f }, { 4, "b19_gain", 0.0f, 7, 1.0f },
    };
    const auto& list = p.getGrandAssigns();
    // Sizes are asserted first so the loop never indexes past rows; rows are then compared by
    // position, so a reordered list fails.
    ASSERT_EQ (list.size(), std::size (rows));
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].source, rows[i].source) << i;
        EXPECT_EQ (list[i].param, rows[i].param) << i;
        EXPECT_FLOAT_EQ (list[i].depth, rows[i].depth) << i;
        EXPECT_EQ (list[i].auxSrc, rows[i].auxSrc) << i;
        EXPECT_FLOAT_EQ (list[i].auxAmt, rows[i].auxAmt) << i;
    }

    // Column k of each array belongs to envelope follower k, for three followers.
    const float attack[] = { 0.005f, 0.02f, 0.5f }, release[] = { 0.1f, 1.0f, 4.0f };
    const int mode[] = { 1, 0, 1 };
    const bool sidechain[] = { true, false, false };
    for (int k = 0; k < 3; ++k)
    {
        const auto& f = p.getEnvFollower (k);
        EXPECT_FLOAT_EQ (f.attack.load(), attack[k]) << k;
        EXPECT_FLOAT_EQ (f.release.load(), release[k]) << k;
        EXPECT_EQ (f.mode.load(), mode[k]) << k;
        EXPECT_EQ (f.sidechain.load(), sidechain[k]) << k;
    }

    const int wave[] = { 1, 5, 2, 5, 4 }, sync[] = { 0, 3, 7, 11, 0 }, smod[] = { 0, 1, 2, 0, 1 };
    const float rate[] = { 0.5f, 2.0f, 7.5f, 0.02f, 20.0f };
    // An empty string is expected where an LFO holds no stored points.
    const char* pts[] = { "", "0.0000,0.0000,0.000;0.5000,1.0000,0.250;1.0000,0.0000,0.000", "",
                          "0.0000,0.2500,0.000;1.0000,0.7500,-0.500", "" };
    for (int k = 0; k < 5; ++k)
    {
        const auto& l = p.getGrandLfo (k);
        EXPECT_EQ (l.wave.load(), wave[k]) << k;
        EXPECT_FLOAT_EQ (l.rate.load(), rate[k]) << k;
        EXPECT_EQ (l.sync.load(), sync[k]) << k;
        EXPECT_EQ (l.smod.load(), smod[k]) << k;
        EXPECT_EQ (l.pts, pts[k]) << k;
    }

    // LFO 2's curve is a triangle (up over 32 entries, down over 32); LFO 4's a parabola from 0.25
    // to 0.75; the others keep the initial sine. All stored with 4 decimals.
    auto fourPlaces = [] (double v) { return std::round (v * 10000.0) / 10000.0; };
    for (int i = 0; i < 64; ++i)
    {
        // Rises from 0 at i = 0 to 1 at i = 31, stays 1 at i = 32, and falls back to 0 at i = 63.
        const double triangle = i < 32 ? i / 31.0 : (63 - i) / 31.0;
        // 3969 is 63 squared, so i = 0 gives 0.25 and i = 63 gives 0.75.
        const double parabola = 0.25 + 0.5 * (i * i) / 3969.0;
        // One full cycle over 64 entries: 0.5 at i = 0, 1 at i = 16, 0 at i = 48.
        const double sine = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * i / 64.0);
        // Expected values are rounded to four places first, e.g. 1/31 = 0.032258 becomes 0.0323,
        // so the 1e-6 tolerance only absorbs float storage.
        EXPECT_NEAR (p.getGrandLfo (1).table[(size_t) i].load(), fourPlaces (triangle), 1e-6) << i;
        EXPECT_NEAR (p.getGrandLfo (3).table[(size_t) i].load(), fourPlaces (parabola), 1e-6) << i;
        for (int k : { 0, 2, 4 })
            EXPECT_NEAR (p.getGrandLfo (k).table[(size_t) i].load(), fourPlaces (sine), 1e-6) << k << ":" << i;
    }
}
} // namespace

TEST (StateCompatibility, HostStateBlockFromVersion010)
{
    VarnEQProcessor p;
    loadBlock (p, dataFile ("varneq-0.1.0-state.bin"));
    expectParameters (p);
    expectRootProperties (p);
    expectModulation (p);
}

// Runs the same three checks as the host block test, so both load paths must end in the same
// state.
TEST (StateCompatibility, PresetFileFromVersion010)
{
    VarnEQProcessor p;
    loadPreset (p, dataFile ("varneq-0.1.0-preset.xml"));
    expectParameters (p);
    expectRootProperties (p);
    expectModulation (p);
}
