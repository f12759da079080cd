// Switching what is heard during real-time playback: a band's solo and delta on and off, from one to
// the other and from band to band, and A/B switches of the whole sound. The control tick runs from
// the processor's timer between blocks, as in a host. What is measured is the sound: no click, the
// right level once a switch is over, and that the audio thread never allocates.
#include "support/AllocationCounter.h"
#include "support/EngineRender.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace varneq::test;
using namespace varneq::params;
using varneq::ListenMode;
using varneq::ListenTarget;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// A steady tone played in real time, one block at a time, with the message loop run for about a
// block's duration after each, so that the timer's control ticks fall between blocks.
struct LiveTone
{
    LiveTone (double hz, float level) : toneHz (hz), amplitude (level) {}

    void block()
    {
        for (int i = 0; i < kBlock; ++i, ++phase)
        {
            const float x = amplitude * (float) std::sin (2.0 * M_PI * toneHz * (double) phase / kRate);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        {
            ScopedAllocationCounter counter;
            rig.processor.processBlock (buffer, midi);
            allocations += counter.allocations();
        }
        for (int i = 0; i < kBlock; ++i)
        {
            const float y = buffer.getSample (0, i);
            finite = finite && std::isfinite (y) && std::isfinite (buffer.getSample (1, i));
            out.push_back (y);
        }
        pumpMessages (10);
    }

    void blocks (int count)
    {
        for (int i = 0; i < count; ++i)
            block();
    }

    void settle()
    {
        for (int i = 0; i < 500 && ! (rig.kernelSettled() && rig.processor.getFirEngine().getSwapCount() > 0); ++i)
            block();
        ASSERT_TRUE (rig.kernelSettled()) << "the kernel never settled";
        blocks (20);
    }

    // Plays until the output plays `target` (it may still be fading in) and no A/B change waits or
    // settles (at most 3 s).
    void playUntil (ListenTarget target)
    {
        for (int i = 0; i < 300; ++i)
        {
            block();
            if (rig.processor.getPlayingListen() == target && ! rig.processor.isSoundSwitchPending())
                return;
        }
        ADD_FAILURE() << "never reached the listening asked for";
    }

    // The tone's level in dB re its input over the last `samples` of the output.
    double levelDb (size_t samples = 8192) const
    {
        const size_t end = out.size();
        return toDb (toneAmplitude (out, toneHz, kRate, end - samples, end) / amplitude);
    }

    // No click in [from, to): no sample-to-sample step larger than a sine of the output's own peak
    // at the tone's frequency makes, and nothing above 4 kHz beyond the tone's own faint leak.
    void expectNoClick (size_t from, size_t to) const
    {
        double peak = 0.0;
        for (size_t i = from; i < to; ++i)
            peak = std::max (peak, (double) std::abs (out[i]));
        EXPECT_LT (largestStep (out, from, to), 1.05 * peak * 2.0 * M_PI * toneHz / kRate);
        EXPECT_LT (highPassedPeak (out, 4000.0, kRate, from, to), 5e-4);
    }

    double toneHz;
    float amplitude;
    EngineRig rig { false };
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int64_t phase = 0;
    std::vector<float> out;
    int64_t allocations = 0;
    bool finite = true;
};
} // namespace

