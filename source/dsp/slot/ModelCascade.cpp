#include "ModelCascade.h"

#include "CascadeSections.h"
#include "params/Parameters.h"

#include <algorithm>
#include <cmath>

// The cascade's design: cuts built as the model composes them, every other shape fitted
// (ModelCascadeFit.cpp) and then refined where the fit departs (ModelCascadeRefine.cpp).
namespace varneq
{
using namespace params;
using namespace cascade;

int ModelCascade::designWork (const Band& band, bool refined) noexcept
{
    const int fit = band.shape == flatBell || band.shape == ripple ? 2 : 1;
    return refined ? 2 * fit : fit;
}

void ModelCascade::design (const Band& band, double fs, bool refined, int limit) noexcept
{
    designSections (band, fs, limit);
    if (refined)
        refineDesign (band, fs, std::clamp (limit, 1, maxSections));

    // Whatever the band asks for, what the slot plays is finite and stable: a section outside the
    // stability triangle (or not finite) is left out.
    for (int j = 0; j < count; ++j)
    {
        auto& s = sections[(size_t) j];
        const bool finite = std::isfinite (s.b0 + s.b1 + s.b2 + s.a1 + s.a2);
        if (! finite || std::abs (s.a2) >= 1.0 || std::abs (s.a1) >= 1.0 + s.a2)
            s = Section {};
    }
}

void ModelCascade::designSections (const Band& band, double fs, int limit) noexcept
{
    limit = std::clamp (limit, 1, maxSections);
    for (auto& s : sections)
        s = Section {};
    count = 0;
    const double f0 = std::clamp (band.freq, 1.0, 0.5 * fs);

    if (band.shape == lowCut || band.shape == highCut)
    {
        const bool low = band.shape == lowCut;
        const double s = std::clamp (band.slope, 6.0, 96.0);
        // A corner at or beyond Nyquist has no digital design (its warped frequency is infinite or
        // negative, which left poles a hair from the unit circle that rang for seconds): it stands
        // just below Nyquist, where the cut still leaves the audible band alone.
        const double corner = std::min (f0, 0.49 * fs);
        if (s / 6.0 <= 1.5)
        {
            sections[0] = firstOrder (! low, corner, fs);
            count = 1;
            return;
        }
        const double q = std::max (band.q, 0.3);
        sections[0] = cutSection (low, corner, q, fs);
        count = 1;
        const double p = s / 6.0 - 2.0;
        if (p <= 0.01)
            return;
        const int order = std::max (1, (int) std::lround (p));
        for (int k = 0; k < order / 2 && count < limit; ++k)
        {
            const double sq = 1.0 / (2.0 * std::sin ((2 * k + 1) * biquad::pi / (2.0 * order)));
            sections[(size_t) count++] = cutSection (low, corner, sq, fs);
        }
        if (order % 2 == 1 && count < limit)
            sections[(size_t) count++] = firstOrder (! low, corner, fs);
        return;
    }

    if (std::abs (band.gain) < 1.0e-6)
        return; // nothing to shape: the band is the identity

    // A plain bell tries the cheaper bases first and keeps the first that is close enough.
    if (band.shape == bell && (fit (band, fs, 3) <= 0.25 || fit (band, fs, 5) <= 0.3))
        return;
    if (band.shape == flatBell || band.shape == ripple)
    {
        // The placed bases follow steep edges and lobes far better, but at the steepest, loudest
        // settings (or lobes beyond Nyquist) they can settle somewhere poor: the plain basis is tried
        // too and the closer design kept.
        const double placedWorst = fit (band, fs, 1);
        if (placedWorst <= 0.5)
            return;
        const auto placed = sections;
        const int placedCount = count;
        if (fit (band, fs, 0) > placedWorst)
        {
            sections = placed;
            count = placedCount;
        }
        return;
    }
    fit (band, fs, 7);
}

double ModelCascade::magnitudeDb (double hz, double fs) const noexcept
{
    const double w = 2.0 * biquad::pi * hz / fs;
    double db = 0.0;
    for (int j = 0; j < count; ++j)
        db += sectionDb (sections[(size_t) j], halfAngleSquare (w));
    return db;
}
} // namespace varneq
