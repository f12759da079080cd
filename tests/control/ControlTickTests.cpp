// The control tick: modulation LFOs, follower times and activity, band control through the
// processor, and the envelope detectors in the block flow.

#include "support/ProcessorHarness.h"
#include "support/TestPlayHead.h"

#include "support/AssignRows.h"

#include <gtest/gtest.h>

using varneq::GrandAssign;
using varneq::test::row;
using varneq::test::ProcessorHarness;
using varneq::test::TestPlayHead;

namespace
{
// Hands the play head's transport to the processor the way a block does.
void copyTransport (ProcessorHarness& h, TestPlayHead& head)
{
    h.processor.setPlayHead (&head);
    h.run (ProcessorHarness::noise (2, 16));
}

// Measures an LFO's rate from its phase travel over one second of 10 ms ticks (wrapping phase).
double measuredRate (VarnEQProcessor& p, int lfo, unsigned int& now)
{
    // One tick first, so sources that follow this LFO in the tick have fresh values.
    p.runOfflineTick (0.01, now += 10);
    double travelled = 0.0;
    double last = p.getGrandLfo (lfo).phase.load();
    for (int i = 0; i < 100; ++i)
    {
        now += 10;
        p.runOfflineTick (0.01, now);
        const double phase = p.getGrandLfo (lfo).phase.load();
        travelled += phase >= last ? phase - last : phase + 1.0 - last;
        last = phase;
    }
    return travelled;
}
} // namespace

TEST (ControlTick, SyncedLfoRatesFollowTheTempo)
{
    const struct
    {
        int sync, feel;
        double bpm, hz;
    } cases[] = {
        { 6, 0, 120.0, 2.0 },         // one cycle per beat
        { 6, 1, 120.0, 3.0 },         // triplet
        { 6, 2, 120.0, 4.0 / 3.0 },   // dotted
        { 1, 0, 120.0, 2.0 / 32.0 },  // one cycle per eight bars
        { 11, 0, 60.0, 32.0 },        // 1/128 notes
        { 20, 0, 60.0, 32.0 },        // beyond the list: the fastest division
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sync);
        ProcessorHarness h;
        h.prepare();
        TestPlayHead head;
        head.bpm = c.bpm;
        copyTransport (h, head);
        auto& lfo = h.processor.getGrandLfo (0);
        lfo.sync.store (c.sync);
        lfo.smod.store (c.feel);
        unsigned int now = 1000;
        EXPECT_NEAR (measuredRate (h.processor, 0, now), c.hz, 1e-6);
    }
}

TEST (ControlTick, LfosFollowTheHostClockWhilePlayingAndRestartWithTheTransport)
{
    ProcessorHarness h;
    h.prepare();
    auto& lfo = h.processor.getGrandLfo (0);
    lfo.rate.store (1.0f);
    lfo.phase.store (0.0); // preparing ticked once
    unsigned int now = 1000;
    h.processor.runOfflineTick (0.1, now); // free running: phase 0.1
    EXPECT_NEAR (lfo.phase.load(), 0.1, 1e-9);

    TestPlayHead head;
    head.playing = true;
    head.seconds = 10.25;
    copyTransport (h, head);
    h.processor.runOfflineTick (0.033, now += 33);
    EXPECT_NEAR (lfo.phase.load(), 0.25, 1e-9);
    EXPECT_NEAR (lfo.value.load(), 1.0f, 1e-6f); // a sine at a quarter cycle

    // A jump in the host timeline jumps the LFO with it.
    head.seconds = 3.6;
    copyTransport (h, head);
    h.processor.runOfflineTick (0.033, now += 33);
    EXPECT_NEAR (lfo.phase.load(), 0.6, 1e-9);

    // Stopped, it free-runs from where it is; starting again restarts every LFO at the host time.
    head.playing = false;
    copyTransport (h, head);
    h.processor.runOfflineTick (0.1, now += 100);
    EXPECT_NEAR (lfo.phase.load(), 0.7, 1e-9);
    h.processor.getGrandLfo (3).phase.store (0.42);
    head.playing = true;
    head.seconds = 0.0;
    copyTransport (h, head);
    h.processor.runOfflineTick (0.033, now += 33);
    EXPECT_NEAR (lfo.phase.load(), 0.0, 1e-9);
    EXPECT_NEAR (h.processor.getGrandLfo (3).phase.load(), 0.0, 1e-9);
}

