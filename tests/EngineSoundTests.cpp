// The FIR engine heard through the processor: bands set through the host parameters, rendered
// offline, measured against the response model.
#include "support/EngineRender.h"

#include <gtest/gtest.h>

using namespace varneq::test;

using namespace varneq::params;

namespace
{
size_t loudestIndex (const std::vector<float>& h)
{
    return (size_t) (std::max_element (h.begin(), h.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                     - h.begin());
}
} // namespace

TEST (EngineSound, FirBellMatchesTheModelAndIsDelayedByTheLatency)
{
    EngineRig rig;
    rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f });
    rig.prepare();
    const auto h = rig.impulseResponse (8192);

    EXPECT_EQ (rig.processor.getLatencySamples(), 480);
    EXPECT_EQ (rig.processor.getFirEngine().getKernelLength(), 4096);
    EXPECT_EQ (rig.processor.getSlot (0).getKind(), 0);

    // Linear phase: symmetric around the latency, where the response peaks.
    EXPECT_EQ (loudestIndex (h), 480u);
    double asymmetry = 0.0;
    for (size_t j = 1; j < 480; ++j)
        asymmetry = std::max (asymmetry, (double) std::abs (h[480 + j] - h[480 - j]));
    EXPECT_LT (asymmetry, 1e-4 * std::abs (h[480]));
    for (double f : { 50.0, 1000.0, 3000.0, 12000.0 })
        EXPECT_NEAR (groupDelayAt (h, f, 48000.0), 480.0, 0.5) << f << " Hz";

    EXPECT_LT (worstDeviationDb (h, rig.modelBands (1), 30.0, 16000.0, 48000.0, -200.0, false), 0.1);
    EXPECT_NEAR (magnitudeDbOf (h, 1000.0, 48000.0), 6.0, 0.05);
}

struct ShapeScene
{
    const char* name;
    bool linearPhase;
    int range;          // the bands' fold range index: 3 (+/- 100 ms) gives a latency of 100 ms
    int latencySamples; // what the processor must report
};

class EngineSoundShapes : public ::testing::TestWithParam<ShapeScene>
{
};

TEST_P (EngineSoundShapes, MatchTheSoftLimitedModelWithThePureDelayAtTheLatency)
{
    const auto scene = GetParam();
    EngineRig rig;
    rig.setParam ("linPhase", scene.linearPhase ? 1.0f : 0.0f);
    int b = 0;
    for (const auto& band : kNineShapeScene)
    {
        BandSettings s { band.shape, band.freq, band.gain, band.q };
        s.aux1 = band.aux1;
        s.aux2 = band.aux2;
        s.range = scene.range;
        rig.setBand (b++, s);
    }
    rig.prepare();
    ASSERT_EQ (rig.processor.getLatencySamples(), scene.latencySamples);

    const int n = 16384;
    const auto h = rig.impulseResponse (n + 8192);
    const int kernelLength = rig.processor.getFirEngine().getKernelLength();
    EXPECT_EQ (kernelLength, scene.linearPhase ? 16384 : 8192);
    // The notch is always also a slot (kind 7), which adds nothing while it does not fold.
    EXPECT_EQ (rig.processor.getSlot (6).getKind(), 7);

    int checked = 0;
    EXPECT_LT (worstDeviationDb (h, rig.modelBands (9), 10.0, 22000.0, 48000.0, -40.0, true, 48000.0 / kernelLength,
                                 &checked),
               0.25);
    EXPECT_GT (checked, 160); // of 240: the rest lie below -40 dB or within a notch bottom or a steep knee

    varneq::test::expectPhaseAroundLatency (h, (size_t) scene.latencySamples, scene.linearPhase);
}

