// The threads a host runs the plug-in on, all at once: the audio thread in processBlock, the message
// thread with the processor's timer driving the control tick, and a host thread that saves and loads
// state and automates parameters (on Linux a host calls a plug-in's state functions from its own
// thread, which is not the plug-in's JUCE message thread). Meant for ThreadSanitizer
// (scripts/test-tsan.sh), where any data race fails the run; without it they still check that the
// output stays finite and that every load lands.

#include "PluginProcessor.h"
#include "support/BackgroundAudio.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

void setPlain (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// A setting with bands in every engine: the kernel, smooth folds (one with feedback), a Freq Shift
// fold and an FFT fold, so the tick has kernels to design and slots to drive.
void useBands (VarnEQProcessor& p, float shift)
{
    const auto band = [&] (int b, std::initializer_list<std::pair<const char*, float>> values)
    {
        setPlain (p, VarnEQProcessor::bandParamID (b, "used"), 1.0f);
        for (const auto& [name, value] : values)
            setPlain (p, VarnEQProcessor::bandParamID (b, name), value);
    };
    band (0, { { "smoothFold", 0 }, { "gain", 6 + shift }, { "freq", 300 } });
    band (1, { { "smoothFold", 1 }, { "time", 4 + shift }, { "fb", 0.5f } });
    band (2, { { "foldMode", 1 }, { "time", 20 + shift } });
    band (3, { { "foldMode", 3 }, { "time", 0.5f } });
    band (4, { { "shape", 10 }, { "freq", 2000 + 100 * shift } });
}

// The host's audio thread: a block, then a short pause.
struct AudioThread : varneq::test::BackgroundAudio
{
    explicit AudioThread (VarnEQProcessor& p) : BackgroundAudio (p, kBlock, std::chrono::microseconds (500), 3) {}
};

// Two saved states that differ in every band used and in the serial order.
struct TwoStates
{
    juce::MemoryBlock a, b;

    TwoStates()
    {
        VarnEQProcessor source;
        useBands (source, 0.0f);
        source.getParameterState().state.setProperty ("serialOrder", "4,3,2,1,0", nullptr);
        source.getStateInformation (a);
        useBands (source, 3.0f);
        setPlain (source, "bandsSerial", 1.0f);
        source.getParameterState().state.setProperty ("serialOrder", "1,0", nullptr);
        source.getStateInformation (b);
    }
};
} // namespace

TEST (PlaybackConcurrency, ControlTickOnTheMessageThreadAgainstTheAudioThread)
{
    VarnEQProcessor p;
    p.treatAsRealTimePace(); // played flat out, as a real-time host would
    p.prepareToPlay (kRate, kBlock);
    useBands (p, 0.0f);
    p.addGrandAssign (0, "b1_time", 0.0f); // a moving fold: the tick changes its record every time

    const auto ticksBefore = p.getControlTickCount();
    {
        AudioThread audio (p);
        // The message thread automates, edits the modulation and lets the timer tick meanwhile.
        for (int round = 0; round < 60; ++round)
        {
            setPlain (p, "b0_gain", (float) (round % 12));
            setPlain (p, "b2_time", (float) (round % 50));
            setPlain (p, "bandsSerial", round % 20 < 10 ? 0.0f : 1.0f);
            p.getGrandLfo (0).rate.store (0.5f + (float) (round % 7));
            varneq::test::pumpMessages (10);
        }
        while (audio.blocksDone() < 100)
            varneq::test::pumpMessages (5);
        audio.finish();
        EXPECT_TRUE (audio.outputWasFinite());
    }
    EXPECT_GT (p.getControlTickCount() - ticksBefore, 5);
    EXPECT_EQ (p.getOfflineTickCount(), 0);
}

