// The modulation model: source values, effective depths with their self-modulation exclusions, the
// modulated band value, and adding assignments with their refusals, refresh, undo and side effects.

#include "PluginProcessor.h"

#include "support/AssignRows.h"

#include <gtest/gtest.h>

using varneq::GrandAssign;

namespace
{
// Source numbers are one-based by name: LFO k is at k − 1, macro k at 4 + k, and follower k at 8 +
// k.
constexpr int Lfo1 = 0, Lfo2 = 1, Lfo3 = 2, Macro1 = 5, Macro2 = 6, Macro3 = 7, Env1 = 9, Env2 = 10, Env3 = 11;

struct ModulationFixture : public ::testing::Test
{
    VarnEQProcessor processor;

    void setPlain (const juce::String& id, float plain)
    {
        auto* p = processor.getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    // These setters store the current output straight into the source, so the values read below
    // come from that stored value without any tick.
    void setLfo (int index, float value) { processor.getGrandLfo (index).value.store (value); }
    void setFollower (int index, float value) { processor.getEnvFollower (index).value.store (value); }
    void setRows (std::vector<GrandAssign> rows) { processor.editGrandAssigns().replaceAll (std::move (rows)); }

    // The defaults of -1 and 0 mean a row with no auxiliary source.
    static GrandAssign row (int source, const char* param, float depth, int auxSrc = -1, float auxAmt = 0.0f)
    {
        return varneq::test::row (source, param, depth, auxSrc, auxAmt);
    }
};

// A parameter listener that records gestures and values, as a host would see them.
struct HostRecorder : public juce::AudioProcessorParameter::Listener
{
    std::vector<juce::String> events;
    // Values are recorded with one decimal, which is the form the expected event lists use.
    void parameterValueChanged (int, float v) override { events.push_back ("value " + juce::String (v, 1)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
};
} // namespace

TEST_F (ModulationFixture, SourceValuesByIndex)
{
    setLfo (2, -0.25f);
    setFollower (1, 0.75f);
    setPlain ("macro3", 0.4f);

    EXPECT_FLOAT_EQ (processor.grandValue (Lfo3), -0.25f); // LFOs are bipolar
    EXPECT_FLOAT_EQ (processor.grandValue (Macro3), 0.4f);
    EXPECT_FLOAT_EQ (processor.grandValue (Env2), 0.75f);
    // Numbers outside the known sources, negative ones included, read 0.
    for (int none : { 12, 40, -1, -1000 })
        EXPECT_EQ (processor.grandValue (none), 0.0f) << none;
}

TEST_F (ModulationFixture, MacroValueIncludesItsLfoModulationClamped)
{
    setPlain ("macro2", 0.3f);
    setLfo (Lfo1, 1.0f);  // unipolar 1
    setLfo (Lfo2, 0.0f);  // unipolar 0.5
    setRows ({ row (Lfo1, "macro2", 0.2f), row (Lfo2, "macro2", 0.2f), row (Lfo1, "macro1", 0.9f),
               row (Lfo3, "macro2", 0.0f) }); // inactive
    // The plain value 0.3 is added to 1 × 0.2 from LFO 1 (unipolar 1) and 0.5 × 0.2 from LFO 2
    // (unipolar 0.5), giving 0.6. Macro 1 gives 0 + 1 × 0.9.
    EXPECT_NEAR (processor.grandValue (Macro2), 0.3f + 0.2f + 0.1f, 1e-6);
    EXPECT_NEAR (processor.grandValue (Macro1), 0.9f, 1e-6);

    setRows ({ row (Lfo1, "macro2", 1.0f) });
    // 0.3 + 1 is clamped to 1, and 0.3 − 1 is clamped to 0.
    EXPECT_FLOAT_EQ (processor.grandValue (Macro2), 1.0f);
    setRows ({ row (Lfo1, "macro2", -1.0f) });
    EXPECT_FLOAT_EQ (processor.grandValue (Macro2), 0.0f);
}

TEST_F (ModulationFixture, EffectiveDepthWithAuxiliarySources)
{
    setLfo (Lfo2, 0.5f);     // unipolar 0.75
    setFollower (0, 0.4f);
    setPlain ("macro2", 0.2f);
    setLfo (Lfo1, 1.0f);     // drives macro 2 below with its plain depth
    // With this row, macro 2 reads 0.2 + unipolar 1 × 0.5 = 0.7. The row's Env1 auxiliary is not
    // applied when macro 2's value is taken as an auxiliary below.
    setRows ({ row (Lfo1, "macro2", 0.5f, Env1, 1.0f) }); // its own aux is not consulted for macro 2's aux value

    struct Case
    {
        const char* what;
        GrandAssign a;
        float expected;
    } cases[] = {
        { "no auxiliary source", row (Lfo3, "b0_gain", 0.7f), 0.7f },
        { "no clamp without auxiliary", row (Lfo3, "b0_gain", 3.0f), 3.0f },
        { "auxiliary amount 0", row (Lfo3, "b0_gain", 0.7f, Lfo2, 0.0f), 0.7f },
        { "auxiliary equals source", row (Lfo2, "b0_gain", 0.2f, Lfo2, 1.0f), 0.2f },
        { "LFO auxiliary is unipolar", row (Lfo3, "b0_gain", 0.1f, Lfo2, 0.4f), 0.1f + 0.4f * 0.75f },
        { "follower auxiliary", row (Lfo3, "b0_gain", 0.1f, Env1, -0.5f), 0.1f - 0.5f * 0.4f },
        { "macro auxiliary with plain LFO depths", row (Lfo3, "b0_gain", 0.0f, Macro2, 1.0f), 0.2f + 0.5f },
        { "unknown auxiliary reads 0", row (Lfo3, "b0_gain", 0.3f, 12, 1.0f), 0.3f },
        { "clamped with auxiliary", row (Lfo3, "b0_gain", 0.9f, Lfo2, 1.0f), 1.0f },
        { "clamped below", row (Lfo3, "b0_gain", -0.9f, Env1, -1.0f), -1.0f },
        // A source scaling a modulation of itself is ignored.
        { "macro 2 scaling a modulation of macro 2", row (Lfo3, "macro2", 0.25f, Macro2, 1.0f), 0.25f },
        { "macro 2 scaling a modulation of macro 1", row (Lfo3, "macro1", 0.0f, Macro2, 1.0f), 0.7f },
        { "LFO 2 scaling its own rate", row (Lfo3, "grate1", 0.25f, Lfo2, 1.0f), 0.25f },
        { "LFO 2 scaling LFO 1's rate", row (Lfo3, "grate0", 0.0f, Lfo2, 1.0f), 0.75f },
        { "follower 1 scaling its own attack", row (Lfo3, "envatk0", 0.25f, Env1, 1.0f), 0.25f },
        { "follower 3 scaling its own release", row (Lfo3, "envrel2", 0.25f, Env3, 1.0f), 0.25f },
        { "follower 1 scaling follower 2's attack", row (Lfo3, "envatk1", 0.0f, Env1, 1.0f), 0.4f },
    };
    // The expected values follow depth + auxiliary amount × auxiliary value, clamped to -1..1 only
    // when an auxiliary applies. An LFO auxiliary uses its unipolar value, and an auxiliary that
    // is the row's own source, or the source the row's target modulates, is skipped.
    for (const auto& c : cases)
        EXPECT_NEAR (processor.effDepth (c.a), c.expected, 1e-6) << c.what;
}

TEST_F (ModulationFixture, LfoAddsBetweenZeroAndItsDepthInTheNormalisedRange)
{
    // The band gain range -30..30 spans 60. The offset is unipolar LFO × depth × 60: 0 at output
    // -1, 0.5 × 60 = 30 at output 1, and 0.25 × 60 = 15 at output 0.
    setRows ({ row (Lfo1, "b0_gain", 0.5f) });
    setLfo (Lfo1, -1.0f);
    EXPECT_FLOAT_EQ (processor.modulatedBandValue (0, "gain", -30.0f), -30.0f);
    setLfo (Lfo1, 1.0f);
    EXPECT_NEAR (processor.modulatedBandValue (0, "gain", -30.0f), 0.0f, 1e-3); // half of -30..30
    setLfo (Lfo1, 0.0f);
    EXPECT_NEAR (processor.modulatedBandValue (0, "gain", -30.0f), -15.0f, 1e-3);
    // Other bands and parameters are not touched.
    EXPECT_FLOAT_EQ (processor.modulatedBandValue (1, "gain", 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (processor.modulatedBandValue (0, "q", 1.0f), 1.0f);
}

TEST_F (ModulationFixture, DepthsAddBeforeTheClamp)
{
    setLfo (Lfo1, 1.0f);
    setLfo (Lfo2, 1.0f);

    // At the top of the range a positive and a negative depth cancel: the sum is clamped, not each
    // assignment (which would leave the knob at 0 dB).
    setRows ({ row (Lfo1, "b0_gain", 0.5f), row (Lfo2, "b0_gain", -0.5f) });
    // The base 30 is normalised 1, and +0.5 − 0.5 leaves it at 1. Clamping each row on its own
    // would give min(1.5, 1) − 0.5 = 0.5, which is 0 dB.
    EXPECT_NEAR (processor.modulatedBandValue (0, "gain", 30.0f), 30.0f, 1e-3);

    setRows ({ row (Lfo1, "b0_gain", 0.5f) });
    EXPECT_NEAR (processor.modulatedBandValue (0, "gain", 30.0f), 30.0f, 1e-3);
    setRows ({ row (Lfo2, "b0_gain", -0.5f) });
    EXPECT_NEAR (processor.modulatedBandValue (0, "gain", 30.0f), 0.0f, 1e-3);

    // Two positive depths add up before the clamp.
    setRows ({ row (Lfo1, "b0_gain", 0.3f), row (Lfo2, "b0_gain", 0.3f) });
    // Normalised 0 + 0.3 + 0.3 = 0.6 gives -30 + 36 = 6 dB.
    EXPECT_NEAR (processor.modulatedBandValue (0, "gain", -30.0f), -30.0f + 0.6f * 60.0f, 1e-3);
}

TEST_F (ModulationFixture, ModulatedValueFollowsTheParameterSkewAndIgnoresInactiveRows)
{
    setLfo (Lfo1, 0.0f); // unipolar 0.5
    setRows ({ row (Lfo1, "b2_freq", 0.5f) });
    auto* freq = processor.getParameterState().getParameter ("b2_freq");
    // The expected value is built in the normalised space, 1000 Hz plus 0.5 × 0.5 = 0.25, and
    // mapped back through the parameter's own curve.
    const float expected = freq->convertFrom0to1 (freq->convertTo0to1 (1000.0f) + 0.25f);
    EXPECT_NEAR (processor.modulatedBandValue (2, "freq", 1000.0f), expected, 1e-2);
    EXPECT_GT (expected, 2000.0f); // the skewed (roughly logarithmic) range, not a linear one

    // A row whose depth is 0 but whose auxiliary source is active still acts.
    setFollower (0, 0.5f);
    setRows ({ row (Lfo1, "b0_gain", 0.0f, Env1, 1.0f) });
    // The effective depth is 0 + 0.5 × 1 = 0.5. LFO 1 is at unipolar 0.5, so the row adds 0.25 of
    // the 60 dB span, which is 15 dB.
    EXPECT_NEAR (processor.modulatedBandValue (0, "gain", 0.0f), 0.5f * 0.5f * 60.0f, 1e-3);

    // Both rows have no depth and no auxiliary amount, so neither moves the value.
    setRows ({ row (Lfo1, "b0_gain", 0.0f, Env1, 0.0f), row (Lfo1, "b0_gain", 0.0f) });
    EXPECT_FLOAT_EQ (processor.modulatedBandValue (0, "gain", 0.0f), 0.0f);
}

TEST_F (ModulationFixture, MacrosAcceptOnlyLfosAndFollowersNotTheirOwnTimes)
{
    struct Case
    {
        int source;
        const char* param;
        bool accepted;
    } cases[] = {
        { Macro1, "macro2", false }, { Env1, "macro2", false },  { Macro2, "macro2", false },
        { Lfo1, "macro2", true },    { Env2, "envatk1", false }, { Env2, "envrel1", false },
        { Env2, "envatk0", true },   { Env3, "envrel2", false }, { Lfo2, "envatk1", true },
        { 99, "envrel2", false },    { 99, "macro1", false }, // source clamped to follower 3 first
    };
    for (const auto& c : cases)
    {
        setRows ({});
        processor.addGrandAssign (c.source, c.param, 0.9f);
        ASSERT_EQ (processor.getGrandAssigns().size(), c.accepted ? 1u : 0u) << c.source << " -> " << c.param;
        if (c.accepted)
        {
            EXPECT_EQ (processor.getGrandAssigns()[0].param, c.param);
            EXPECT_EQ (processor.getGrandAssigns()[0].depth, 0.5f); // the float argument is not used
            EXPECT_EQ (processor.getGrandAssigns()[0].auxSrc, -1);
        }
    }

    // LFO 1 on macro 2 then shows wherever macro 2 drives something.
    setRows ({});
    processor.addGrandAssign (Lfo1, "macro2", 0.0f);
    processor.addGrandAssign (Macro2, "b0_gain", 0.0f);
    setLfo (Lfo1, 1.0f);
    EXPECT_FLOAT_EQ (processor.grandValue (Macro2), 0.5f);
    // Macro 2 is 0 + 1 × 0.5 = 0.5 with the default depth. Its row on band 0 adds 0.5 × 0.5 = 0.25
    // of 60, which is 15 dB.
    EXPECT_NEAR (processor.modulatedBandValue (0, "gain", 0.0f), 0.25f * 60.0f, 1e-3);
}

TEST_F (ModulationFixture, SourceIsClampedAndPairsAreUnique)
{
    processor.addGrandAssign (-4, "b1_q", 0.0f);
    processor.addGrandAssign (42, "b1_q", 0.0f);
    processor.addGrandAssign (0, "b1_q", 0.0f);
    // Source -4 becomes 0 and 42 becomes 11. The third add repeats the pair (0, b1_q) and
    // refreshes the first row instead of adding one.
    ASSERT_EQ (processor.getGrandAssigns().size(), 2u);
    EXPECT_EQ (processor.getGrandAssigns()[0].source, 0);
    EXPECT_EQ (processor.getGrandAssigns()[1].source, 11);
}

TEST_F (ModulationFixture, FirstAddIsUndoableRefreshIsNot)
{
    auto& undo = processor.getUndoManager();
    undo.clearUndoHistory();

    undo.beginNewTransaction();
    processor.addGrandAssign (Lfo1, "mix", 0.0f);
    ASSERT_EQ (processor.getGrandAssigns().size(), 1u);
    EXPECT_TRUE (undo.canUndo());

    // The matrix lowers the depth; adding the pair again puts it back at 0.5 in place.
    auto changed = processor.getGrandAssigns()[0];
    changed.depth = -0.8f;
    changed.auxSrc = Env1;
    changed.auxAmt = 0.3f;
    processor.editGrandAssigns().set (0, changed);
    // The edited row is also written, so the tree matches the model before the refresh.
    processor.writeGrandToState (nullptr);

    undo.beginNewTransaction();
    processor.addGrandAssign (Lfo1, "mix", 0.0f);
    ASSERT_EQ (processor.getGrandAssigns().size(), 1u);
    EXPECT_EQ (processor.getGrandAssigns()[0].depth, 0.5f);
    EXPECT_EQ (processor.getGrandAssigns()[0].auxSrc, Env1); // only the depth is refreshed
    // The refresh writes the tree without adding any action to the new transaction, so the first
    // add stays the newest undo step.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);
    const auto stored = processor.getParameterState().state.getChildWithName ("GRANDMOD").getChild (0);
    EXPECT_EQ ((double) stored["depth"], 0.5);

    // Undo takes back the first add (the transaction before the refresh): the model follows the tree.
    EXPECT_TRUE (undo.undo());
    EXPECT_TRUE (processor.getGrandAssigns().empty());
    EXPECT_TRUE (undo.redo());
    ASSERT_EQ (processor.getGrandAssigns().size(), 1u);
    EXPECT_EQ (processor.getGrandAssigns()[0].param, "mix");
}

TEST_F (ModulationFixture, ModulatingATimeFoldInTheKernelSwitchesToTheSmoothEngine)
{
    struct Case
    {
        const char* what;
        const char* param;
        int band;
        float foldMode;
        bool smoothBefore;
        bool smoothAfter;
    } cases[] = {
        { "fold time, Time mode", "b5_time", 5, 0, false, true },
        { "frequency, Time mode", "b19_freq", 19, 0, false, true },
        { "already smooth", "b5_time", 5, 0, true, true },
        { "Freq Shift mode", "b5_time", 5, 1, false, false },
        { "gain is no movement", "b5_gain", 5, 0, false, false },
        { "no band 20", "b20_freq", 0, 0, false, false },
        { "leading zero names nothing", "b05_freq", 5, 0, false, false },
        { "negative band", "b-1_freq", 0, 0, false, false },
        { "no band number", "b_freq", 0, 0, false, false },
    };
    for (const auto& c : cases)
    {
        VarnEQProcessor p;
        auto& params = p.getParameterState();
        // A foldMode of 0 is Time and 1 is Freq Shift, per the case names. The invalid targets
        // leave band 0 or 5 as set here.
        params.getParameter (VarnEQProcessor::bandParamID (c.band, "foldMode"))
            ->setValueNotifyingHost (params.getParameter (VarnEQProcessor::bandParamID (c.band, "foldMode"))
                                         ->convertTo0to1 (c.foldMode));
        auto* smooth = params.getParameter (VarnEQProcessor::bandParamID (c.band, "smoothFold"));
        smooth->setValueNotifyingHost (c.smoothBefore ? 1.0f : 0.0f);

        HostRecorder host;
        // The listener is attached only around the add, so any switch must reach the host as a
        // begin, value, end gesture.
        smooth->addListener (&host);
        p.addGrandAssign (Lfo1, c.param, 0.0f);
        smooth->removeListener (&host);

        EXPECT_EQ (p.paramValue (c.band, "smoothFold") > 0.5f, c.smoothAfter) << c.what;
        if (c.smoothAfter && ! c.smoothBefore)
            EXPECT_EQ (host.events, (std::vector<juce::String> { "begin", "value 1.0", "end" })) << c.what;
        else
            EXPECT_TRUE (host.events.empty()) << c.what;
    }
}

TEST_F (ModulationFixture, ResetClearsAssignmentsAndLfosButKeepsFeelAndFollowers)
{
    processor.addGrandAssign (Lfo1, "mix", 0.0f);
    auto& lfo = processor.getGrandLfo (3);
    lfo.wave.store (5);
    lfo.rate.store (7.0f);
    lfo.sync.store (4);
    lfo.smod.store (2);
    lfo.pts = "0.0000,0.5000,0.000";
    lfo.phase.store (0.6);
    lfo.value.store (0.9f);
    lfo.table[10].store (0.123f);
    processor.getEnvFollower (1).attack.store (0.5f);

    // Per the checks below, the reset clears rows and returns wave, rate, sync, pts, phase and
    // value to their start. It restores the table to the sine 0.5 + 0.5·sin(2π·i/64), while smod
    // and follower settings stay.
    processor.resetGrandLfos();

    EXPECT_TRUE (processor.getGrandAssigns().empty());
    EXPECT_EQ (lfo.wave.load(), 0);
    EXPECT_EQ (lfo.rate.load(), 0.25f);
    EXPECT_EQ (lfo.sync.load(), 0);
    EXPECT_EQ (lfo.smod.load(), 2);
    EXPECT_TRUE (lfo.pts.isEmpty());
    EXPECT_EQ (lfo.phase.load(), 0.0);
    EXPECT_EQ (lfo.value.load(), 0.0f);
    EXPECT_NEAR (lfo.table[10].load(), 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 10 / 64), 1e-6);
    EXPECT_EQ (processor.getEnvFollower (1).attack.load(), 0.5f);

    // The reset also writes the state: a GRANDMOD node with no rows and the smod value kept.
    const auto grandMod = processor.getParameterState().state.getChildWithName ("GRANDMOD");
    EXPECT_EQ (grandMod.getNumChildren(), 0);
    EXPECT_EQ ((int) grandMod["smod3"], 2);
}

TEST_F (ModulationFixture, ConstructionStartsFromTheInitialModel)
{
    EXPECT_TRUE (processor.getGrandAssigns().empty());
    EXPECT_FALSE (processor.getParameterState().state.getChildWithName ("GRANDMOD").isValid());
    for (int k = 0; k < 5; ++k)
    {
        const auto& lfo = processor.getGrandLfo (k);
        EXPECT_EQ (lfo.rate.load(), 0.25f);
        // The starting table is the same sine: entry 0 (phase 0) is 0.5, entry 16 (a quarter turn)
        // is 1, and entry 48 (three quarters) is 0.
        EXPECT_NEAR (lfo.table[0].load(), 0.5f, 1e-6);
        EXPECT_NEAR (lfo.table[16].load(), 1.0f, 1e-6);
        EXPECT_NEAR (lfo.table[48].load(), 0.0f, 1e-6);
    }
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (processor.getEnvFollower (k).attack.load(), 0.01f);
        EXPECT_EQ (processor.getEnvFollower (k).release.load(), 0.2f);
    }
}

TEST_F (ModulationFixture, TheEditorReadsPerTargetSumsAndAppliesTheSmoothSwitchItself)
{
    setRows ({ row (Lfo1, "mix", 0.5f), row (Lfo2, "mix", -0.2f), row (Lfo1, "outGain", 0.9f), row (Env1, "mix", 0.0f) });
    setLfo (0, 1.0f);  // unipolar 1
    setLfo (1, 0.0f);  // unipolar 0.5
    setFollower (0, 1.0f);
    // Mix gives 1 × 0.5 + 0.5 × -0.2 = 0.4, and the Env1 row at depth 0 adds nothing. Target names
    // that resolve to nothing sum to 0.
    EXPECT_NEAR (processor.modulationSum ("mix"), 0.5 - 0.1, 1e-6);
    EXPECT_NEAR (processor.modulationSum ("outGain"), 0.9, 1e-6);
    EXPECT_EQ (processor.modulationSum ("b-1_freq"), 0.0);
    EXPECT_EQ (processor.modulationSum (""), 0.0);

    // The same rule as adding an assignment, for a target changed in place.
    setPlain ("b3_foldMode", 0.0f);
    setPlain ("b3_smoothFold", 0.0f);
    // A gain target never moves a band, so band 3 stays off the smooth engine; a fold-time target
    // on a Time fold switches it.
    processor.switchToSmoothEngineIfMoving ("b3_gain");
    EXPECT_LT (processor.paramValue (3, "smoothFold"), 0.5f);
    processor.switchToSmoothEngineIfMoving ("b3_time");
    EXPECT_GT (processor.paramValue (3, "smoothFold"), 0.5f);
}
