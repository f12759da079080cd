#include "ModelCascade.h"

#include "params/Parameters.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
using namespace params;

constexpr int sweepSize = 25; // grid points over the whole audio range, and the band's centre
constexpr int maxGridSize = 185; // Ripple and Flat Bell take more points across the band than a bell's 40
constexpr int maxBasis = 24; // distinct sections a fit shapes (Ripple repeats some: see Basis::copies)
constexpr int maxUnknowns = 2 * maxBasis + 1; // the sections' gains, a broadband gain, widths

// The refinement after a design: a grid over the whole range, a few peaks per round, a few rounds.
constexpr int refineGridSize = 241, maxRefinePeaks = 6, refineRounds = 5;

// The worst departure (dB) a design may keep without refinement: a good deal inside what a listener
// would take for a tone change, which is half a decibel for the plain shapes at moderate gains and a
// decibel for the loudest, for Flat Bell, Ripple and the cuts. Each refinement section costs as much
// per sample as the design's own.
double refineThresholdDb (const Band& band) noexcept
{
    const bool plain = band.shape == bell || band.shape == lowShelf || band.shape == highShelf || band.shape == tilt;
    return plain && std::abs (band.gain) <= 12.0 ? 0.3 : 0.6;
}

using Section = ModelCascade::Section;

Section normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    const double n = 1.0 / a0;
    return { b0 * n, b1 * n, b2 * n, a1 * n, a2 * n };
}

// Low- and high-pass at f with resonance q whose magnitude matches the analogue prototype's at DC, at
// f and at Nyquist: the poles are mapped exactly (impulse invariance), the zeros chosen for the match.
// A bilinear design squeezes everything above f into the space below Nyquist, which makes a steep cut
// near the top of the band steeper still; this one keeps the prototype's slope there.
Section cutSection (bool highPass, double f, double q, double fs) noexcept
{
    const double w0 = 2.0 * biquad::pi * std::clamp (f, 10.0, 0.45 * fs) / fs;
    const double zeta = 0.5 / std::max (q, 0.05);
    const double decay = std::exp (-zeta * w0);
    const double a1 = zeta <= 1.0 ? -2.0 * decay * std::cos (std::sqrt (1.0 - zeta * zeta) * w0)
                                  : -2.0 * decay * std::cosh (std::sqrt (zeta * zeta - 1.0) * w0);
    const double a2 = decay * decay;
    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2), A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2), A2 = -4.0 * a2;
    const double phi1 = std::sin (0.5 * w0) * std::sin (0.5 * w0), phi0 = 1.0 - phi1, phi2 = 4.0 * phi0 * phi1;
    const double atF = std::max (A0 * phi0 + A1 * phi1 + A2 * phi2, 0.0);
    if (highPass)
    {
        const double b0 = q * std::sqrt (atF) / (4.0 * phi1);
        return { b0, -2.0 * b0, b0, a1, a2 };
    }
    const double B0 = A0, B1 = std::max ((atF * q * q - B0 * phi0) / phi1, 0.0);
    const double b0 = 0.5 * (std::sqrt (B0) + std::sqrt (B1));
    return { b0, std::sqrt (B0) - b0, 0.0, a1, a2 };
}

// Peaking section (gain in dB at f) whose bandwidth is `octaves` wide in the digital domain: the
// bilinear transform narrows a band near Nyquist, which the w / sin w factor undoes.
Section peaking (double f, double octaves, double gainDb, double fs) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * biquad::pi * f / fs, c = std::cos (w);
    const double alpha = std::sin (w) * std::sinh (0.5 * std::log (2.0) * octaves * w / std::sin (w));
    return normalise (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

// High shelf: 0 dB below f, gainDb above.
Section highShelfSection (double f, double q, double gainDb, double fs) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * biquad::pi * f / fs, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double k = 2.0 * std::sqrt (a) * alpha;
    return normalise (a * ((a + 1.0) + (a - 1.0) * c + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                      a * ((a + 1.0) + (a - 1.0) * c - k), (a + 1.0) - (a - 1.0) * c + k,
                      2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - k);
}

// Low shelf: gainDb below f, 0 dB above.
Section lowShelfSection (double f, double q, double gainDb, double fs) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * biquad::pi * f / fs, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double k = 2.0 * std::sqrt (a) * alpha;
    return normalise (a * ((a + 1.0) - (a - 1.0) * c + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                      a * ((a + 1.0) - (a - 1.0) * c - k), (a + 1.0) + (a - 1.0) * c + k,
                      -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - k);
}

// First-order low- or high-pass at f: the pole mapped exactly, the magnitude matched at DC and
// at Nyquist.
Section firstOrder (bool low, double f, double fs) noexcept
{
    const double w0 = 2.0 * biquad::pi * std::clamp (f, 10.0, 0.45 * fs) / fs;
    const double p = std::exp (-w0);
    if (low)
    {
        const double atNyquist = 1.0 / std::sqrt (1.0 + (biquad::pi / w0) * (biquad::pi / w0));
        return { 0.5 * ((1.0 - p) + (1.0 + p) * atNyquist), 0.5 * ((1.0 - p) - (1.0 + p) * atNyquist), 0.0, -p, 0.0 };
    }
    const double atNyquist = 1.0 / std::sqrt (1.0 + (w0 / biquad::pi) * (w0 / biquad::pi));
    const double b0 = 0.5 * atNyquist * (1.0 + p);
    return { b0, -b0, 0.0, -p, 0.0 };
}

// 10 log10 (x) for x > 0, to about 1e-5 dB: the exponent from the bits, the mantissa's logarithm
// from log((1 + t) / (1 - t)) = 2 (t + t^3 / 3 + t^5 / 5 + ...) with |t| below 0.172. The fit takes
// thousands of these per design, so a library call each is most of its cost.
double fastDb (double x) noexcept
{
    int exponent = 0;
    double m = std::frexp (x, &exponent); // x = m 2^e, m in [0.5, 1)
    if (m < 0.70710678118654752)
    {
        m *= 2.0;
        --exponent;
    }
    const double t = (m - 1.0) / (m + 1.0), t2 = t * t;
    const double ln = 2.0 * t * (1.0 + t2 * (1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (1.0 / 7.0 + t2 * (1.0 / 9.0)))));
    constexpr double ln2 = 0.69314718055994531, toDb = 4.3429448190325182; // 10 / ln 10
    return toDb * (ln + exponent * ln2);
}