TEST (PlaybackConcurrency, StateLoadsFromAHostThreadDuringPlayback)
{
    const TwoStates states;
    VarnEQProcessor p;
    p.treatAsRealTimePace(); // played flat out, as a real-time host would
    p.prepareToPlay (kRate, kBlock);

    std::atomic<bool> hostDone { false };
    {
        AudioThread audio (p);
        // The host thread: loads, saves and automates, while the message thread runs the timer.
        std::thread host ([&]
        {
            juce::MemoryBlock saved;
            for (int round = 0; round < 40; ++round)
            {
                const auto& state = round % 2 == 0 ? states.a : states.b;
                p.setStateInformation (state.getData(), (int) state.getSize());
                p.getStateInformation (saved);
                setPlain (p, "b0_freq", 200.0f + (float) round);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            p.setStateInformation (states.b.getData(), (int) states.b.getSize());
            hostDone.store (true);
        });
        while (! hostDone.load() || audio.blocksDone() < 50)
            varneq::test::pumpMessages (5);
        host.join();
        varneq::test::pumpMessages (100); // a few ticks after the last load
        audio.finish();
        EXPECT_TRUE (audio.outputWasFinite());
    }

    // The last load landed whole: the serial routing, its band order and the bands.
    EXPECT_TRUE (p.isSerialRouting());
    EXPECT_EQ (p.getSerialOrder (0), 1);
    EXPECT_EQ (p.getSerialOrder (1), 0);
    EXPECT_EQ (p.getSerialOrder (2), 2);
    EXPECT_NEAR (p.paramValue (1, "time"), 7.0f, 1e-4f);
}

TEST (PlaybackConcurrency, StateLoadsWhileRenderingOffline)
{
    const TwoStates states;
    VarnEQProcessor p;
    p.treatAsRealTimePace(); // played flat out, as a real-time host would
    p.prepareToPlay (kRate, kBlock);
    p.setNonRealtime (true);

    const auto ticksBefore = p.getOfflineTickCount();
    {
        AudioThread audio (p);
        for (int round = 0; round < 30; ++round)
        {
            const auto& state = round % 2 == 0 ? states.a : states.b;
            p.setStateInformation (state.getData(), (int) state.getSize());
            varneq::test::pumpMessages (5); // the timer leaves the tick to the render
        }
        while (audio.blocksDone() < 100)
            varneq::test::pumpMessages (5);
        audio.finish();
        EXPECT_TRUE (audio.outputWasFinite());
    }
    EXPECT_GT (p.getOfflineTickCount() - ticksBefore, 5);
}

TEST (PlaybackConcurrency, PrepareAgainFromAHostThreadWhileTheTimerTicks)
{
    // A host thread prepares for another rate and block size and plays a little, again and again,
    // while the message thread's timer keeps running the control tick, which designs kernels for
    // the rate and posts them into the engine being prepared.
    VarnEQProcessor p;
    useBands (p, 0.0f);
    setPlain (p, "b1_range", 4.0f);
    setPlain (p, "b1_rangeMs", 400.0f); // a long latency, so long kernels

    std::atomic<bool> hostDone { false };
    std::atomic<bool> outputFinite { true };
    std::thread host ([&]
    {
        const double rates[] = { 44100.0, 96000.0, 22050.0, 48000.0 };
        const int blocks[] = { 64, 512, 1024, 256 };
        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        juce::Random random (9);
        for (int round = 0; round < 24; ++round)
        {
            const int block = blocks[round % 4];
            p.treatAsRealTimePace(); // played flat out, as a real-time host would
            p.prepareToPlay (rates[round % 4], block);
            for (int i = 0; i < 12; ++i)
            {
                buffer.setSize (2, block, false, false, true);
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < block; ++s)
                        buffer.setSample (c, s, 0.25f * (2.0f * random.nextFloat() - 1.0f));
                p.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    if (! std::isfinite (buffer.getMagnitude (c, 0, block)))
                        outputFinite.store (false);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }
        hostDone.store (true);
    });
    while (! hostDone.load())
        varneq::test::pumpMessages (5);
    host.join();
    EXPECT_TRUE (outputFinite.load());
    EXPECT_EQ (p.getCurrentSampleRate(), 48000.0);
}

TEST (PlaybackConcurrency, InstancesMadeAndDestroyedOnAHostThreadWhileTheTimerTicks)
{
    // Hosts such as JUCE's LV2 host make a new instance on their own thread whenever the rate
    // changes and destroy the old one there, while the plug-in's message thread runs the timers.
    std::atomic<bool> hostDone { false };
    std::atomic<int> instancesHeard { 0 };
    std::atomic<bool> outputFinite { true };
    std::thread host ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int round = 0; round < 12; ++round)
        {
            auto p = std::make_unique<VarnEQProcessor>();
            useBands (*p, (float) round);
            p->treatAsRealTimePace(); // played flat out, as a real-time host would
            p->prepareToPlay (round % 2 == 0 ? 48000.0 : 96000.0, 256);
            bool heard = false;
            for (int i = 0; i < 20; ++i)
            {
                buffer.clear();
                buffer.setSample (0, 0, 1.0f); // a click every block: the output must carry them
                p->processBlock (buffer, midi);
                const float level = buffer.getMagnitude (0, 0, 256);
                outputFinite.store (outputFinite.load() && std::isfinite (level));
                heard = heard || level > 0.01f;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            instancesHeard.fetch_add (heard ? 1 : 0);
            p.reset();
        }
        hostDone.store (true);
    });
    while (! hostDone.load())
        varneq::test::pumpMessages (5);
    host.join();
    EXPECT_TRUE (outputFinite.load());
    EXPECT_EQ (instancesHeard.load(), 12);
}

TEST (PlaybackConcurrency, ConstructionOnAHostThreadWhileTheMessageThreadRunsTimers)
{
    // JUCE's parameter state starts its flush timer before it has added its parameters. JUCE's timer
    // thread counts the time the message thread was busy against every timer, a new one included:
    // when the message thread comes back from a callback that took longer than the new timer's
    // period, that timer fires at once. So the message thread here runs a fast timer (keeping the
    // timer thread waiting for it) and is kept busy for a little longer than the parameter state's
    // period while the host thread builds an instance; the flush then lands a chosen time into the
    // construction. Sweeping that time over the whole construction finds any moment at which the
    // message thread could touch an instance being built.
    struct Ticker : juce::Timer
    {
        void timerCallback() override {}
    } ticker;
    ticker.startTimer (1);

    constexpr double kBusyMs = 105.0;
    constexpr int kSteps = 60;
    std::atomic<int> built { 0 };
    std::atomic<bool> hostDone { false };
    std::thread host ([&]
    {
        const auto construct = [&]
        {
            auto p = std::make_unique<VarnEQProcessor>();
            if (p->getParameters().size() == 395)
                built.fetch_add (1);
        };
        const auto start = juce::Time::getMillisecondCounterHiRes();
        construct();
        const double constructionMs = juce::Time::getMillisecondCounterHiRes() - start;

        for (int step = 0; step < kSteps; ++step)
        {
            juce::WaitableEvent busy;
            juce::MessageManager::callAsync ([&busy, kBusyMs]
            {
                busy.signal();
                std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (kBusyMs));
            });
            busy.wait();
            const double flushAfterMs = constructionMs * step / kSteps;
            std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (kBusyMs - flushAfterMs));
            construct();
        }
        hostDone.store (true);
    });
    while (! hostDone.load())
        varneq::test::pumpMessages (5);
    host.join();
    EXPECT_EQ (built.load(), kSteps + 1);
}