TEST (ControlTick, LongPausesMoveAnLfoByAtMostAFifthOfASecond)
{
    VarnEQProcessor p;
    p.getGrandLfo (1).rate.store (1.0f);
    p.runOfflineTick (5.0, 1000); // a caller's 5 s counts as 0.2 s
    EXPECT_NEAR (p.getGrandLfo (1).phase.load(), 0.2, 1e-9);

    // The timer's measured interval is clamped the same way; its first tick measures nothing.
    VarnEQProcessor q;
    q.getGrandLfo (1).rate.store (1.0f);
    q.runTimerTick (50000);
    EXPECT_NEAR (q.getGrandLfo (1).phase.load(), 0.0, 1e-9);
    q.runTimerTick (53000);
    EXPECT_NEAR (q.getGrandLfo (1).phase.load(), 0.2, 1e-9);
    q.runTimerTick (53100);
    EXPECT_NEAR (q.getGrandLfo (1).phase.load(), 0.3, 1e-9);
}

// Without audio since the last tick nothing is heard: the LFOs (the modulation ones and a band's own)
// stand still, and go on from where they stood once audio comes again.
TEST (ControlTick, LfosStandStillWhileNoAudioArrives)
{
    VarnEQProcessor p;
    p.getGrandLfo (1).rate.store (1.0f);
    p.runTimerTick (1000);
    p.runTimerTick (1100);
    EXPECT_NEAR (p.getGrandLfo (1).phase.load(), 0.1, 1e-9);

    p.runTimerTick (1200, false);
    p.runTimerTick (1300, false);
    EXPECT_NEAR (p.getGrandLfo (1).phase.load(), 0.1, 1e-9);

    p.runTimerTick (1400, true);
    EXPECT_NEAR (p.getGrandLfo (1).phase.load(), 0.2, 1e-9);
}

TEST (ControlTick, RateModulationReachesTheLimitsAndFreeRuns)
{
    // LFO 2 held at its top (a square in its first half) drives LFO 1's rate.
    ProcessorHarness h;
    h.prepare();
    TestPlayHead head;
    head.playing = true;
    head.seconds = 100.0;
    copyTransport (h, head);

    auto& driver = h.processor.getGrandLfo (1);
    driver.wave.store (varneq::GrandLfo::custom);
    for (auto& point : driver.table)
        point.store (1.0f);
    auto& lfo = h.processor.getGrandLfo (0);
    lfo.rate.store (1.0f);

    unsigned int now = 1000;
    h.processor.editGrandAssigns().replaceAll ({ row (1, "grate0", 1.0f) });
    EXPECT_NEAR (measuredRate (h.processor, 0, now), 20.0, 1e-6); // free: +1 reaches 20 Hz
    h.processor.editGrandAssigns().replaceAll ({ row (1, "grate0", -1.0f) });
    EXPECT_NEAR (measuredRate (h.processor, 0, now), 0.02, 1e-6);
    h.processor.editGrandAssigns().replaceAll ({ row (1, "grate0", 0.5f) }); // half way, exponentially
    EXPECT_NEAR (measuredRate (h.processor, 0, now), 1.0 * std::sqrt (20.0), 1e-5);

    // Synced: ten divisions faster, clamped at 1/128; the host time no longer sets the phase.
    lfo.sync.store (6);
    h.processor.editGrandAssigns().replaceAll ({ row (1, "grate0", 1.0f) });
    EXPECT_NEAR (measuredRate (h.processor, 0, now), 2.0 * 32.0, 1e-6);
    lfo.sync.store (3);
    h.processor.editGrandAssigns().replaceAll ({ row (1, "grate0", 0.3f) }); // three divisions: 8 -> 1 beat
    EXPECT_NEAR (measuredRate (h.processor, 0, now), 2.0, 1e-6);
}