// A section's magnitude in dB at a point given by p = sin^2 (w / 2). Written in p, the squared
// magnitudes are built from the coefficient sums (b0 + b1 + b2 and the like) that are small near DC,
// so a narrow section at a low frequency and a high rate keeps its precision: summed in cos w, the
// terms of order 1 cancel down to 1e-15 and leave rounding.
struct SquaredMagnitude
{
    double n0, n1, n2, d0, d1, d2; // numerator and denominator, polynomials in p

    explicit SquaredMagnitude (const Section& s) noexcept
    {
        const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
        const double bSum = b0 + b1 + b2, aSum = 1.0 + a1 + a2;
        n0 = bSum * bSum;
        n1 = -4.0 * (b0 * b1 + b1 * b2 + 4.0 * b0 * b2);
        n2 = 16.0 * b0 * b2;
        d0 = aSum * aSum;
        d1 = -4.0 * (a1 + a1 * a2 + 4.0 * a2);
        d2 = 16.0 * a2;
    }

    double db (double p) const noexcept
    {
        const double num = n0 + p * (n1 + p * n2), den = d0 + p * (d1 + p * d2);
        return fastDb (std::max (num, 1.0e-300) / std::max (den, 1.0e-300));
    }
};

double sectionDb (const Section& s, double p) noexcept { return SquaredMagnitude (s).db (p); }

double halfAngleSquare (double w) noexcept
{
    const double h = std::sin (0.5 * w);
    return h * h;
}

// Solves the n x n system m x = r in place (Gaussian elimination with partial pivoting).
void solve (double (&m)[maxUnknowns][maxUnknowns], double (&r)[maxUnknowns], int n) noexcept
{
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::abs (m[row][col]) > std::abs (m[pivot][col]))
                pivot = row;
        if (std::abs (m[pivot][col]) < 1.0e-12)
        {
            r[col] = 0.0;
            continue;
        }
        if (pivot != col)
        {
            for (int k = 0; k < n; ++k)
                std::swap (m[col][k], m[pivot][k]);
            std::swap (r[col], r[pivot]);
        }
        for (int row = col + 1; row < n; ++row)
        {
            const double f = m[row][col] / m[col][col];
            for (int k = col; k < n; ++k)
                m[row][k] -= f * m[col][k];
            r[row] -= f * r[col];
        }
    }
    for (int col = n - 1; col >= 0; --col)
    {
        if (std::abs (m[col][col]) < 1.0e-12)
        {
            r[col] = 0.0;
            continue;
        }
        double sum = r[col];
        for (int k = col + 1; k < n; ++k)
            sum -= m[col][k] * r[k];
        r[col] = sum / m[col][col];
    }
}

struct Basis
{
    int count = 0;
    bool shelf[maxBasis] {}; // a high shelf rather than a peak
    double position[maxBasis] {}; // in the model's scaled distance d
    double q[maxBasis] {}; // a shelf's Q, a peak's bandwidth in octaves
    int copies[maxBasis] {}; // identical sections in cascade, each with an equal share of the gain
    double reach = 4.0; // the fit's range in d either side of the centre
    int inBand = 40; // grid points spread across the band's reach
    bool lowShelves = false; // the shelves are low shelves (a Low Shelf's step is at its low side)

    void add (bool isShelf, double d, double sectionQ) noexcept
    {
        if (count >= maxBasis)
            return;
        copies[count] = 1;
        shelf[count] = isShelf;
        position[count] = d;
        q[count] = sectionQ;
        ++count;
    }

    void sortByPosition() noexcept
    {
        for (int a = 1; a < count; ++a)
            for (int j = a; j > 0 && position[j - 1] > position[j]; --j)
            {
                std::swap (position[j - 1], position[j]);
                std::swap (q[j - 1], q[j]);
                std::swap (shelf[j - 1], shelf[j]);
                std::swap (copies[j - 1], copies[j]);
            }
    }
};

// The bandwidth (octaves) of a peak meant to cover `octaves` around its centre, overlapping its
// neighbours.
double coverQ (double octaves) noexcept { return std::clamp (1.8 * octaves, 0.036, 4.5); }