TEST (ListenTransitions, SoloAndDeltaSwitchWithoutAClick)
{
    // A kernel bell at the tone and a smooth low shelf below it. The user solos the bell, goes back to
    // the mix, listens to its delta, then solos it again, solos the shelf instead, and stops. Each
    // state, once reached, sounds as it should: the solo at the input's level (the tone is at the
    // bell's centre), the delta at the bell's gain minus one, the mix at the curve's level.
    LiveTone play (500.0, 0.2f);
    play.rig.setBand (0, { bell, 500.0f, 6.0f, 1.0f });
    play.rig.setBand (1, { lowShelf, 150.0f, -6.0f, 0.7f, 0.0f, 1, true });
    play.rig.prepare();
    play.settle();
    ASSERT_FALSE (play.out.empty());
    const double mixDb = modelDb (play.rig.modelBands (2), 500.0, false);
    EXPECT_NEAR (play.levelDb(), mixDb, 0.1);

    auto& p = play.rig.processor;
    const double bellGain = std::pow (10.0, varneq::bandMagnitudeDb (500.0, play.rig.modelBand (0)) / 20.0);
    struct Step
    {
        const char* what;
        int band;
        ListenMode mode;
        double lowDb, highDb; // where the tone's level lies once the step is over
    };
    const double deltaDb = toDb (bellGain - 1.0);
    const Step steps[] = {
        { "solo of the bell", 0, ListenMode::solo, -0.2, 0.2 },
        { "back to the mix", 0, ListenMode::off, mixDb - 0.1, mixDb + 0.1 },
        { "delta of the bell", 0, ListenMode::delta, deltaDb - 0.3, deltaDb + 0.3 },
        { "solo of the bell after its delta", 0, ListenMode::solo, -0.2, 0.2 },
        { "solo of the shelf instead", 1, ListenMode::solo, -200.0, -20.0 }, // far above the shelf's corner
        { "the shelf let go", 1, ListenMode::off, mixDb - 0.1, mixDb + 0.1 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        p.setBandListen (step.band, step.mode);
        const auto target = ListenTarget::of (step.mode, step.band);
        play.playUntil (target);
        play.blocks (30);
        EXPECT_EQ (p.getPlayingListen(), target);
        EXPECT_GE (play.levelDb(), step.lowDb);
        EXPECT_LE (play.levelDb(), step.highDb);
    }

    // Closing the editor stops listening.
    p.setBandListen (0, ListenMode::delta);
    play.playUntil (ListenTarget::of (ListenMode::delta, 0));
    p.setEditorOpen (false);
    play.playUntil (ListenTarget::none());
    play.blocks (30);
    EXPECT_NEAR (play.levelDb(), mixDb, 0.1);

    play.expectNoClick ((size_t) kRate, play.out.size());
    EXPECT_TRUE (play.finite);
    EXPECT_EQ (play.allocations, 0);
    EXPECT_EQ (p.getLatencySamples(), 480);
}

TEST (ListenTransitions, ABSwitchesDuringPlaybackWithoutAClick)
{
    // A: a kernel bell at the tone. B: the same bell cut instead of boosted, a smooth shelf and a band
    // whose fold range raises the latency to 100 ms, so the switch changes engines and latency at
    // once. Switching there and back (and copying A into B while B plays) never clicks, each switch is
    // one undo step, and the tone ends at the level of the sound that plays.
    LiveTone play (400.0, 0.2f);
    auto& p = play.rig.processor;
    play.rig.setBand (0, { bell, 400.0f, 6.0f, 1.0f });
    play.rig.prepare();
    play.settle();
    const double levelA = play.levelDb();
    EXPECT_NEAR (levelA, 6.0, 0.1);

    // B is dialled in while it plays (the first switch makes it a copy of A).
    p.switchSoundSlot();
    play.playUntil (ListenTarget::none());
    ASSERT_EQ (p.getSoundSlot(), VarnEQProcessor::SoundSlot::b);
    play.rig.setBand (0, { bell, 400.0f, -6.0f, 1.0f });
    play.rig.setBand (1, { lowShelf, 200.0f, 3.0f, 0.7f, 0.0f, 1, true });
    play.rig.setBand (2, { bell, 5000.0f, 0.0f, 1.0f, 0.0f, 3 });
    // The smooth shelf's delays glide to the new latency for a second or so.
    for (int i = 0; i < 200 && ! play.rig.kernelSettled(); ++i)
        play.block();
    play.blocks (150);
    ASSERT_EQ (p.getLatencySamples(), 4800);
    const double levelB = play.levelDb();
    EXPECT_LT (levelB, -4.0);

    const size_t checkedFrom = play.out.size();
    struct Step
    {
        const char* what;
        bool copy;
        VarnEQProcessor::SoundSlot slot;
        double level;
    };
    const Step steps[] = {
        { "to A", false, VarnEQProcessor::SoundSlot::a, levelA },
        { "to B", false, VarnEQProcessor::SoundSlot::b, levelB },
        { "A copied into B, which plays", true, VarnEQProcessor::SoundSlot::b, levelA },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        p.beginUndoStep();
        step.copy ? p.copySoundAToB() : p.switchSoundSlot();
        EXPECT_TRUE (p.isSoundSwitchPending()); // audio plays: the change waits for the output's duck
        play.playUntil (ListenTarget::none());
        for (int i = 0; i < 200 && ! play.rig.kernelSettled(); ++i)
            play.block();
        play.blocks (150);
        EXPECT_EQ (p.getSoundSlot(), step.slot);
        EXPECT_NEAR (play.levelDb(), step.level, 0.1);
    }

    const size_t checkedTo = play.out.size();

    // The copy is one step: undone, B's own sound plays again (an undo is made at once, as any is).
    p.getUndoManager().undo();
    play.blocks (60);
    EXPECT_EQ (p.getSoundSlot(), VarnEQProcessor::SoundSlot::b);
    EXPECT_FLOAT_EQ (p.paramValue (0, "gain"), -6.0f);

    play.expectNoClick (checkedFrom, checkedTo);
    EXPECT_TRUE (play.finite);
    EXPECT_EQ (play.allocations, 0);
}
