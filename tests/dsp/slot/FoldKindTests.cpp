// The single-path kinds of a band slot: parallel fold, Freq Shift, Shep, FFT and Transient folds.
#include "SlotTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varneq;
using namespace varneq::test;

namespace
{
constexpr double fs = 48000.0;

void writeSinglePath (BandControlRecord& r, int kind, float freq, float q, float gainDb, float foldTime,
                      float latencyMs = 0.0f, float delayMs = 0.0f)
{
    r.kind = kind;
    r.freqMod = freq;
    r.qMod = q;
    r.gainMinusOne = std::pow (10.0f, gainDb / 20.0f) - 1.0f;
    r.foldTime = foldTime;
    r.latencyMs = latencyMs;
    r.delayMs = delayMs;
    r.parallel = false;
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

std::vector<float> plus (std::vector<float> a, const std::vector<float>& b, size_t delay = 0)
{
    for (size_t i = delay; i < a.size(); ++i)
        a[i] += b[i - delay];
    return a;
}
} // namespace

TEST (FoldKinds, AtZeroDecibelsTheGainedKindsAddNothing)
{
    for (int kind : { 1, 2, 3, 4, 5 })
    {
        SCOPED_TRACE (kind);
        SlotRig rig (fs);
        writeSinglePath (rig.record(), kind, 1000.0f, 6.0f, 0.0f, 50.0f, 10.0f, 15.0f);
        rig.record().aux1Mod = 1.0f;
        rig.record().aux2Mod = 1.0f;
        const auto out = rig.runMono (noise (24000, 1.0f));
        EXPECT_EQ (peak (out.left, 0, out.size()), 0.0);
        EXPECT_EQ (peak (out.right, 0, out.size()), 0.0);
    }
}

TEST (FoldKinds, ParallelFoldPutsHalfTheBandAtTheAlignedTimeAndHalfAtTheFold)
{
    // Gain +6.02 dB: the band is added at unit level, half at 10 ms and half at 10 + 7 ms.
    SlotRig rig (fs);
    writeSinglePath (rig.record(), 4, 2000.0f, 2.0f, 20.0f * std::log10 (2.0f), 0.0f, 10.0f, 17.0f);
    std::vector<float> impulse (4800, 0.0f);
    impulse[0] = 0.01f;
    const auto out = rig.runMono (impulse).left;
    const auto band = bandPassed (impulse, 2000.0, 2.0);
    for (size_t i = 0; i < out.size(); ++i)
    {
        double expected = 0.0;
        if (i >= 480)
            expected += 0.5 * band[i - 480];
        if (i >= 816)
            expected += 0.5 * band[i - 816];
        ASSERT_NEAR (out[i], expected, 2.0e-6) << i;
    }
}

TEST (FoldKinds, FreqShiftMovesASineByTheSetNumberOfHertz)
{
    // Single sideband: the sine moves, its image stays at least 30 dB below.
    const struct
    {
        double inHz, shiftHz;
    } cases[] = { { 200.0, 100.0 }, { 1000.0, 100.0 }, { 1000.0, -250.0 }, { 5000.0, 40.0 }, { 15000.0, -1000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inHz << " Hz shifted by " << c.shiftHz);
        SlotRig rig (fs);
        writeSinglePath (rig.record(), 3, (float) c.inHz, 0.5f, 20.0f * std::log10 (2.0f), (float) c.shiftHz);
        const auto out = rig.runMono (sine (c.inHz, fs, 48000, 0.05)).left;
        const double moved = amplitudeAt (out, c.inHz + c.shiftHz, fs, 24000, 48000);
        const double image = amplitudeAt (out, c.inHz - c.shiftHz, fs, 24000, 48000);
        const double stayed = amplitudeAt (out, c.inHz, fs, 24000, 48000);
        EXPECT_NEAR (moved, 0.05, 0.005);
        EXPECT_LT (dB (image / moved), -30.0);
        EXPECT_LT (dB (stayed / moved), -30.0);
    }
}

TEST (FoldKinds, FreqShiftWithParallelMixesTheShiftedAndTheUnshiftedBandHalfAndHalf)
{
    SlotRig rig (fs);
    writeSinglePath (rig.record(), 3, 1000.0f, 0.5f, 20.0f * std::log10 (2.0f), 150.0f);
    rig.record().parallel = true;
    const auto out = rig.runMono (sine (1000.0, fs, 48000, 0.05)).left;
    EXPECT_NEAR (amplitudeAt (out, 1150.0, fs, 24000, 48000), 0.025, 0.003);
    EXPECT_NEAR (amplitudeAt (out, 1000.0, fs, 24000, 48000), 0.025, 0.003);
    EXPECT_LT (amplitudeAt (out, 850.0, fs, 24000, 48000), 0.025 * 0.0316);
}

TEST (FoldKinds, ShepAtZeroStandsStillAndGlidesOtherwise)
{
    // Fold value 0: the three voices sit at fixed shifts of -D/2 (faded out), -D/6 and +D/6, with
    // D = freq / Q = 1200 Hz: a 1 kHz sine comes out at 800 and 1200 Hz, the same in every window.
    auto levels = [] (float foldValue) {
        SlotRig rig (fs);
        writeSinglePath (rig.record(), 5, 1000.0f, 0.8333333f, 20.0f * std::log10 (2.0f), foldValue);
        const auto out = rig.runMono (sine (1000.0, fs, 96000, 0.05)).left;
        std::vector<std::pair<double, double>> windows;
        for (size_t from = 48000; from + 2400 <= out.size(); from += 2400)
            windows.emplace_back (amplitudeAt (out, 800.0, fs, from, from + 2400),
                                  amplitudeAt (out, 1200.0, fs, from, from + 2400));
        return windows;
    };

    auto spread = [] (const std::vector<std::pair<double, double>>& windows) {
        double lowest = 1.0, highest = 0.0;
        for (const auto& level : windows)
        {
            lowest = std::min (lowest, level.second);
            highest = std::max (highest, level.second);
        }
        return highest - lowest;
    };

    const auto still = levels (0.0f);
    for (const auto& [low, high] : still)
    {
        // 0.75 (voice sum) x 0.75 (window at a third of the ramp) of the band.
        EXPECT_NEAR (low, 0.75 * 0.75 * 0.05, 0.004);
        EXPECT_NEAR (high, 0.75 * 0.75 * 0.05, 0.004);
    }
    EXPECT_LT (spread (still), 0.001);
    EXPECT_GT (spread (levels (-2.0f)), 0.01);
}

TEST (FoldKinds, FftThinningKeepsTheStrongestBins)
{
    // Frame 4096 with the latency equal to one frame, so the fold delay is 0 and slot + input
    // delayed by one frame is the processed signal. A strong and a weak sine share the band.
    const size_t frame = 4096;
    auto processed = [&] (float amount, float gainDb) {
        SlotRig rig (fs);
        writeSinglePath (rig.record(), 6, 1150.0f, 1.0f, gainDb, amount, (float) (frame / fs * 1000.0), 0.0f);
        rig.record().fftOrder = 12;
        const auto input = plus (plus (sine (1000.0, fs, 96000, 0.3), sine (1300.0, fs, 96000, 0.015)),
                                 sine (8000.0, fs, 96000, 0.05));
        return plus (rig.runMono (input).left, input, frame);
    };

    const auto untouched = processed (0.0f, 0.0f);
    EXPECT_NEAR (amplitudeAt (untouched, 1000.0, fs, 48000, 96000), 0.3, 0.003);
    EXPECT_NEAR (amplitudeAt (untouched, 1300.0, fs, 48000, 96000), 0.015, 0.0005);

    const auto thinned = processed (0.8f, 0.0f);
    EXPECT_GT (amplitudeAt (thinned, 1000.0, fs, 48000, 96000), 0.15);
    EXPECT_LT (amplitudeAt (thinned, 1300.0, fs, 48000, 96000), 0.015 * 0.1);
    EXPECT_NEAR (amplitudeAt (thinned, 8000.0, fs, 48000, 96000), 0.05, 0.0005); // outside the band

    const auto louder = processed (0.0f, 20.0f * std::log10 (1.2f));
    EXPECT_NEAR (amplitudeAt (louder, 1300.0, fs, 48000, 96000), 0.018, 0.001);
    EXPECT_NEAR (amplitudeAt (louder, 8000.0, fs, 48000, 96000), 0.05, 0.0005);
}

TEST (FoldKinds, FftFoldKeepsTheChannelsApart)
{
    // Each channel of a stereo run comes out as a mono run of that channel alone would, for the
    // thinning, the gain and the freeze.
    for (float amount : { 0.6f, 0.0f, -0.5f })
    {
        SCOPED_TRACE (amount);
        auto setUp = [amount] (SlotRig& rig) {
            writeSinglePath (rig.record(), 6, 1200.0f, 1.0f, 3.0f, amount, 40.0f, 40.0f - 1024.0f / 48.0f);
            rig.record().fftOrder = 10;
        };
        Stereo input (24000);
        input.left = plus (sine (1000.0, fs, 24000, 0.1), noise (24000, 0.02f, 3u));
        input.right = plus (sine (1500.0, fs, 24000, 0.1), noise (24000, 0.02f, 4u));
        SlotRig stereo (fs), left (fs), right (fs);
        setUp (stereo);
        setUp (left);
        setUp (right);
        const auto both = stereo.run (input);
        Stereo leftOnly (24000), rightOnly (24000);
        leftOnly.left = input.left;
        rightOnly.left = input.right;
        const auto l = left.run (leftOnly, 1).left, r = right.run (rightOnly, 1).left;
        EXPECT_GT (rms (both.left, 12000, 24000), 1.0e-3);
        for (size_t i = 0; i < 24000; ++i)
        {
            ASSERT_NEAR (both.left[i], l[i], 1.0e-6) << i;
            ASSERT_NEAR (both.right[i], r[i], 1.0e-6) << i;
        }
    }
}

TEST (FoldKinds, FftFreezeLocksTheBinsAndKeepsTheLevel)
{
    // A sine between two bins at fold value -1: each bin turns at its own frequency, so the output
    // holds only bin frequencies, near the input's level.
    const size_t frame = 2048;
    SlotRig rig (fs);
    writeSinglePath (rig.record(), 6, 1000.0f, 1.0f, 0.0f, -1.0f, (float) (frame / fs * 1000.0), 0.0f);
    rig.record().fftOrder = 11;
    const double binHz = fs / (double) frame;
    const double between = 42.5 * binHz;
    const auto input = sine (between, fs, 96000, 0.05);
    const auto out = plus (rig.runMono (input).left, input, frame);
    EXPECT_LT (amplitudeAt (out, between, fs, 48000, 96000), 0.5 * amplitudeAt (out, 42.0 * binHz, fs, 48000, 96000));
    EXPECT_NEAR (rms (out, 48000, 96000), rms (input, 48000, 96000), 0.5 * rms (input, 48000, 96000));
}

TEST (FoldKinds, FftSmearStartsWithoutABurst)
{
    // The first frame after a start has no earlier phases to follow on from: it must not line the
    // bins up into a burst. The start is no louder than the rest of the render.
    const size_t frame = 2048;
    SlotRig rig (fs);
    writeSinglePath (rig.record(), 6, 9000.0f, 1.5f, 0.0f, -0.6f, (float) (frame / fs * 1000.0), 0.0f);
    rig.record().fftOrder = 11;
    const auto input = noise (96000, 0.2f);
    const auto out = plus (rig.runMono (input).left, input, frame);
    EXPECT_LT (peak (out, 0, 8192), 1.5 * peak (out, 8192, out.size()));
}

TEST (FoldKinds, TransientFoldSharpensOrSoftensAttacks)
{
    // A 1 kHz burst switched on at 0.5 s: in the first 10 ms the fast follower leads the slow one,
    // so the shaping gain rises (fold value +1) or falls (-1) on the attack, and the slot adds the
    // band in phase or in antiphase.
    std::vector<float> burst = sine (1000.0, fs, 48000, 0.05);
    std::fill (burst.begin(), burst.begin() + 24000, 0.0f);
    const auto band = bandPassed (burst, 1000.0, 1.0);
    for (float amount : { 1.0f, -1.0f })
    {
        SCOPED_TRACE (amount);
        SlotRig rig (fs);
        writeSinglePath (rig.record(), 8, 1000.0f, 1.0f, 0.0f, amount);
        const auto out = rig.runMono (burst).left;
        double correlation = 0.0, energy = 0.0;
        for (size_t i = 24000; i < 24480; ++i)
        {
            correlation += (double) out[i] * band[i];
            energy += (double) band[i] * band[i];
        }
        EXPECT_GT (amount * correlation / energy, 0.3);
    }
}

TEST (FoldKinds, TransientSettingsLimitOrSmearTheShapedBand)
{
    // A steady sine in the band at fold value 0: the shaping gain is 1, so only the setting acts.
    // The all-pass pair turns a full circle at the band frequency, so setting 3 is probed beside it.
    const struct
    {
        int setting;
        double amplitude, hz;
        double processedPeak; // of slot + band, up to the soft limiter's bend
    } cases[] = {
        { 0, 1.5, 1000.0, 1.5 },   // nothing more
        { 1, 1.5, 1000.0, 1.0 },   // clamped to +-1
        { 2, 1.5, 1000.0, 0.905 }, // tanh (1.5)
        { 3, 0.1, 1600.0, 0.0 },   // all-pass: the band's level stays, its phase moves
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        SlotRig rig (fs);
        writeSinglePath (rig.record(), 8, 1000.0f, 1.0f, 0.0f, 0.0f);
        rig.record().transientSetting = c.setting;
        const auto input = sine (c.hz, fs, 24000, c.amplitude);
        const auto out = rig.runMono (input).left;
        const auto band = bandPassed (input, 1000.0, 1.0);
        const auto processed = plus (out, band);
        const double expected = c.setting == 3 ? peak (band, 12000, 24000) : c.processedPeak;
        EXPECT_NEAR (peak (processed, 12000, 24000), expected, 0.06 * expected);
        if (c.setting == 0)
            EXPECT_LT (peak (out, 12000, 24000), 1.0e-4);
        else
            EXPECT_GT (peak (out, 12000, 24000), 0.05 * c.amplitude);
    }
}