// Ripple's and Flat Bell's peaks follow lobes and edges much narrower than a bell.
constexpr int flatTopPeaks = 2, flatEdgePeaks = 3;
constexpr double flatWidth = 3.2;
// Ripple: lobes down to a quarter of a dB get a peak, 1.2 times the lobe spacing wide (in octaves),
// one more identical peak for every 6 dB of the lobe.
constexpr double rippleLobeDb = 0.25, rippleWidth = 1.2, rippleShareDb = 6.0;
constexpr int rippleSections = 48; // the rest of the cascade is left to the refinement
double narrowQ (double octaves) noexcept { return std::clamp (flatWidth * octaves, 0.002, 4.5); }

// Flat Bell with its peaks placed on the top and around the edges (basisFor's own case number).
constexpr int flatBellPlaced = -1;

Basis basisFor (const Band& band, double scale, int bellPeaks) noexcept
{
    Basis b;
    auto peaks = [&] (int count, double spacing) {
        for (int j = 0; j < count; ++j)
            b.add (false, (j - 0.5 * (count - 1)) * spacing, coverQ (spacing / scale));
    };
    switch (band.shape)
    {
        case flatBell:
            if (bellPeaks <= 0)
            {
                // The plain basis: peaks spread evenly, for the edges the placed peaks miss.
                peaks (9, 0.5);
                b.reach = 3.0;
                break;
            }
            [[fallthrough]];
        case flatBellPlaced:
        {
            // A flat top with steep edges: a few wide peaks hold the top, narrow ones packed around
            // each edge (from where the model is 0.9 of its gain to where it is 0.05) make the step.
            const double g = std::clamp (band.flatness, 0.0, 1.0);
            const double k = g < 0.5 ? 2.0 * g + 1.0 : 12.0 * (g - 0.5) + 2.0;
            const double inner = std::pow (2.0 * 0.105, 0.5 / k), outer = std::pow (2.0 * 3.0, 0.5 / k);
            const double edgeStep = (outer - inner) / (flatEdgePeaks - 1);
            const double topStep = inner / flatTopPeaks;
            b.add (false, 0.0, narrowQ (topStep / scale));
            for (int j = 1; j < flatTopPeaks; ++j)
            {
                b.add (false, -j * topStep, narrowQ (topStep / scale));
                b.add (false, j * topStep, narrowQ (topStep / scale));
            }
            for (int j = 0; j < flatEdgePeaks; ++j)
            {
                b.add (false, -(inner + j * edgeStep), narrowQ (edgeStep / scale));
                b.add (false, inner + j * edgeStep, narrowQ (edgeStep / scale));
            }
            b.sortByPosition();
            b.reach = outer + 0.6;
            b.inBand = 160;
            break;
        }
        case ripple:
        {
            const double g = std::clamp (band.ripples, 1.0, 6.0);
            if (bellPeaks <= 0)
            {
                peaks (9, biquad::pi / (2.2 * g));
                b.reach = 3.0 * (0.5 * (g - 1.0) + 1.0);
                break;
            }
            // A peak on every lobe the gain makes audible, at the lobe's centre and about as wide. A
            // peak's flanks are not a cosine's: past a few dB its overshoot between the lobes grows
            // with its gain, so a loud lobe is shared among as many identical peaks as it needs.
            const double h = 0.5 * (g - 1.0) + 1.0, spacing = biquad::pi / (2.2 * g);
            const double gainDb = std::abs (band.gain);
            int lobes = 0;
            while (lobes < (maxBasis - 1) / 2 && gainDb * std::exp (-0.5 * (lobes * spacing / h) * (lobes * spacing / h)) > rippleLobeDb)
                ++lobes;
            auto copiesAt = [&] (int j) {
                const double lobeDb = gainDb * std::exp (-0.5 * (j * spacing / h) * (j * spacing / h));
                return std::clamp ((int) std::ceil (lobeDb / rippleShareDb), 1, 4);
            };
            for (;;)
            {
                int sections = 0;
                for (int j = -lobes; j <= lobes; ++j)
                    sections += copiesAt (j);
                if (sections <= rippleSections || lobes == 0)
                    break;
                --lobes; // the outermost lobes go first: they are the quietest
            }
            for (int j = -lobes; j <= lobes; ++j)
            {
                b.add (false, j * spacing, std::clamp (rippleWidth * spacing / scale, 0.002, 4.5));
                b.copies[b.count - 1] = copiesAt (j);
            }
            b.reach = (lobes + 1.5) * spacing;
            b.inBand = maxGridSize - sweepSize;
            break;
        }
        case lowShelf:
        case highShelf:
        case tilt:
            // One shelf makes the step; peaks either side shape its knees to the model's slope.
            // The shelf's resonance rises with the model's steepness (Q); the peaks take out its overshoot.
            b.lowShelves = band.shape == lowShelf;
            b.add (true, 0.0, std::clamp (0.3 * scale, biquad::butterworthQ, 2.0));
            if (band.shape == tilt && scale > 8.0)
            {
                // A steep tilt's step is twice its gain over a fraction of an octave: two more peaks
                // close to the centre.
                for (double d : { 0.35, 0.8, 1.4, 2.2 })
                {
                    b.add (false, -d, coverQ (1.2 * d / scale));
                    b.add (false, d, coverQ (1.2 * d / scale));
                }
            }
            else
                for (double d : { 0.6, 1.3, 2.2 })
                {
                    b.add (false, -d, coverQ (1.2 * d / scale));
                    b.add (false, d, coverQ (1.2 * d / scale));
                }
            b.reach = 3.5;
            break;
        default:
            // Three peaks hold a gentle bell, five most others; extreme ones get seven, closer together.
            if (bellPeaks <= 3)
                peaks (3, 1.8);
            else if (bellPeaks <= 5)
                peaks (5, 1.0);
            else
                peaks (7, 0.8);
            b.reach = 4.0;
            break;
    }
    return b;
}

} // namespace

