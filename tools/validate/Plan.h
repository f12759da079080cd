#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Which host configurations one validation run goes through. Each configuration is one preparation
// of the plug-in: a sample rate, a block size (or a stream of varying sizes), a main layout, a
// sidechain setting and real-time or offline processing.
namespace varneq::validate
{
constexpr double kSampleRates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int kBlockSizes[] = { 1, 7, 64, 512, 4096, 0 }; // 0: varying sizes within the run

struct Configuration
{
    int index = 0;
    double sampleRate = 48000.0;
    int blockSize = 512;   // 0: varying, up to maxBlock
    int maxBlock = 512;    // what prepareToPlay is told
    bool mono = false;     // main bus mono instead of stereo
    int sidechain = 0;     // sidechain channels: 0 off, 1 mono, 2 stereo
    bool offline = false;
    double seconds = 1.0;  // audio to play before the silence check

    juce::String describe() const;
};

// A plan of 6 x strictness configurations (at most every combination once), chosen so that every
// pair of settings across the five dimensions is covered as early as possible. The same seed and
// strictness give the same plan.
std::vector<Configuration> makePlan (juce::int64 seed, int strictness);
} // namespace varneq::validate
