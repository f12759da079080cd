// The all-pass design of a bell's late fold: its group delay follows the fold the kernel gives the
// same band, its centre arrives by the fold, and folds it cannot build are left to the delayed band.
#include "dsp/fir/FirKernelDesign.h"
#include "dsp/FoldDispersion.h"
#include "params/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>

using varneq::Band;
using varneq::FoldDispersion;

namespace
{
constexpr double fs = 48000.0;

Band bell (double freq, double q, double timeMs, int shape = varneq::params::bell)
{
    Band b;
    b.active = true;
    b.shape = shape;
    b.freq = freq;
    b.q = q;
    b.time = timeMs;
    return b;
}
} // namespace

TEST (FoldDispersion, TheCentreArrivesByTheFoldAndTheFlanksFollowTheKernel)
{
    const struct
    {
        double freq, q, timeMs;
    } cases[] = { { 1000.0, 1.0, 1.0 }, { 1000.0, 1.0, 5.0 }, { 1000.0, 1.0, 20.0 }, { 1000.0, 0.5, 5.0 },
                  { 250.0, 1.0, 10.0 }, { 4000.0, 2.0, 2.0 }, { 70.0, 1.4, 20.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.freq << " Hz, Q " << c.q << ", " << c.timeMs << " ms");
        const auto band = bell (c.freq, c.q, c.timeMs);
        FoldDispersion d;
        ASSERT_TRUE (d.design (band, fs));
        EXPECT_NEAR (d.groupDelayMs (c.freq, fs), c.timeMs, 0.3);
        // Half an octave and more away, within a fifth of the fold (plus a little for short folds).
        for (const double octaves : { -2.0, -1.0, -0.5, 0.5, 1.0, 2.0 })
        {
            const double hz = c.freq * std::exp2 (octaves / c.q);
            const double kernel = varneq::firFoldDelayMs (hz, &band, 1);
            EXPECT_NEAR (d.groupDelayMs (hz, fs), kernel, 0.2 * c.timeMs + 0.1) << octaves << " octaves";
        }
    }
}

TEST (FoldDispersion, AShelfsSideArrivesByTheFoldAndTheOtherStays)
{
    // A shelf's fold holds its delay from one end of the spectrum: its sections share the phase, the
    // side it selects arrives by the fold (within a quarter), the other side by next to nothing.
    const struct
    {
        int shape;
        double freq, timeMs, inside, outside;
    } cases[] = { { varneq::params::lowShelf, 100.0, 5.0, 25.0, 400.0 },
                  { varneq::params::lowShelf, 1000.0, 5.0, 250.0, 4000.0 },
                  { varneq::params::highShelf, 12000.0, 1.0, 20000.0, 3000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.freq << " Hz, " << c.timeMs << " ms");
        FoldDispersion d;
        ASSERT_TRUE (d.design (bell (c.freq, 0.7, c.timeMs, c.shape), fs));
        EXPECT_NEAR (d.groupDelayMs (c.inside, fs), c.timeMs, 0.25 * c.timeMs);
        EXPECT_LT (d.groupDelayMs (c.outside, fs), 0.1 * c.timeMs);
    }
    // Eighty cycles of fold (5 ms above 8 kHz) are past what a cascade may cost.
    FoldDispersion d;
    EXPECT_FALSE (d.design (bell (8000.0, 0.7, 5.0, varneq::params::highShelf), fs));
}