int ModelCascade::designWork (const Band& band, bool refined) noexcept
{
    const int fit = band.shape == flatBell || band.shape == ripple ? 2 : 1;
    return refined ? 2 * fit : fit;
}

void ModelCascade::design (const Band& band, double fs, bool refined, int limit) noexcept
{
    designSections (band, fs, limit);
    // Each refinement places its peaks on what the previous one left: a few rounds while they help.
    // A round whose peaks settle somewhere worse is tried again with the largest swing alone.
    limit = std::clamp (limit, 1, maxSections);
    if (refined)
    {
        // The best round is kept, which may be the design as it came.
        auto best = sections;
        int bestCount = count;
        double bestWorst = 1.0e300;
        for (int round = 0, before = count; round < refineRounds; ++round, before = count)
        {
            double worstBefore = 0.0;
            double worst = refine (band, fs, limit, maxRefinePeaks, &worstBefore);
            if (round == 0)
                bestWorst = worstBefore;
            if (count == before && worst > refineThresholdDb (band))
                worst = refine (band, fs, limit, 1);
            if (worst < bestWorst)
            {
                best = sections;
                bestCount = count;
                bestWorst = worst;
            }
            if (worst <= refineThresholdDb (band) || count == before)
                break;
        }
        sections = best;
        count = bestCount;
    }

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
        if (s / 6.0 <= 1.5)
        {
            sections[0] = firstOrder (! low, f0, fs);
            count = 1;
            return;
        }
        const double q = std::max (band.q, 0.3);
        sections[0] = cutSection (low, f0, q, fs);
        count = 1;
        const double p = s / 6.0 - 2.0;
        if (p <= 0.01)
            return;
        const int order = std::max (1, (int) std::lround (p));
        for (int k = 0; k < order / 2 && count < limit; ++k)
        {
            const double sq = 1.0 / (2.0 * std::sin ((2 * k + 1) * biquad::pi / (2.0 * order)));
            sections[(size_t) count++] = cutSection (low, f0, sq, fs);
        }
        if (order % 2 == 1 && count < limit)
            sections[(size_t) count++] = firstOrder (! low, f0, fs);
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

double ModelCascade::fit (const Band& band, double fs, int bellPeaks) noexcept
{
    const double f0 = std::clamp (band.freq, 1.0, 0.5 * fs);

    // Fitted shapes. The grid: points spread evenly in d across the band, and a coarser sweep of the
    // whole range, so both a narrow band and the settled ends of a shelf are held to the model.
    const double scale = 2.0 * std::max (band.q, 0.05);
    Basis basis = basisFor (band, scale, bellPeaks);
    const double lowHz = 20.0, highHz = std::min (0.42 * fs, 20000.0);
    const double lowL = std::log2 (lowHz), highL = std::log2 (highHz), centreL = std::log2 (f0);
    const int inBand = basis.inBand, gridSize = inBand + sweepSize;
    double phi[maxGridSize], target[maxGridSize];
    // A steep shelf's sections ring over and under the step for an octave or so either side: the
    // in-band points reach that far whatever the model's own width.
    const bool shelf = band.shape == lowShelf || band.shape == highShelf;
    const double halfSpan = std::max (basis.reach / scale, shelf ? 1.5 : 0.0);
    for (int i = 0; i < gridSize; ++i)
    {
        double l;
        if (i < inBand)
            l = centreL + (-1.0 + 2.0 * i / (inBand - 1.0)) * halfSpan;
        else if (i < gridSize - 1)
            l = lowL + (highL - lowL) * (i - inBand) / (gridSize - inBand - 2.0);
        else
            l = centreL;
        l = std::clamp (l, lowL, highL);
        const double hz = std::exp2 (l);
        const double w = 2.0 * biquad::pi * hz / fs;
        phi[i] = halfAngleSquare (w);
        target[i] = bandMagnitudeDb (hz, band);
    }

    // Ripple's lobes and Flat Bell's edges sit where the model puts them. Those well outside the range
    // the fit sees are left out rather than the rest spread over it, but a lobe just beyond it still
    // shapes the flank inside: peaks are kept down to a few hertz and up to just below Nyquist.
    const bool placed = (band.shape == flatBell || band.shape == ripple) && bellPeaks > 0;
    const double lowestPeak = placed ? 6.0 : 10.0, highestPeak = (placed ? 0.485 : 0.45) * fs;
    if (placed)
    {
        int kept = 0;
        for (int j = 0; j < basis.count; ++j)
        {
            const double hz = f0 * std::exp2 (basis.position[j] / scale);
            if (hz < lowestPeak || hz > highestPeak)
                continue;
            basis.shelf[kept] = basis.shelf[j];
            basis.position[kept] = basis.position[j];
            basis.q[kept] = basis.q[j];
            basis.copies[kept] = basis.copies[j];
            ++kept;
        }
        basis.count = std::max (kept, 1);
    }
    const int n = basis.count;
    double centreHz[maxBasis];
    for (int j = 0; j < n; ++j)
        centreHz[j] = std::clamp (f0 * std::exp2 (basis.position[j] / scale), lowestPeak, highestPeak);

    // Peaks of a band wider than the audible range would pile up at its ends: spread them evenly over
    // the part of the band that lies between 20 Hz and 0.45 fs instead.
    if (! placed && ! basis.shelf[0] && n > 1)
    {
        const double from = std::max (centreL + basis.position[0] / scale, lowL);
        const double to = std::min (centreL + basis.position[n - 1] / scale, std::log2 (0.45 * fs));
        const double span = (basis.position[n - 1] - basis.position[0]) / scale;
        if (to > from && to - from < span - 1.0e-9)
        {
            const double spacing = (to - from) / (n - 1);
            for (int j = 0; j < n; ++j)
            {
                centreHz[j] = std::exp2 (from + spacing * j);
                basis.q[j] = coverQ (spacing);
            }
        }
    }

    // A peak is 0 dB at Nyquist whatever its gain: a band that still has gain up there gets its
    // highest section as a shelf, which can hold it. A low shelf gets the same second shelf: two
    // make the step steeper than one can.
    if (! basis.shelf[n - 1] && ! (placed && band.shape == ripple) && (band.shape == lowShelf || std::abs (bandMagnitudeDb (0.45 * fs, band)) > 0.25))
    {
        basis.shelf[n - 1] = true;
        basis.q[n - 1] = biquad::butterworthQ;
        centreHz[n - 1] = std::min (centreHz[n - 1], 0.3 * fs);
    }
    // A tilt's step is twice its gain: a third shelf, below the centre, shares it.
    if (band.shape == tilt && n > 2 && ! basis.shelf[n - 2])
    {
        basis.shelf[n - 2] = true;
        basis.q[n - 2] = biquad::butterworthQ;
        centreHz[n - 2] = std::min (centreHz[n - 2], 0.3 * fs);
    }
    // Ripple's and Flat Bell's peaks also fit their widths (as a power of two of the placed width):
    // a peak's flanks in dB are not the model's, and lobes and edges that close need both.
    const bool fitWidths = placed && band.shape == flatBell;
    const int unknowns = n + 1 + (fitWidths ? n : 0);
    auto make = [&] (int j, double gainDb, double widthLog = 0.0) {
        if (! basis.shelf[j])
            return peaking (centreHz[j], basis.q[j] * std::exp2 (widthLog), gainDb / basis.copies[j], fs);
        return basis.lowShelves ? lowShelfSection (centreHz[j], basis.q[j], gainDb, fs)
                                : highShelfSection (centreHz[j], basis.q[j], gainDb, fs);
    };

    // Start: each peak at the model's value at its centre (the overlap is what the fit corrects); the
    // shelf takes the whole step and the broadband gain the low end.
    double gain[maxUnknowns] {};
    auto widthOf = [&] (const double* g, int j) { return fitWidths ? g[n + 1 + j] : 0.0; };
    const double lowEnd = bandMagnitudeDb (f0 * std::exp2 (-30.0 / scale), band);
    const double highEnd = bandMagnitudeDb (f0 * std::exp2 (30.0 / scale), band);
    int shelves = 0;
    for (int j = 0; j < n; ++j)
        shelves += basis.shelf[j] ? 1 : 0;
    for (int j = 0; j < n; ++j)
        gain[j] = basis.shelf[j] ? (basis.lowShelves ? lowEnd - highEnd : highEnd - lowEnd) / shelves
                                 : (band.shape == ripple && bellPeaks > 0 ? 1.0 : 0.6) * bandMagnitudeDb (centreHz[j], band);
    bool anyShelf = false;
    for (int j = 0; j < n; ++j)
        anyShelf = anyShelf || basis.shelf[j];
    gain[n] = anyShelf ? (basis.lowShelves ? highEnd : lowEnd) : 0.0;

    // Levenberg-Marquardt on the gains: a step that does not lower the squared error is retried
    // shorter, so resonant shelves and crowded peaks cannot make the fit run away.
    // The responses of the accepted gains and of the trial step live in two buffers that swap on
    // acceptance, so a rejected step costs one evaluation and an accepted one no recomputation.
    double buffers[2][maxBasis][maxGridSize], slope[2 * maxBasis][maxGridSize], weight[maxGridSize];
    auto* response = buffers[0];
    auto* trialResponse = buffers[1];
    auto evaluate = [&] (const double* g, double (*out)[maxGridSize]) {
        for (int j = 0; j < n; ++j)
        {
            const SquaredMagnitude at (make (j, g[j], widthOf (g, j)));
            const double copies = basis.copies[j];
            for (int i = 0; i < gridSize; ++i)
                out[j][i] = copies * at.db (phi[i]);
        }
        double cost = 0.0;
        for (int i = 0; i < gridSize; ++i)
        {
            double residual = target[i] - g[n];
            for (int j = 0; j < n; ++j)
                residual -= out[j][i];
            cost += weight[i] * residual * residual;
        }
        return cost;
    };
    auto slopes = [&] (const double* g) {
        for (int j = 0; j < n; ++j)
        {
            const SquaredMagnitude up (make (j, g[j] + 0.25, widthOf (g, j)));
            const double copies = basis.copies[j];
            for (int i = 0; i < gridSize; ++i)
                slope[j][i] = (copies * up.db (phi[i]) - response[j][i]) * 4.0;
            if (! fitWidths)
                continue;
            const SquaredMagnitude wider (make (j, g[j], widthOf (g, j) + 0.05));
            for (int i = 0; i < gridSize; ++i)
                slope[n + j][i] = (copies * wider.db (phi[i]) - response[j][i]) * 20.0;
        }
    };

    // Least squares first, then a few passes that weight each point by how far it was off (Lawson's
    // reweighting), which moves the fit towards the smallest worst deviation, the measure that counts.
    // The centre starts with a large weight: the band must be exact where the user set it.
    for (int i = 0; i < gridSize; ++i)
        weight[i] = i == gridSize - 1 ? 16.0 : 1.0;
    double cost = 0.0;
    double bestLargest = 1.0e300, bestGain[maxUnknowns] {};
    for (int pass = 0; pass < 3; ++pass)
    {
        cost = evaluate (gain, response);
        slopes (gain);
        double damping = 1.0e-3;
        for (int iteration = 0; iteration < (pass == 0 ? 12 : 6) && cost > 1.0e-9; ++iteration)
        {
            double m[maxUnknowns][maxUnknowns] {}, r[maxUnknowns] {};
            for (int i = 0; i < gridSize; ++i)
            {
                double residual = target[i] - gain[n];
                for (int j = 0; j < n; ++j)
                    residual -= response[j][i];
                double column[maxUnknowns];
                for (int j = 0; j < n; ++j)
                    column[j] = slope[j][i];
                column[n] = anyShelf ? 1.0 : 0.0;
                for (int j = n + 1; j < unknowns; ++j)
                    column[j] = slope[j - 1][i];
                for (int a = 0; a < unknowns; ++a)
                {
                    r[a] += weight[i] * column[a] * residual;
                    for (int b = 0; b < unknowns; ++b)
                        m[a][b] += weight[i] * column[a] * column[b];
                }
            }
            for (int a = 0; a < unknowns; ++a)
                m[a][a] += m[a][a] * damping + 1.0e-4 * gridSize; // keeps sections the grid hardly sees still
            solve (m, r, unknowns);
            double trial[maxUnknowns];
            for (int a = 0; a <= n; ++a)
                trial[a] = std::clamp (gain[a] + std::clamp (r[a], -12.0, 12.0), -48.0, 48.0);
            for (int a = n + 1; a < unknowns; ++a)
                trial[a] = std::clamp (gain[a] + std::clamp (r[a], -0.5, 0.5), -1.0, 1.5);
            const double trialCost = evaluate (trial, trialResponse);
            if (trialCost < cost)
            {
                const bool converged = cost - trialCost < 1.0e-4 * cost;
                std::copy (trial, trial + unknowns, gain);
                std::swap (response, trialResponse);
                cost = trialCost;
                if (converged)
                    break;
                slopes (gain);
                damping = std::max (damping / 3.0, 1.0e-6);
            }
            else
                damping *= 8.0;
        }

        // Keep the pass with the smallest worst deviation (the centre counted as its weight asks), so
        // a reweighting that does not help costs nothing.
        double largest = 0.0;
        for (int i = 0; i < gridSize; ++i)
        {
            double residual = target[i] - gain[n];
            for (int j = 0; j < n; ++j)
                residual -= response[j][i];
            largest = std::max (largest, std::abs (residual) * (i == gridSize - 1 ? 4.0 : 1.0));
        }
        if (largest < bestLargest)
        {
            bestLargest = largest;
            std::copy (gain, gain + unknowns, bestGain);
        }
        if (largest <= 0.1)
            break; // close enough: the reweighting passes are for fits that are not

        // Lawson's step: each weight grows with its point's deviation, normalised to a mean of 1.
        double sum = 0.0;
        for (int i = 0; i < gridSize; ++i)
        {
            double residual = target[i] - gain[n];
            for (int j = 0; j < n; ++j)
                residual -= response[j][i];
            weight[i] *= std::abs (residual) + 1.0e-3;
            sum += weight[i];
        }
        if (sum <= 0.0)
            break;
        for (int i = 0; i < gridSize; ++i)
            weight[i] *= gridSize / sum;
    }

    if (bestLargest < 1.0e300)
    {
        std::copy (bestGain, bestGain + unknowns, gain);
        evaluate (gain, response);
    }

    double worst = 0.0;
    for (int i = 0; i < gridSize; ++i)
    {
        double residual = target[i] - gain[n];
        for (int j = 0; j < n; ++j)
            residual -= response[j][i];
        worst = std::max (worst, std::abs (residual));
    }

    // The centre is held exactly: a peak placed at the band's centre gives its own gain there and
    // nothing else changes its response at that point, so its gain takes up what the fit left over.
    const double centreW = 2.0 * biquad::pi * f0 / fs;
    for (int j = 0; j < n; ++j)
    {
        if (basis.shelf[j] || std::abs (centreHz[j] - f0) > 1.0e-9 * f0)
            continue;
        double atCentre = gain[n];
        for (int k = 0; k < n; ++k)
            atCentre += basis.copies[k] * sectionDb (make (k, gain[k], widthOf (gain, k)), halfAngleSquare (centreW));
        gain[j] += bandMagnitudeDb (f0, band) - atCentre;
        break;
    }

    int total = 0;
    for (int j = 0; j < n; ++j)
        for (int copy = 0; copy < basis.copies[j] && total < maxSections; ++copy)
            sections[(size_t) total++] = make (j, gain[j], widthOf (gain, j));
    const double broadband = std::pow (10.0, gain[n] / 20.0);
    sections[0].b0 *= broadband;
    sections[0].b1 *= broadband;
    sections[0].b2 *= broadband;
    count = total;
    return worst;
}

double ModelCascade::refine (const Band& band, double fs, int limit, int peaks, double* worstBefore) noexcept
{
    // The grid: the audible range up to just below Nyquist, the band's centre last (held firmly, as
    // in the fit). Points where a cut's model lies deep in its stop band count for little.
    // Half the points lie across the band itself, so a narrow band is seen between its sweep points.
    constexpr int points = refineGridSize, inBand = refineGridSize / 2;
    const double lowL = std::log2 (20.0), highL = std::log2 (std::min (0.42 * fs, 20000.0));
    const double f0 = std::clamp (band.freq, 1.0, 0.5 * fs);
    const double bandL = std::log2 (f0), halfSpan = std::clamp (2.5 / std::max (band.q, 0.05), 0.25, 4.0);
    double phi[points], target[points], weight[points], base[points], grid[points];
    for (int i = 0; i < points; ++i)
    {
        if (i < inBand)
            grid[i] = std::clamp (bandL + halfSpan * (-1.0 + 2.0 * i / (inBand - 1.0)), lowL, highL);
        else if (i < points - 1)
            grid[i] = lowL + (highL - lowL) * (i - inBand) / (points - inBand - 2.0);
        else
            grid[i] = bandL;
        const double hz = std::exp2 (grid[i]);
        phi[i] = halfAngleSquare (2.0 * biquad::pi * hz / fs);
        const double model = bandMagnitudeDb (hz, band);
        target[i] = model;
        weight[i] = i == points - 1 ? 16.0 : (model < -40.0 ? 0.0 : 1.0);
        base[i] = 0.0;
    }
    for (int j = 0; j < count; ++j)
    {
        const SquaredMagnitude at (sections[(size_t) j]);
        for (int i = 0; i < points; ++i)
            base[i] += at.db (phi[i]);
    }
    // Deep in a cut's stop band (the model below -40 dB) only the depth counts: the response must
    // stay below -30 dB there, wherever exactly it lies.
    auto worstOf = [&] (const double* response) {
        double worst = 0.0;
        for (int i = 0; i < points - 1; ++i)
            worst = std::max (worst, weight[i] > 0.0 ? std::abs (target[i] - response[i]) : response[i] + 30.0);
        return worst;
    };
    const double before = worstOf (base);
    if (worstBefore != nullptr)
        *worstBefore = before;
    const int room = std::min (limit - count, std::clamp (peaks, 1, maxRefinePeaks));
    if (before <= refineThresholdDb (band) || room <= 0)
        return before;

    // The peaks: on the largest swings of the residual between its sign changes, as wide as the swing.
    double residual[points];
    for (int i = 0; i < points; ++i)
        residual[i] = weight[i] > 0.0 ? target[i] - base[i] : 0.0;
    // A swing that reaches an end of the range is a step rather than a bump: a shelf at its inner
    // edge takes it.
    enum Kind
    {
        bump,
        stepAtLowEnd,
        stepAtHighEnd
    };
    struct Swing
    {
        double size = 0.0, hz = 0.0, octaves = 0.0, gain = 0.0;
        Kind kind = bump;
    };
    Swing swings[maxRefinePeaks];
    int found = 0;
    // The swings are read along the frequency axis: the grid's points in order of frequency.
    int order[points - 1];
    for (int i = 0; i < points - 1; ++i)
        order[i] = i;
    std::sort (order, order + points - 1, [&] (int a, int b) { return grid[a] < grid[b]; });
    for (int from = 0; from < points - 1;)
    {
        int to = from;
        int peak = from;
        const bool positive = residual[order[from]] >= 0.0;
        while (to + 1 < points - 1 && (residual[order[to + 1]] >= 0.0) == positive)
        {
            ++to;
            if (std::abs (residual[order[to]]) > std::abs (residual[order[peak]]))
                peak = to;
        }
        const int at = order[peak];
        const double size = std::abs (residual[at]) * weight[at];
        Swing swing { size, std::exp2 (grid[at]), std::max (grid[order[to]] - grid[order[from]], 0.02), residual[at] };
        if (from == 0 && to < points - 2)
        {
            swing.kind = stepAtLowEnd;
            swing.hz = std::exp2 (grid[order[to]]);
        }
        else if (to == points - 2 && from > 0)
        {
            swing.kind = stepAtHighEnd;
            swing.hz = std::exp2 (grid[order[from]]);
        }
        // Keep the largest: insertion into a short list ordered by size.
        int slot = std::min (found, room);
        while (slot > 0 && swings[slot - 1].size < swing.size)
        {
            if (slot < room)
                swings[slot] = swings[slot - 1];
            --slot;
        }
        if (slot < room)
        {
            swings[slot] = swing;
            found = std::min (found + 1, room);
        }
        from = to + 1;
    }
    if (found == 0)
        return before;

    // Gains and widths (as a power of two of the swing's width) by damped Gauss-Newton, plus a
    // broadband gain; the design's own sections stay as they are.
    const int n = found, unknowns = 2 * n + 1;
    double value[2 * maxRefinePeaks + 1] {};
    for (int j = 0; j < n; ++j)
        value[j] = std::clamp (swings[j].gain, -24.0, 24.0);
    // A shelf's width unknown is its Q (as a power of two of a Butterworth shelf's).
    auto make = [&] (int j, const double* v, double gainStep = 0.0, double widthStep = 0.0) {
        const auto& w = swings[j];
        const double hz = std::min (w.hz, 0.485 * fs), widthLog = v[n + 1 + j] + widthStep;
        if (w.kind == bump)
            return peaking (hz, std::clamp (w.octaves * std::exp2 (widthLog), 0.01, 6.0), v[j] + gainStep, fs);
        const double q = std::clamp (biquad::butterworthQ * std::exp2 (widthLog), 0.3, 3.0);
        return w.kind == stepAtLowEnd ? lowShelfSection (std::min (hz, 0.45 * fs), q, v[j] + gainStep, fs)
                                      : highShelfSection (std::min (hz, 0.45 * fs), q, v[j] + gainStep, fs);
    };
    double response[maxRefinePeaks][points], slope[2 * maxRefinePeaks][points];
    auto evaluate = [&] (const double* v, double (*out)[points]) {
        for (int j = 0; j < n; ++j)
        {
            const SquaredMagnitude at (make (j, v));
            for (int i = 0; i < points; ++i)
                out[j][i] = at.db (phi[i]);
        }
        double cost = 0.0;
        for (int i = 0; i < points; ++i)
        {
            double r = residual[i] - v[n];
            for (int j = 0; j < n; ++j)
                r -= out[j][i];
            cost += weight[i] * r * r;
        }
        return cost;
    };
    double trialResponse[maxRefinePeaks][points];
    double cost = evaluate (value, response);
    double damping = 1.0e-2;
    for (int iteration = 0; iteration < 16; ++iteration)
    {
        for (int j = 0; j < n; ++j)
        {
            const SquaredMagnitude up (make (j, value, 0.25)), wider (make (j, value, 0.0, 0.05));
            for (int i = 0; i < points; ++i)
            {
                slope[j][i] = (up.db (phi[i]) - response[j][i]) * 4.0;
                slope[n + j][i] = (wider.db (phi[i]) - response[j][i]) * 20.0;
            }
        }
        double m[maxUnknowns][maxUnknowns] {}, r[maxUnknowns] {};
        for (int i = 0; i < points; ++i)
        {
            double left = residual[i] - value[n];
            for (int j = 0; j < n; ++j)
                left -= response[j][i];
            double column[2 * maxRefinePeaks + 1];
            for (int j = 0; j < n; ++j)
            {
                column[j] = slope[j][i];
                column[n + 1 + j] = slope[n + j][i];
            }
            column[n] = 1.0;
            for (int a = 0; a < unknowns; ++a)
            {
                r[a] += weight[i] * column[a] * left;
                for (int b = 0; b < unknowns; ++b)
                    m[a][b] += weight[i] * column[a] * column[b];
            }
        }
        for (int a = 0; a < unknowns; ++a)
            m[a][a] += m[a][a] * damping + 1.0e-4 * points;
        solve (m, r, unknowns);
        double trial[2 * maxRefinePeaks + 1];
        for (int a = 0; a <= n; ++a)
            trial[a] = std::clamp (value[a] + std::clamp (r[a], -6.0, 6.0), -24.0, 24.0);
        for (int a = n + 1; a < unknowns; ++a)
            trial[a] = std::clamp (value[a] + std::clamp (r[a], -0.5, 0.5), -2.0, 2.0);
        const double trialCost = evaluate (trial, trialResponse);
        if (trialCost < cost)
        {
            const bool converged = cost - trialCost < 1.0e-4 * cost;
            std::copy (trial, trial + unknowns, value);
            for (int j = 0; j < n; ++j)
                std::copy (trialResponse[j], trialResponse[j] + points, response[j]);
            cost = trialCost;
            damping = std::max (damping / 3.0, 1.0e-6);
            if (converged)
                break;
        }
        else
            damping *= 8.0;
    }

    double refined[points];
    for (int i = 0; i < points; ++i)
    {
        refined[i] = base[i] + value[n];
        for (int j = 0; j < n; ++j)
            refined[i] += response[j][i];
    }
    // Kept if the worst departure falls, or if the squared error falls by a tenth: the next round's
    // peaks often need this one's to get past a stubborn worst point (design keeps the best round).
    const double after = worstOf (refined);
    double costBefore = 0.0, costAfter = 0.0;
    for (int i = 0; i < points; ++i)
    {
        costBefore += weight[i] * residual[i] * residual[i];
        costAfter += weight[i] * (target[i] - refined[i]) * (target[i] - refined[i]);
    }
    if (after >= before && costAfter > 0.9 * costBefore)
        return before;
    for (int j = 0; j < n; ++j)
        sections[(size_t) count++] = make (j, value);
    const double broadband = std::pow (10.0, value[n] / 20.0);
    sections[0].b0 *= broadband;
    sections[0].b1 *= broadband;
    sections[0].b2 *= broadband;
    return after;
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
