// varneq-make-demo and the demo clip committed with the project.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace varneq::test::tools;

namespace
{
float rms (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getRMSLevel (channel, 0, buffer.getNumSamples());
}
} // namespace

TEST (MakeDemo, WritesAShortStereoClipAt48kHz16Bit)
{
    TempFolder folder;
    const auto run = runMakeDemo ({ (folder / "demo.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto clip = readAudio (folder / "demo.wav");
    ASSERT_EQ (clip.samples.getNumChannels(), 2);
    EXPECT_EQ (clip.sampleRate, 48000.0);
    EXPECT_EQ (clip.bitsPerSample, 16);
    EXPECT_NEAR (clip.samples.getNumSamples() / clip.sampleRate, 4.0, 0.5);

    // Loud enough to hear the effect, never clipped, and different on the two sides.
    const float peak = clip.samples.getMagnitude (0, clip.samples.getNumSamples());
    EXPECT_GT (peak, 0.5f);
    EXPECT_LT (peak, 0.999f);
    EXPECT_GT (rms (clip.samples, 0), 0.05f);
    EXPECT_GT (rms (clip.samples, 1), 0.05f);
    juce::AudioBuffer<float> right (1, clip.samples.getNumSamples());
    right.copyFrom (0, 0, clip.samples, 1, 0, clip.samples.getNumSamples());
    juce::AudioBuffer<float> left (1, clip.samples.getNumSamples());
    left.copyFrom (0, 0, clip.samples, 0, 0, clip.samples.getNumSamples());
    EXPECT_GT (maxDifference (left, 0, right, 0, left.getNumSamples()), 0.01f);

    // It starts and ends quietly (short fades), so a loop or a render does not click.
    EXPECT_LT (clip.samples.getMagnitude (0, 4), 0.01f);
    EXPECT_LT (clip.samples.getMagnitude (clip.samples.getNumSamples() - 4, 4), 0.01f);
}

TEST (MakeDemo, IsDeterministicAndMatchesTheCommittedClip)
{
    TempFolder folder;
    ASSERT_EQ (runMakeDemo ({ (folder / "a.wav").getFullPathName() }).exitCode, 0);
    ASSERT_EQ (runMakeDemo ({ (folder / "b.wav").getFullPathName() }).exitCode, 0);

    juce::MemoryBlock a, b;
    ASSERT_TRUE ((folder / "a.wav").loadFileAsData (a));
    ASSERT_TRUE ((folder / "b.wav").loadFileAsData (b));
    EXPECT_EQ (a, b);

    // Another compiler or optimisation level may move a rounding by one step, no more.
    const auto generated = readAudio (folder / "a.wav");
    const auto committed = readAudio (demoAsset());
    ASSERT_EQ (committed.samples.getNumChannels(), generated.samples.getNumChannels());
    ASSERT_EQ (committed.samples.getNumSamples(), generated.samples.getNumSamples());
    EXPECT_LE (maxDifference (committed.samples, 0, generated.samples, 0, generated.samples.getNumSamples()),
               1.0f / 32768.0f + 1.0e-7f);
    EXPECT_LT (demoAsset().getSize(), 1024 * 1024);
}

TEST (MakeDemo, WithoutAnOutputFileItFails)
{
    const auto run = runMakeDemo ({});
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("usage")) << run.output;
}
