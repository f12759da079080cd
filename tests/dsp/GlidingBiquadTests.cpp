// The gliding second-order section and its designs, measured with sines.
#include "dsp/slot/SlotTestSupport.h"

#include <gtest/gtest.h>

using namespace varneq;
using namespace varneq::test;

namespace
{
constexpr double fs = 48000.0;

// Steady amplitude of a sine through a cascade of sections with the given designs.
double gainAt (double hz, std::initializer_list<BiquadCoeffs> designs)
{
    std::vector<GlidingBiquad> sections (designs.size());
    size_t i = 0;
    for (const auto& d : designs)
    {
        sections[i].prepare (fs);
        sections[i].setTarget (d);
        sections[i++].snap();
    }
    auto x = sine (hz, fs, 48000, 1.0);
    for (auto& s : sections)
        for (auto& v : x)
            v = s.process (0, v);
    return amplitudeAt (x, hz, fs, 24000, 48000);
}
} // namespace

TEST (GlidingBiquad, BandPassPeaksAtZeroDecibelsWithItsQLimited)
{
    const struct
    {
        double q, designedQ;
    } cases[] = { { 1.0, 1.0 }, { 0.1, 0.3 }, { 4.0, 4.0 }, { 40.0, 12.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.q);
        const auto design = biquad::bandPass (1000.0, c.q, fs);
        EXPECT_NEAR (gainAt (1000.0, { design }), 1.0, 1.0e-3);
        // The -3 dB edges sit at f (sqrt(1 + 1/(4Q^2)) +- 1/(2Q)) for the Q actually designed.
        const double half = 1.0 / (2.0 * c.designedQ);
        const double upper = 1000.0 * (std::sqrt (1.0 + half * half) + half);
        EXPECT_NEAR (gainAt (upper, { design }), std::sqrt (0.5), 0.01);
    }
    // The frequency is limited to 20 Hz .. 0.45 fs.
    EXPECT_NEAR (gainAt (20.0, { biquad::bandPass (5.0, 2.0, fs) }), 1.0, 0.01);
    EXPECT_NEAR (gainAt (0.45 * fs, { biquad::bandPass (30000.0, 2.0, fs) }), 1.0, 0.01);
}

TEST (GlidingBiquad, ButterworthPairsSplitIntoAFlatAllPass)
{
    // Linkwitz-Riley: low-pass pair + high-pass pair at one frequency has unit magnitude everywhere
    // and is -6 dB per branch at the split.
    const auto lp = biquad::lowPass (800.0, biquad::butterworthQ, fs);
    const auto hp = biquad::highPass (800.0, biquad::butterworthQ, fs);
    EXPECT_NEAR (gainAt (800.0, { lp, lp }), 0.5, 0.005);
    EXPECT_NEAR (gainAt (800.0, { hp, hp }), 0.5, 0.005);

    for (double hz : { 50.0, 400.0, 800.0, 1600.0, 12000.0 })
    {
        GlidingBiquad l1, l2, h1, h2;
        for (auto* s : { &l1, &l2, &h1, &h2 })
            s->prepare (fs);
        l1.setTarget (lp), l2.setTarget (lp), h1.setTarget (hp), h2.setTarget (hp);
        for (auto* s : { &l1, &l2, &h1, &h2 })
            s->snap();
        auto x = sine (hz, fs, 48000, 1.0);
        for (auto& v : x)
            v = l2.process (0, l1.process (0, v)) + h2.process (0, h1.process (0, v));
        EXPECT_NEAR (amplitudeAt (x, hz, fs, 24000, 48000), 1.0, 2.0e-3) << hz;
    }
}

TEST (GlidingBiquad, ANewDesignGlidesInOverAboutEightMilliseconds)
{
    // A band-pass retuned from 500 Hz to 2 kHz while a 2 kHz sine plays: the sine does not jump to
    // full level but reaches it within a few time constants.
    GlidingBiquad bp;
    bp.prepare (fs);
    bp.setBandPass (500.0, 4.0);
    bp.snap();
    const auto x = sine (2000.0, fs, 9600, 1.0);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == 2400)
            bp.setBandPass (2000.0, 4.0);
        bp.glide();
        y[i] = bp.processBandPass (0, x[i]);
    }
    EXPECT_LT (peak (y, 2000, 2400), 0.15);        // detuned before
    EXPECT_LT (peak (y, 2400, 2448), 0.3);         // 1 ms after the change: still far from the target
    EXPECT_GT (peak (y, 2400 + 960, 2400 + 1440), 0.5); // 20-30 ms: well on its way
    EXPECT_NEAR (peak (y, 8400, 9600), 1.0, 0.02); // settled
}
