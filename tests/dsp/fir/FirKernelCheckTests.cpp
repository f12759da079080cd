// The control tick's kernel check: which bands go in, how kernels follow a moving knob, when the
// check runs, and the fades it hands to the slots of bands entering or leaving the kernel.
#include "FirTestRig.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using varneq::test::FirRig;

namespace
{
constexpr int bell = 0, brownian = 6, lowCut = 8, notch = 10;
constexpr int foldFreqShift = 1;
} // namespace

TEST (FirKernelCheck, TakesTheStillTimeModeBandsAndEveryNotch)
{
    FirRig rig;
    rig.prepare();
    rig.band (0, bell, 100.0, 3.0, 1.0);                       // in
    rig.band (1, bell, 200.0, 3.0, 1.0).smoothFold = true;     // smooth engine
    rig.band (2, bell, 300.0, 3.0, 1.0).fb = 0.01f;            // feedback needs the smooth engine
    rig.band (3, bell, 400.0, 3.0, 1.0).fb = 0.005f;           // in
    rig.band (4, bell, 500.0, 3.0, 1.0).parallel = true;       // parallel fold
    rig.band (5, bell, 600.0, 3.0, 1.0).foldMode = foldFreqShift;
    rig.band (6, brownian, 700.0, 3.0, 1.0);
    rig.band (7, notch, 800.0, 0.0, 4.0).smoothFold = true;    // a notch is always in
    rig.band (8, bell, 900.0, 3.0, 1.0).on = false;
    rig.band (9, bell, 1000.0, 3.0, 1.0);                      // in, unless excluded
    rig.excluded[9] = true;
    rig.band (10, notch, 1100.0, 0.0, 4.0).time = 3.0f;       // a notch never folds in the kernel
    rig.views[10].effectiveTime = 3.0f;

    ASSERT_TRUE (rig.tick().posted);
    std::vector<double> freqs;
    for (const auto& b : rig.engine.getKernelCheck().getDesignBands())
        freqs.push_back (b.freq);
    EXPECT_EQ (freqs, (std::vector<double> { 100.0, 400.0, 800.0, 1100.0 }));
    EXPECT_EQ (rig.engine.getKernelCheck().getDesignBands().back().time, 0.0);

    // Serial routing leaves only the notches.
    rig.settle();
    rig.serial = true;
    rig.dirty.store (true);
    ASSERT_TRUE (rig.tick().posted);
    EXPECT_EQ (rig.engine.getKernelCheck().getDesignBands().size(), 2u);
}

TEST (FirKernelCheck, MovingKnobKernelsApproachTheTargetAndLandOnItWhenTheKnobStops)
{
    FirRig rig;
    rig.prepare();
    auto& v = rig.band (0, bell, 1000.0, 0.0, 1.0);
    rig.settle();

    // The knob moves by 1.5 dB per tick; after every swap the next check designs the next step.
    std::vector<double> designed, targets;
    double previousDesign = 0.0;
    for (int step = 1; step <= 8; ++step)
    {
        v.gain = v.gainMod = 1.5f * (float) step;
        rig.dirty.store (true); // the parameter listener
        ASSERT_TRUE (rig.tick().posted) << step;
        designed.push_back (rig.engine.getKernelCheck().getDesignBands()[0].gain);
        targets.push_back (v.gainMod);
        rig.drain();
    }
    for (size_t i = 1; i < designed.size(); ++i)
    {
        const double approach = (designed[i] - designed[i - 1]) / (targets[i] - designed[i - 1]);
        EXPECT_GE (approach, 0.35 - 1e-9) << i;
        EXPECT_LE (approach, 0.85 + 1e-9) << i;
        previousDesign = designed[i];
    }
    EXPECT_LT (previousDesign, targets.back());

    // Knob stopped: the glide left the dirty flag up, and one more design lands exactly; then the
    // check has nothing more to do.
    ASSERT_TRUE (rig.dirty.load());
    ASSERT_TRUE (rig.tick().posted);
    EXPECT_EQ (rig.engine.getKernelCheck().getDesignBands()[0].gain, (double) v.gainMod);
    rig.drain();
    EXPECT_FALSE (rig.dirty.load());
    EXPECT_FALSE (rig.tick().ran);
}

