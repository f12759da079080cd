// Offline renders are exact from their first sample and repeat bit for bit: the first block after
// preparation or a state load already plays the kernel of the settings, a kernel designed by a tick
// sounds from the next sample, and nothing depends on the machine's timing.

#include "presets/FactoryPresets.h"
#include "presets/PresetState.h"
#include "support/EngineRender.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varneq::test;
using namespace varneq::params;

namespace
{
// Three FIR bands, the folds' smooth engine off.
void setThreeBands (EngineRig& rig)
{
    rig.setBand (0, { bell, 300.0f, -6.0f, 1.5f });
    rig.setBand (1, { bell, 2500.0f, 6.0f, 1.0f });
    rig.setBand (2, { highShelf, 6000.0f, 4.0f, 0.7f });
}

// An impulse at the very first sample of a fresh render.
std::vector<float> firstSampleImpulseResponse (EngineRig& rig, int length)
{
    Signal impulse ((size_t) rig.numChannels, std::vector<float> ((size_t) length));
    for (auto& channel : impulse)
        channel[0] = 1.0f;
    return rig.run (impulse)[0];
}
void loadFactoryPreset (EngineRig& rig, const char* name)
{
    const auto* preset = varneq::presets::findFactoryPreset (name);
    ASSERT_NE (preset, nullptr) << name;
    varneq::presets::applyPreset (rig.processor, varneq::presets::parsePresetText (preset->text), name);
}
} // namespace

TEST (OfflineRender, AnImpulseAtTheFirstSampleHearsTheWholeEq)
{
    for (const bool linearPhase : { true, false })
    {
        SCOPED_TRACE (linearPhase ? "linear phase" : "minimum phase");
        EngineRig rig;
        rig.setParam ("linPhase", linearPhase ? 1.0f : 0.0f);
        setThreeBands (rig);
        rig.prepare();
        const auto h = firstSampleImpulseResponse (rig, 16384);
        EXPECT_LT (worstDeviationDb (h, rig.modelBands (3), 30.0, 16000.0, 48000.0, -200.0, false), 0.1);
    }
}

TEST (OfflineRender, TheFirstBlockAfterAStateLoadPlaysTheLoadedSettings)
{
    juce::MemoryBlock state;
    {
        EngineRig source;
        setThreeBands (source);
        source.processor.getStateInformation (state);
    }

    // Loaded between two offline ticks, after a little silence: the next block already plays it.
    EngineRig rig (true, 2, 48000.0, 500);
    rig.prepare();
    rig.run (Signal (2, std::vector<float> (1000, 0.0f)));
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    const auto h = firstSampleImpulseResponse (rig, 16384);
    EXPECT_LT (worstDeviationDb (h, rig.modelBands (3), 30.0, 16000.0, 48000.0, -200.0, false), 0.1);
}

TEST (OfflineRender, TwoRendersOfEveryEngineKindAreBitIdentical)
{
    const auto render = []
    {
        EngineRig rig;
        rig.setBand (0, { bell, 250.0f, 5.0f, 1.2f });
        rig.setBand (1, { brownian, 700.0f, 4.0f, 2.0f });
        rig.setBand (2, { runawayRes, 1500.0f, 3.0f, 4.0f, 0.0f, 1, false, 0.3f });
        BandSettings shift { highShelf, 6000.0f, 3.0f, 0.7f, 2.0f };
        shift.foldMode = foldFreqShift;
        rig.setBand (3, shift);
        BandSettings parallelFold { bell, 400.0f, -4.0f, 1.0f, 3.0f };
        parallelFold.parallel = true;
        rig.setBand (4, parallelFold);
        BandSettings shep { bell, 2000.0f, 4.0f, 1.5f, 0.2f };
        shep.foldMode = foldShep;
        rig.setBand (5, shep);
        BandSettings fft { highShelf, 9000.0f, 2.0f, 0.7f, 0.6f };
        fft.foldMode = foldFft;
        rig.setBand (6, fft);
        rig.setBand (7, { lowShelf, 120.0f, 4.0f, 0.8f, -3.0f, 1, true });
        BandSettings transient { bell, 3000.0f, 3.0f, 1.0f, 0.5f };
        transient.foldMode = foldTransient;
        rig.setBand (8, transient);
        rig.setParam ("b0_lfoDepth", 0.5f); // the FIR band moves: kernels are redesigned during the render
        rig.prepare();
        return rig.run (ProcessorHarness::noise (2, 3 * 48000, 0.3f, 21));
    };
    const auto first = render();
    const auto second = render();
    ASSERT_EQ (first.size(), second.size());
    for (size_t c = 0; c < first.size(); ++c)
        EXPECT_TRUE (first[c] == second[c]) << "channel " << c;
}

