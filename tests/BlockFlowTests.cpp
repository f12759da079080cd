/*
 * Runs the processor through the test harness and checks how audio flows from input to output. The
 * tests cover latency at several rates, the plug-in's and the host's bypass, the dry/wet mix,
 * parameter ramps, polarity, gain and clipping, and channel layouts with and without a sidechain.
 * They also cover feeding the analyser, steady-state processing without allocation, and blocks
 * longer than prepared. Most checks compare each output channel with the input delayed by the
 * latency and scaled by an expected gain.
 */
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using varneq::test::ProcessorHarness;
using Signal = std::vector<std::vector<float>>;

namespace
{
// Largest |out[i] - gain * in[i - delay]| over the given range (input before 0 counts as silence).
float maxDeviation (const std::vector<float>& out, const std::vector<float>& in, int delay, float gain, int from = 0)
{
    float worst = 0.0f;
    for (int i = from; i < (int) out.size(); ++i)
    {
        // Samples before the delay are compared with zero, so the leading silence is checked too;
        // passing from = 2000 leaves the first 2000 samples out.
        const float expected = i - delay >= 0 ? gain * in[(size_t) (i - delay)] : 0.0f;
        worst = std::max (worst, std::abs (out[(size_t) i] - expected));
    }
    return worst;
}

float peak (const std::vector<float>& x, int from = 0)
{
    float p = 0.0f;
    for (size_t i = (size_t) from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST (BlockFlow, DefaultOutputIsTheInputDelayedByTheLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ProcessorHarness h (2, rate, 256);
        h.prepare();
        const int latency = h.processor.getLatencySamples();
        // The latency is 10 ms rounded to samples: 441 at 44.1 kHz, 480 at 48 kHz and 960 at 96
        // kHz. The 480 used in the tests below is this latency at 48 kHz.
        EXPECT_EQ (latency, (int) std::lround (0.01 * rate));
        const auto in = ProcessorHarness::noise (2, 8000);
        const auto out = h.run (in);
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (maxDeviation (out[(size_t) c], in[(size_t) c], latency, 1.0f), 1e-6f);
    }
}

TEST (BlockFlow, BypassIsTheInputAfterInputGainDelayedAndSkipsTheOutputStage)
{
    ProcessorHarness h;
    h.setParam ("inGain", 6.0f);
    h.setParam ("bypassAll", 1.0f);
    // None of these may act while bypassed.
    h.setParam ("outGain", -12.0f);
    h.setParam ("polarity", 1.0f);
    h.setParam ("clipOn", 1.0f);
    h.setParam ("clipMode", 1.0f);
    h.setParam ("mix", 30.0f);
    h.setParam ("agc", 1.0f);
    h.prepare();

    const auto in = ProcessorHarness::noise (2, 9000, 0.9f);
    const auto out = h.run (in);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT (maxDeviation (out[(size_t) c], in[(size_t) c], 480, dbToGain (6.0f)), 1e-5f);
}

TEST (BlockFlow, HostBypassKeepsTheSignalAlignedWithTheReportedLatency)
{
    ProcessorHarness h;
    h.setParam ("outGain", -12.0f); // the host's bypass ignores every setting
    h.setParam ("inGain", 6.0f);
    h.prepare();
    const auto in = ProcessorHarness::noise (2, 6000);
    juce::AudioBuffer<float> buffer (2, 500);
    juce::MidiBuffer midi;
    Signal out (2, std::vector<float> (in[0].size()));
    // Twelve 500-sample blocks go through processBlockBypassed; the output must equal the input
    // delayed 480 samples at unity, ignoring both gains.
    for (int start = 0; start < 6000; start += 500)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, in[(size_t) c].data() + start, 500);
        h.processor.processBlockBypassed (buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + 500, out[(size_t) c].begin() + start);
    }
    for (int c = 0; c < 2; ++c)
        EXPECT_LT (maxDeviation (out[(size_t) c], in[(size_t) c], 480, 1.0f), 1e-7f);
}

TEST (BlockFlow, MixBlendsTheProcessedSignalWithTheAlignedDry)
{
    // Output gain makes the processed path distinguishable from the dry path.
    const struct
    {
        float mix;
        float expectedGain; // of the delayed input
    } cases[] = { { 0.0f, 1.0f }, { 50.0f, 0.5f * dbToGain (-12.0f) + 0.5f }, { 100.0f, dbToGain (-12.0f) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mix);
        ProcessorHarness h;
        h.setParam ("outGain", -12.0f);
        h.setParam ("mix", c.mix);
        h.prepare();
        const auto in = ProcessorHarness::noise (2, 6000);
        const auto out = h.run (in);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (maxDeviation (out[(size_t) ch], in[(size_t) ch], 480, c.expectedGain), 1e-5f);
    }
}

