// varneq-render's listening and A/B options: --solo N and --delta N render a band's solo and delta
// (N counted from 1, as the editor shows bands), --ab A|B picks the sound of a state that holds two.

#include "ToolTestSupport.h"

#include "PluginProcessor.h"
#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace varneq::test::tools;

namespace
{
constexpr double kRate = 48000.0;

// Level in dB of the sixth of an octave around `hz` in channel 0 from `from` on (the mean power of
// Hann-windowed segments of 8192 samples, half overlapping).
double bandLevelDb (const juce::AudioBuffer<float>& x, int from, double hz)
{
    constexpr int n = 8192;
    std::vector<double> power (n / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame ((size_t) n);
    for (int start = from; start + n <= x.getNumSamples(); start += n / 2)
    {
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x.getSample (0, start + i) * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n));
        varneq::fft (frame, false);
        for (size_t b = 0; b < power.size(); ++b)
            power[b] += std::norm (frame[b]);
    }
    const double binHz = kRate / n;
    const auto lo = (size_t) std::ceil (hz * std::pow (2.0, -1.0 / 12.0) / binHz);
    const auto hi = (size_t) std::floor (hz * std::pow (2.0, 1.0 / 12.0) / binHz);
    double sum = 0.0;
    for (size_t b = lo; b <= hi; ++b)
        sum += power[b];
    return 10.0 * std::log10 (sum + 1e-300);
}

class RenderListen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::Random random (17);
        juce::AudioBuffer<float> noise (2, (int) (2.5 * kRate));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
        writeAudio (folder / "in.wav", noise, kRate);
    }

    ToolRun render (const juce::String& outputName, const juce::StringArray& extra)
    {
        auto arguments = args ({ (folder / "in.wav").getFullPathName(), (folder / outputName).getFullPathName(), "--compensate" });
        arguments.addArray (extra);
        return runRender (arguments);
    }

    // The output's level over the input's around `hz`, past the first half second.
    double relativeDb (const juce::String& outputName, double hz)
    {
        const auto input = readAudio (folder / "in.wav");
        const auto output = readAudio (folder / outputName);
        return bandLevelDb (output.samples, (int) (0.5 * kRate), hz) - bandLevelDb (input.samples, (int) (0.5 * kRate), hz);
    }

    TempFolder folder;
};

float gainOf (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input)
{
    const int at = 4096; // past the output stage's ramps
    const float gain = output.getSample (0, at) / input.getSample (0, at);
    EXPECT_LE (maxDifference (output, at, input, at, input.getNumSamples() - at, gain), 1.0e-5f);
    return gain;
}
} // namespace

TEST_F (RenderListen, SoloAndDeltaRenderWhatTheBandSelectsAndWhatItAdds)
{
    // A +6 dB kernel bell at 1 kHz as band 1 (its parameters b0_...): the solo is its region at the
    // input's level, the delta its boost minus the signal; the mix, the solo and the delta are the
    // same length (no latency of their own).
    const juce::StringArray bell { "--set", "b0_used=1", "--set", "b0_freq=1000", "--set", "b0_gain=6",
                                   "--set", "b0_smoothFold=off" };
    auto withBell = [&bell] (juce::StringArray extra)
    {
        auto all = bell;
        all.addArray (extra);
        return all;
    };
    ASSERT_EQ (render ("mix.wav", bell).exitCode, 0);
    ASSERT_EQ (render ("solo.wav", withBell ({ "--solo", "1" })).exitCode, 0);
    ASSERT_EQ (render ("delta.wav", withBell ({ "--delta=1" })).exitCode, 0);

    EXPECT_NEAR (relativeDb ("mix.wav", 1000.0), 6.0, 0.3);
    EXPECT_NEAR (relativeDb ("solo.wav", 1000.0), 0.0, 1.0);
    EXPECT_LT (relativeDb ("solo.wav", 100.0), -25.0);
    EXPECT_LT (relativeDb ("solo.wav", 10000.0), -25.0);
    EXPECT_NEAR (relativeDb ("delta.wav", 1000.0), 20.0 * std::log10 (std::pow (10.0, 0.3) - 1.0), 1.0);
    EXPECT_LT (relativeDb ("delta.wav", 100.0), -30.0);

    const auto length = readAudio (folder / "mix.wav").samples.getNumSamples();
    EXPECT_EQ (readAudio (folder / "solo.wav").samples.getNumSamples(), length);
    EXPECT_EQ (readAudio (folder / "delta.wav").samples.getNumSamples(), length);
}

TEST_F (RenderListen, AbPicksTheSoundOfAStateThatHoldsTwo)
{
    // A state saved on B, with A at -6 dB and B at +3 dB of output gain: --ab picks either, without it
    // the render plays B; a state with one sound plays it for either; --save-state keeps the choice.
    juce::MemoryBlock twoSounds, oneSound;
    {
        VarnEQProcessor p;
        auto* outGain = p.getParameterState().getParameter ("outGain");
        outGain->setValueNotifyingHost (outGain->convertTo0to1 (-6.0f));
        p.getStateInformation (oneSound);
        p.switchSoundSlot();
        outGain->setValueNotifyingHost (outGain->convertTo0to1 (3.0f));
        p.getStateInformation (twoSounds);
    }
    ASSERT_TRUE ((folder / "two.state").replaceWithData (twoSounds.getData(), twoSounds.getSize()));
    ASSERT_TRUE ((folder / "one.state").replaceWithData (oneSound.getData(), oneSound.getSize()));

    struct Case
    {
        const char* name;
        juce::StringArray options;
        float gainDb;
    };
    const Case cases[] = {
        { "A", { "--state", (folder / "two.state").getFullPathName(), "--ab", "A" }, -6.0f },
        { "B", { "--state", (folder / "two.state").getFullPathName(), "--ab=b" }, 3.0f },
        { "the slot it was saved on", { "--state", (folder / "two.state").getFullPathName() }, 3.0f },
        { "B of a state with one sound", { "--state", (folder / "one.state").getFullPathName(), "--ab", "B" }, -6.0f },
    };
    const auto input = readAudio (folder / "in.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (render ("out.wav", c.options).exitCode, 0);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (gainOf (readAudio (folder / "out.wav").samples, input.samples)),
                     c.gainDb, 0.01);
    }

    ASSERT_EQ (render ("out.wav", { "--state", (folder / "two.state").getFullPathName(), "--ab", "A", "--save-state",
                                    (folder / "saved.state").getFullPathName() })
                   .exitCode,
               0);
    juce::MemoryBlock saved;
    ASSERT_TRUE ((folder / "saved.state").loadFileAsData (saved));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("abSlot"), "A");
}