TEST (ControlTick, CustomCurveIsInterpolatedFromItsTable)
{
    VarnEQProcessor p;
    auto& lfo = p.getGrandLfo (2);
    lfo.wave.store (varneq::GrandLfo::custom);
    for (int i = 0; i < 64; ++i)
        lfo.table[(size_t) i].store (i % 2 == 0 ? 0.0f : 1.0f);
    lfo.rate.store (1.0f);
    p.runOfflineTick (1.5 / 64.0, 1000); // x = 1.5: halfway between point 1 (1) and point 2 (0)
    EXPECT_NEAR (lfo.value.load(), 0.0f, 1e-5f);
    p.runOfflineTick (0.25 / 64.0, 1010); // x = 1.75
    EXPECT_NEAR (lfo.value.load(), 2.0f * 0.25f - 1.0f, 1e-5f);
}

TEST (ControlTick, FollowerTimesUnderModulation)
{
    VarnEQProcessor p;
    p.getParameterState().getParameter ("macro1")->setValueNotifyingHost (1.0f);
    auto& f = p.getEnvFollower (0);
    f.attack.store (0.01f);
    f.release.store (0.2f);

    const struct
    {
        float attackDepth, releaseDepth, attackEff, releaseEff;
    } cases[] = {
        { 0.0f, 0.0f, 0.01f, 0.2f },
        { -1.0f, -1.0f, 0.001f, 0.05f }, // full negative: 1 ms and 50 ms
        { 1.0f, 1.0f, 1.0f, 5.0f },      // full positive: 1 s and 5 s
        { 0.5f, -0.5f, 0.1f, 0.1f },     // half way on the exponential curve
    };
    for (const auto& c : cases)
    {
        std::vector<GrandAssign> rows;
        if (c.attackDepth != 0.0f)
            rows.push_back (row (5, "envatk0", c.attackDepth));
        if (c.releaseDepth != 0.0f)
            rows.push_back (row (5, "envrel0", c.releaseDepth));
        p.editGrandAssigns().replaceAll (rows);
        p.runOfflineTick (0.03, 1000);
        EXPECT_NEAR (f.attackEff.load(), c.attackEff, 1e-5f) << c.attackDepth;
        EXPECT_NEAR (f.releaseEff.load(), c.releaseEff, 1e-5f) << c.releaseDepth;
        EXPECT_NEAR (p.getEnvFollower (1).attackEff.load(), 0.01f, 1e-7f); // the others keep their times
    }
}

TEST (ControlTick, EnvelopeFollowersTrackLevelsAndStopWhenUnused)
{
    ProcessorHarness h;
    h.prepare();
    h.processor.setEditorOpen (true); // a shown follower runs
    h.processor.runOfflineTick (0.03, 1000);
    auto& f = h.processor.getEnvFollower (0);

    const struct
    {
        float amplitude, expected;
    } levels[] = { { 1.0f, 1.0f }, { 0.1f, 0.5f }, { 0.01f, 0.0f }, { 0.001f, 0.0f } };
    for (const auto& l : levels)
    {
        h.run (ProcessorHarness::sine (2, 48000, 1000.0, 48000.0, l.amplitude));
        EXPECT_NEAR (f.value.load(), l.expected, 0.02f) << l.amplitude;
    }

    // Closed editor and no assignment: the follower stops, outputs 0 and its levels decay 2 % a block.
    h.run (ProcessorHarness::sine (2, 4800, 1000.0, 48000.0, 1.0f));
    const float before = f.fastLevel;
    h.processor.setEditorOpen (false);
    h.processor.runOfflineTick (0.03, 1030);
    EXPECT_FALSE (f.inUse.load());
    h.blockSize = 100;
    h.run (ProcessorHarness::sine (2, 300, 1000.0, 48000.0, 1.0f));
    EXPECT_EQ (f.value.load(), 0.0f);
    EXPECT_NEAR (f.fastLevel, before * 0.98f * 0.98f * 0.98f, 1e-6f);
}

