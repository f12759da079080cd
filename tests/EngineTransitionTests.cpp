// Engine transitions in real time: the control tick runs from the processor's timer between blocks,
// as in a host, while bands are dragged and swept. What is measured is the sound (no click, the
// right level at the end), the engine each band lands in, and that the audio thread never allocates.
#include "support/AllocationCounter.h"
#include "support/EngineRender.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace varneq::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Real-time playback of a steady tone, one block at a time. After each block the message loop runs
// for about the block's duration, so the timer's control ticks fall between blocks as they would in a
// host, and the state of one band's engine is noted.
struct LivePlayback
{
    struct Moment
    {
        int64_t ticks;   // control ticks so far
        int kind;        // engine kind of the watched band
        juce::uint32 ms; // millisecond clock
        int64_t swaps;   // kernel swaps so far
        bool pending;    // a kernel is posted and not yet crossfaded in
    };

    LivePlayback (double hz, float level) : toneHz (hz), amplitude (level) {}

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
        const auto& fir = rig.processor.getFirEngine();
        moments.push_back ({ rig.processor.getControlTickCount(), rig.processor.getSlot (watched).getKind(),
                             juce::Time::getMillisecondCounter(), fir.getConvolution().getSwapCount(), fir.isPending() });
    }

    void blocks (int count)
    {
        for (int i = 0; i < count; ++i)
            block();
    }

    // Plays until the kernel for the current settings has been crossfaded in.
    void settle (int maxBlocks = 500)
    {
        for (int i = 0; i < maxBlocks; ++i)
        {
            block();
            if (rig.kernelSettled() && moments.back().swaps > 0)
                return;
        }
        ADD_FAILURE() << "the kernel never settled";
    }

    // No click anywhere from `from` on: no sample-to-sample step larger than a sine of the output's own
    // peak at the tone's frequency makes, and nothing above 4 kHz beyond the tone's own faint leak.
    void expectNoClick (size_t from) const
    {
        double peak = 0.0;
        for (size_t i = from; i < out.size(); ++i)
            peak = std::max (peak, (double) std::abs (out[i]));
        EXPECT_LT (largestStep (out, from, out.size()), 1.05 * peak * 2.0 * M_PI * toneHz / kRate);
        EXPECT_LT (highPassedPeak (out, 4000.0, kRate, from, out.size()), 5e-4);
    }

    double toneHz;
    float amplitude;
    int watched = 0;
    EngineRig rig { false };
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int64_t phase = 0;
    std::vector<float> out;
    std::vector<Moment> moments;
    int64_t allocations = 0;
    bool finite = true;
};

using namespace varneq::params; // shape numbers
} // namespace

