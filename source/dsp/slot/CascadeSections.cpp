#include "CascadeSections.h"

#include "dsp/GlidingBiquad.h"

namespace varneq::cascade
{
namespace
{
Section normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    const double n = 1.0 / a0;
    return { b0 * n, b1 * n, b2 * n, a1 * n, a2 * n };
}
} // namespace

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

void dampedStep (double (&m)[maxUnknowns][maxUnknowns], double (&r)[maxUnknowns], int unknowns, int sections,
                 double damping, double floor, const double* value, const StepLimits& limits, double* trial) noexcept
{
    for (int a = 0; a < unknowns; ++a)
        m[a][a] += m[a][a] * damping + floor;
    solve (m, r, unknowns);
    for (int a = 0; a <= sections; ++a)
        trial[a] = std::clamp (value[a] + std::clamp (r[a], -limits.gainStep, limits.gainStep), -limits.gainRange,
                               limits.gainRange);
    for (int a = sections + 1; a < unknowns; ++a)
        trial[a] = std::clamp (value[a] + std::clamp (r[a], -limits.widthStep, limits.widthStep), limits.widthLow,
                               limits.widthHigh);
}
} // namespace varneq::cascade
