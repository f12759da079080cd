#include "support/MessagePump.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using varneq::test::ProcessorHarness;

TEST (ProcessorShell, HostAnswers)
{
    VarnEQProcessor p;
    EXPECT_EQ (p.getName(), "Varn EQ");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_FALSE (p.supportsMPE());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_TRUE (p.hasEditor());
    // Before any preparation the tail is the default kernel length, at 48 kHz until a rate is known.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 4096.0 / 48000.0);

    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorShell, AcceptedBusLayouts)
{
    using Set = juce::AudioChannelSet;
    VarnEQProcessor p;
    const struct
    {
        Set in, out, sidechain;
        bool accepted;
    } cases[] = {
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::mono(), Set::mono(), Set::disabled(), true },
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::mono(), Set::disabled(), false },
        { Set::mono(), Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), Set::disabled(), false },
        { Set::stereo(), Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription() << " sc " << c.sidechain.getDescription();
    }
}

TEST (ProcessorShell, LatencyFollowsFoldRangesFftFramesAndZeroLatency)
{
    ProcessorHarness h;
    h.prepare();
    EXPECT_EQ (h.processor.getLatencySamples(), 480);

    const struct
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        double expectedMs;
    } cases[] = {
        { "no band", {}, 10.0 },
        { "unused band with a wide range", { { "b0_range", 3 } }, 10.0 },
        { "used band, +/-100 ms", { { "b0_used", 1 }, { "b0_range", 3 } }, 100.0 },
        { "custom 250 ms", { { "b0_used", 1 }, { "b0_range", 4 }, { "b0_rangeMs", 250 } }, 250.0 },
        { "custom 3 ms stays at the 10 ms floor", { { "b0_used", 1 }, { "b0_range", 4 }, { "b0_rangeMs", 3 } }, 10.0 },
        { "freq shift does not fold in time", { { "b0_used", 1 }, { "b0_range", 3 }, { "b0_foldMode", 1 } }, 10.0 },
        { "zero latency", { { "b0_used", 1 }, { "b0_range", 3 }, { "zeroLat", 1 } }, 0.0 },
        { "FFT frame of 4096 even with zero latency",
          { { "b0_used", 1 }, { "b0_range", 3 }, { "b0_foldMode", 3 }, { "zeroLat", 1 } },
          4096.0 / 48.0 },
        { "FFT band switched off", { { "b0_used", 1 }, { "b0_on", 0 }, { "b0_foldMode", 3 }, { "zeroLat", 1 } }, 0.0 },
        { "custom FFT frame 300 rounds up to 512",
          { { "b0_used", 1 }, { "b0_range", 4 }, { "b0_rangeHz", 300 }, { "b0_foldMode", 3 }, { "zeroLat", 1 } },
          512.0 / 48.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness one;
        one.prepare();
        for (const auto& [id, value] : c.settings)
            one.setParam (id, value);
        one.processor.runOfflineTick (0.0, 0);
        EXPECT_NEAR (one.processor.getLatencyMs(), c.expectedMs, 1e-6);
        EXPECT_EQ (one.processor.getLatencySamples(), (int) std::lround (c.expectedMs * 48.0));
    }
}

TEST (ProcessorShell, LatencyChangeRebuildsTheKernelAndItsTail)
{
    // Offline, so the control ticks run with the audio and each kernel load is awaited.
    ProcessorHarness h;
    h.processor.setNonRealtime (true);
    h.prepare();
    h.run (ProcessorHarness::noise (2, 24000));
    const double before = h.processor.getTailLengthSeconds();
    EXPECT_GE (before, 4096.0 / 48000.0);

    // A 100 ms fold range lengthens the latency and with it the kernel, (5 + 100) ms + 2048 samples to
    // 8192, and the tail by as much (the band is off: nothing else rings).
    h.setParam ("b0_used", 1);
    h.setParam ("b0_on", 0);
    h.setParam ("b0_range", 3);
    h.run (ProcessorHarness::noise (2, 24000));
    EXPECT_EQ (h.processor.getLatencySamples(), 4800);
    EXPECT_EQ (h.processor.getFirEngine().getKernelLength(), 8192);
    EXPECT_NEAR (h.processor.getTailLengthSeconds() - before, 4096.0 / 48000.0, 1.0e-9);
}

