// The FIR engine's rendered sound against the band model: magnitude, phase type, pure delay, folds.
#include "FirTestRig.h"

#include <gtest/gtest.h>

using varneq::test::FirRig;
using varneq::test::kNineShapeScene;
using varneq::test::energy;
using varneq::test::groupDelayAt;
using varneq::test::logFrequencies;
using varneq::test::magnitudeDbOf;
using varneq::test::worstDeviationDb;

using namespace varneq::params;

namespace
{
// The design bands as the model sees them, from the rig's views.
std::vector<varneq::Band> modelBands (const FirRig& rig)
{
    // Reads back the bands the kernel check last designed from, so each measured response is
    // compared with the model of what actually went into the kernel, not with the views set on the
    // rig.
    return rig.engine.getKernelCheck().getDesignBands();
}
} // namespace

TEST (FirEngineResponse, LinearPhaseBellIsSymmetricAroundTheLatencyAndMatchesTheModel)
{
    FirRig rig;
    rig.prepare();
    // On the default rig (48 kHz, latency 480 samples, linear phase) this is a +6 dB bell at 1 kHz
    // with Q 1.
    rig.band (0, bell, 1000.0, 6.0, 1.0);

    const auto h = rig.impulseResponse (8192);
    ASSERT_EQ (rig.engine.getKernelLength(), 4096);
    EXPECT_FALSE (rig.engine.getKernelCheck().getLayout().minimumPhase);

    float peak = 0.0f;
    for (float x : h)
        peak = std::max (peak, std::abs (x));
    double asymmetry = 0.0;
    // With linear phase the kernel is symmetric about the pure delay, so samples 480 + j and 480 −
    // j must match for j from 1 to 479, within 1e-4 of the peak.
    for (int j = 1; j < 480; ++j)
        asymmetry = std::max (asymmetry, (double) std::abs (h[(size_t) (480 + j)] - h[(size_t) (480 - j)]));
    EXPECT_LT (asymmetry, 1e-4 * peak);
    // The largest sample by magnitude sits exactly at the latency, 480, which is the centre tap.
    EXPECT_EQ (std::max_element (h.begin(), h.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                   - h.begin(),
               480);

    const auto bands = modelBands (rig);
    ASSERT_EQ (bands.size(), 1u);
    // The floor of -200 dB compares all 240 frequencies, against the model without the soft limit.
    EXPECT_LT (worstDeviationDb (h, bands, 30.0, 16000.0, 48000.0, -200.0, false), 0.1);
}

// One phase setting per instance: a name used as the test suffix, the phase type, the latency in
// samples and the fold range passed to the rig.
struct ShapeScene
{
    const char* name;
    bool linearPhase;
    int latency;
    double foldRangeMs;
};

class FirShapes : public ::testing::TestWithParam<ShapeScene>
{
};

TEST_P (FirShapes, MatchTheSoftLimitedModelAndKeepThePureDelayAtTheLatency)
{
    const auto scene = GetParam();
    FirRig rig (48000.0, 512, scene.latency);
    rig.linearPhase = scene.linearPhase;
    rig.maxFoldRangeMs = scene.foldRangeMs;
    rig.prepare();
    for (size_t b = 0; b < kNineShapeScene.size(); ++b)
    {
        const auto& s = kNineShapeScene[b];
        // band() sets every value and its modulated copy, so aux1 and aux2 are overwritten in both
        // copies to take the scene's values.
        auto& view = rig.band ((int) b, s.shape, s.freq, s.gain, s.q);
        view.aux1 = view.aux1Mod = s.aux1;
        view.aux2 = view.aux2Mod = s.aux2;
    }

    const auto& layout = rig.engine.getKernelCheck().getLayout();
    // The extra 4096 samples beyond the kernel length let the whole kernel tail arrive after the
    // delay.
    const auto h = rig.impulseResponse (rig.engine.getKernelLength() + 4096);
    ASSERT_EQ (layout.minimumPhase, ! scene.linearPhase);
    int checked = 0;
    // Finest detail a kernel of this length can follow; for example, 4096 samples at 48 kHz gives
    // about 11.7 Hz.
    const double resolution = 48000.0 / rig.engine.getKernelLength();
    EXPECT_LT (worstDeviationDb (h, modelBands (rig), 10.0, 22000.0, 48000.0, -40.0, true, resolution, &checked), 0.25);
    EXPECT_GT (checked, 160); // of 240: the rest lie below -40 dB or within a notch bottom or a steep knee

    varneq::test::expectPhaseAroundLatency (h, (size_t) scene.latency, scene.linearPhase);
}

// Linear phase runs at 4800 samples (100 ms) with a 100 ms fold range, and minimum phase at 480
// samples (10 ms) with 10 ms.
INSTANTIATE_TEST_SUITE_P (Phases, FirShapes,
                          ::testing::Values (ShapeScene { "linear", true, 4800, 100.0 },
                                             ShapeScene { "minimum", false, 480, 10.0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (FirEngineResponse, TimeFoldMovesTheBandByItsTimeButNeverBeforeZero)
{
    struct Case
    {
        int latency;
        double time;
        double gain;
        double expectedCentreMs;
        double expectedElsewhereMs;
    };
    // With zero latency the kernel is minimum phase; a 0 dB band keeps that phase out of the way.
    for (const auto& c : { Case { 480, -5.0, 6.0, 5.0, 10.0 }, Case { 480, 4.0, 6.0, 14.0, 10.0 },
                           Case { 0, -5.0, 0.0, 0.0, 0.0 } })
    {
        SCOPED_TRACE (c.latency);
        SCOPED_TRACE (c.time);
        FirRig rig (48000.0, 512, c.latency);
        rig.prepare();
        auto& v = rig.band (0, bell, 1000.0, c.gain, 1.0);
        v.time = v.requestedTime = v.effectiveTime = (float) c.time;

        const auto h = rig.impulseResponse (rig.engine.getKernelLength() + 4096);
        EXPECT_EQ (rig.engine.getKernelCheck().getLayout().minimumPhase, c.latency == 0);
        // Dividing by 48 turns samples into milliseconds at 48 kHz.
        EXPECT_NEAR (groupDelayAt (h, 1000.0, 48000.0) / 48.0, c.expectedCentreMs, 0.2);
        EXPECT_NEAR (groupDelayAt (h, 100.0, 48000.0) / 48.0, c.expectedElsewhereMs, 0.2);
        EXPECT_NEAR (groupDelayAt (h, 10000.0, 48000.0) / 48.0, c.expectedElsewhereMs, 0.2);
        // The fold moves the band in time without changing its gain at the centre.
        EXPECT_NEAR (magnitudeDbOf (h, 1000.0, 48000.0), c.gain, 0.05);

        // The fold's energy stays together: nothing smears towards the end of the kernel, nor
        // wraps around from before its start.
        const double total = energy (h, 0, h.size());
        const auto n = (size_t) rig.engine.getKernelLength();
        // The second half of the kernel, [n/2, n), must hold less than 1e-9 of the total energy.
        EXPECT_LT (energy (h, n / 2, n), 1e-9 * total);
    }
}

TEST (FirEngineResponse, LongRingingLowCutForcesMinimumPhaseAndGrowsTheKernel)
{
    FirRig rig;
    rig.linearPhase = true;
    rig.prepare();
    rig.band (0, lowCut, 20.0, 0.0, 6.0).aux2 = 3.0f / 8.0f;

    const auto h = rig.impulseResponse (65536 + 4096);
    const auto& layout = rig.engine.getKernelCheck().getLayout();
    // The ring is 6.9 Q / (π f) seconds: 6.9 × 6 / (π × 20) ≈ 0.659 s, that is 659 ms.
    EXPECT_NEAR (layout.ringMs, 6.9 * 6.0 / (M_PI * 20.0) * 1000.0, 1e-9);
    EXPECT_TRUE (layout.minimumPhase);
    // (5 + 659 + 10) ms at 48 kHz plus 2048 samples is 34400: the next power of two.
    EXPECT_EQ (rig.engine.getKernelLength(), 65536);

    const double total = energy (h, 0, h.size());
    // Minimum phase puts nothing before the latency of 480; the first 478 samples leave a
    // two-sample margin.
    EXPECT_LT (energy (h, 0, 478), 1e-7 * total);
    // Below the 20 Hz cut, the model falls under -40 dB, and those frequencies are skipped.
    EXPECT_LT (worstDeviationDb (h, modelBands (rig), 5.0, 20000.0, 48000.0, -40.0, true), 0.25);
}