TEST (ControlTick, TransientPopsFollowOnsetsNotSteadyLevels)
{
    ProcessorHarness h;
    h.prepare();
    h.processor.setEditorOpen (true);
    h.processor.runOfflineTick (0.03, 1000);
    auto& f = h.processor.getEnvFollower (1);
    f.mode.store (varneq::EnvFollower::transientPops);
    h.blockSize = 64;

    // Silence, then a loud onset: the pops output jumps, then sinks back while the tone holds.
    h.run (std::vector<std::vector<float>> (2, std::vector<float> (9600, 0.0f)));
    EXPECT_EQ (f.value.load(), 0.0f);
    float onset = 0.0f;
    for (int block = 0; block < 20; ++block) // the first 27 ms of the tone
    {
        h.run (ProcessorHarness::sine (2, 64, 1000.0, 48000.0, 0.8f));
        onset = std::max (onset, f.value.load());
    }
    h.run (ProcessorHarness::sine (2, 96000, 1000.0, 48000.0, 0.8f));
    const float steady = f.value.load();
    h.run (ProcessorHarness::sine (2, 4800, 1000.0, 48000.0, 0.8f));
    EXPECT_GT (onset, steady + 0.3f);
    EXPECT_NEAR (f.value.load(), steady, 0.02f); // a held tone settles
}

TEST (ControlTick, FollowerCanListenToTheSidechain)
{
    VarnEQProcessor p;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, 480);
    p.setEditorOpen (true);
    p.runOfflineTick (0.03, 1000);
    p.getEnvFollower (2).sidechain.store (true);

    // Quiet main input, loud sidechain: follower 3 listens to the sidechain, follower 1 to the main.
    juce::AudioBuffer<float> buffer (4, 480);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        for (int i = 0; i < 480; ++i)
        {
            const float s = std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * i / 48000.0f);
            buffer.setSample (0, i, 0.001f * s);
            buffer.setSample (1, i, 0.001f * s);
            buffer.setSample (2, i, s);
            buffer.setSample (3, i, s);
        }
        p.processBlock (buffer, midi);
    }
    EXPECT_GT (p.getEnvFollower (2).value.load(), 0.95f);
    EXPECT_EQ (p.getEnvFollower (0).value.load(), 0.0f);
}

TEST (ControlTick, HostAutomationMovesABandToTheSmoothEngine)
{
    ProcessorHarness h;
    h.setParam ("b2_used", 1.0f);
    h.setParam ("b2_smoothFold", 0.0f);
    h.prepare();
    auto* freq = h.processor.getParameterState().getParameter ("b2_freq");
    unsigned int now = h.processor.getAutoSmoothHoldOff() + 5000;
    h.processor.runOfflineTick (0.05, now);
    EXPECT_EQ (h.processor.getSlot (2).getKind(), 0);

    // Automation every 50 ms, outside any gesture: the fourth change switches smooth fold on.
    for (int change = 1; change <= 4; ++change)
    {
        EXPECT_LT (h.processor.paramValue (2, "smoothFold"), 0.5f) << change;
        freq->setValueNotifyingHost (0.3f + 0.01f * (float) change);
        h.processor.runOfflineTick (0.05, now += 50);
    }
    EXPECT_GT (h.processor.paramValue (2, "smoothFold"), 0.5f);
    h.processor.runOfflineTick (0.05, now += 50);
    EXPECT_EQ (h.processor.getSlot (2).getKind(), 7);
}

TEST (ControlTick, BandControlFollowsRoutingAndKinds)
{
    ProcessorHarness h;
    h.setParam ("b0_used", 1.0f);
    h.setParam ("b0_smoothFold", 0.0f);
    h.setParam ("b1_used", 1.0f);
    h.setParam ("b1_foldMode", 1.0f); // Freq Shift
    h.setParam ("b2_used", 1.0f);
    h.setParam ("b2_shape", 10.0f); // Notch
    h.setParam ("b2_smoothFold", 0.0f);
    h.prepare();
    h.processor.runOfflineTick (0.03, 100000);
    EXPECT_EQ (h.processor.getSlot (0).getKind(), 0);
    EXPECT_EQ (h.processor.getSlot (1).getKind(), 3);
    EXPECT_EQ (h.processor.getSlot (2).getKind(), 7);
    EXPECT_EQ (h.processor.getSlot (3).getKind(), 0);

    h.setParam ("bandsSerial", 1.0f);
    h.processor.runOfflineTick (0.03, 100033);
    EXPECT_EQ (h.processor.getSlot (0).getKind(), 7);
    EXPECT_EQ (h.processor.getSlot (0).control.latencyMs.load(), 0.0f);
}
