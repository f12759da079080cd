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
} // namespace

TEST (GlidingDelay, ReadsAfterWritingAndInterpolatesLinearly)
{
    GlidingDelay delay;
    delay.prepare (fs, 0.1);
    EXPECT_EQ (delay.getSize(), 8192); // int(0.1 fs) + 8 = 4808 -> next power of two

    const struct
    {
        double ms;
        float expected; // of the ramp at sample 100
    } cases[] = { { 0.0, 100.0f }, { 1.0, 52.0f }, { 10.25 / 48.0, 89.75f } };
    for (const auto& c : cases)
    {
        delay.prepare (fs, 0.1);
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
    delay.prepare (fs, 2.2);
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
    taps.prepare (fs, 0.5);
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
