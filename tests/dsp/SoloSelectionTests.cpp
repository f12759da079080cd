// A band's solo selection: which part of the spectrum each shape and fold mode selects, how steeply
// the selection falls outside it, and the delay that puts its centre at the latency plus the fold.
#include "dsp/SoloSelection.h"

#include "dsp/BandResponse.h"
#include "params/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using varneq::SoloSelection;
using varneq::SoloSettings;
using namespace varneq::params;

namespace
{
constexpr double kRate = 48000.0;

// One section's response at `hz`.
std::complex<double> sectionAt (const varneq::BiquadCoeffs& c, double hz)
{
    const auto z1 = std::polar (1.0, -2.0 * M_PI * hz / kRate), z2 = z1 * z1;
    return ((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2) / (1.0 + (double) c.a1 * z1 + (double) c.a2 * z2);
}

// The design's magnitude (both sections) in dB at `hz`.
double selectionDb (const SoloSettings& s, double hz)
{
    return 40.0 * std::log10 (std::abs (sectionAt (SoloSelection::design (s, kRate).section, hz)));
}

varneq::BandView bandView (int shape, float freq, float q, int foldMode = foldTime)
{
    varneq::BandView v;
    v.used = v.on = true;
    v.shape = shape;
    v.freq = v.freqMod = freq;
    v.q = v.qMod = q;
    v.foldMode = foldMode;
    v.aux2 = v.aux2Mod = 0.5f;
    return v;
}
} // namespace

TEST (SoloSelection, EachShapeSelectsItsPartOfTheSpectrum)
{
    struct Case
    {
        const char* name;
        varneq::BandView view;
        int family;
        double inside, outsideLow, outsideHigh; // Hz: in the selection, and out of it on either side (0: none)
    };
    const Case cases[] = {
        { "bell", bandView (bell, 1000.0f, 1.0f), SoloSettings::region, 1000.0, 100.0, 10000.0 },
        { "narrow bell", bandView (bell, 300.0f, 6.0f), SoloSettings::region, 300.0, 150.0, 600.0 },
        { "flat bell", bandView (flatBell, 2000.0f, 1.0f), SoloSettings::region, 2000.0, 200.0, 20000.0 },
        { "notch", bandView (notch, 5000.0f, 4.0f), SoloSettings::region, 5000.0, 2000.0, 12000.0 },
        { "low shelf", bandView (lowShelf, 200.0f, 0.7f), SoloSettings::lowSide, 50.0, 0.0, 2000.0 },
        { "low cut", bandView (lowCut, 400.0f, 0.7f), SoloSettings::lowSide, 100.0, 0.0, 4000.0 },
        { "high shelf", bandView (highShelf, 4000.0f, 0.7f), SoloSettings::highSide, 16000.0, 400.0, 0.0 },
        { "high cut", bandView (highCut, 2000.0f, 0.7f), SoloSettings::highSide, 8000.0, 200.0, 0.0 },
        { "Freq Shift fold", bandView (lowShelf, 1000.0f, 2.0f, foldFreqShift), SoloSettings::region, 1000.0, 150.0, 7000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = SoloSettings::forBand (3, c.view, 0.0f, 0.0f);
        EXPECT_EQ (s.band, 3);
        EXPECT_EQ (s.family, c.family);
        EXPECT_NEAR (selectionDb (s, c.inside), 0.0, 0.5);
        if (c.outsideLow > 0.0)
            EXPECT_LT (selectionDb (s, c.outsideLow), -25.0);
        if (c.outsideHigh > 0.0)
            EXPECT_LT (selectionDb (s, c.outsideHigh), -25.0);
    }

    // A tilt moves the whole signal: its solo is all of it.
    const auto tiltSolo = SoloSettings::forBand (0, bandView (tilt, 1000.0f, 0.7f), 0.0f, 0.0f);
    EXPECT_EQ (tiltSolo.family, SoloSettings::whole);
    EXPECT_NEAR (selectionDb (tiltSolo, 40.0), 0.0, 1.0e-9);
    EXPECT_EQ (SoloSelection::design (tiltSolo, kRate).groupDelaySamples, 0.0);
}

TEST (SoloSelection, ABellsRegionEndsWhereTheBellIsAtHalfItsGain)
{
    // The selection is 6 dB down where the response model's bell has half its gain in dB.
    for (const float q : { 0.5f, 1.0f, 3.0f })
    {
        SCOPED_TRACE (q);
        varneq::Band band;
        band.active = true;
        band.freq = 1000.0;
        band.gain = 12.0;
        band.q = q;
        const auto s = SoloSettings::forBand (0, bandView (bell, 1000.0f, q), 0.0f, 0.0f);
        const double halfOctaves = std::sqrt (2.0 * std::log (2.0)) / (2.0 * q);
        for (const double edge : { 1000.0 * std::exp2 (halfOctaves), 1000.0 * std::exp2 (-halfOctaves) })
        {
            EXPECT_NEAR (varneq::bandMagnitudeDb (edge, band), 6.0, 0.01);
            EXPECT_NEAR (selectionDb (s, edge), -6.0, 0.3);
        }
    }
}

TEST (SoloSelection, TheDelayPutsTheCentreAtTheLatencyPlusTheFold)
{
    // The group delay of the design, by its formula, against the slope of the phase; and an impulse
    // through the running selection, whose group delay at the centre is the latency plus the fold.
    const auto s = SoloSettings::forBand (0, bandView (bell, 800.0f, 2.0f), 6.0f, 0.0f);
    const auto d = SoloSelection::design (s, kRate);
    const auto phaseAt = [&] (double hz) { return 2.0 * std::arg (sectionAt (d.section, hz)); };
    const double dw = 2.0 * M_PI * 1.0 / kRate; // 799.5 to 800.5 Hz
    EXPECT_NEAR (d.groupDelaySamples, -(phaseAt (800.5) - phaseAt (799.5)) / dw, 0.01);
    EXPECT_GT (d.groupDelaySamples, 10.0);

    SoloSelection selection;
    selection.prepare (kRate);
    const int latency = 480, length = 16384;
    selection.start (s, latency);
    std::vector<float> in ((size_t) length, 0.0f), out ((size_t) length, 0.0f);
    in[0] = 1.0f;
    const float* ins[2] = { in.data(), in.data() };
    float* outs[2] = { out.data(), out.data() };
    selection.process (ins, outs, 1, length, s, latency);

    std::complex<double> sum, weighted;
    for (int n = 0; n < length; ++n)
    {
        const auto term = (double) out[(size_t) n] * std::polar (1.0, -2.0 * M_PI * 800.0 * n / kRate);
        sum += term;
        weighted += (double) n * term;
    }
    EXPECT_NEAR ((weighted / sum).real(), latency + 6.0 * kRate / 1000.0, 0.3 * kRate / 1000.0);
    EXPECT_NEAR (std::abs (sum), 1.0, 0.02);
    EXPECT_TRUE (selection.isWarmFor (0));
    EXPECT_FALSE (selection.isWarmFor (1));
}
