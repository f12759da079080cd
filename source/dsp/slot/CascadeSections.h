#pragma once

#include "dsp/slot/ModelCascade.h"

#include <algorithm>
#include <cmath>

// The second-order sections the model cascade is built from and the arithmetic its designs share:
// section magnitudes in dB at grid points, the weighted error of a set of sections, a small linear
// solver. Used by ModelCascade*.cpp only.
namespace varneq::cascade
{
using Section = ModelCascade::Section;

// The most unknowns a fit solves for: 24 sections' gains and widths, and a broadband gain.
constexpr int maxUnknowns = 49;

// Low- and high-pass at f with resonance q whose magnitude matches the analogue prototype's at DC, at
// f and at Nyquist: the poles are mapped exactly (impulse invariance), the zeros chosen for the match.
// A bilinear design squeezes everything above f into the space below Nyquist, which makes a steep cut
// near the top of the band steeper still; this one keeps the prototype's slope there.
Section cutSection (bool highPass, double f, double q, double fs) noexcept;

// Peaking section (gain in dB at f) whose bandwidth is `octaves` wide in the digital domain: the
// bilinear transform narrows a band near Nyquist, which the w / sin w factor undoes.
Section peaking (double f, double octaves, double gainDb, double fs) noexcept;

// High shelf: 0 dB below f, gainDb above.
Section highShelfSection (double f, double q, double gainDb, double fs) noexcept;

// Low shelf: gainDb below f, 0 dB above.
Section lowShelfSection (double f, double q, double gainDb, double fs) noexcept;

// First-order low- or high-pass at f: the pole mapped exactly, the magnitude matched at DC and
// at Nyquist.
Section firstOrder (bool low, double f, double fs) noexcept;

// 10 log10 (x) for x > 0, to about 1e-5 dB: the exponent from the bits, the mantissa's logarithm
// from log((1 + t) / (1 - t)) = 2 (t + t^3 / 3 + t^5 / 5 + ...) with |t| below 0.172. The fit takes
// thousands of these per design, so a library call each is most of its cost.
inline double fastDb (double x) noexcept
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

inline double sectionDb (const Section& s, double p) noexcept { return SquaredMagnitude (s).db (p); }

inline double halfAngleSquare (double w) noexcept
{
    const double h = std::sin (0.5 * w);
    return h * h;
}

// Solves the n x n system m x = r in place (Gaussian elimination with partial pivoting).
void solve (double (&m)[maxUnknowns][maxUnknowns], double (&r)[maxUnknowns], int n) noexcept;

// How far one step of a fit may move its unknowns, and the ranges they stay in: gains (the broadband
// gain too) in dB, widths as powers of two of a section's starting width.
struct StepLimits
{
    double gainStep, gainRange, widthStep, widthLow, widthHigh;
};

// One damped Gauss-Newton trial from the normal equations m x = r of `unknowns` unknowns, laid out
// as `sections` gains, a broadband gain, then widths: Levenberg's damping on the diagonal plus a
// floor that keeps unknowns the grid hardly sees still, each step and value clamped. m and r are
// used up.
void dampedStep (double (&m)[maxUnknowns][maxUnknowns], double (&r)[maxUnknowns], int unknowns, int sections,
                 double damping, double floor, const double* value, const StepLimits& limits, double* trial) noexcept;

// The weighted squared error, over the grid's first `points` points, of the target less a broadband
// offset and the dB responses of `sections` sections (one row each).
template <size_t gridSize>
double weightedError (const double* target, const double* weight, double offset, const double (*rows)[gridSize],
                      int sections, int points) noexcept
{
    double cost = 0.0;
    for (int i = 0; i < points; ++i)
    {
        double residual = target[i] - offset;
        for (int j = 0; j < sections; ++j)
            residual -= rows[j][i];
        cost += weight[i] * residual * residual;
    }
    return cost;
}

// The normal equations m x = r of one Gauss-Newton step over the grid's first `points` points: each
// point's residual (target less the broadband offset and the sections' rows) and the slopes of its dB
// in every unknown (the sections' gains from slope rows 0 .. sections - 1, the broadband gain, whose
// slope is `broadbandSlope`, then the widths from slope rows sections onwards), weighted.
template <size_t gridSize>
void normalEquations (const double* target, const double* weight, double offset, const double (*rows)[gridSize],
                      const double (*slope)[gridSize], int sections, int unknowns, double broadbandSlope, int points,
                      double (&m)[maxUnknowns][maxUnknowns], double (&r)[maxUnknowns]) noexcept
{
    for (int a = 0; a < unknowns; ++a)
    {
        r[a] = 0.0;
        for (int b = 0; b < unknowns; ++b)
            m[a][b] = 0.0;
    }
    for (int i = 0; i < points; ++i)
    {
        double residual = target[i] - offset;
        for (int j = 0; j < sections; ++j)
            residual -= rows[j][i];
        double column[maxUnknowns];
        for (int j = 0; j < sections; ++j)
            column[j] = slope[j][i];
        column[sections] = broadbandSlope;
        for (int j = sections + 1; j < unknowns; ++j)
            column[j] = slope[j - 1][i];
        for (int a = 0; a < unknowns; ++a)
        {
            r[a] += weight[i] * column[a] * residual;
            for (int b = 0; b < unknowns; ++b)
                m[a][b] += weight[i] * column[a] * column[b];
        }
    }
}
} // namespace varneq::cascade
