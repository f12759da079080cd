// The band storage the engine makes for what the bands need, seen through the processor: extreme
// rates and block sizes, and a state that asks for everything at once.
#include "support/EngineRender.h"

#include <gtest/gtest.h>

using namespace varneq::test;

TEST (EngineStorage, AStateNeedingEverythingAtOnceAtExtremeRatesAndBlocks)
{
    // All 20 bands switched on by one state load: half folding by up to +-1000 ms, half FFT folds at
    // the largest frame. Offline, the first block already has its storage; the output stays finite
    // and bounded, and the storage is what the bands ask for and no more than that.
    EngineRig source;
    for (int b = 0; b < 20; ++b)
    {
        source.setBand (b, { 0, 60.0f * (float) (b + 1), 6.0f, 1.0f, b % 2 == 0 ? 800.0f : 0.5f, 4, true });
        source.setBandParam (b, "rangeMs", 1000.0f);
        source.setBandParam (b, "rangeHz", 16384.0f);
        source.setBandParam (b, "foldMode", b % 2 == 0 ? 0.0f : 3.0f);
    }
    juce::MemoryBlock state;
    source.processor.getStateInformation (state);

    struct Case
    {
        double rate;
        int block;
    };
    for (const Case c : { Case { 384000.0, 1 }, Case { 22050.0, 4096 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.block);
        EngineRig rig (true, 2, c.rate, c.block);
        rig.processor.setStateInformation (state.getData(), (int) state.getSize());
        rig.prepare();
        const auto engineBytes = rig.processor.getEngineBytes();

        const int length = std::max (8192, (int) (0.05 * c.rate));
        Signal noise (2, std::vector<float> ((size_t) length));
        juce::Random random (5);
        for (auto& channel : noise)
            for (auto& x : channel)
                x = random.nextFloat() - 0.5f;
        const auto out = rig.run (noise);
        double peak = 0.0;
        for (const auto& channel : out)
            for (auto y : channel)
            {
                ASSERT_TRUE (std::isfinite (y));
                peak = std::max (peak, (double) std::abs (y));
            }
        EXPECT_LT (peak, 64.0);

        // Ten bands of 1 s latency and a fold of up to 1 s (two rings, 2 and 1 s), ten FFT bands with
        // their frame and a 1 s alignment ring: well over a megabyte a band, and the lot within four
        // times what the rings strictly need.
        const double second = 2.0 * sizeof (float) * c.rate; // one second of stereo ring
        EXPECT_GT ((double) engineBytes, 10 * 3.0 * second);
        EXPECT_LT ((double) engineBytes, 4.0 * 20 * 3.0 * second + 64.0e6);
    }
}
