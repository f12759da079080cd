#include "dsp/BandResponse.h"
#include "dsp/BandView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

using varneq::Band;
using varneq::magnitudeDbAt;

namespace
{
Band band (int shape, double freq, double gain, double q)
{
    Band b;
    b.active = true;
    b.shape = shape;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    return b;
}

Band cut (int shape, double freq, double slope, double q = 0.707)
{
    auto b = band (shape, freq, 0.0, q);
    b.slope = slope;
    return b;
}

double at (double f, const Band& b) { return magnitudeDbAt (f, &b, 1); }

// Slope in dB per octave between f and 2f.
double slopeAt (double f, const Band& b) { return at (2.0 * f, b) - at (f, b); }

constexpr int Bell = 0, FlatBell = 1, Ripple = 2, LowShelf = 3, HighShelf = 4, Tilt = 5, Brownian = 6,
              RunawayRes = 7, LowCut = 8, HighCut = 9, Notch = 10;
} // namespace

TEST (BandResponse, NoBandsAndInactiveBandsAreFlat)
{
    EXPECT_EQ (magnitudeDbAt (1000.0, nullptr, 0), 0.0);
    auto b = band (Bell, 1000.0, 12.0, 1.0);
    b.active = false;
    EXPECT_EQ (at (1000.0, b), 0.0);
    auto c = cut (LowCut, 1000.0, 96.0);
    c.active = false;
    EXPECT_EQ (at (20.0, c), 0.0);
}

