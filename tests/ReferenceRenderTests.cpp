// Offline renders compared with reference renders stored in tests/data: the demo clip with the
// settings the set-up script renders it with, and a scene with a band in every engine kind. They
// guard the block flow and the control tick against changes of sound when code moves around.
//
// To store new references after an intended change of sound, run the test binary with
// VARNEQ_WRITE_REFERENCE_RENDERS=1 and commit the rewritten files.

#include "params/Parameters.h"
#include "support/EngineRender.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

using namespace varneq::test;
using namespace varneq::params;

namespace
{
// Every this many samples of each channel goes into the reference, to keep the files small.
constexpr int kStride = 16;
// Offline renders differ from run to run only by float rounding; a change of sound is far larger.
constexpr float kTolerance = 2.0e-5f;

juce::File referenceFile (const char* name)
{
    return juce::File (VARNEQ_TEST_DATA_DIR).getChildFile (name);
}

std::vector<float> strided (const Signal& signal)
{
    std::vector<float> samples;
    for (size_t i = 0; i < signal[0].size(); i += kStride)
        for (const auto& channel : signal)
            samples.push_back (channel[i]);
    return samples;
}

void compareWithReference (const Signal& rendered, const char* name)
{
    const auto samples = strided (rendered);
    const auto file = referenceFile (name);

    if (std::getenv ("VARNEQ_WRITE_REFERENCE_RENDERS") != nullptr)
    {
        ASSERT_TRUE (file.replaceWithData (samples.data(), samples.size() * sizeof (float)));
        GTEST_SKIP() << "wrote " << file.getFullPathName();
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (file.loadFileAsData (stored)) << file.getFullPathName();
    ASSERT_EQ (stored.getSize(), samples.size() * sizeof (float));
    const auto* reference = static_cast<const float*> (stored.getData());

    double worst = 0.0, peak = 0.0;
    size_t worstIndex = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (reference[i]));
        const double difference = std::abs ((double) samples[i] - (double) reference[i]);
        if (! (difference <= worst)) // NaN counts as the worst
        {
            worst = difference;
            worstIndex = i;
        }
    }
    EXPECT_GT (peak, 0.05) << "the reference is (nearly) silent";
    EXPECT_LE (worst, kTolerance) << name << ": sample " << worstIndex / 2 * kStride << ", channel " << worstIndex % 2
                                  << ": " << samples[worstIndex] << " instead of " << reference[worstIndex];
}

Signal loadDemoClip()
{
    juce::WavAudioFormat wav;
    auto stream = juce::File (VARNEQ_ASSETS_DIR).getChildFile ("demo.wav").createInputStream();
    if (stream == nullptr)
        return {};
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    Signal signal ((size_t) buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        signal[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return signal;
}
} // namespace

TEST (ReferenceRender, DemoClipWithTheSetUpSettings)
{
    const auto clip = loadDemoClip();
    ASSERT_EQ (clip.size(), 2u);

    EngineRig rig;
    rig.setParam ("inGain", 6.0f);
    rig.setParam ("clipOn", 1.0f);
    rig.setParam ("clipMode", 0.0f);
    rig.setParam ("outGain", -3.0f);
    rig.prepare();
    compareWithReference (rig.run (clip), "reference-render-demo.f32");
}

TEST (ReferenceRender, ABandInEveryEngineKind)
{
    EngineRig rig;
    BandSettings fir { bell, 250.0f, 5.0f, 1.2f };
    BandSettings wander { brownian, 700.0f, 4.0f, 2.0f };
    BandSettings runaway { runawayRes, 1500.0f, 3.0f, 4.0f };
    runaway.aux1 = 0.3f;
    BandSettings shift { highShelf, 6000.0f, 3.0f, 0.7f, 2.0f };
    shift.foldMode = foldFreqShift;
    BandSettings parallelFold { bell, 400.0f, -4.0f, 1.0f, 3.0f };
    parallelFold.parallel = true;
    parallelFold.foldMode = foldTime;
    BandSettings shep { bell, 2000.0f, 4.0f, 1.5f, 0.2f };
    shep.foldMode = foldShep;
    BandSettings fft { highShelf, 9000.0f, 2.0f, 0.7f, 0.6f };
    fft.foldMode = foldFft;
    BandSettings smooth { lowShelf, 120.0f, 4.0f, 0.8f, -3.0f };
    smooth.smoothFold = true;
    BandSettings transient { bell, 3000.0f, 3.0f, 1.0f, 0.5f };
    transient.foldMode = foldTransient;

    const BandSettings* bands[] = { &fir, &wander, &runaway, &shift, &parallelFold, &shep, &fft, &smooth, &transient };
    for (int b = 0; b < 9; ++b)
        rig.setBand (b, *bands[b]);
    rig.prepare();
    rig.settle();

    const auto out = rig.run (ProcessorHarness::noise (2, 48000, 0.3f, 7));
    // Every kind took part: the scene means what it says.
    for (int b = 0; b < 9; ++b)
        EXPECT_EQ (rig.processor.getSlot (b).getKind(), b) << "band " << b;
    compareWithReference (out, "reference-render-engine-kinds.f32");
}
