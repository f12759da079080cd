// The smooth time-domain fold (engine kind 7): what its networks add to the aligned signal.
#include "SlotTestSupport.h"

#include "control/BandControl.h"
#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>

using namespace varneq;
using namespace varneq::test;

namespace
{
constexpr double fs = 48000.0;

// The slot's contribution plus the input delayed by the latency: what the listener hears when the
// FIR path carries the aligned signal.
std::vector<float> withAligned (const std::vector<float>& contribution, const std::vector<float>& input,
                                int latencySamples)
{
    std::vector<float> y (contribution);
    for (size_t i = (size_t) latencySamples; i < y.size(); ++i)
        y[i] += input[i - (size_t) latencySamples];
    return y;
}

std::vector<float> bandPassed (const std::vector<float>& x, double hz, double q)
{
    GlidingBiquad bp;
    bp.prepare (fs);
    bp.setBandPass (hz, q);
    bp.snap();
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = bp.processBandPass (0, x[i]);
    return y;
}

std::vector<float> highPassed (const std::vector<float>& x, double hz, int sections)
{
    std::vector<float> y (x);
    for (int k = 0; k < sections; ++k)
    {
        GlidingBiquad hp;
        hp.prepare (fs);
        hp.setTarget (biquad::highPass (hz, biquad::butterworthQ, fs));
        hp.snap();
        for (auto& v : y)
            v = hp.process (0, v);
    }
    return y;
}

// Lag (samples) at which y best matches x, searched over 0..maxLag.
int bestLag (const std::vector<float>& x, const std::vector<float>& y, int maxLag, size_t from, size_t to)
{
    int best = 0;
    double bestValue = -1.0e30;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) y[i] * x[i - (size_t) lag];
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

// Magnitude response (dB) of an impulse response at `hz`.
struct Spectrum
{
    std::vector<std::complex<double>> bins;
    explicit Spectrum (const std::vector<float>& ir, double scale)
    {
        size_t n = 1;
        while (n < ir.size())
            n <<= 1;
        bins.assign (n, {});
        for (size_t i = 0; i < ir.size(); ++i)
            bins[i] = ir[i] / scale;
        fft (bins, false);
    }
    double dbAt (double hz) const { return dB (std::abs (bins[(size_t) std::lround (hz / fs * (double) bins.size())])); }
};

void writeSplit (BandControlRecord& r, int filterType, float freq, float gainDb, float foldMs, float latencyMs,
                 int cutOrder = 1, float q = 0.707f)
{
    r.kind = 7;
    r.filterType = filterType;
    r.freqMod = freq;
    r.qMod = q;
    r.gainMinusOne = std::pow (10.0f, gainDb / 20.0f) - 1.0f;
    r.latencyMs = latencyMs;
    r.delayMs = latencyMs + foldMs;
    r.cutOrder = cutOrder;
    r.shapeFoldAmount = filterType >= 4 ? std::clamp (std::abs (foldMs) * 0.5f, 0.0f, 1.0f) : -1.0f;
    r.feedback = 0.0f;
}
} // namespace

TEST (SmoothFold, LowShelfAtZeroDecibelsAndNoFoldLeavesTheSignalAlone)
{
    // Unfolded, a shelf's aligned part is its curve alone: at 0 dB the slot changes nothing, not even
    // the phase (the split's all-pass only comes in with a fold).
    SlotRig rig (fs);
    writeSplit (rig.record(), 1, 1000.0f, 0.0f, 0.0f, 10.0f);

    std::vector<float> impulse (16384, 0.0f);
    impulse[0] = 0.1f;
    const auto contribution = rig.runMono (impulse).left;
    const auto total = withAligned (contribution, impulse, 480);

    EXPECT_LT (rms (contribution, 0, contribution.size()), 1.0e-7);
    const Spectrum spectrum (total, 0.1);
    for (double hz : { 20.0, 100.0, 500.0, 900.0, 1000.0, 1100.0, 2000.0, 8000.0, 20000.0 })
        EXPECT_NEAR (spectrum.dbAt (hz), 0.0, 0.05) << hz << " Hz";
}

