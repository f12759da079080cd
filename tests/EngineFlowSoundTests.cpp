// The block flow with bands present: the FIR stage's silence skip, and mix, bypass and automatic
// gain on top of the band engines. Rendered offline through the processor.
#include "support/EngineRender.h"

#include <gtest/gtest.h>

using namespace varneq::test;

using namespace varneq::params;

namespace
{
// Largest |out[i] - in[i - delay]| over [from, end).
double deviationFromDelayed (const std::vector<float>& out, const std::vector<float>& in, int delay, size_t from)
{
    double worst = 0.0;
    for (size_t i = std::max (from, (size_t) delay); i < out.size(); ++i)
        worst = std::max (worst, (double) std::abs (out[i] - in[i - (size_t) delay]));
    return worst;
}

double rmsOf (const std::vector<float>& x, size_t from)
{
    return std::sqrt (energy (x, from, x.size()) / (double) (x.size() - from));
}

// A FIR bell, a smooth-engine bell, a Freq Shift band and a Low Cut: every engine is busy.
void setMixedBands (EngineRig& rig)
{
    rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f });
    rig.setBand (1, { bell, 3000.0f, -6.0f, 2.0f, -3.0f, 2, true }); // +/- 20 ms: a latency of 20 ms
    rig.setBand (2, { bell, 500.0f, 6.0f, 1.0f, 40.0f, 2, false, 0.0f, 0.5f, 1 });
    rig.setBand (3, { lowCut, 80.0f, 0.0f, 0.707f });
}
} // namespace

TEST (EngineFlowSound, LongSilenceStopsTheConvolutionsAndTheFirstLoudBlockRestartsThem)
{
    EngineRig rig;
    rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f });
    rig.prepare();
    rig.settle();
    const auto& conv = rig.processor.getFirEngine().getConvolution();
    rig.run (ProcessorHarness::noise (2, 24000, 0.5f, 5));

    // Longer than the latency, the kernel and 8192 samples: the tail has decayed and nothing runs.
    const int quiet = 480 + 4096 + 8192;
    const auto silence = rig.run (Signal (2, std::vector<float> (48000)));
    const auto stopped = conv.getConvolvedBlocks();
    const auto more = rig.run (Signal (2, std::vector<float> (4096)));
    EXPECT_EQ (conv.getConvolvedBlocks(), stopped);
    for (size_t i = (size_t) quiet; i < silence[0].size(); ++i)
        ASSERT_EQ (silence[0][i], 0.0f) << i;
    for (float x : more[0])
        ASSERT_EQ (x, 0.0f);

    // An impulse wakes it in its own block: the response, peak at the latency included, is complete.
    Signal impulse (2, std::vector<float> (8192));
    impulse[0][0] = impulse[1][0] = 1.0f;
    const auto h = rig.run (impulse)[0];
    EXPECT_GT (conv.getConvolvedBlocks(), stopped);
    EXPECT_EQ (std::max_element (h.begin(), h.end()) - h.begin(), 480);
    EXPECT_LT (worstDeviationDb (h, rig.modelBands (1), 30.0, 16000.0, 48000.0, -200.0, false), 0.1);
}

TEST (EngineFlowSound, MixAndBypassKeepTheDrySignalAlignedWithEveryEngineBusy)
{
    const auto in = ProcessorHarness::noise (2, 48000, 0.5f, 9);
    auto render = [&in] (float mix, bool bypass) {
        EngineRig rig;
        setMixedBands (rig);
        rig.setParam ("mix", mix);
        rig.prepare();
        rig.settle();
        rig.setParam ("bypassAll", bypass ? 1.0f : 0.0f);
        EXPECT_EQ (rig.processor.getSlot (1).getKind(), 7);
        EXPECT_EQ (rig.processor.getSlot (2).getKind(), 3);
        EXPECT_EQ (rig.processor.getLatencySamples(), 960);
        return rig.run (in);
    };

    // Mix 0 and bypass: the input delayed by the latency, whatever the bands do.
    for (const bool bypass : { false, true })
    {
        SCOPED_TRACE (bypass ? "bypass" : "mix 0");
        const auto out = render (bypass ? 100.0f : 0.0f, bypass);
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (deviationFromDelayed (out[(size_t) c], in[(size_t) c], 960, 0), 1e-7);
    }

    // Mix 50: half the processed signal, half the aligned dry one.
    const auto wet = render (100.0f, false);
    const auto half = render (50.0f, false);
    double worst = 0.0;
    for (size_t i = 960; i < half[0].size(); ++i)
        worst = std::max (worst, (double) std::abs (half[0][i] - (0.5f * wet[0][i] + 0.5f * in[0][i - 960])));
    EXPECT_LT (worst, 1e-5);
    EXPECT_GT (deviationFromDelayed (wet[0], in[0], 960, 0), 0.1); // the bands are audible
}

