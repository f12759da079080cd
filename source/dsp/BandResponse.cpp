/*
 * Works out each band's magnitude response in dB and sums bands at one frequency or over a whole
 * grid. Cuts and the notch use closed-form curves; every other shape is its gain times a weight of
 * the scaled log distance from its centre. magnitudeDbOnGrid takes the grid's logarithms and,
 * through BandSpan, evaluates a shape only within its reach, filling a shelf's or tilt's settled
 * ends with their end values.
 */
#include "BandResponse.h"

#include "dsp/BandView.h"
#include "dsp/slot/BandControlRecord.h"
#include "params/Parameters.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
using namespace params;

double cutDb (double f, const Band& b) noexcept
{
    const double s = std::clamp (b.slope, 6.0, 96.0);
    const double r = b.shape == lowCut ? b.freq / f : f / b.freq;
    const double x = r * r;

    double db;
    // Slopes up to 9 dB/octave give a first-order curve; steeper ones give a second-order section
    // with the band's Q plus x^p for the further orders, so 24 dB/octave gives p = 2.
    if (s / 6.0 <= 1.5)
        db = -10.0 * std::log10 (x + 1.0); // first order
    else
    {
        const double q = std::max (b.q, 0.3);
        db = -10.0 * std::log10 ((1.0 - x) * (1.0 - x) + x / (q * q));
        const double p = s / 6.0 - 2.0;
        if (p > 0.01)
            db += -10.0 * std::log10 (std::pow (x, p) + 1.0);
    }
    return std::max (db, -120.0);
}

double notchDb (double f, const Band& b) noexcept
{
    const double c = 1.2 * std::max (b.q, 0.3);
    const double x = (f / b.freq) * (f / b.freq);
    const double e = (1.0 - x) * (1.0 - x);
    // At the centre e is 0; the 1e-9 floor keeps the log finite, giving about -88 dB at Q 1.
    return std::max (10.0 * std::log10 (std::max (e, 1.0e-9) / (x / (c * c) + e)), -90.0);
}

// Weight of the band's gain at distance d (octaves scaled by Q) from its centre.
double gainWeight (double d, const Band& b) noexcept
{
    const double e = 1.2 * d;
    switch (b.shape)
    {
        case flatBell:
        {
            const double g = std::clamp (b.flatness, 0.0, 1.0);
            // Flatness 0 gives exponent 1 (a plain Gaussian), 0.5 gives 2 and 1 gives 8,
            // flattening the top.
            const double k = g < 0.5 ? 2.0 * g + 1.0 : 12.0 * (g - 0.5) + 2.0;
            return std::exp (-0.5 * std::pow (d * d, k));
        }
        case ripple:
        {
            const double g = std::clamp (b.ripples, 1.0, 6.0);
            // Six ripples divide the envelope's distance by 3.5, widening it, while the cosine
            // swings the gain's sign across the band.
            const double h = d / (0.5 * (g - 1.0) + 1.0);
            return std::exp (-0.5 * h * h) * std::cos (2.2 * g * d);
        }
        case lowShelf: return (1.0 - std::tanh (e)) / 2.0;
        case highShelf: return (1.0 + std::tanh (e)) / 2.0;
        case tilt: return std::tanh (e);
        default: return std::exp (-0.5 * d * d); // Bell, Brownian, Runaway Res
    }
}
} // namespace

float cutSlopeOf (float aux2) noexcept
{
    // aux2 times 8 rounds to a step, so 0.5 picks step 4; values beyond the table clamp to its
    // ends.
    const int step = std::clamp ((int) std::lround (std::isfinite (aux2) ? aux2 * 8.0f : 0.0f), 0, (int) kCutSlopes.size() - 1);
    return kCutSlopes[(size_t) step];
}

Band toBand (const BandView& v) noexcept
{
    Band b;
    b.active = v.used && v.on;
    b.freq = v.shape == brownian ? v.displayFreq : v.freqMod;
    b.gain = v.gainMod * (v.shape == runawayRes ? 0.35f + 0.65f * v.runawayLevel : 1.0f);
    b.q = v.qMod;
    b.time = v.effectiveTime;
    b.shape = v.shape;
    b.ripples = 1.0 + 5.0 * (double) v.aux1Mod;
    b.slope = cutSlopeOf (v.aux2);
    b.flatness = v.aux2Mod;
    const Band defaults;
    if (! std::isfinite (b.freq) || b.freq <= 0.0)
        b.freq = defaults.freq;
    if (! std::isfinite (b.gain))
        b.gain = defaults.gain;
    if (! std::isfinite (b.q))
        b.q = defaults.q;
    return b;
}

double bandMagnitudeDb (double freqHz, const Band& b) noexcept
{
    if (! b.active)
        return 0.0;

    const double f = std::max (freqHz, 1.0);
    switch (b.shape)
    {
        case lowCut:
        case highCut: return cutDb (f, b);
        case notch: return notchDb (f, b);
        default: break;
    }
    // At Q 1, one octave above the centre gives d = 2.
    const double d = 2.0 * std::max (b.q, 0.05) * std::log2 (f / b.freq);
    return b.gain * gainWeight (d, b);
}

double magnitudeDbAt (double freqHz, const Band* bands, int count) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += bandMagnitudeDb (freqHz, bands[i]);
    return sum;
}

void FrequencyGrid::span (double low, double high, int& first, int& end) const noexcept
{
    first = (int) (std::lower_bound (log2Hz, log2Hz + size, low) - log2Hz);
    end = (int) (std::upper_bound (log2Hz + first, log2Hz + size, high) - log2Hz);
}

BandSpan::BandSpan (const Band& b, const FrequencyGrid& grid) noexcept
    : scale (2.0 * std::max (b.q, 0.05)), centre (std::log2 (b.freq)),
      settles (b.shape == lowShelf || b.shape == highShelf || b.shape == tilt)
{
    // A shelf's tanh settles at |d| = 20 / 1.2, about 16.7; the ripple's reach grows by its
    // envelope's divisor.
    reach = settles ? 20.0 / 1.2 : 9.0;
    if (b.shape == ripple)
        reach *= 0.5 * (std::clamp (b.ripples, 1.0, 6.0) - 1.0) + 1.0;
    grid.span (centre - reach / scale, centre + reach / scale, first, end);
}

void magnitudeDbOnGrid (const Band* bands, int count, const FrequencyGrid& grid, double* outDb) noexcept
{
    std::fill (outDb, outDb + grid.size, 0.0);
    for (int i = 0; i < count; ++i)
    {
        const Band& b = bands[i];
        if (! b.active)
            continue;
        // Cuts and the notch have no span, so they are worked out at every point.
        if (b.shape == lowCut || b.shape == highCut || b.shape == notch)
        {
            for (int k = 0; k < grid.size; ++k)
                outDb[k] += bandMagnitudeDb (grid.hz[k], b);
            continue;
        }

        const BandSpan s (b, grid);
        const double scale = s.scale, centre = s.centre, reach = s.reach;
        const int first = s.first, end = s.end;
        if (s.settles)
        {
            // At twice the reach tanh is exactly +-1, so every point outside the span takes the
            // settled end value.
            const double below = b.gain * gainWeight (-2.0 * reach, b), above = b.gain * gainWeight (2.0 * reach, b);
            for (int k = 0; k < first; ++k)
                outDb[k] += below;
            for (int k = end; k < grid.size; ++k)
                outDb[k] += above;
        }
        for (int k = first; k < end; ++k)
            outDb[k] += b.gain * gainWeight (scale * (grid.log2Hz[k] - centre), b);
    }
}
} // namespace varneq