TEST (ProcessorShell, AutomationCountsOnlyChangesOutsideGestures)
{
    VarnEQProcessor p;
    auto* freq = p.getParameterState().getParameter ("b4_freq");
    auto* time = p.getParameterState().getParameter ("b4_time");
    auto* gain = p.getParameterState().getParameter ("b4_gain");

    freq->setValueNotifyingHost (0.3f);
    time->setValueNotifyingHost (0.6f);
    gain->setValueNotifyingHost (0.6f); // not a movement parameter
    EXPECT_EQ (p.getAutomationCount (4), 2);

    freq->beginChangeGesture();
    EXPECT_EQ (p.getGestureCount (4), 1);
    freq->setValueNotifyingHost (0.35f);
    freq->setValueNotifyingHost (0.4f);
    freq->endChangeGesture();
    EXPECT_EQ (p.getAutomationCount (4), 2);
    EXPECT_EQ (p.getGestureCount (4), 0);

    // Ending a gesture that never started leaves the counter at zero.
    time->endChangeGesture();
    EXPECT_EQ (p.getGestureCount (4), 0);
    time->setValueNotifyingHost (0.7f);
    EXPECT_EQ (p.getAutomationCount (4), 3);
    EXPECT_EQ (p.getAutomationCount (5), 0);
}

TEST (ProcessorShell, ParameterChangesRaiseTheKernelDirtyFlag)
{
    VarnEQProcessor p;
    // A latency change is the only thing that clears nothing; check the listener sets it.
    for (auto* id : { "b2_gain", "b19_fb", "outGain", "agc", "zeroLat", "linPhase" })
    {
        SCOPED_TRACE (id);
        auto* param = p.getParameterState().getParameter (id);
        param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.2f : 0.8f);
        EXPECT_TRUE (p.isKernelDirty());
    }
}

TEST (ProcessorShell, TicksFollowTheWallClockInRealTimeAndTheAudioOtherwise)
{
    const auto block = [] { return ProcessorHarness::noise (2, 400); };
    {
        // Preparing ticks once, so the first block plays the settings; offline a tick follows every
        // 1600 samples of audio from there, and the timer stays out of it.
        ProcessorHarness h (2, 48000.0, 400);
        h.prepare();
        EXPECT_EQ (h.processor.getControlTickCount(), 1);
        h.processor.setNonRealtime (true);
        h.run (ProcessorHarness::noise (2, 400 * 240));
        EXPECT_EQ (h.processor.getOfflineTickCount(), 59);
        varneq::test::pumpMessages (200);
        EXPECT_EQ (h.processor.getControlTickCount(), 60);
    }

    // Blocks at (a little under) the pace of the wall clock never tick; the timer does.
    ProcessorHarness h (2, 48000.0, 400);
    h.prepare();
    for (int i = 0; i < 30; ++i)
    {
        h.run (block());
        varneq::test::pumpMessages (9);
    }
    EXPECT_EQ (h.processor.getOfflineTickCount(), 0);
    EXPECT_GT (h.processor.getControlTickCount(), 1);

    // The same processor rendered far faster than the clock, unflagged (a host's bounce): after its
    // first few blocks the audio ticks every 1600 samples, and the timer stays out of it.
    h.run (ProcessorHarness::noise (2, 400 * 240));
    EXPECT_GE (h.processor.getOfflineTickCount(), 57);
    EXPECT_LE (h.processor.getOfflineTickCount(), 60);
    const auto afterBounce = h.processor.getControlTickCount();
    varneq::test::pumpMessages (200);
    EXPECT_EQ (h.processor.getControlTickCount(), afterBounce);

    // Back at the clock's pace: within a fifth of a second or two the timer has the ticks again.
    for (int i = 0; i < 80; ++i)
    {
        h.run (block());
        varneq::test::pumpMessages (9);
    }
    const auto offlineTicks = h.processor.getOfflineTickCount();
    const auto ticks = h.processor.getControlTickCount();
    for (int i = 0; i < 30; ++i)
    {
        h.run (block());
        varneq::test::pumpMessages (9);
    }
    EXPECT_EQ (h.processor.getOfflineTickCount(), offlineTicks);
    EXPECT_GT (h.processor.getControlTickCount(), ticks);
}

TEST (ProcessorShell, UndoStepsHoldTheParameterValuesSetBeforeThem)
{
    // Parameter values reach the state tree (and the undo manager) on the value-tree state's own
    // timer; beginUndoStep writes them first, so each lands in the step during which it was set.
    ProcessorHarness h;
    auto& undo = h.processor.getUndoManager();
    auto outGain = [&] { return h.processor.getParameterState().getRawParameterValue ("outGain")->load(); };
    undo.clearUndoHistory();

    h.processor.beginUndoStep();
    h.setParam ("outGain", 6.0f);
    h.processor.beginUndoStep();
    h.setParam ("outGain", -3.0f);
    h.processor.beginUndoStep();

    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (outGain(), 6.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (outGain(), 0.0f);
    EXPECT_FALSE (undo.canUndo());
    ASSERT_TRUE (undo.redo());
    EXPECT_FLOAT_EQ (outGain(), 6.0f);
}
