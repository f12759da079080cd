// The slot's delays: write-then-read with linear interpolation and the exponential-plus-constant
// glide. A ramp x[n] = n through a delay comes out as n - d[n] exactly, so the delay time the
// listener hears can be read off the output.
#include "dsp/GlidingDelay.h"
#include "dsp/slot/MultiTapBandDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace varneq;

namespace
{
constexpr double fs = 48000.0;

// Zeroed ring memory for `seconds` at fs, as the band's storage makes it.
struct Ring
{
    int frames;
    std::vector<float> cells;
    explicit Ring (double seconds)
        : frames (delayglide::ringSizeFor ((int) (seconds * fs) + 8)), cells ((size_t) frames * 2, 0.0f)
    {
    }
};

template <typename Delay>
void prepareWith (Delay& delay, Ring& ring)
{
    delay.prepare (fs);
    delay.attach (ring.cells.data(), ring.frames, false);
}
} // namespace

TEST (GlidingDelay, ReadsAfterWritingAndInterpolatesLinearly)
{
    GlidingDelay delay;
    Ring ring (0.1);
    prepareWith (delay, ring);
    EXPECT_EQ (delay.getSize(), 8192); // int(0.1 fs) + 8 = 4808 -> next power of two

    const struct
    {
        double ms;
        float expected; // of the ramp at sample 100
    } cases[] = { { 0.0, 100.0f }, { 1.0, 52.0f }, { 10.25 / 48.0, 89.75f } };
    for (const auto& c : cases)
    {
        Ring fresh (0.1);
        prepareWith (delay, fresh);
        delay.setTargetMs (c.ms);
        delay.snap();
        float y = 0.0f;
        for (int n = 0; n <= 100; ++n)
        {
            y = delay.writeRead (0, (float) n);
            delay.advance();
        }
        EXPECT_FLOAT_EQ (y, c.expected) << c.ms;
    }

    // Targets are limited to the ring.
    delay.setTargetMs (1.0e6);
    EXPECT_EQ (delay.getTargetDelay(), delay.getSize() - 4.0);
}

TEST (GlidingDelay, GlidesExponentiallyPlusAConstantAndLandsExactly)
{
    // From 960 samples (20 ms) to 0: 13 per second plus 0.05 samples per sample.
    GlidingDelay delay;
    Ring ring (2.2);
    prepareWith (delay, ring);
    delay.setTargetMs (20.0);
    delay.snap();
    for (int n = 0; n < 2000; ++n)
    {
        delay.writeRead (0, (float) n);
        delay.advance();
    }
    delay.setTargetMs (0.0);
    std::vector<double> heard;
    for (int n = 2000; n < 2000 + 24000; ++n)
    {
        heard.push_back (n - (double) delay.writeRead (0, (float) n));
        delay.advance();
    }

    for (size_t i = 1; i < heard.size(); ++i)
    {
        // The ramp is read back in float: allow for its rounding.
        const double allowed = heard[i - 1] * 13.0 / fs + 0.05 + 2.0e-3;
        ASSERT_LE (heard[i - 1] - heard[i], allowed) << i;
        ASSERT_LE (heard[i], heard[i - 1] + 2.0e-3) << i;
    }
    // Without the constant, 1/e of the way takes 77 ms; with it, less, but not much less.
    size_t oneOverE = 0;
    while (heard[oneOverE] > 960.0 / std::exp (1.0))
        ++oneOverE;
    EXPECT_GT (oneOverE / fs, 0.050);
    EXPECT_LT (oneOverE / fs, 0.077);
    EXPECT_EQ (heard.back(), 0.0);
}