TEST (EngineFlowSound, AutomaticGainMatchesTheLevelOfWhatTheBandsBoost)
{
    // A FIR high shelf of +9 dB makes white noise about 7 dB louder; automatic gain brings the
    // level back while the shelf keeps its shape.
    auto render = [] (bool agc) {
        EngineRig rig;
        rig.setBand (0, { highShelf, 2000.0f, 9.0f, 0.7f });
        rig.setParam ("agc", agc ? 1.0f : 0.0f);
        rig.prepare();
        rig.settle();
        const auto in = ProcessorHarness::noise (2, 192000, 0.25f, 11);
        return std::make_pair (in, rig.run (in));
    };
    const auto [in, plain] = render (false);
    const auto matched = render (true).second;
    const size_t from = 96000; // after 2 s: the power estimates settle within a few 0.4 s time constants
    const double boost = toDb (rmsOf (plain[0], from) / rmsOf (in[0], from));
    EXPECT_GT (boost, 5.0);
    EXPECT_NEAR (toDb (rmsOf (matched[0], from) / rmsOf (in[0], from)), 0.0, 0.3);
    EXPECT_NEAR (toDb (rmsOf (matched[1], from) / rmsOf (in[1], from)), 0.0, 0.3);

    // The same shape, only quieter: the matched output is the plain one scaled by the gain found.
    const double scale = rmsOf (matched[0], from) / rmsOf (plain[0], from);
    double worst = 0.0;
    for (size_t i = from; i < plain[0].size(); ++i)
        worst = std::max (worst, (double) std::abs (matched[0][i] - scale * plain[0][i]));
    EXPECT_LT (worst, 0.05 * rmsOf (matched[0], from));
}

TEST (EngineFlowSound, LeavingBypassBringsBackNothingFromBeforeIt)
{
    // Noise through every engine, then a bypassed stretch of silence, then silence again with the
    // engines back: the output stays silent. The convolutions and slots must not replay the noise
    // they held when the bypass began.
    for (const bool hostBypass : { false, true })
    {
        SCOPED_TRACE (hostBypass ? "host bypass" : "bypassAll");
        EngineRig rig;
        setMixedBands (rig);
        rig.prepare();
        rig.settle();
        rig.run (ProcessorHarness::noise (2, 24000, 0.5f, 13));

        const Signal silence (2, std::vector<float> ((size_t) rig.blockSize));
        juce::AudioBuffer<float> buffer (2, rig.blockSize);
        juce::MidiBuffer midi;
        if (! hostBypass)
            rig.setParam ("bypassAll", 1.0f);
        for (int block = 0; block < 40; ++block)
        {
            buffer.clear();
            if (hostBypass)
                rig.processor.processBlockBypassed (buffer, midi);
            else
                rig.processor.processBlock (buffer, midi);
        }
        rig.setParam ("bypassAll", 0.0f);

        double loudest = 0.0;
        for (int block = 0; block < 40; ++block)
            for (const auto& channel : rig.run (silence))
                for (float x : channel)
                    loudest = std::max (loudest, (double) std::abs (x));
        EXPECT_EQ (loudest, 0.0);
    }
}

TEST (EngineFlowSound, AutomaticGainOnAFlatEqLeavesTheLevelAloneAtAnyLatency)
{
    // A flat band whose fold range sets the latency, automatic gain on, noise that steps up by 20 dB
    // and back down: the output is the input delayed by the latency, within 0.5 dB at every moment
    // (measured over 10 ms windows), so a level step throws no boost and no dip.
    const struct
    {
        int range;
        float rangeMs;
        int latency;
    } cases[] = { { 1, 5.0f, 480 }, { 3, 5.0f, 4800 }, { 4, 300.0f, 14400 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latency);
        EngineRig rig;
        rig.setBand (0, { bell, 1000.0f, 0.0f, 1.0f, 0.0f, c.range, true });
        rig.setBandParam (0, "rangeMs", c.rangeMs);
        rig.setParam ("agc", 1.0f);
        rig.prepare();
        rig.settle();
        ASSERT_EQ (rig.processor.getLatencySamples(), c.latency);

        auto in = ProcessorHarness::noise (2, 4 * 48000, 0.09f, 11);
        for (auto& channel : in)
            for (size_t i = 48000; i < 3 * 48000; ++i)
                channel[i] *= 10.0f;
        const auto out = rig.run (in);

        double worst = 0.0;
        const size_t window = 480;
        for (size_t start = (size_t) c.latency; start + window <= out[0].size(); start += window)
        {
            double inPeak = 0.0, outPeak = 0.0;
            for (size_t i = start; i < start + window; ++i)
            {
                inPeak = std::max (inPeak, (double) std::abs (in[0][i - (size_t) c.latency]));
                outPeak = std::max (outPeak, (double) std::abs (out[0][i]));
            }
            worst = std::max (worst, std::abs (toDb (outPeak / inPeak)));
        }
        std::printf ("latency %d: output peaks within %.3f dB of the input's\n", c.latency, worst);
        EXPECT_LT (worst, 0.5);
    }
}
