// Brownian (kind 1) and Runaway Res (kind 2) in a band slot.
#include "SlotTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varneq;
using namespace varneq::test;

namespace
{
void writeShape (BandControlRecord& r, int kind, float freq, float q, float aux1, float aux2, float gainMinusOne)
{
    r.kind = kind;
    r.freqMod = freq;
    r.qMod = q;
    r.aux1Mod = aux1;
    r.aux2Mod = aux2;
    r.gainMinusOne = gainMinusOne;
    r.latencyMs = 0.0f;
    r.delayMs = 0.0f;
}
} // namespace

TEST (Brownian, WandersWithinFourOctavesAndTheAudibleRange)
{
    // Widest and fastest wander, with the set frequency near either end of the range.
    for (double rate : { 22050.0, 48000.0, 192000.0 })
        for (float freq : { 30.0f, 1000.0f, 12000.0f })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, centre " << freq);
            SlotRig rig (rate, 512);
            writeShape (rig.record(), 1, freq, 1.0f, 1.0f, 1.0f, 1.0f);
            Stereo in (512), out (512);
            double lowestDrift = 0.0, highestDrift = 0.0;
            for (int block = 0; block < (int) (20.0 * rate / 512); ++block)
            {
                rig.runInto (in, out);
                const float drift = rig.slot->getDrift();
                const double centre = rig.slot->getBrownian().getCentreHz();
                ASSERT_LE (std::abs (drift), 4.0f);
                ASSERT_GE (centre, 20.0);
                ASSERT_LE (centre, 0.45 * rate);
                lowestDrift = std::min (lowestDrift, (double) drift);
                highestDrift = std::max (highestDrift, (double) drift);
            }
            // It really wanders, far.
            EXPECT_LT (lowestDrift, -1.5);
            EXPECT_GT (highestDrift, 1.5);
        }
}

TEST (Brownian, WithoutRangeItSitsAtItsFrequency)
{
    SlotRig rig (48000.0);
    writeShape (rig.record(), 1, 2000.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    const auto out = rig.runMono (sine (2000.0, 48000.0, 48000, 0.05)).left;
    EXPECT_EQ (rig.slot->getDrift(), 0.0f);
    // A band-pass at its centre: the sine comes back at its level (gain +6 dB adds it once).
    EXPECT_NEAR (amplitudeAt (out, 2000.0, 48000.0, 24000, 48000), 0.05, 0.002);
}

TEST (Brownian, RepeatsExactlyAfterANewPreparation)
{
    SlotRig rig (44100.0, 300, 5);
    writeShape (rig.record(), 1, 800.0f, 2.0f, 0.8f, 0.9f, 1.0f);
    Stereo input (44100);
    input.left = noise (44100, 0.5f, 1u);
    input.right = noise (44100, 0.5f, 2u);
    const auto first = rig.run (input);
    rig.prepare();
    const auto second = rig.run (input);
    EXPECT_TRUE (first.left == second.left);
    EXPECT_TRUE (first.right == second.right);

    // Another band wanders its own way.
    SlotRig other (44100.0, 300, 6);
    writeShape (other.record(), 1, 800.0f, 2.0f, 0.8f, 0.9f, 1.0f);
    EXPECT_FALSE (other.run (input).left == first.left);
}

TEST (RunawayRes, SelfOscillatesOnLoudInputWithinItsBound)
{
    // Q 6 (rMax 1.15), drive 1, level 1, gain +6 dB, resonator at 1 kHz, a 300 Hz sine in. Above
    // about -60 dBFS the pole radius passes 1 and the resonator runs away: its output sits at the
    // bound whatever the input level, and at moderate levels it rings at its own frequency. Below
    // that it is a stable resonator whose output follows the input.
    struct Result
    {
        std::vector<float> out;
        float level;
    };
    auto render = [] (float amplitude, float q) {
        SlotRig rig (48000.0);
        writeShape (rig.record(), 2, 1000.0f, q, 0.5f, 1.0f, 1.0f);
        Result r { rig.runMono (sine (300.0, 48000.0, 48000, amplitude)).left, 0.0f };
        r.level = rig.slot->getRunawayLevel();
        return r;
    };

    // Within tanh(4 D) / D before the level factor, here through 0.35 x gain and the soft limiter.
    const double bound = 1.25 * std::tanh (0.8 * 0.35 * std::tanh (4.0));
    for (float amplitude : { 0.8f, 0.1f, 0.01f })
    {
        SCOPED_TRACE (amplitude);
        const auto loud = render (amplitude, 6.0f);
        EXPECT_LE (peak (loud.out, 0, loud.out.size()), bound + 1.0e-6);
        EXPECT_GT (peak (loud.out, 24000, 48000), 0.98 * bound);
        EXPECT_GT (loud.level, 0.95f);
    }

    const auto ringing = render (0.01f, 6.0f);
    EXPECT_GT (dB (amplitudeAt (ringing.out, 1000.0, 48000.0, 24000, 48000)
                   / amplitudeAt (ringing.out, 300.0, 48000.0, 24000, 48000)),
               20.0);

    // Quiet, or with a low rMax, the output scales with the input.
    for (float q : { 6.0f, 0.3f })
    {
        SCOPED_TRACE (q);
        const float quiet = q > 1.0f ? 1.0e-5f : 1.0e-3f;
        const auto a = render (quiet, q), b = render (2.0f * quiet, q);
        EXPECT_NEAR (peak (b.out, 24000, 48000) / peak (a.out, 24000, 48000), 2.0, 0.1);
        EXPECT_LT (a.level, 0.1f);
    }
}

TEST (RunawayRes, RecoversWhenTheInputQuietens)
{
    SlotRig rig (48000.0);
    writeShape (rig.record(), 2, 700.0f, 6.0f, 1.0f, 1.0f, 1.0f);
    auto input = noise (96000, 1.0f);
    std::fill (input.begin() + 48000, input.end(), 0.0f);
    const auto out = rig.runMono (input).left;
    EXPECT_GT (rms (out, 24000, 48000), 0.02);
    EXPECT_LT (rms (out, 86400, 96000), 1.0e-4);
    EXPECT_LT (rig.slot->getRunaway().getRadius(), 0.97f);
}
