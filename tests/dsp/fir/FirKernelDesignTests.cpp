// Kernel length and phase type, and the design's behaviour at the extremes.
#include "dsp/fir/FirKernelDesign.h"
#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Builds an active band from the given values; every other field keeps Band's defaults.
varneq::Band makeBand (int shape, double freq, double gain, double q, double time = 0.0)
{
    varneq::Band b;
    b.active = true;
    b.shape = shape;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.time = time;
    return b;
}
} // namespace

// Checks firKernelLayout alone, with no design: length, spectrum size and phase type for each band
// set, fold range, latency and rate.
TEST (FirKernelDesign, LengthGrowsWithLatencyReachAndRing)
{
    struct Case
    {
        const char* what;
        std::vector<varneq::Band> bands;
        double foldRangeMs, latencyMs, sampleRate;
        bool linearPhase;
        int length, spectrumSize;
        bool minimumPhase;
    };
    // Rings follow 6.9 Q / (π f): the 60 Hz Q 0.707 cut rings about 26 ms, more than the 10 ms
    // latency, so it goes minimum phase at the same length; the 20 Hz Q 0.707 cut rings about 78
    // ms, which 100 ms of latency holds, so it stays linear.
    const std::vector<Case> cases {
        { "no band", {}, 10.0, 10.0, 48000.0, true, 4096, 16384, false },
        { "bell at 100 ms latency", { makeBand (0, 1000.0, 6.0, 1.0) }, 100.0, 100.0, 48000.0, true, 8192, 32768, false },
        { "fold reach capped by the range", { makeBand (0, 1000.0, 0.0, 1.0, 80.0) }, 20.0, 20.0, 48000.0, true, 4096,
          16384, false },
        { "fold reach of 1 s", { makeBand (0, 1000.0, 0.0, 1.0, 1000.0) }, 1000.0, 1000.0, 48000.0, true, 131072,
          262144, false },
        { "ring below 40 ms only adds to the phase rule", { makeBand (8, 60.0, 0.0, 0.707) }, 10.0, 10.0, 48000.0, true,
          4096, 16384, true },
        { "20 Hz Q 6 low cut", { makeBand (8, 20.0, 0.0, 6.0) }, 10.0, 10.0, 48000.0, true, 65536, 131072, true },
        { "ring capped at 1200 ms", { makeBand (10, 5.0, 0.0, 40.0) }, 1000.0, 1000.0, 48000.0, true, 131072, 262144,
          true },
        { "longest kernel", { makeBand (10, 5.0, 0.0, 40.0), makeBand (0, 1000.0, 0.0, 1.0, 1000.0) }, 1000.0, 1000.0,
          48000.0, true, 262144, 524288, true },
        { "linear phase off", { makeBand (0, 1000.0, 6.0, 1.0) }, 10.0, 10.0, 48000.0, false, 4096, 16384, true },
        { "zero latency", { makeBand (0, 1000.0, 6.0, 1.0) }, 10.0, 0.0, 48000.0, true, 4096, 16384, true },
        { "latency holds the ring", { makeBand (8, 20.0, 0.0, 0.707) }, 100.0, 100.0, 44100.0, true, 16384, 65536,
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto layout = varneq::firKernelLayout (c.bands.data(), (int) c.bands.size(), c.foldRangeMs, c.latencyMs,
                                                     c.sampleRate, c.linearPhase);
        EXPECT_EQ (layout.length, c.length);
        EXPECT_EQ (layout.spectrumSize, c.spectrumSize);
        EXPECT_EQ (layout.minimumPhase, c.minimumPhase);
    }
}

TEST (FirKernelDesign, ExtremeBandsGiveFiniteBoundedKernels)
{
    // The fixed seed makes all twelve trials repeat the same bands.
    juce::Random random (11);
    varneq::FirKernelDesigner designer;
    for (int trial = 0; trial < 12; ++trial)
    {
        std::vector<varneq::Band> bands;
        for (int i = 0; i < 20; ++i)
        {
            // Shapes are 0 to 10, frequencies reach about 30 kHz (past the 24 kHz Nyquist limit),
            // with gains of ±60 dB, Q 0.01 or 40, and times of ±1000 ms.
            auto b = makeBand (random.nextInt (11), 1.0 + 30000.0 * random.nextDouble(),
                               random.nextBool() ? 60.0 : -60.0, random.nextBool() ? 0.01 : 40.0,
                               random.nextBool() ? 1000.0 : -1000.0);
            b.slope = random.nextBool() ? 6.0 : 96.0;
            b.ripples = 6.0 * random.nextDouble();
            b.flatness = random.nextDouble();
            bands.push_back (b);
        }
        const double latency = random.nextBool() ? 0.0 : 1000.0;
        const auto layout = varneq::firKernelLayout (bands.data(), 20, 1000.0, latency, 48000.0, random.nextBool());
        std::vector<float> kernel ((size_t) layout.length);
        designer.design (layout, bands.data(), 20, 48000.0, latency, kernel.data());
        double energy = 0.0;
        for (float x : kernel)
        {
            ASSERT_TRUE (std::isfinite (x));
            energy += (double) x * x;
        }
        // The soft limit keeps the gain below +18 + (excess / 4) dB at any frequency.
        EXPECT_LT (energy, std::pow (10.0, 2.0 * (18.0 + (20 * 60.0 - 18.0) / 4.0) / 20.0));
    }
}

TEST (FirKernelDesign, RedesigningAtTheSameLengthAllocatesNothing)
{
    varneq::FirKernelDesigner designer;
    std::vector<varneq::Band> bands { makeBand (0, 1000.0, 6.0, 1.0, -3.0), makeBand (8, 30.0, 0.0, 0.707) };
    // The loop asks for linear phase first, then not.
    for (const bool minimum : { false, true })
    {
        auto layout = varneq::firKernelLayout (bands.data(), 2, 10.0, 10.0, 48000.0, ! minimum);
        std::vector<float> kernel ((size_t) layout.length);
        designer.design (layout, bands.data(), 2, 48000.0, 10.0, kernel.data());
        // A 1 dB change gives the second design different values at the same layout, so any
        // buffers the first design sized can be reused.
        bands[0].gain += 1.0;
        varneq::test::ScopedAllocationCounter counter;
        designer.design (layout, bands.data(), 2, 48000.0, 10.0, kernel.data());
        EXPECT_EQ (counter.allocations(), 0) << minimum;
    }
}