TEST (FirKernelCheck, CrossfadesAreShorterForLargerJumps)
{
    FirRig rig;
    rig.prepare();
    auto& v = rig.band (0, bell, 1000.0, 0.0, 1.0);
    rig.settle (0.1f); // heard: later kernels cross-fade instead of simply taking over

    struct Case
    {
        float gain;
        int expectedLength;
    };
    // distance = change / 15 dB, length = clamp(0.045 - 0.03 distance, 0.022, 0.045) s.
    for (const auto& c : { Case { 0.1f, 2150 }, Case { 7.6f, 1440 }, Case { 30.0f, 1056 } })
    {
        SCOPED_TRACE (c.gain);
        v.gain = v.gainMod = c.gain;
        rig.dirty.store (true);
        ASSERT_TRUE (rig.tick().posted);
        rig.run (FirRig::noise (2, 512, 0.0f));
        EXPECT_NEAR (rig.engine.getConvolution().getCrossfadeLength(), c.expectedLength, 1);
        // Land on the target before the next case, with sound going on: after long silence a kernel
        // takes over without a crossfade.
        for (int i = 0; i < 6; ++i)
        {
            rig.settle (0.1f);
            rig.dirty.store (true);
            rig.tick();
        }
        rig.settle (0.1f);
    }
}

TEST (FirKernelCheck, BandsLeavingOrReenteringTheKernelHandTheirSlotsAFade)
{
    FirRig rig;
    rig.prepare();
    rig.band (0, bell, 1000.0, 6.0, 1.0);
    rig.band (1, bell, 3000.0, 6.0, 1.0);
    rig.settle (0.1f); // heard: later kernels cross-fade instead of simply taking over

    // Band 1 moves: it is excluded, the kernel drops it and its slot fades in with the crossfade.
    rig.excluded[1] = true;
    rig.dirty.store (true); // raised by the band control with the exclusion
    auto result = rig.tick();
    ASSERT_TRUE (result.posted);
    EXPECT_EQ (result.fadeDir[1], 1);
    EXPECT_EQ (result.fadeDir[0], 0);
    EXPECT_TRUE (rig.engine.getKernelCheck().wasExcludedAtPost (1));
    EXPECT_EQ (rig.engine.getKernelCheck().getDesignBands().size(), 1u);
    rig.run (FirRig::noise (2, 512, 0.0f));
    EXPECT_EQ (rig.engine.getConvolution().getCrossfadeLength(), 2160); // full 45 ms, matched by the slot

    // Nothing else is posted while that crossfade is pending, even when dirty.
    rig.excluded[1] = false;
    rig.dirty.store (true);
    EXPECT_FALSE (rig.tick().ran);
    EXPECT_TRUE (rig.dirty.load());

    // Once the crossfade is over, the left-over dirty flag brings the band back.
    rig.settle();
    EXPECT_FALSE (rig.engine.getKernelCheck().wasExcludedAtPost (1));
    EXPECT_EQ (rig.engine.getKernelCheck().getDesignBands().size(), 2u);
}

TEST (FirKernelCheck, ReturningBandFadeIsReportedOnThePostThatTakesItBack)
{
    FirRig rig;
    rig.prepare();
    rig.band (0, bell, 1000.0, 6.0, 1.0);
    rig.excluded[0] = true;
    rig.engine.getKernelCheck().setExcludedAtPost (0, true);
    rig.settle();

    rig.excluded[0] = false;
    rig.dirty.store (true);
    const auto result = rig.tick();
    ASSERT_TRUE (result.posted);
    EXPECT_EQ (result.fadeDir[0], -1);
    EXPECT_FALSE (rig.engine.getKernelCheck().wasExcludedAtPost (0));
}

