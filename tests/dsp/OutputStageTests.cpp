#include "dsp/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using varneq::OutputStage;

namespace
{
// Feeds blocks where the processed signal is `ratio` times the dry one and returns the gain
// multiplying the processed signal at the end of each block.
struct AutoGainRig
{
    static constexpr int block = 480;
    OutputStage stage;
    varneq::DryDelayRing ring;
    std::vector<float> dry = std::vector<float> (block), wet = std::vector<float> (block);
    juce::Random random { 3 };

    AutoGainRig()
    {
        stage.prepare (48000.0, {});
        ring.prepare (48000.0, block);
    }

    float runBlock (float ratio, bool agcOn)
    {
        for (int i = 0; i < block; ++i)
        {
            dry[(size_t) i] = 0.3f * (2.0f * random.nextFloat() - 1.0f);
            wet[(size_t) i] = ratio * dry[(size_t) i];
        }
        ring.writeBlock (dry.data(), nullptr, block);
        float* w[1] = { wet.data() };
        OutputStage::Settings s;
        s.autoGain = agcOn;
        stage.process (w, 1, block, ring, s);
        // Recover the applied gain from the last sample (the stage only scales here).
        return wet[block - 1] / (ratio * dry[block - 1]);
    }
};
} // namespace

TEST (OutputStage, AutomaticGainMatchesLevelsWithinTwelveDecibels)
{
    const struct
    {
        float ratio;
        float expectedGain;
    } cases[] = {
        { 0.5f, 2.0f },                            // 6 dB quieter: fully compensated
        { 2.0f, 0.5f },                            // 6 dB louder
        { 0.01f, std::pow (10.0f, 12.0f / 20.0f) }, // 40 dB quieter: limited to +12 dB
        { 100.0f, std::pow (10.0f, -12.0f / 20.0f) } // 40 dB louder: limited to -12 dB
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        AutoGainRig rig;
        float gain = 1.0f;
        float largest = 0.0f, smallest = 100.0f;
        for (int b = 0; b < 500; ++b) // 5 s
        {
            gain = rig.runBlock (c.ratio, true);
            largest = std::max (largest, gain);
            smallest = std::min (smallest, gain);
        }
        EXPECT_NEAR (gain / c.expectedGain, 1.0f, 0.03f);
        EXPECT_LE (largest, std::pow (10.0f, 12.0f / 20.0f) * 1.0001f);
        EXPECT_GE (smallest, std::pow (10.0f, -12.0f / 20.0f) * 0.9999f);
    }
}

TEST (OutputStage, AutomaticGainReturnsToUnityOverEightyMilliseconds)
{
    AutoGainRig rig;
    for (int b = 0; b < 500; ++b)
        rig.runBlock (0.25f, true);
    ASSERT_GT (rig.stage.currentAutoGain(), 3.5f);

    // 80 ms at 48 kHz is 3840 samples, eight 480-sample blocks: halfway after four, unity after eight.
    std::vector<float> gains;
    for (int b = 0; b < 10; ++b)
    {
        rig.runBlock (0.25f, false);
        gains.push_back (rig.stage.currentAutoGain());
    }
    EXPECT_GT (gains[3], 1.5f);
    EXPECT_LT (gains[3], 3.0f);
    EXPECT_GT (gains[6], 1.0f);
    EXPECT_FLOAT_EQ (gains[7], 1.0f);
    EXPECT_FLOAT_EQ (gains[9], 1.0f);
}

TEST (OutputStage, SilentProcessedPathFallsBackToUnity)
{
    // While the processed estimate decays from its start value the gain may rise (silence times any
    // gain is still silence); once it is below the floor the target is 0 dB.
    AutoGainRig rig;
    for (int b = 0; b < 500; ++b)
        rig.runBlock (0.0f, true);
    EXPECT_FLOAT_EQ (rig.stage.targetAutoGain(), 1.0f);
}