TEST (BandResponse, BellFamilyPeaksAtTheCentre)
{
    // At one octave with Q 1, d = 2: a bell falls to exp(-2) of its gain.
    const struct
    {
        int shape;
        double f, expected;
    } cases[] = {
        { Bell, 1000.0, 6.0 },
        { Bell, 2000.0, 6.0 * std::exp (-2.0) },
        { Bell, 500.0, 6.0 * std::exp (-2.0) },
        { Brownian, 2000.0, 6.0 * std::exp (-2.0) },
        { RunawayRes, 1000.0, 6.0 },
        { LowShelf, 1000.0, 3.0 },
        { HighShelf, 1000.0, 3.0 },
        { LowShelf, 20.0, 6.0 },
        { HighShelf, 20.0, 0.0 },
        { LowShelf, 20000.0, 0.0 },
        { HighShelf, 20000.0, 6.0 },
        { Tilt, 1000.0, 0.0 },
        { Tilt, 20.0, -6.0 },
        { Tilt, 20000.0, 6.0 },
        { Tilt, 2000.0, 6.0 * std::tanh (2.4) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (at (c.f, band (c.shape, 1000.0, 6.0, 1.0)), c.expected, 1e-6) << c.shape << " @ " << c.f;
}

TEST (BandResponse, FlatBellAndRippleShapes)
{
    auto flat = band (FlatBell, 1000.0, 10.0, 1.0);
    flat.flatness = 0.0; // k = 1: a plain bell
    EXPECT_NEAR (at (2000.0, flat), at (2000.0, band (Bell, 1000.0, 10.0, 1.0)), 1e-9);

    // The flattest top keeps almost all its gain half an octave out, where a bell has lost 39 %.
    flat.flatness = 1.0; // k = 8: w = exp(-0.5 * d^16) with d = 1
    EXPECT_NEAR (at (std::sqrt (2.0) * 1000.0, flat), 10.0 * std::exp (-0.5), 1e-9);
    EXPECT_NEAR (at (std::pow (2.0, 0.4) * 1000.0, flat), 10.0 * std::exp (-0.5 * std::pow (0.64, 8.0)), 1e-9);
    EXPECT_NEAR (at (4000.0, flat), 0.0, 1e-6);

    // One ripple: exp(-d^2/2) cos(2.2 d); three ripples widen the envelope (h = d / 2).
    auto ripple = band (Ripple, 1000.0, 6.0, 1.0);
    ripple.ripples = 1.0;
    EXPECT_NEAR (at (1000.0, ripple), 6.0, 1e-9);
    EXPECT_NEAR (at (std::sqrt (2.0) * 1000.0, ripple), 6.0 * std::exp (-0.5) * std::cos (2.2), 1e-9);
    ripple.ripples = 3.0;
    EXPECT_NEAR (at (std::sqrt (2.0) * 1000.0, ripple), 6.0 * std::exp (-0.125) * std::cos (6.6), 1e-9);
    ripple.ripples = 40.0; // clamped to 6
    EXPECT_NEAR (at (std::sqrt (2.0) * 1000.0, ripple), 6.0 * std::exp (-0.5 / (3.5 * 3.5)) * std::cos (13.2), 1e-9);
}

TEST (BandResponse, CutsHaveTheirSlopeAndCornerLevel)
{
    // At the corner: first order -3.01 dB; second order with Q 0.707 about -3 dB and no extra term.
    EXPECT_NEAR (at (1000.0, cut (LowCut, 1000.0, 6.0)), -10.0 * std::log10 (2.0), 1e-9);
    EXPECT_NEAR (at (1000.0, cut (LowCut, 1000.0, 12.0)), -10.0 * std::log10 (1.0 / (0.707 * 0.707)), 1e-9);
    EXPECT_NEAR (at (1000.0, cut (HighCut, 1000.0, 12.0, 2.0)), -10.0 * std::log10 (0.25), 1e-9); // resonance

    // Away from the corner each slope setting falls by its dB per octave, measured where the response is
    // still above the -120 dB floor.
    const struct
    {
        double slope, octavesOut, tolerance;
    } slopes[] = { { 6, 3, 0.1 }, { 12, 3, 0.1 }, { 18, 3, 0.1 }, { 24, 3, 0.1 }, { 36, 2, 0.2 } };
    for (const auto& s : slopes)
    {
        SCOPED_TRACE (s.slope);
        const double below = 1000.0 / std::pow (2.0, s.octavesOut + 1.0);
        EXPECT_NEAR (slopeAt (below, cut (LowCut, 1000.0, s.slope)), s.slope, s.tolerance);
        const double above = 1000.0 * std::pow (2.0, s.octavesOut);
        EXPECT_NEAR (slopeAt (above, cut (HighCut, 1000.0, s.slope)), -s.slope, s.tolerance);
    }
    // The steep settings reach the floor within two octaves: one octave out they are down by their slope.
    for (const double slope : { 48.0, 72.0, 96.0 })
    {
        EXPECT_NEAR (at (500.0, cut (LowCut, 1000.0, slope)), -slope, 1.0) << slope;
        EXPECT_NEAR (at (2000.0, cut (HighCut, 1000.0, slope)), -slope, 1.0) << slope;
    }
    for (const double slope : { 6.0, 24.0, 96.0 })
        EXPECT_NEAR (at (20000.0, cut (LowCut, 100.0, slope)), 0.0, 0.01) << slope;
    // Slopes outside 6..96 are clamped; a deep cut floors at -120 dB.
    EXPECT_NEAR (at (20.0, cut (LowCut, 5000.0, 500.0)), at (20.0, cut (LowCut, 5000.0, 96.0)), 1e-9);
    EXPECT_NEAR (at (100.0, cut (LowCut, 20000.0, 96.0)), -120.0, 1e-9);
}

TEST (BandResponse, NotchFloorsAtMinusNinety)
{
    // At the centre the depth is 10 log10(1e-9 c^2) with c = 1.2 q, limited at -90 dB: a wide notch
    // reaches the floor, Q 1 stops at -88.4 dB; never minus infinity.
    EXPECT_DOUBLE_EQ (at (1000.0, band (Notch, 1000.0, 0.0, 0.5)), -90.0);
    EXPECT_NEAR (at (1000.0, band (Notch, 1000.0, 0.0, 1.0)), 10.0 * std::log10 (1.0e-9 * 1.44), 1e-9);
    EXPECT_NEAR (at (1000.0, band (Notch, 1000.0, 0.0, 6.0)), 10.0 * std::log10 (1.0e-9 * 51.84), 1e-9);
    const auto n = band (Notch, 1000.0, 0.0, 1.0);
    EXPECT_NEAR (at (20.0, n), 0.0, 0.01);
    EXPECT_NEAR (at (20000.0, n), 0.0, 0.01);
    // The notch is 3 dB down where x / c^2 = e = (1 - x)^2, x = (f / fc)^2 and c = 1.2 q: with q = 1 the lower
    // point solves x^2 - (2 + 1 / c^2) x + 1 = 0, which gives x = 4/9, f = fc * 2/3.
    EXPECT_NEAR (at (1000.0 * 2.0 / 3.0, n), -10.0 * std::log10 (2.0), 1e-9);
    EXPECT_NEAR (at (1000.0 * 3.0 / 2.0, n), -10.0 * std::log10 (2.0), 1e-9);
}

TEST (BandResponse, FrequenciesBelowOneHertzEvaluateAtOneHertz)
{
    const Band bands[] = { band (Bell, 5.0, 6.0, 1.0), cut (LowCut, 30.0, 24.0), band (Notch, 2.0, 0.0, 1.0) };
    EXPECT_DOUBLE_EQ (magnitudeDbAt (0.0, bands, 3), magnitudeDbAt (1.0, bands, 3));
    EXPECT_DOUBLE_EQ (magnitudeDbAt (-50.0, bands, 3), magnitudeDbAt (1.0, bands, 3));
    EXPECT_TRUE (std::isfinite (magnitudeDbAt (0.0, bands, 3)));
}

TEST (BandResponse, BandsAddInDecibels)
{
    const Band bands[] = { band (Bell, 200.0, 4.0, 2.0), band (HighShelf, 5000.0, -3.0, 0.7),
                           cut (HighCut, 12000.0, 48.0), band (Tilt, 1000.0, 2.0, 0.5) };
    for (const double f : { 20.0, 150.0, 1000.0, 7000.0, 15000.0 })
    {
        double sum = 0.0;
        for (const auto& b : bands)
            sum += at (f, b);
        EXPECT_NEAR (magnitudeDbAt (f, bands, 4), sum, 1e-9) << f;
    }
}

TEST (BandResponse, TheGridSumMatchesThePointByPointModelEverywhere)
{
    // Every shape, narrow and wide, at the grid's ends and below 1 Hz; shapes whose far flanks are
    // left out or held at their end value must still match to far below anything audible.
    auto flat = band (FlatBell, 3000.0, 9.0, 0.4);
    flat.flatness = 0.9;
    auto ripple = band (Ripple, 800.0, 5.0, 2.0);
    ripple.ripples = 6.0;
    const Band bands[] = { band (Bell, 40.0, 12.0, 18.0), band (Bell, 10000.0, -7.0, 0.1), flat, ripple,
                           band (LowShelf, 120.0, 6.0, 0.3), band (HighShelf, 9000.0, -4.0, 2.5),
                           band (Tilt, 1000.0, 3.0, 1.0), band (Brownian, 500.0, 2.0, 1.0),
                           band (RunawayRes, 2000.0, 15.0, 5.0), cut (LowCut, 30.0, 96.0), cut (HighCut, 15000.0, 6.0),
                           band (Notch, 60.0, 0.0, 4.0) };
    constexpr int count = (int) std::size (bands);
    for (const double binHz : { 0.09, 2.93, 48.0 })
    {
        const int size = (int) (24000.0 / binHz) + 1;
        std::vector<double> hz ((size_t) size), log2Hz ((size_t) size), db ((size_t) size);
        for (int k = 0; k < size; ++k)
        {
            hz[(size_t) k] = k * binHz;
            log2Hz[(size_t) k] = std::log2 (std::max (k * binHz, 1.0));
        }
        varneq::magnitudeDbOnGrid (bands, count, { hz.data(), log2Hz.data(), size }, db.data());
        double worst = 0.0;
        for (int k = 0; k < size; ++k)
            worst = std::max (worst, std::abs (db[(size_t) k] - magnitudeDbAt (hz[(size_t) k], bands, count)));
        EXPECT_LT (worst, 1.0e-9) << "bins of " << binHz << " Hz";
    }
}

namespace
{
varneq::BandView usedBand (int shape)
{
    varneq::BandView v;
    v.used = v.on = true;
    v.shape = shape;
    v.freq = 500.0f;
    v.freqMod = 800.0f;
    v.displayFreq = 650.0f;
    v.gainMod = 6.0f;
    v.qMod = 2.0f;
    v.effectiveTime = 1.5f;
    v.aux1Mod = 0.4f;
    v.aux2 = 0.5f;
    v.aux2Mod = 0.25f;
    v.runawayLevel = 0.5f;
    return v;
}
} // namespace

TEST (BandResponse, SnapshotsBecomeRecordsAsTheBandSoundsNow)
{
    const auto bell = varneq::toBand (usedBand (Bell));
    EXPECT_TRUE (bell.active);
    EXPECT_EQ (bell.shape, Bell);
    EXPECT_EQ (bell.freq, 800.0);
    EXPECT_EQ (bell.gain, 6.0);
    EXPECT_EQ (bell.q, 2.0);
    EXPECT_EQ (bell.time, 1.5);
    EXPECT_NEAR (bell.ripples, 3.0, 1.0e-6);
    EXPECT_EQ (bell.flatness, 0.25);

    // A Brownian band sits where it wandered to; a Runaway Res band's gain follows its level.
    EXPECT_EQ (varneq::toBand (usedBand (Brownian)).freq, 650.0);
    EXPECT_NEAR (varneq::toBand (usedBand (RunawayRes)).gain, 6.0 * (0.35 + 0.65 * 0.5), 1.0e-5);

    for (auto [used, on] : { std::pair { false, true }, { true, false } })
    {
        auto v = usedBand (Bell);
        v.used = used;
        v.on = on;
        EXPECT_FALSE (varneq::toBand (v).active) << used << on;
    }
}

TEST (BandResponse, CutSlopesStepWithAuxTwoAndUnusableValuesFallBack)
{
    const struct
    {
        float aux2, slope;
    } steps[] = { { 0.0f, 6.0f },   { 0.06f, 6.0f },  { 0.07f, 12.0f }, { 0.5f, 30.0f },
                  { 0.75f, 48.0f }, { 1.0f, 96.0f },  { -1.0f, 6.0f },  { 2.0f, 96.0f },
                  { NAN, 6.0f },    { INFINITY, 6.0f } };
    for (const auto& s : steps)
    {
        EXPECT_EQ (varneq::cutSlopeOf (s.aux2), s.slope) << s.aux2;
        auto v = usedBand (LowCut);
        v.aux2 = s.aux2;
        EXPECT_EQ (varneq::toBand (v).slope, (double) s.slope) << s.aux2;
    }

    const struct
    {
        float freq, gain, q;
        double freqOut, gainOut, qOut;
    } values[] = { { NAN, 3.0f, 1.5f, 1000.0, 3.0, 1.5 },
                   { 0.0f, INFINITY, 1.5f, 1000.0, 0.0, 1.5 },
                   { -20.0f, 3.0f, NAN, 1000.0, 3.0, 1.0 },
                   { 20.0f, -30.0f, 0.3f, 20.0, -30.0, (double) 0.3f } };
    for (const auto& c : values)
    {
        auto v = usedBand (Bell);
        v.freqMod = c.freq;
        v.gainMod = c.gain;
        v.qMod = c.q;
        const auto b = varneq::toBand (v);
        EXPECT_EQ (b.freq, c.freqOut) << c.freq;
        EXPECT_EQ (b.gain, c.gainOut) << c.gain;
        EXPECT_EQ (b.q, c.qOut) << c.q;
    }
}