TEST (OfflineRender, AKernelDesignedByATickSoundsFromTheNextSample)
{
    // Blocks as long as the offline tick period: every block starts with a tick.
    EngineRig rig (true, 2, 48000.0, 1600);
    rig.setBand (0, { bell, 1000.0f, 0.0f, 1.0f });
    rig.prepare();
    rig.run (ProcessorHarness::noise (2, 16000, 0.2f, 3));
    ASSERT_FALSE (rig.processor.getFirEngine().isPending());

    const auto posted = rig.processor.getFirEngine().getPostedKernelCount();
    const auto swaps = rig.processor.getFirEngine().getSwapCount();
    rig.setBandParam (0, "gain", 9.0f);
    rig.run (ProcessorHarness::noise (2, 1600, 0.2f, 4)); // one block
    EXPECT_EQ (rig.processor.getFirEngine().getPostedKernelCount(), posted + 1);
    const float position = rig.processor.getFirEngine().getPosition();
    EXPECT_GT (position, 0.5f); // 1600 samples into a crossfade of at most 2160
    EXPECT_TRUE (position == 1.0f || rig.processor.getFirEngine().isPending());
    rig.run (ProcessorHarness::noise (2, 1600, 0.2f, 5));
    EXPECT_EQ (rig.processor.getFirEngine().getSwapCount(), swaps + 1);
}

TEST (OfflineRender, RendersAgreeAtEveryBlockSize)
{
    // Scenes whose sound changes with the control tick: a band LFO, automatic gain on a level that
    // changes, and two factory presets that move. A render cut into blocks of any size is the same.
    struct Scene
    {
        const char* name;
        std::function<void (EngineRig&)> set;
    };
    const Scene scenes[] = {
        { "band LFO",
          [] (EngineRig& rig)
          {
              rig.setBand (0, { bell, 800.0f, 8.0f, 1.5f });
              rig.setBandParam (0, "lfoDepth", 0.5f);
              rig.setBandParam (0, "lfoRate", 2.0f);
          } },
        { "automatic gain",
          [] (EngineRig& rig)
          {
              rig.setBand (0, { bell, 2000.0f, 9.0f, 0.8f });
              rig.setParam ("agc", 1.0f);
          } },
        { "Slow Sweep", [] (EngineRig& rig) { loadFactoryPreset (rig, "Slow Sweep"); } },
        { "Duck The Lows", [] (EngineRig& rig) { loadFactoryPreset (rig, "Duck The Lows"); } },
    };

    // Noise whose level steps every half second, so that followers and the automatic gain move.
    auto input = ProcessorHarness::noise (2, 2 * 48000, 1.0f, 17);
    for (auto& channel : input)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] *= (i / 24000) % 2 == 0 ? 0.05f : 0.4f;

    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        const auto render = [&] (int block)
        {
            EngineRig rig (true, 2, 48000.0, block);
            scene.set (rig);
            rig.prepare();
            return rig.run (input);
        };
        const auto reference = render (512);
        float peak = 0.0f;
        for (float x : reference[0])
            peak = std::max (peak, std::abs (x));
        ASSERT_GT (peak, 0.01f);
        for (const int block : { 1, 7, 64, 4096 })
        {
            const auto out = render (block);
            float worst = 0.0f;
            for (size_t c = 0; c < out.size(); ++c)
                for (size_t i = 0; i < out[c].size(); ++i)
                    worst = std::max (worst, std::abs (out[c][i] - reference[c][i]));
            EXPECT_LT (worst, 1.0e-5f) << "blocks of " << block;
        }
    }
}
