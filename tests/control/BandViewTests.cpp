// Band snapshots: raw values, modulated values in the normalised domain, fold ranges and the
// early-fold restriction.

#include "support/ProcessorHarness.h"

#include "support/AssignRows.h"

#include <gtest/gtest.h>

using varneq::GrandAssign;
using varneq::test::row;
using varneq::test::ProcessorHarness;
using View = VarnEQProcessor::BandView;

namespace
{
std::array<View, 20> views (const VarnEQProcessor& p)
{
    // Room for all 20 bands; getBandViews writes into it through a raw pointer.
    std::array<View, 20> v {};
    p.getBandViews (v.data());
    return v;
}

float normalised (VarnEQProcessor& p, const char* id, float plain)
{
    // Converts through the parameter's own, possibly skewed, range, so tests can set values and
    // compare offsets in the 0..1 domain.
    return p.getParameterState().getParameter (id)->convertTo0to1 (plain);
}
} // namespace

TEST (BandViews, RawValuesAndFoldRangesByMode)
{
    const struct
    {
        int mode, range;
        float rangeMs, rangeHz;
        float expectedRange;
        int fftSize;
    } cases[] = {
        { 0, 0, 5, 50, 5, 0 },       { 0, 3, 5, 50, 100, 0 },     { 0, 4, 2000, 50, 1000, 0 },
        { 1, 1, 5, 50, 20, 0 },      { 1, 4, 5, 3000, 2000, 0 },  { 2, 2, 5, 50, 0.4f, 0 },
        { 2, 4, 5, 2, 0.02f, 0 },    { 3, 0, 5, 50, 1, 512 },     { 3, 3, 5, 50, 1, 4096 },
        { 3, 4, 5, 200, 1, 256 },    { 3, 4, 5, 20000, 1, 16384 }, { 4, 3, 5, 50, 1, 0 },
    };
    // fftSize rows match 2 to the power of the orders in the BandControl tests: range 0 gives 512,
    // a custom 200 rounds up to 256, and 20000 is capped at 16384.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << c.mode << " range " << c.range);
        ProcessorHarness h;
        h.setParam ("b5_used", 1);
        h.setParam ("b5_foldMode", (float) c.mode);
        h.setParam ("b5_range", (float) c.range);
        h.setParam ("b5_rangeMs", c.rangeMs);
        h.setParam ("b5_rangeHz", c.rangeHz);
        h.setParam ("b5_gain", -7.5f);
        h.setParam ("b5_shape", 4.0f);
        const auto v = views (h.processor);
        EXPECT_TRUE (v[5].used);
        EXPECT_TRUE (v[5].on);
        EXPECT_FLOAT_EQ (v[5].gain, -7.5f);
        EXPECT_FLOAT_EQ (v[5].gainMod, -7.5f);
        EXPECT_EQ (v[5].shape, 4);
        EXPECT_EQ (v[5].foldMode, c.mode);
        EXPECT_NEAR (v[5].range, c.expectedRange, 1e-4f);
        EXPECT_EQ (v[5].fftSize, c.fftSize);
        // The neighbouring band stays unused, showing that the b5 parameters reach index 5 only.
        EXPECT_FALSE (v[4].used);
    }
}

TEST (BandViews, ModulationIsAddedInTheNormalisedRange)
{
    VarnEQProcessor p;
    auto& state = p.getParameterState();
    state.getParameter ("b0_freq")->setValueNotifyingHost (normalised (p, "b0_freq", 1000.0f));
    // Slot 5 follows macro1 here and slot 6 a macro left at 0; the gain row has negative depth.
    p.editGrandAssigns().replaceAll ({ row (5, "b0_freq", 0.5f), row (5, "b0_gain", -1.0f), row (6, "b0_q", 1.0f) });

    // Equal steps of the macro give equal steps in the frequency knob's own (skewed) range.
    for (const float macro : { 0.0f, 0.3f, 0.6f, 1.0f })
    {
        state.getParameter ("macro1")->setValueNotifyingHost (macro);
        const auto v = views (p);
        EXPECT_NEAR (normalised (p, "b0_freq", v[0].freqMod) - normalised (p, "b0_freq", 1000.0f), 0.5f * macro, 1e-4f)
            << macro;
        // Gain starts at normalised 0.5 and falls by the macro value, clamped at 0, so a macro of
        // 0.6 already gives 0.
        EXPECT_NEAR (normalised (p, "b0_gain", v[0].gainMod), std::max (0.0f, 0.5f - macro), 1e-4f) << macro;
        EXPECT_NEAR (v[0].freq, 1000.0f, 0.01f);
        EXPECT_FLOAT_EQ (v[0].qMod, 1.0f); // macro 2 is at 0
        // Band 1 has no assignments, so its modulated frequency equals its raw value.
        EXPECT_FLOAT_EQ (v[1].freqMod, v[1].freq);
    }
}