INSTANTIATE_TEST_SUITE_P (Phases, EngineSoundShapes,
                          ::testing::Values (ShapeScene { "linear", true, 3, 4800 },
                                             ShapeScene { "minimum", false, 1, 480 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (EngineSound, FirTimeFoldMovesTheBandByItsTime)
{
    struct Case
    {
        float time;
        double centreMs;
    };
    for (const auto& c : { Case { -5.0f, 5.0 }, Case { 4.0f, 14.0 } })
    {
        SCOPED_TRACE (c.time);
        EngineRig rig;
        rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f, c.time });
        rig.prepare();
        const auto h = rig.impulseResponse (8192 + 4096);
        EXPECT_EQ (rig.processor.getLatencySamples(), 480);

        // The band's centre arrives at the latency plus the fold; far from the band, at the latency.
        EXPECT_NEAR (groupDelayAt (h, 1000.0, 48000.0) / 48.0, c.centreMs, 0.2);
        EXPECT_NEAR (groupDelayAt (h, 100.0, 48000.0) / 48.0, 10.0, 0.2);
        EXPECT_NEAR (groupDelayAt (h, 10000.0, 48000.0) / 48.0, 10.0, 0.2);
        // Folding moves the band without changing what it does to the magnitude.
        EXPECT_LT (worstDeviationDb (h, rig.modelBands (1), 30.0, 16000.0, 48000.0, -200.0, false), 0.1);

        // The folded band stays in one piece: nothing wraps around to the end of the kernel.
        const auto n = (size_t) rig.processor.getFirEngine().getKernelLength();
        EXPECT_LT (energy (h, n / 2, h.size()), 1e-9 * energy (h, 0, h.size()));
    }
}

TEST (EngineSound, WithZeroLatencyNothingFoldsEarlierThanTheInput)
{
    // An early fold with zero latency is ignored: the band sounds exactly as if it did not fold.
    auto render = [] (float time) {
        EngineRig rig;
        rig.setParam ("zeroLat", 1.0f);
        rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f, time });
        rig.prepare();
        EXPECT_EQ (rig.processor.getLatencySamples(), 0);
        return rig.impulseResponse (8192);
    };
    const auto folded = render (-5.0f);
    const auto still = render (0.0f);
    double difference = 0.0;
    for (size_t i = 0; i < folded.size(); ++i)
        difference = std::max (difference, (double) std::abs (folded[i] - still[i]));
    EXPECT_LT (difference, 1e-6);

    // Minimum phase from the very first sample: the bell's energy starts at once, not before.
    EXPECT_GT (energy (folded, 0, 48), 0.5 * energy (folded, 0, folded.size()));
    EXPECT_NEAR (magnitudeDbOf (folded, 1000.0, 48000.0), 6.0, 0.05);
}

TEST (EngineSound, LongRingingLowCutForcesMinimumPhaseAndGrowsTheKernel)
{
    // A Low Cut at 20 Hz with Q 6 rings for 6.9 x 6 / (pi x 20) s, about 659 ms: far longer than the
    // 10 ms latency could hold as pre-ringing, so the kernel is minimum phase even with linear phase
    // on, and it grows to hold the ring: (5 + 659 + 10) ms plus 2048 samples is 34400, so 65536.
    EngineRig rig;
    rig.setBand (0, { lowCut, 20.0f, 0.0f, 6.0f, 0.0f, 1, false, 0.0f, 3.0f / 8.0f });
    rig.prepare();
    const auto h = rig.impulseResponse (65536 + 8192);
    EXPECT_EQ (rig.processor.getFirEngine().getKernelLength(), 65536);

    const double total = energy (h, 0, h.size());
    EXPECT_LT (energy (h, 0, 478), 1e-7 * total); // nothing before the latency
    EXPECT_GT (energy (h, 480, 528), 0.9 * total);
    EXPECT_LT (worstDeviationDb (h, rig.modelBands (1), 5.0, 20000.0, 48000.0, -40.0, true), 0.25);
}

TEST (EngineSound, WithZeroLatencyALateFoldSoundsAsWithLatency)
{
    // A late fold needs no look-ahead: with zero latency the kernel band's magnitude is what it is with
    // latency, and its centre still arrives by the fold.
    const struct
    {
        float gain, time;
    } cases[] = { { 0.0f, 5.0f }, { 6.0f, 5.0f }, { -4.0f, 2.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.gain << " dB, " << c.time << " ms");
        const auto render = [&] (bool zero)
        {
            EngineRig rig;
            rig.setParam ("zeroLat", zero ? 1.0f : 0.0f);
            rig.setBand (0, { bell, 1000.0f, c.gain, 1.0f, c.time });
            rig.prepare();
            EXPECT_EQ (rig.processor.getLatencySamples(), zero ? 0 : 480);
            return rig.impulseResponse (16384);
        };
        const auto withLatency = render (false);
        const auto without = render (true);
        double worst = 0.0;
        for (const double f : logFrequencies (30.0, 16000.0, 300))
            worst = std::max (worst, std::abs (magnitudeDbOf (without, f, 48000.0) - magnitudeDbOf (withLatency, f, 48000.0)));
        EXPECT_LT (worst, 1.0) << "dB apart";
        EXPECT_NEAR (groupDelayAt (without, 1000.0, 48000.0) / 48.0, c.time, 0.3);
        EXPECT_NEAR (groupDelayAt (withLatency, 1000.0, 48000.0) / 48.0, 10.0 + c.time, 0.3);
    }
}