TEST (BlockFlow, ParameterChangesRampWithoutJumps)
{
    ProcessorHarness h;
    h.prepare();
    const auto in = ProcessorHarness::sine (2, 48000, 100.0, 48000.0, 0.5f);
    const auto warm = h.run (in);
    h.setParam ("outGain", -12.0f);
    h.setParam ("mix", 20.0f);
    const auto out = h.run (in);

    // The 30 ms ramps: the step between neighbouring samples never exceeds what the 100 Hz sine explains
    // plus the ramp's own slope, and the final level is reached after the ramp.
    const float sineSlope = 0.5f * 2.0f * juce::MathConstants<float>::pi * 100.0f / 48000.0f;
    for (size_t i = 1; i < out[0].size(); ++i)
        ASSERT_LT (std::abs (out[0][i] - out[0][i - 1]), sineSlope * 1.01f + 0.5f / 1440.0f) << i;

    // The settled gain is 0.2 * 0.251 + 0.8, about 0.850. Checking from sample 2000 starts past
    // the 480-sample latency plus the 1440-sample ramp, 1920 in all.
    const float settled = 0.2f * dbToGain (-12.0f) + 0.8f;
    EXPECT_LT (maxDeviation (out[0], in[0], 480, settled, 2000), 1e-5f);
    juce::ignoreUnused (warm);
}

TEST (BlockFlow, PolarityAndOutputGain)
{
    ProcessorHarness h;
    h.setParam ("polarity", 1.0f);
    h.setParam ("outGain", 6.0f);
    h.prepare();
    const auto in = ProcessorHarness::noise (2, 5000);
    const auto out = h.run (in);
    // Polarity flips the sign, so the expected gain is -1.995, which is +6 dB inverted.
    for (int c = 0; c < 2; ++c)
        EXPECT_LT (maxDeviation (out[(size_t) c], in[(size_t) c], 480, -dbToGain (6.0f)), 1e-5f);
}

TEST (BlockFlow, SoftAndHardClipping)
{
    const auto fullScale = ProcessorHarness::sine (2, 24000, 250.0, 48000.0, 1.0f);
    {
        ProcessorHarness soft;
        soft.setParam ("clipOn", 1.0f);
        soft.prepare();
        const auto out = soft.run (fullScale);
        // Soft clipping maps the crest of the full-scale sine to tanh(1).
        EXPECT_NEAR (peak (out[0], 2000), std::tanh (1.0f), 1e-3f); // about 0.76
        EXPECT_NEAR (peak (out[1], 2000), std::tanh (1.0f), 1e-3f);
    }
    {
        ProcessorHarness hard;
        hard.setParam ("clipOn", 1.0f);
        hard.setParam ("clipMode", 1.0f);
        // +6 dB lifts the sine to about 1.995, so the hard clip can hold the peak at exactly 1
        // only if the output gain acts before the clipper.
        hard.setParam ("outGain", 6.0f);
        hard.prepare();
        const auto out = hard.run (fullScale);
        EXPECT_FLOAT_EQ (peak (out[0], 2000), 1.0f);
        // Flat tops: a run of samples sits exactly at 1 around each crest.
        int atOne = 0;
        for (size_t i = 2000; i < out[0].size(); ++i)
            atOne += out[0][i] == 1.0f ? 1 : 0;
        // A 250 Hz sine at amplitude 1.995 stays above 1 for about a third of each 192-sample
        // cycle. So some 7300 of the 22000 samples checked sit at +1, and 1000 is a loose lower
        // bound.
        EXPECT_GT (atOne, 1000);
    }
}

TEST (BlockFlow, MonoBuffersAreProcessedOnTheirOnlyChannel)
{
    ProcessorHarness h (1);
    h.setParam ("outGain", -6.0f);
    h.prepare();
    ASSERT_EQ (h.processor.getTotalNumInputChannels(), 1);
    const auto in = ProcessorHarness::noise (1, 5000);
    const auto out = h.run (in);
    EXPECT_LT (maxDeviation (out[0], in[0], 480, dbToGain (-6.0f)), 1e-5f);
}

TEST (BlockFlow, ChannelsBeyondTheMainPairAreLeftAsGiven)
{
    // Stereo main bus plus an enabled stereo sidechain: the sidechain channels pass untouched.
    VarnEQProcessor p;
    auto layout = p.getBusesLayout();
    // Enabling a stereo second input bus gives four buffer channels: 0 and 1 are the main pair, 2
    // and 3 the sidechain.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    auto* gain = p.getParameterState().getParameter ("outGain");
    // setValueNotifyingHost takes a 0..1 value, so -6 dB is first converted through the
    // parameter's range.
    gain->setValueNotifyingHost (gain->convertTo0to1 (-6.0f));
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (4, 256);
    juce::MidiBuffer midi;
    const auto in = ProcessorHarness::noise (4, 256 * 8);
    Signal out (4, std::vector<float> (in[0].size()));
    for (int b = 0; b < 8; ++b)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, in[(size_t) c].data() + b * 256, 256);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 4; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + 256, out[(size_t) c].begin() + b * 256);
    }
    EXPECT_LT (maxDeviation (out[0], in[0], 480, dbToGain (-6.0f)), 1e-5f);
    EXPECT_LT (maxDeviation (out[1], in[1], 480, dbToGain (-6.0f)), 1e-5f);
    EXPECT_EQ (out[2], in[2]);
    EXPECT_EQ (out[3], in[3]);
}