TEST (MultiTapBandDelay, FourTapsReadOneRingAtTheirOwnGlidingDelays)
{
    MultiTapBandDelay taps;
    Ring ring (0.5);
    prepareWith (taps, ring);
    const double ms[4] = { 1.0, 2.5, 0.0, 10.0 };
    for (int k = 0; k < 4; ++k)
        taps.setTargetMs (k, ms[k]);
    taps.snap();
    taps.setTargetMs (3, 0.0); // tap 3 glides from 480 samples towards 0

    float out[4][2] {};
    double previous = -1.0;
    for (int n = 0; n < 3000; ++n)
    {
        const float in[2] = { (float) n, (float) -n };
        taps.processFrame (in, 2, out);
        if (n == 1000)
        {
            EXPECT_FLOAT_EQ (out[0][0], 1000.0f - 48.0f);
            EXPECT_FLOAT_EQ (out[1][0], 1000.0f - 120.0f);
            EXPECT_FLOAT_EQ (out[2][0], 1000.0f);
            EXPECT_FLOAT_EQ (out[0][1], -(1000.0f - 48.0f));
        }
        if (n >= 500) // once the ring holds the ramp at the tap's delay
        {
            const double heard = n - (double) out[3][0];
            if (previous >= 0.0)
            {
                EXPECT_LE (heard, previous + 2.0e-3);
                EXPECT_GE (heard, previous - (previous * 13.0 / fs + 0.05) - 2.0e-3);
            }
            previous = heard;
        }
    }
    EXPECT_LT (previous, 480.0 * 0.6);

    // No channel: only the delays glide and the index moves on.
    const double before = taps.getCurrentDelay (3);
    taps.processFrame (nullptr, 0, out);
    EXPECT_LT (taps.getCurrentDelay (3), before);
}

TEST (MultiTapBandDelay, BothChannelsReadAsEachChannelAloneAcrossTheRingsWrap)
{
    // Two channels take a faster read than one; in a small ring every tap crosses the ring's start
    // many times, with gliding fractional delays, and must read exactly what one channel alone reads.
    Ring stereoRing (0.002), leftRing (0.002), rightRing (0.002);
    MultiTapBandDelay stereo, left, right;
    prepareWith (stereo, stereoRing);
    prepareWith (left, leftRing);
    prepareWith (right, rightRing);
    const double ms[4] = { 0.0, 0.37, 0.81, 1.5 };
    for (auto* d : { &stereo, &left, &right })
    {
        for (int k = 0; k < 4; ++k)
            d->setTargetMs (k, ms[k]);
        d->snap();
        d->setTargetMs (0, 1.2); // glides up while tap 3 glides down
        d->setTargetMs (3, 0.05);
    }

    Float4 both[2], leftOut[2], rightOut[2];
    int mismatches = 0;
    for (int n = 0; n < 2000; ++n)
    {
        const float in[2] = { std::sin (0.01f * (float) n), 0.5f * std::cos (0.023f * (float) n) };
        stereo.processFrame (in, 2, both);
        left.processFrame (&in[0], 1, leftOut);
        right.processFrame (&in[1], 1, rightOut);
        for (int k = 0; k < 4; ++k)
            mismatches += (both[0][k] != leftOut[0][k] || both[1][k] != rightOut[0][k]) ? 1 : 0;
    }
    EXPECT_EQ (mismatches, 0);
    EXPECT_GT (stereo.getCurrentDelay (0), stereo.getCurrentDelay (3)); // the glides did run
}

TEST (GlidingDelay, MovingToAnotherRingKeepsWhatTheDelayCanReach)
{
    // A ramp through a 10 ms delay (480 samples), gliding up to 30 ms; halfway the delay moves to a
    // larger ring, then to one just large enough, then to one too small. While the ring covers the
    // delay the ramp comes out as n - d[n], unbroken; in a ring too small the delay is cut to it.
    GlidingDelay delay;
    Ring small (0.015), large (0.5), justEnough (0.03), tooSmall (0.005);
    prepareWith (delay, small);
    delay.setTargetMs (10.0);
    delay.snap();

    double heard = 0.0;
    for (int n = 0; n < 20000; ++n)
    {
        if (n == 3000)
        {
            delay.attach (large.cells.data(), large.frames, true);
            delay.setTargetMs (30.0);
        }
        if (n == 12000)
            delay.attach (justEnough.cells.data(), justEnough.frames, true);
        const double d = delay.getCurrentDelay();
        heard = n - (double) delay.writeRead (0, (float) n);
        delay.advance();
        if (n >= 1000)
            ASSERT_NEAR (heard, d, 0.01) << "sample " << n;
    }
    EXPECT_NEAR (heard, 1440.0, 0.01);

    delay.attach (tooSmall.cells.data(), tooSmall.frames, true);
    EXPECT_EQ (delay.getTargetDelay(), tooSmall.frames - 4.0);
}