TEST (SmoothFold, ShelvesTiltAndBellGainTheirOwnPartOfTheSpectrum)
{
    const struct
    {
        const char* what;
        int filterType;
        double lowHz, lowDb, highHz, highDb;
    } cases[] = {
        { "low shelf", 1, 60.0, 6.0, 16000.0, 0.0 },
        { "high shelf", 2, 60.0, 0.0, 16000.0, 6.0 },
        { "tilt", 3, 60.0, -6.0, 16000.0, 6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlotRig rig (fs);
        writeSplit (rig.record(), c.filterType, 1000.0f, 6.0f, 0.0f, 10.0f);
        std::vector<float> impulse (16384, 0.0f);
        impulse[0] = 0.05f;
        const Spectrum spectrum (withAligned (rig.runMono (impulse).left, impulse, 480), 0.05);
        EXPECT_NEAR (spectrum.dbAt (c.lowHz), c.lowDb, 0.3);
        EXPECT_NEAR (spectrum.dbAt (c.highHz), c.highDb, 0.3);
    }

    // Bell +6 dB: the four sub-bands together boost the centre by about the band gain.
    SlotRig rig (fs);
    writeBellFold (rig.record(), 1000.0f, 1.0f, 6.0f, 0.0f, 10.0f);
    std::vector<float> impulse (16384, 0.0f);
    impulse[0] = 0.05f;
    const Spectrum spectrum (withAligned (rig.runMono (impulse).left, impulse, 480), 0.05);
    EXPECT_NEAR (spectrum.dbAt (1000.0), 6.0, 1.0);
    EXPECT_NEAR (spectrum.dbAt (100.0), 0.0, 0.5);
    EXPECT_NEAR (spectrum.dbAt (10000.0), 0.0, 0.5);
}

TEST (SmoothFold, BellAtZeroDecibelsAndNoFoldAddsNothing)
{
    SlotRig rig (fs);
    writeBellFold (rig.record(), 1000.0f, 1.0f, 0.0f, 0.0f, 10.0f);
    const auto out = rig.runMono (noise (48000));
    EXPECT_LT (peak (out.left, 0, out.size()), 1.0e-6);
    EXPECT_LT (peak (out.right, 0, out.size()), 1.0e-6);
}

TEST (SmoothFold, CutsRemoveTheirRegionWithTheSlopeOfTheirOrder)
{
    // At fold 0 the fold filter is silent, so contribution + aligned = the cut cascade: 12, 24, 36 and
    // 48 dB per octave, one octave into the stop band.
    for (int order = 1; order <= 4; ++order)
        for (int type : { 4, 5 })
        {
            SCOPED_TRACE (testing::Message() << (type == 4 ? "low cut" : "high cut") << " order " << order);
            SlotRig rig (fs);
            const float fc = 1000.0f;
            writeSplit (rig.record(), type, fc, 0.0f, 0.0f, 10.0f, order, 0.707f);
            std::vector<float> impulse (32768, 0.0f);
            impulse[0] = 0.001f;
            const Spectrum spectrum (withAligned (rig.runMono (impulse).left, impulse, 480), 0.001);
            EXPECT_NEAR (spectrum.dbAt (type == 4 ? fc / 2.0 : fc * 2.0), -12.0 * order, 1.0);
            EXPECT_NEAR (spectrum.dbAt (fc), order == 1 ? -3.0 : -6.0, 0.3);
            EXPECT_NEAR (spectrum.dbAt (type == 4 ? fc * 16.0 : fc / 16.0), 0.0, 0.05);
        }
}

TEST (SmoothFold, CutFoldBringsTheRemovedRegionBackAtTheFoldedTime)
{
    // Low Cut at 1 kHz folded 4 ms later: weight clamp(4 / 2, 0, 1) = 1, so the lows that the cut
    // removes come back 4 ms late; the highs stay at the aligned time.
    SlotRig rig (fs);
    writeSplit (rig.record(), 4, 1000.0f, 0.0f, 4.0f, 10.0f, 2);
    const auto input = noise (48000);
    const auto total = withAligned (rig.runMono (input).left, input, 480);
    const int maxLag = (int) (0.03 * fs);
    EXPECT_NEAR (bestLag (bandPassed (input, 150.0, 2.0), bandPassed (total, 150.0, 2.0), maxLag, 4800, 48000) / fs,
                 0.014, 0.0005);
    EXPECT_NEAR (bestLag (bandPassed (input, 8000.0, 2.0), bandPassed (total, 8000.0, 2.0), maxLag, 4800, 48000) / fs,
                 0.010, 0.0001);
    EXPECT_NEAR (rms (bandPassed (total, 150.0, 4.0), 4800, 48000) / rms (bandPassed (input, 150.0, 4.0), 4800, 48000),
                 1.0, 0.1);
}

TEST (SmoothFold, TimeFoldMovesTheBandsEnergyByTheSetTime)
{
    // The centre sub-bands move by 0.97 T, the flanks by 0.75 T: the band's energy arrives within
    // that span around the set time, plus up to 2 ms of group delay of the sub-band filters (Q 6 at
    // 1 kHz); far from the band nothing moves.
    const double latencyMs = 30.0;
    const struct
    {
        const char* what;
        float foldMs;
        double probeHz, fromMs, toMs;
    } cases[] = {
        { "later, in the band", 20.0f, 1000.0, latencyMs + 0.75 * 20.0, latencyMs + 0.97 * 20.0 },
        { "earlier, in the band", -20.0f, 1000.0, latencyMs - 0.97 * 20.0, latencyMs - 0.75 * 20.0 },
        { "later, far above the band", 20.0f, 12000.0, latencyMs, latencyMs },
    };
    const auto input = noise (96000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlotRig rig (fs);
        writeBellFold (rig.record(), 1000.0f, 2.0f, 0.0f, c.foldMs, (float) latencyMs);
        const auto total = withAligned (rig.runMono (input).left, input, (int) (latencyMs * 0.001 * fs));
        const auto probeIn = bandPassed (input, c.probeHz, 4.0);
        const auto probeOut = bandPassed (total, c.probeHz, 4.0);
        const double lagMs = bestLag (probeIn, probeOut, (int) (0.06 * fs), 4800, total.size()) / fs * 1000.0;
        EXPECT_GE (lagMs, c.fromMs - 0.1);
        EXPECT_LE (lagMs, c.toMs + (c.probeHz < 2000.0 ? 2.0 : 0.1));
    }
}

TEST (SmoothFold, MovingTheFoldTimeGlidesWithoutAJump)
{
    // A High Shelf at 500 Hz moves everything above it; a 1 kHz sine rides on the fold while the fold
    // moves from +20 ms to -17.5 ms (37.5 periods: snapped, the sine flips its phase at a peak). Moving
    // the delay shifts the pitch (here at most 1.55 times), but no sample steps further than a sine of
    // that pitch can. Snapping the delays, as a routing change does, makes the jump the glide avoids.
    const double hz = 1000.0;
    const size_t change = 24000;
    const auto input = sine (hz, fs, 48000, 0.3, 0.5 * twoPi * 0.25);
    auto render = [&] (bool snap) {
        SlotRig rig (fs, 64);
        writeSplit (rig.record(), 2, 500.0f, 0.0f, 20.0f, 30.0f);
        Stereo in (input.size()), out (input.size());
        in.left = in.right = input;
        for (size_t start = 0; start < input.size(); start += 64)
        {
            if (start == change)
            {
                writeSplit (rig.record(), 2, 500.0f, 0.0f, -17.5f, 30.0f);
                if (snap)
                    rig.slot->resetFoldGlide();
            }
            const float* i[2] = { in.left.data() + start, in.right.data() + start };
            float* o[2] = { out.left.data() + start, out.right.data() + start };
            rig.processBlock (i, o, 2, 64);
        }
        return withAligned (out.left, input, 1440);
    };
    auto maxStep = [] (const std::vector<float>& y, size_t from, size_t to) {
        double worst = 0.0;
        for (size_t i = from; i < to; ++i)
            worst = std::max (worst, (double) std::abs (y[i] - y[i - 1]));
        return worst;
    };

    const double sineStep = 0.3 * twoPi * hz / fs;
    const auto glided = render (false);
    EXPECT_NEAR (maxStep (glided, 12000, change), sineStep, 0.1 * sineStep);
    EXPECT_LT (maxStep (glided, change, glided.size()), 1.7 * sineStep);
    const auto snapped = render (true);
    EXPECT_GT (maxStep (snapped, change, snapped.size()), 5.0 * sineStep);

    // The pitch really moves while the fold glides (little is left at 1 kHz), then settles back.
    EXPECT_LT (amplitudeAt (glided, hz, fs, change, change + 2400), 0.1);
    EXPECT_NEAR (amplitudeAt (glided, hz, fs, 40000, 48000), amplitudeAt (snapped, hz, fs, 40000, 48000), 0.005);
}

TEST (SmoothFold, FeedbackRepeatsLateFoldsAndIsIgnoredForEarlyOnes)
{
    // The band control writes the record, as the control tick does.
    auto render = [] (float timeMs, float fb) {
        BandInputs in;
        in.used = in.on = true;
        in.smoothFold = true;
        in.range = 3; // +/- 100 ms
        in.time = timeMs;
        in.fb = in.fbMod = fb;
        in.freq = in.freqMod = 1000.0f;
        in.q = in.qMod = 2.0f;
        TickContext ctx;
        ctx.nowMs = 5000;
        ctx.latencyMs = 10.0;
        BandControl control;
        SlotRig rig (fs);
        control.update (in, ctx, rig.record());
        EXPECT_EQ (rig.record().kind.load(), 7);
        std::vector<float> burst = sine (1000.0, fs, 48000, 0.3);
        std::fill (burst.begin() + 480, burst.end(), 0.0f);
        return rig.runMono (burst).left;
    };

    const auto earlyWith = render (-5.0f, 0.9f);
    const auto earlyWithout = render (-5.0f, 0.0f);
    for (size_t i = 0; i < earlyWith.size(); ++i)
        ASSERT_EQ (earlyWith[i], earlyWithout[i]) << i;

    // Late fold of 20 ms: the folded burst leaves at about 29 ms; with feedback it comes round again
    // one loop (about 29 ms) later.
    const auto lateWith = render (20.0f, 0.9f);
    const auto lateWithout = render (20.0f, 0.0f);
    const size_t secondFrom = (size_t) (0.050 * fs), secondTo = (size_t) (0.075 * fs);
    EXPECT_GT (rms (lateWith, secondFrom, secondTo), 0.02);
    EXPECT_LT (rms (lateWithout, secondFrom, secondTo), 0.002);
}

TEST (SmoothFold, FeedbackAtItsMaximumRepeatsBoundedAndDecays)
{
    // Feedback 0.98 on a 100 ms fold, loud noise for a second and then silence: the fold's repeats
    // stay within its limiter, go on ringing, and die away instead of building up, for every family
    // (the bell's four sub-bands and the tilt's gain would otherwise lift the loop above unity).
    const struct
    {
        const char* what;
        int type;
        float q, gainDb;
        bool notch;
    } cases[] = {
        { "bell, wide", 0, 0.3f, 0.0f, false }, { "bell", 0, 1.0f, 12.0f, false }, { "bell, narrow", 0, 6.0f, -12.0f, false },
        { "notch", 0, 2.0f, 0.0f, true },       { "low shelf", 1, 0.7f, 6.0f, false }, { "tilt up", 3, 0.7f, 12.0f, false },
        { "tilt down", 3, 0.7f, -12.0f, false }, { "high cut", 5, 0.7f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlotRig rig (fs);
        if (c.type == 0)
            writeBellFold (rig.record(), 800.0f, c.q, c.gainDb, 100.0f, 10.0f, 0.98f, c.notch);
        else
        {
            writeSplit (rig.record(), c.type, 800.0f, c.gainDb, 100.0f, 10.0f, 4, c.q);
            rig.record().feedback = 0.98f;
        }
        auto input = noise (288000, 1.0f);
        std::fill (input.begin() + 48000, input.end(), 0.0f);
        rig.recordAdded = true;
        const auto out = rig.runMono (input);
        for (float v : out.left)
            ASSERT_TRUE (std::isfinite (v));
        for (float v : rig.added) // the fold and its repeats, beside the band's aligned part
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.25f);
        const double early = rms (out.left, 48000, 72000), late = rms (out.left, 264000, 288000);
        EXPECT_GT (early, 1.0e-3);
        EXPECT_LT (late, 0.7 * early);
    }
}

TEST (SmoothFold, FastPathFadeFollowsTheKernelCrossfade)
{
    varneq::KernelShareRamp share;
    share.positionStart = 0.0f;
    SlotRig rig (fs);
    rig.slot->setKernelShare (&share);
    writeBellFold (rig.record(), 1000.0f, 1.0f, 12.0f, 0.0f, 10.0f);
    rig.record().fastPath = true;
    rig.record().fadeDir = 1; // the kernel that drops the band is crossfading in
    const auto input = sine (1000.0, fs, 4800);
    Stereo in (input.size());
    in.left = in.right = input;

    // Waiting for the crossfade: the slot stays silent.
    auto out = rig.run (in);
    EXPECT_LT (peak (out.left, 0, out.size()), 1.0e-6);

    // The crossfade completes: the slot fades in over a few ms.
    share.positionStart = 1.0f;
    out = rig.run (in);
    EXPECT_GT (rms (out.left, 2400, 4800), 0.3);
    EXPECT_LT (std::abs (out.left[1]), 0.05);

    // Leaving: a kernel with the band crossfades back (fadeDir -1): the slot fades out with it.
    rig.record().fadeDir = -1;
    out = rig.run (in);
    EXPECT_LT (rms (out.left, 2400, 4800), 1.0e-3);
}