TEST (BlockFlow, MonoMainBusWithSidechainKeepsTheSidechainOutOfTheSignal)
{
    VarnEQProcessor p;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, 256);

    // A loud sidechain next to a quiet main channel: the main output is still its own input, delayed.
    juce::AudioBuffer<float> buffer (3, 256);
    juce::MidiBuffer midi;
    // The main input is quiet noise at 0.05, while both sidechain channels alternate ±0.9 every
    // sample, so any sidechain leak would far exceed the 1e-4 tolerance.
    const auto main = ProcessorHarness::noise (1, 256 * 40, 0.05f);
    std::vector<float> out (main[0].size());
    for (int b = 0; b < 40; ++b)
    {
        buffer.copyFrom (0, 0, main[0].data() + b * 256, 256);
        for (int c = 1; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, (i % 2 == 0) ? 0.9f : -0.9f);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + 256, out.begin() + b * 256);
    }
    EXPECT_LT (maxDeviation (out, main[0], 480, 1.0f), 1e-4f);
}

TEST (BlockFlow, AnalyserIsFedOnlyWhileAnEditorIsOpen)
{
    ProcessorHarness h;
    h.prepare();
    h.run (ProcessorHarness::noise (2, 1000));
    // Without an open editor, the ring's write index stays at 0 after 1000 samples.
    EXPECT_EQ (h.processor.getAnalyserRing().getWriteIndex(), 0);

    h.processor.setEditorOpen (true);
    const auto out = h.run (ProcessorHarness::noise (2, 1000, 0.5f, 7));
    EXPECT_EQ (h.processor.getAnalyserRing().getWriteIndex(), 1000);
    std::vector<float> ring (4096);
    // As read here, copyOrdered puts the 4096-sample ring oldest first. So its last entry is the
    // newest output sample, and entry 3096 is the first of the 1000 output samples just written.
    h.processor.getAnalyserRing().copyOrdered (ring.data());
    EXPECT_FLOAT_EQ (ring.back(), out[0].back());
    EXPECT_FLOAT_EQ (ring[4096 - 1000], out[0].front());
}

TEST (BlockFlow, SteadyStateProcessingDoesNotAllocate)
{
    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> scenes {
        { "defaults", {} },
        { "bypass", { { "bypassAll", 1 } } },
        { "output stage busy", { { "agc", 1 }, { "clipOn", 1 }, { "mix", 40 }, { "polarity", 1 }, { "outGain", -3 } } },
        { "serial routing", { { "bandsSerial", 1 } } },
    };
    for (const auto& [name, settings] : scenes)
    {
        SCOPED_TRACE (name);
        ProcessorHarness h (2, 48000.0, 512);
        for (const auto& [id, value] : settings)
            h.setParam (id, value);
        h.prepare();
        h.processor.runOfflineTick (0.0, 0);
        h.processor.setEditorOpen (true);
        h.run (ProcessorHarness::noise (2, 4096)); // first blocks may settle

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto in = ProcessorHarness::noise (2, 512);
        // The counter covers only the 50 processBlock calls below; the input was made before it
        // started.
        varneq::test::ScopedAllocationCounter counter;
        for (int block = 0; block < 50; ++block)
        {
            // Sizes run 1, 98, 195 and so on, always between 1 and the prepared 512.
            const int n = 1 + (block * 97) % 512; // varying block sizes up to the prepared maximum
            // With avoidReallocating set, shrinking or regrowing the test buffer within its
            // capacity adds no allocation of its own.
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, in[(size_t) c].data(), n);
            h.processor.processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.allocations(), 0);
    }
}

TEST (BlockFlow, LongerBlockThanPreparedStillLinesUp)
{
    ProcessorHarness h (2, 48000.0, 256);
    h.prepare();
    // Blocks of 10000 samples, far above the 256 given to prepare, must still come out delayed by
    // exactly 480 samples at unity gain.
    h.blockSize = 10000; // the host sends more than it announced
    const auto in = ProcessorHarness::noise (2, 30000);
    const auto out = h.run (in);
    EXPECT_LT (maxDeviation (out[0], in[0], 480, 1.0f), 1e-6f);
}