TEST (EngineTransitions, DraggedFirBandMovesToItsSlotAndBackWithoutAClick)
{
    LivePlayback play (400.0, 0.3f);
    play.rig.setBand (0, { bell, 500.0f, 6.0f, 1.0f });
    play.rig.prepare();
    play.settle();
    play.blocks (20);
    ASSERT_EQ (play.moments.back().kind, 0);

    // The user grabs the handle and drags the frequency up, one step per block, inside a gesture.
    auto& processor = play.rig.processor;
    auto* freq = processor.getParameterState().getParameter ("b0_freq");
    processor.setDisplayDrag (true);
    freq->beginChangeGesture();
    const auto ticksBeforeDrag = play.moments.back().ticks;
    const size_t dragStart = play.moments.size();
    juce::uint32 lastMoveMs = 0;
    for (int step = 1; step <= 30; ++step)
    {
        play.rig.setBandParam (0, "freq", 500.0f + 10.0f * (float) step);
        lastMoveMs = juce::Time::getMillisecondCounter();
        play.block();
    }
    // ... and holds it still, well beyond the 300 ms after the last movement.
    play.blocks (60);
    freq->endChangeGesture();
    processor.setDisplayDrag (false);
    const auto releaseMs = juce::Time::getMillisecondCounter();
    const auto swapsAtRelease = play.moments.back().swaps;
    const size_t release = play.moments.size();

    size_t backInKernel = 0;
    for (int i = 0; i < 400 && backInKernel == 0; ++i)
    {
        play.block();
        if (play.moments.back().kind == 0)
            backInKernel = play.moments.size() - 1;
    }
    ASSERT_NE (backInKernel, 0u) << "the band never returned to the kernel";
    play.blocks (50);

    // The first tick that saw the movement made it kind 7; it stayed 7 as long as the drag lasted.
    size_t firstTick = dragStart;
    while (play.moments[firstTick].ticks == ticksBeforeDrag)
        ++firstTick;
    for (size_t i = firstTick; i < backInKernel; ++i)
        ASSERT_EQ (play.moments[i].kind, 7) << "block " << i - dragStart << " of the drag";

    // Back to kind 0 only after the release, 300 ms without movement, and a kernel with the band
    // crossfaded in; then for good.
    const auto& back = play.moments[backInKernel];
    EXPECT_GT (backInKernel, release);
    EXPECT_GE (back.ms, releaseMs);
    EXPECT_GE (back.ms - lastMoveMs, 300u);
    EXPECT_GT (back.swaps, swapsAtRelease);
    EXPECT_FALSE (back.pending);
    for (size_t i = backInKernel; i < play.moments.size(); ++i)
        ASSERT_EQ (play.moments[i].kind, 0) << i;

    // The kernel renders the band where it was dropped: the tone sits at the model's level.
    const auto model = play.rig.modelBands (1);
    EXPECT_NEAR (play.rig.processor.paramValue (0, "freq"), 800.0f, 0.5f);
    const size_t end = play.out.size();
    EXPECT_NEAR (toDb (toneAmplitude (play.out, 400.0, kRate, end - 24000, end) / 0.3), modelDb (model, 400.0, false),
                 0.05);

    play.expectNoClick ((size_t) kRate);
    EXPECT_TRUE (play.finite);
    EXPECT_EQ (play.allocations, 0);
}

TEST (EngineTransitions, ADraggedFirBandAmongSmoothBandsHandsOverWithoutAClickOrAJump)
{
    // A FIR bell dragged under a smooth bell that overlaps it: its slot takes over from the kernel in
    // the chain, the two multiplying; held still, the tone sits at the curve's level
    // (within the smooth band's own fit) while the band is still in its slot, and again once the
    // kernel holds it. No click on the way (the tone is quiet enough that the two boosts bring the
    // output to the level the click check is made for).
    LivePlayback play (500.0, 0.15f);
    play.rig.setBand (0, { bell, 600.0f, 6.0f, 1.0f, 0.0f, 1, true });
    play.rig.setBand (1, { bell, 400.0f, 6.0f, 1.0f });
    play.rig.prepare();
    play.settle();
    play.blocks (20);
    play.watched = 1;

    auto& processor = play.rig.processor;
    auto* freq = processor.getParameterState().getParameter ("b1_freq");
    processor.setDisplayDrag (true);
    freq->beginChangeGesture();
    for (int step = 1; step <= 20; ++step)
    {
        play.rig.setBandParam (1, "freq", 400.0f + 5.0f * (float) step);
        play.block();
    }
    play.blocks (60); // held still, mouse down: the band stays in its slot, its handover long over
    ASSERT_EQ (play.moments.back().kind, 7);
    ASSERT_EQ (processor.getSlot (1).control.fadeTarget.load(), 1.0f);
    ASSERT_EQ (processor.getSlot (1).control.fadeDir.load(), 0);
    const auto model = play.rig.modelBands (2);
    const double curve = modelDb (model, 500.0, false);
    size_t end = play.out.size();
    EXPECT_NEAR (toDb (toneAmplitude (play.out, 500.0, kRate, end - 12000, end) / 0.15), curve, 0.1) << "in its slot";

    freq->endChangeGesture();
    processor.setDisplayDrag (false);
    for (int i = 0; i < 400 && play.moments.back().kind != 0; ++i)
        play.block();
    ASSERT_EQ (play.moments.back().kind, 0) << "the band never returned to the kernel";
    play.blocks (50);
    end = play.out.size();
    EXPECT_NEAR (toDb (toneAmplitude (play.out, 500.0, kRate, end - 12000, end) / 0.15), curve, 0.1) << "in the kernel";

    play.expectNoClick ((size_t) kRate);
    EXPECT_TRUE (play.finite);
    EXPECT_EQ (play.allocations, 0);
}

