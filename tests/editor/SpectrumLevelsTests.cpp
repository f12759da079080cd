// The display's analyser: levels of a frame, their fall, bad samples and an unprepared sample rate.
#include "editor/display/SpectrumLevels.h"

#include <gtest/gtest.h>

#include <vector>

namespace sp = varneq::spectrum;

namespace
{
struct Analyser
{
    juce::dsp::FFT fft { sp::kOrder };
    std::vector<float> frame = std::vector<float> (2 * sp::kSize);
    std::vector<float> levels = std::vector<float> (sp::kBins, sp::kStart);

    // A full-scale sine on bin `bin`, with `bad` written over some samples.
    void feedSine (int bin, float bad = 0.0f, int badCount = 0)
    {
        for (int i = 0; i < sp::kSize; ++i)
            frame[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * (float) bin * (float) i / (float) sp::kSize);
        for (int i = 0; i < badCount; ++i)
            frame[(size_t) (i * 97)] = bad;
        sp::update (fft, frame.data(), levels.data());
    }
    void feedSilence()
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        sp::update (fft, frame.data(), levels.data());
    }
};
} // namespace

TEST (SpectrumLevels, ASineShowsOnItsBinAndFallsAwayAfterwards)
{
    Analyser a;
    a.feedSine (100);
    // Hann-windowed full-scale sine: 20 log10 (0.25) + 36 = 24 dB on its bin.
    EXPECT_NEAR (a.levels[100], 24.0f, 0.1f);
    EXPECT_EQ (a.levels[1000], sp::kSilence);

    a.feedSilence();
    EXPECT_NEAR (a.levels[100], 24.0f - 1.2f, 0.1f);
    for (int i = 0; i < 100; ++i)
        a.feedSilence();
    EXPECT_EQ (a.levels[100], sp::kSilence);
}

TEST (SpectrumLevels, NonFiniteSamplesCountAsSilence)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Analyser a;
        a.feedSine (100, bad, 20);
        EXPECT_NEAR (a.levels[100], 24.0f, 0.5f);
        for (float v : a.levels)
            ASSERT_TRUE (std::isfinite (v));
        // The next clean frame still moves the picture.
        a.feedSine (300);
        EXPECT_NEAR (a.levels[300], 24.0f, 0.1f);
    }
}

TEST (SpectrumLevels, AnUnpreparedSampleRateReadsAs48k)
{
    Analyser a;
    a.feedSine (256); // 3 kHz at 48 kHz
    EXPECT_NEAR (sp::levelAt (a.levels.data(), 3000.0, 48000.0), 24.0f, 0.1f);
    EXPECT_EQ (sp::levelAt (a.levels.data(), 3000.0, 0.0), sp::levelAt (a.levels.data(), 3000.0, 48000.0));
    EXPECT_LT (sp::levelAt (a.levels.data(), 3000.0, 96000.0), 0.0f);
    // Far outside the bins: the nearest ones, never past the ends.
    EXPECT_TRUE (std::isfinite (sp::levelAt (a.levels.data(), 1.0e9, 48000.0)));
    EXPECT_TRUE (std::isfinite (sp::levelAt (a.levels.data(), -5.0, 48000.0)));
}