TEST (BandViews, TimeModulationAndTheFoldRangeLimit)
{
    VarnEQProcessor p;
    auto& state = p.getParameterState();
    auto set = [&] (const char* id, float plain) {
        state.getParameter (id)->setValueNotifyingHost (normalised (p, id, plain));
    };
    set ("b0_used", 1);
    set ("b0_range", 2); // +/- 20 ms
    set ("b0_time", 500.0f);
    EXPECT_FLOAT_EQ (views (p)[0].requestedTime, 20.0f); // the stored 500 is limited to the range

    set ("b0_time", -3.0f);
    set ("macro1", 0.5f);
    p.editGrandAssigns().replaceAll ({ row (5, "b0_time", 0.25f) });
    // Depth 0.25 times macro 0.5 is 0.125 of the normalised range, which spans 40 ms for plus or
    // minus 20, so the shift is 5 ms and the result is 2 ms.
    EXPECT_NEAR (views (p)[0].requestedTime, -3.0f + 2.0f * 0.125f * 20.0f, 1e-4f);

    // An LFO modulating the macro counts in the macro's value as the time sees it.
    auto& lfo = p.getGrandLfo (0);
    // Storing the value directly sets the LFO's output without running it.
    lfo.value.store (1.0f); // unipolar 1
    p.editGrandAssigns().replaceAll ({ row (5, "b0_time", 0.25f), row (0, "macro1", 0.25f) });
    // The LFO lifts macro1 from 0.5 to 0.75, so the time shift becomes 0.25 times 0.75 times 40
    // ms, 7.5 ms, giving 4.5 ms.
    EXPECT_NEAR (views (p)[0].requestedTime, -3.0f + 2.0f * 0.25f * 0.75f * 20.0f, 1e-4f);
}

TEST (BandViews, EarlyFoldsAreBlockedWithoutLatencyOrInSerialRouting)
{
    const struct
    {
        const char* what;
        const char* globalSwitch;
        int foldMode;
        float time, requested, effective;
        bool blocked;
    } cases[] = {
        { "parallel routing with latency", nullptr, 0, -10.0f, -10.0f, -10.0f, false },
        { "zero latency, Time fold", "zeroLat", 0, -10.0f, -10.0f, 0.0f, true },
        { "serial routing, Time fold", "bandsSerial", 0, -10.0f, -10.0f, 0.0f, true },
        { "zero latency, later fold", "zeroLat", 0, 7.0f, 7.0f, 7.0f, false },
        { "zero latency, Freq Shift keeps its sign", "zeroLat", 1, -10.0f, -10.0f, -10.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h;
        h.setParam ("b3_used", 1);
        h.setParam ("b3_foldMode", (float) c.foldMode);
        h.setParam ("b3_range", 3);
        h.setParam ("b3_time", c.time);
        // A null switch leaves the global parameters at their defaults.
        if (c.globalSwitch != nullptr)
            h.setParam (c.globalSwitch, 1);
        const auto v = views (h.processor);
        EXPECT_NEAR (v[3].requestedTime, c.requested, 1e-3f);
        EXPECT_NEAR (v[3].effectiveTime, c.effective, 1e-3f);
        // Only a negative time in fold mode 0 is blocked; it reads as 0 while the requested value
        // is still shown.
        EXPECT_EQ (v[3].earlyBlocked, c.blocked);
    }
}

TEST (BandViews, WanderingBandsShowWhereTheyAre)
{
    ProcessorHarness h;
    h.setParam ("b1_used", 1);
    h.setParam ("b1_shape", 6); // Brownian
    h.setParam ("b1_freq", 1000.0f);
    h.setParam ("b1_aux1", 1.0f); // four octaves of wander
    h.setParam ("b1_aux2", 1.0f); // fast
    h.setParam ("b2_used", 1);
    h.setParam ("b2_shape", 7); // Runaway Res
    h.setParam ("b2_aux2", 1.0f);
    // The harness is prepared before the offline tick and the two-channel noise block, so the
    // bands have audio to wander over.
    h.prepare();
    h.processor.runOfflineTick (0.03, 100000);
    h.run (ProcessorHarness::noise (2, 96000, 0.3f));

    const auto v = views (h.processor);
    EXPECT_NE (v[1].displayFreq, v[1].freq);
    // An aux1 of 1 bounds the wander to four octaves either way, a factor of 16 around 1000 Hz.
    EXPECT_GE (v[1].displayFreq, 1000.0f / 16.0f - 0.01f);
    EXPECT_LE (v[1].displayFreq, 1000.0f * 16.0f + 0.01f);
    // The Runaway Res band does not wander; instead it reports a level in (0, 1].
    EXPECT_FLOAT_EQ (v[2].displayFreq, v[2].freq);
    EXPECT_GT (v[2].runawayLevel, 0.0f);
    EXPECT_LE (v[2].runawayLevel, 1.0f);
}