TEST (EngineTransitions, KernelSwapsWhileAGainIsSweptAreSmooth)
{
    // A FIR low shelf whose gain is automated up to +9 dB and back: the kernel is rebuilt tick after
    // tick and crossfaded each time, the band stays in the kernel, and the tone never clicks.
    LivePlayback play (100.0, 0.3f);
    play.rig.setBand (0, { lowShelf, 300.0f, 0.0f, 0.7f });
    play.rig.prepare();
    play.settle();
    play.blocks (20);
    const auto swapsBefore = play.moments.back().swaps;

    for (int step = 0; step <= 150; ++step)
    {
        play.rig.setBandParam (0, "gain", 9.0f * (float) std::sin (M_PI * step / 150.0));
        play.block();
    }
    play.settle();
    play.blocks (50);

    EXPECT_GE (play.moments.back().swaps - swapsBefore, 5);

    for (const auto& m : play.moments)
        ASSERT_EQ (m.kind, 0);
    // Once the gain stops, the kernel glides the rest of the way and lands on it exactly: 0 dB, the
    // tone at its own level.
    const size_t end = play.out.size();
    EXPECT_NEAR (toDb (toneAmplitude (play.out, 100.0, kRate, end - 24000, end) / 0.3), 0.0, 0.05);

    play.expectNoClick ((size_t) kRate);
    EXPECT_TRUE (play.finite);
    EXPECT_EQ (play.allocations, 0);
}

TEST (EngineTransitions, SteadyStateProcessingDoesNotAllocateWithBandsInEveryEngine)
{
    struct Scene
    {
        const char* name;
        std::vector<BandSettings> bands;
        std::vector<int> kinds; // expected engine kind per band
    };
    std::vector<BandSettings> firBells;
    for (int b = 0; b < 8; ++b)
        firBells.push_back ({ bell, 60.0f * std::pow (1.6f, (float) b), b % 2 == 0 ? 4.0f : -3.0f, 1.5f });

    const std::vector<Scene> scenes {
        { "eight FIR bells", firBells, std::vector<int> (8, 0) },
        { "every kind",
          {
              { bell, 100.0f, 4.0f, 1.0f },                                            // FIR
              { brownian, 300.0f, 6.0f, 2.0f },                                        // 1
              { runawayRes, 700.0f, 6.0f, 6.0f },                                      // 2
              { bell, 1200.0f, 6.0f, 1.0f, 30.0f, 2, false, 0.0f, 0.5f, 1 },           // 3 Freq Shift
              { bell, 1500.0f, 6.0f, 1.0f, 5.0f, 1, false, 0.0f, 0.5f, 0, true },      // 4 parallel fold
              { bell, 2000.0f, 6.0f, 1.0f, 0.5f, 1, false, 0.0f, 0.5f, 2 },            // 5 Shep
              { bell, 2500.0f, 3.0f, 1.0f, 0.5f, 3, false, 0.0f, 0.5f, 3 },            // 6 FFT, 4096
              { bell, 3000.0f, -6.0f, 2.0f, -4.0f, 1, true },                          // 7 bell
              { bell, 4000.0f, 3.0f, 1.0f, 0.5f, 1, false, 0.0f, 0.5f, 4 },            // 8 Transient
              { lowShelf, 150.0f, 3.0f, 0.7f, 2.0f, 1, true },                         // 7 shelf
              { highShelf, 8000.0f, -3.0f, 0.7f, -2.0f, 1, true },                     // 7 shelf
              { tilt, 1000.0f, 2.0f, 0.7f, 3.0f, 1, true },                            // 7 tilt
              { lowCut, 40.0f, 0.0f, 0.707f, 4.0f, 1, true, 0.0f, 0.375f },            // 7 cut
              { highCut, 15000.0f, 0.0f, 0.707f, 4.0f, 1, true, 0.0f, 1.0f },          // 7 cut
              { notch, 5000.0f, 0.0f, 4.0f, 3.0f },                                    // 7, and in the kernel
          },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 7, 7, 7, 7, 7 } },
    };
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        LivePlayback play (440.0, 0.3f);
        for (size_t b = 0; b < scene.bands.size(); ++b)
            play.rig.setBand ((int) b, scene.bands[b]);
        play.rig.prepare();
        play.settle();
        // Past the 300 ms the idle convolution is kept warm after a swap: the steady state.
        play.blocks (40);
        for (size_t b = 0; b < scene.kinds.size(); ++b)
            EXPECT_EQ (play.rig.processor.getSlot ((int) b).getKind(), scene.kinds[b]) << "band " << b;

        const auto before = play.allocations;
        play.blocks (60);
        EXPECT_EQ (play.allocations - before, 0);
        EXPECT_EQ (play.allocations, 0); // not even while the first kernel was loaded and swapped in
        EXPECT_TRUE (play.finite);
    }
}

