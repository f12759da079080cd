/*
 * Runs varneq::fft in place on complex vectors. It is compared with a direct DFT for several
 * powers of two, then run back through the inverse, and also tried on empty and one-point vectors
 * and on two spectra whose bins are known.
 */
#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>

using Vec = std::vector<std::complex<double>>;

TEST (Fft, MatchesTheDirectTransformAndInvertsExactly)
{
    for (const size_t n : { 2u, 8u, 64u, 1024u })
    {
        SCOPED_TRACE (n);
        Vec x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = { std::sin (0.37 * (double) i) + 0.1 * (double) (i % 5), std::cos (1.3 * (double) i) };

        Vec direct (n);
        for (size_t k = 0; k < n; ++k)
            for (size_t i = 0; i < n; ++i)
                direct[k] += x[i] * std::polar (1.0, -2.0 * M_PI * (double) (k * i) / (double) n);

        auto y = x;
        varneq::fft (y, false);
        for (size_t k = 0; k < n; ++k)
            ASSERT_LT (std::abs (y[k] - direct[k]), 1e-9 * (double) n) << k;

        // Getting x back within 1e-12 shows that the inverse also divides by n.
        varneq::fft (y, true);
        for (size_t i = 0; i < n; ++i)
            ASSERT_LT (std::abs (y[i] - x[i]), 1e-12) << i;
    }
}

TEST (Fft, SinglePointsAndEmptyVectorsAreLeftAlone)
{
    Vec empty;
    varneq::fft (empty, false);
    EXPECT_TRUE (empty.empty());
    Vec one { { 3.0, -1.0 } };
    varneq::fft (one, true);
    EXPECT_EQ (one[0], std::complex<double> (3.0, -1.0));
}

TEST (Fft, ImpulseHasAFlatSpectrumAndAToneLandsInItsBin)
{
    Vec impulse (256);
    impulse[0] = 1.0;
    varneq::fft (impulse, false);
    for (const auto& bin : impulse)
        EXPECT_NEAR (std::abs (bin), 1.0, 1e-12);

    Vec tone (256);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::cos (2.0 * M_PI * 10.0 * (double) i / 256.0);
    varneq::fft (tone, false);
    // A unit cosine at bin 10 splits into bins 10 and 256 - 10 = 246, each of magnitude 256 / 2 =
    // 128.
    EXPECT_NEAR (std::abs (tone[10]), 128.0, 1e-9);
    EXPECT_NEAR (std::abs (tone[246]), 128.0, 1e-9);
    // The tone fits a whole number of cycles, so bin 11 gets nothing.
    EXPECT_NEAR (std::abs (tone[11]), 0.0, 1e-9);
}