TEST (FirKernelCheck, LongKernelsAreRecheckedOnlyEveryFewTicksWhileSomethingMoves)
{
    struct Case
    {
        double foldRangeMs;
        int latency;
        int expectedLength;
        int everyTicks;
    };
    for (const auto& c : { Case { 10.0, 480, 4096, 1 }, Case { 300.0, 14400, 32768, 3 },
                           Case { 1000.0, 48000, 131072, 6 } })
    {
        SCOPED_TRACE (c.expectedLength);
        FirRig rig (48000.0, 512, c.latency);
        rig.maxFoldRangeMs = c.foldRangeMs;
        rig.prepare();
        auto& v = rig.band (0, bell, 1000.0, 3.0, 1.0);
        v.range = (float) c.foldRangeMs;
        v.time = v.requestedTime = v.effectiveTime = (float) c.foldRangeMs;
        rig.settle();
        ASSERT_EQ (rig.engine.getKernelLength(), c.expectedLength);

        rig.movement = true;
        std::vector<int> ran;
        for (int tick = 0; tick < 30; ++tick)
            if (rig.tick().ran)
                ran.push_back (tick);
        ASSERT_FALSE (ran.empty());
        EXPECT_EQ ((int) ran.size(), 30 / c.everyTicks);
        for (size_t i = 1; i < ran.size(); ++i)
            EXPECT_EQ (ran[i] - ran[i - 1], c.everyTicks);
    }
}

TEST (FirKernelCheck, UnchangedBandsCostNoDesignAndNoAllocation)
{
    FirRig rig;
    rig.prepare();
    rig.band (0, bell, 1000.0, 6.0, 1.0);
    rig.band (1, lowCut, 40.0, 0.0, 0.7);
    rig.settle();

    rig.movement = true;
    varneq::test::ScopedAllocationCounter counter;
    for (int tick = 0; tick < 20; ++tick)
    {
        rig.dirty.store (true);
        const auto result = rig.tick();
        EXPECT_TRUE (result.ran);
        EXPECT_FALSE (result.posted);
    }
    EXPECT_EQ (counter.allocations(), 0);
}

TEST (FirKernelCheck, PreparationMakesTheNextCheckPostEvenWithTheSameBands)
{
    FirRig rig;
    rig.prepare();
    rig.band (0, bell, 1000.0, 6.0, 1.0);
    rig.settle();
    rig.dirty.store (true);
    EXPECT_FALSE (rig.tick().posted);

    // A new sample rate: the convolutions start again from the pure latency.
    rig.sampleRate = 96000.0;
    rig.latencySamples = 960;
    rig.prepare();
    const auto h = rig.impulseResponse (8192);
    EXPECT_NEAR (varneq::test::magnitudeDbOf (h, 1000.0, 96000.0), 6.0, 0.05);
    EXPECT_NEAR (varneq::test::groupDelayAt (h, 200.0, 96000.0), 960.0, 0.5);
}

TEST (FirKernelCheck, BandsThatTradeValuesInOneTickGetTheirNewKernel)
{
    // Two bands trading their gains, or their shapes, within one tick leave every weighted sum of the
    // bands' values as it was (a preset load, an undo, two automated bands). The check compares what
    // it designs from, so the kernel follows: the response ends on the traded bands.
    const int lowShelf = 3;
    const struct
    {
        const char* what;
        int shapes[2];
        double gains[2];
        int tradedShapes[2];
        double tradedGains[2];
    } cases[] = {
        { "gains", { bell, bell }, { 6.0, -6.0 }, { bell, bell }, { -6.0, 6.0 } },
        { "shapes", { bell, lowShelf }, { 6.0, 6.0 }, { lowShelf, bell }, { 6.0, 6.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FirRig rig;
        rig.prepare();
        rig.band (0, c.shapes[0], 500.0, c.gains[0], 1.0);
        rig.band (1, c.shapes[1], 4000.0, c.gains[1], 1.0);
        rig.settle();

        for (int b = 0; b < 2; ++b)
        {
            auto& v = rig.views[(size_t) b];
            v.shape = c.tradedShapes[b];
            v.gain = v.gainMod = (float) c.tradedGains[b];
        }
        rig.dirty.store (true);
        EXPECT_TRUE (rig.tick().posted);

        const auto h = rig.impulseResponse (16384);
        std::vector<varneq::Band> traded (2);
        for (int b = 0; b < 2; ++b)
        {
            traded[(size_t) b].active = true;
            traded[(size_t) b].shape = c.tradedShapes[b];
            traded[(size_t) b].freq = b == 0 ? 500.0 : 4000.0;
            traded[(size_t) b].gain = c.tradedGains[b];
        }
        for (double f : { 150.0, 500.0, 4000.0, 12000.0 })
            EXPECT_NEAR (varneq::test::magnitudeDbOf (h, f, rig.sampleRate), varneq::test::modelDb (traded, f, true), 0.1)
                << f << " Hz";
    }
}