TEST (EngineTransitions, ABandSwitchedOnDuringPlaybackSoundsCompleteAfterOneTickAndItsFade)
{
    // Nothing used at first, so no band has storage; then a smooth-fold bell at the tone is switched
    // on mid-playback (with a range that keeps the latency where it is). Its storage comes with the
    // first tick that sees it: from that tick plus the slot's fades on, the tone is as loud as it is
    // a second later.
    LivePlayback play (1000.0, 0.25f);
    play.rig.prepare();
    play.blocks (30);
    const auto ticksBefore = play.moments.back().ticks;
    play.rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f, 0.0f, 1, true });
    const size_t switched = play.moments.size();
    play.blocks (150);

    size_t firstTick = switched;
    while (firstTick < play.moments.size() && play.moments[firstTick].ticks == ticksBefore)
        ++firstTick;
    ASSERT_LT (firstTick + 8, play.moments.size());
    EXPECT_EQ (play.moments[firstTick].kind, 7);
    const size_t completeFrom = (firstTick + 3) * (size_t) kBlock; // one more block, then 20 ms of fades
    const size_t end = play.out.size();
    const double early = toneAmplitude (play.out, 1000.0, kRate, completeFrom, completeFrom + 2048);
    const double late = toneAmplitude (play.out, 1000.0, kRate, end - 2048, end);
    EXPECT_GT (late, 0.25 * 1.5); // the band is heard
    EXPECT_NEAR (toDb (early), toDb (late), 0.2);
    EXPECT_TRUE (play.finite);
    EXPECT_EQ (play.allocations, 0);
    EXPECT_GT (play.rig.processor.getEngineBytes(), 0u);
}

TEST (EngineTransitions, ASmoothBellsGainSweepRisesWithoutADipWhereItsModelChangesSize)
{
    // A smooth bell's gain automated from 0 to +12 dB over two seconds, rendered offline, on a tone at
    // its centre: the tone only ever gets louder. On the way the bell's model grows from three
    // sections to five and seven; gliding the coefficients from one fit to the other had dipped the
    // band by about a decibel for some 40 ms.
    constexpr int block = 500, total = 96000;
    EngineRig rig (true, 2, kRate, block);
    rig.prepare();
    rig.setBandParam (0, "used", 1.0f);
    const auto tone = ProcessorHarness::sine (2, total, 1000.0, kRate, 0.05f);
    std::vector<float> out;
    for (int start = 0; start < total; start += block)
    {
        rig.setBandParam (0, "gain", 12.0f * (float) start / total);
        std::vector<std::vector<float>> part (2);
        for (int c = 0; c < 2; ++c)
            part[(size_t) c].assign (tone[(size_t) c].begin() + start, tone[(size_t) c].begin() + start + block);
        const auto rendered = rig.run (part);
        out.insert (out.end(), rendered[0].begin(), rendered[0].end());
    }

    double loudest = -200.0, worstDrop = 0.0;
    for (size_t from = 4800; from + 480 <= out.size(); from += 480)
    {
        const double level = toDb (toneAmplitude (out, 1000.0, kRate, from, from + 480) / 0.05);
        loudest = std::max (loudest, level);
        worstDrop = std::max (worstDrop, loudest - level);
    }
    EXPECT_GT (loudest, 10.0);
    EXPECT_LT (worstDrop, 0.1) << "dB below the loudest so far";
}
