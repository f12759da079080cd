#include "FoldDispersion.h"

#include "dsp/fir/FirKernelDesign.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kGridPoints = 2048;

// How wide a section is against the spacing of its neighbours: narrower leaves ripples in the group
// delay between them, wider blurs the fold's edges.
constexpr double kWidth = 1.0;

// The fold's group delay (samples) and its running integral over frequency (radians of phase) on a
// logarithmic grid up to just below Nyquist.
struct FoldCurve
{
    std::array<double, kGridPoints + 1> omega {}, delay {}, phase {};

    void trace (const Band& band, double fs) noexcept
    {
        const double top = 0.4999 * fs;
        for (int i = 0; i <= kGridPoints; ++i)
        {
            const double hz = i == 0 ? 0.0 : std::pow (top, (double) (i - 1) / (kGridPoints - 1));
            omega[(size_t) i] = 2.0 * kPi * hz / fs;
            delay[(size_t) i] = std::max (0.0, firFoldDelayMs (std::max (hz, 1.0), &band, 1)) * 0.001 * fs;
        }
        phase[0] = 0.0;
        for (size_t i = 1; i < phase.size(); ++i)
            phase[i] = phase[i - 1] + 0.5 * (delay[i] + delay[i - 1]) * (omega[i] - omega[i - 1]);
    }

    double cycles() const noexcept { return phase.back() / (2.0 * kPi); }

    // The frequency (radians) where the accumulated phase reaches `target`, and the delay there.
    void find (double target, double& w, double& d) const noexcept
    {
        const auto it = std::lower_bound (phase.begin(), phase.end(), target);
        const auto i = (size_t) std::clamp ((long) (it - phase.begin()), 1L, (long) kGridPoints);
        const double span = phase[i] - phase[i - 1];
        const double f = span > 0.0 ? (target - phase[i - 1]) / span : 0.0;
        w = omega[i - 1] + f * (omega[i] - omega[i - 1]);
        d = delay[i - 1] + f * (delay[i] - delay[i - 1]);
    }
};

// Group delay in samples of one section with its pole pair at radius r and angle theta, at omega.
double sectionDelay (double r, double theta, double omega) noexcept
{
    const auto pole = [r, omega] (double angle)
    { return (1.0 - r * r) / (1.0 - 2.0 * r * std::cos (omega - angle) + r * r); };
    return pole (theta) + pole (-theta);
}

FoldDispersion::Section sectionFor (double r, double theta) noexcept
{
    return { -2.0 * r * std::cos (theta), r * r };
}
} // namespace

bool FoldDispersion::design (const Band& band, double fs, bool refined) noexcept
{
    count = 0;
    cycles = 0.0;
    foldMs = 0.0;
    if (! (band.time > 0.0) || ! (fs > 0.0) || ! std::isfinite (band.time))
        return false;

    static thread_local FoldCurve curve;
    curve.trace (band, fs);
    cycles = curve.cycles();
    const double samples = band.time * 0.001 * fs;
    if (cycles < fewestCycles || cycles > maxSections + 0.5 || samples < 3.0)
        return false;

    size_t peak = 1;
    for (size_t i = 1; i < curve.delay.size(); ++i)
        if (curve.delay[i] > curve.delay[peak])
            peak = i;
    // A shelf's fold holds its full delay from one end of the spectrum (no peak inside): its width is
    // the shelf's own and stays, and the sections share its phase evenly, as many as it holds whole
    // cycles; the fit then shapes them to its plateau and edge.
    const bool fromAnEnd = std::max (curve.delay[1], curve.delay.back()) > 0.98 * curve.delay[peak];
    // A section every `share` radians of the fold's phase, at the middle of its share, as wide as the
    // spacing there; then the fit, where it is affordable.
    const auto placeSections = [&] (int k, double share) {
        for (int i = 0; i < k; ++i)
        {
            double w = 0.0, d = 0.0;
            curve.find (share * (i + 0.5), w, d);
            const double spacing = share / std::max (d, 1.0e-6);
            const double r = std::clamp (1.0 - kWidth * 0.5 * spacing, 0.0, 0.99999);
            sections[(size_t) i] = sectionFor (r, std::clamp (w, 1.0e-4, kPi - 1.0e-4));
        }
        count = k;
        foldMs = band.time;
        if (refined && k <= mostRefined)
            refine (band, fs);
        return true;
    };
    if (fromAnEnd)
    {
        const int k = std::clamp ((int) std::lround (cycles), 1, maxSections);
        return placeSections (k, 2.0 * kPi * cycles / k);
    }

    // Rounded up from a little over a whole number: a few sections follow the fold's shape better with
    // one more.
    const int k = std::max (1, (int) std::ceil (cycles - 0.25));
    if (k == 1)
    {
        // One section at the fold's peak, as narrow as makes its delay there the fold.
        const double theta = curve.omega[peak];
        double lo = 0.0, hi = 0.99999;
        for (int step = 0; step < 60; ++step)
        {
            const double mid = 0.5 * (lo + hi);
            (sectionDelay (mid, theta, theta) < samples ? lo : hi) = mid;
        }
        sections[0] = sectionFor (0.5 * (lo + hi), theta);
        count = 1;
        foldMs = band.time;
        return true; // its peak is the fold's already
    }

    // Scale the width so that the fold holds exactly k cycles (a couple of secant steps: the area is
    // nearly proportional to the width), then place a section at every half cycle.
    Band scaled = band;
    double qNow = band.q, areaNow = cycles;
    double qNext = band.q * cycles / k;
    for (int step = 0; step < 3 && std::abs (areaNow - k) > 1.0e-3; ++step)
    {
        scaled.q = qNext;
        curve.trace (scaled, fs);
        const double areaNext = curve.cycles();
        const double slope = (areaNext - areaNow) / (qNext - qNow);
        qNow = qNext;
        areaNow = areaNext;
        if (! std::isfinite (slope) || slope == 0.0)
            break;
        qNext = std::max (0.01, qNow + (k - areaNow) / slope);
    }

    return placeSections (k, 2.0 * kPi);
}

void FoldDispersion::refine (const Band& band, double fs) noexcept
{
    constexpr int points = 160, iterations = 16;
    const int k = count;
    if (k < 1)
        return;

    // Parameters: each section's width as s = -ln(1 - r) and its angle.
    std::array<double, maxSections> width {}, angle {};
    for (int i = 0; i < k; ++i)
    {
        const auto& sec = sections[(size_t) i];
        const double r = std::sqrt (std::max (sec.a2, 0.0));
        width[(size_t) i] = -std::log (std::max (1.0 - r, 1.0e-9));
        angle[(size_t) i] = std::acos (std::clamp (-sec.a1 / (2.0 * std::max (r, 1.0e-9)), -1.0, 1.0));
    }

    // The grid: where the fold's delay is above 2 % of its peak, on a logarithmic scale.
    static thread_local FoldCurve curve;
    curve.trace (band, fs);
    const double peak = *std::max_element (curve.delay.begin(), curve.delay.end());
    size_t first = curve.delay.size(), last = 0;
    for (size_t i = 1; i < curve.delay.size(); ++i)
        if (curve.delay[i] > 0.02 * peak)
        {
            first = std::min (first, i);
            last = i;
        }
    if (first > last)
        return;
    // Two octaves beyond on either side too, where the sections' tails must stay small.
    const double wLo = curve.omega[first] * 0.25, wHi = std::min (curve.omega[last] * 4.0, kPi * 0.999);
    // The fit leans towards the band's middle, where the fold is heard most: the points count more
    // the more they are delayed.
    std::array<double, points + 1> omega {}, target {}, weight {};
    for (int p = 0; p < points; ++p)
    {
        omega[(size_t) p] = wLo * std::pow (wHi / wLo, (double) p / (points - 1));
        target[(size_t) p] = firFoldDelayMs (omega[(size_t) p] * fs / (2.0 * kPi), &band, 1) * 0.001 * fs;
        weight[(size_t) p] = 0.25 + target[(size_t) p] / peak;
    }
    // And the fold's peak itself counts as much as the rest together: there the band must arrive by
    // the fold.
    size_t top = 1;
    for (size_t i = 1; i < curve.delay.size(); ++i)
        if (curve.delay[i] > curve.delay[top])
            top = i;
    omega[points] = curve.omega[top];
    target[points] = curve.delay[top];
    weight[points] = 0.5 * points;

    constexpr int maxParams = 2 * maxSections;
    const int n = 2 * k;
    static thread_local std::array<double, maxParams * maxParams> normal;
    std::array<double, maxParams> gradient {}, column {}, step {};
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        std::fill (normal.begin(), normal.begin() + n * n, 0.0);
        std::fill (gradient.begin(), gradient.begin() + n, 0.0);
        for (int p = 0; p <= points; ++p)
        {
            const double w = omega[(size_t) p];
            double total = 0.0;
            for (int i = 0; i < k; ++i)
            {
                const double r = 1.0 - std::exp (-width[(size_t) i]), th = angle[(size_t) i];
                const double one = 1.0 - r * r;
                const double cm = std::cos (w - th), sm = std::sin (w - th), cp = std::cos (w + th), sp = std::sin (w + th);
                const double dm = 1.0 - 2.0 * r * cm + r * r, dp = 1.0 - 2.0 * r * cp + r * r;
                total += one / dm + one / dp;
                // d/dr of (1 - r^2) / D with D = 1 - 2 r c + r^2: (-2r D - (1 - r^2)(2r - 2c)) / D^2.
                const double ddr = (-2.0 * r * dm - one * (2.0 * r - 2.0 * cm)) / (dm * dm)
                                   + (-2.0 * r * dp - one * (2.0 * r - 2.0 * cp)) / (dp * dp);
                column[(size_t) i] = ddr * (1.0 - r); // dr/ds = 1 - r
                column[(size_t) (k + i)] = 2.0 * r * one * sm / (dm * dm) - 2.0 * r * one * sp / (dp * dp);
            }
            const double wp = weight[(size_t) p];
            const double residual = total - target[(size_t) p];
            for (int a = 0; a < n; ++a)
            {
                gradient[(size_t) a] += wp * column[(size_t) a] * residual;
                for (int b = 0; b <= a; ++b)
                    normal[(size_t) (a * n + b)] += wp * column[(size_t) a] * column[(size_t) b];
            }
        }
        double trace = 0.0;
        for (int a = 0; a < n; ++a)
            trace += normal[(size_t) (a * n + a)];
        const double damping = 1.0e-3 * trace / n + 1.0e-12;
        for (int a = 0; a < n; ++a)
        {
            normal[(size_t) (a * n + a)] += damping;
            for (int b = 0; b < a; ++b)
                normal[(size_t) (b * n + a)] = normal[(size_t) (a * n + b)];
        }
        // Cholesky solve of (J'J + damping) step = -J' residual.
        bool ok = true;
        for (int a = 0; a < n && ok; ++a)
        {
            for (int b = 0; b <= a; ++b)
            {
                double sum = normal[(size_t) (a * n + b)];
                for (int c = 0; c < b; ++c)
                    sum -= normal[(size_t) (a * n + c)] * normal[(size_t) (b * n + c)];
                if (a == b)
                {
                    if (! (sum > 0.0))
                        ok = false;
                    else
                        normal[(size_t) (a * n + a)] = std::sqrt (sum);
                }
                else
                    normal[(size_t) (a * n + b)] = sum / normal[(size_t) (b * n + b)];
            }
        }
        if (! ok)
            break;
        for (int a = 0; a < n; ++a)
        {
            double sum = -gradient[(size_t) a];
            for (int c = 0; c < a; ++c)
                sum -= normal[(size_t) (a * n + c)] * step[(size_t) c];
            step[(size_t) a] = sum / normal[(size_t) (a * n + a)];
        }
        for (int a = n - 1; a >= 0; --a)
        {
            double sum = step[(size_t) a];
            for (int c = a + 1; c < n; ++c)
                sum -= normal[(size_t) (c * n + a)] * step[(size_t) c];
            step[(size_t) a] = sum / normal[(size_t) (a * n + a)];
        }
        for (int i = 0; i < k; ++i)
        {
            width[(size_t) i] = std::clamp (width[(size_t) i] + std::clamp (step[(size_t) i], -0.5, 0.5), 0.01, 11.5);
            angle[(size_t) i] = std::clamp (angle[(size_t) i] + std::clamp (step[(size_t) (k + i)], -0.05, 0.05), 1.0e-4,
                                            kPi - 1.0e-4);
        }
    }
    for (int i = 0; i < k; ++i)
        if (std::isfinite (width[(size_t) i]) && std::isfinite (angle[(size_t) i]))
            sections[(size_t) i] = sectionFor (1.0 - std::exp (-width[(size_t) i]), angle[(size_t) i]);
}

double FoldDispersion::groupDelayMs (double hz, double fs) const noexcept
{
    const double omega = 2.0 * kPi * hz / fs;
    double total = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& s = sections[(size_t) i];
        const double r = std::sqrt (std::max (s.a2, 0.0));
        const double c = r > 0.0 ? std::clamp (-s.a1 / (2.0 * r), -1.0, 1.0) : 0.0;
        total += sectionDelay (r, std::acos (c), omega);
    }
    return total / fs * 1000.0;
}
} // namespace varneq

namespace varneq
{
double FoldDispersion::phaseAt (double omega) const noexcept
{
    // Each section: -2 omega - 2 arg (1 + a1 e^-jw + a2 e^-2jw); the denominator is the product of
    // (1 - p e^-jw) over the pole pair, each of whose arguments stays within +-pi / 2.
    double phase = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& s = sections[(size_t) i];
        const double re = 1.0 + s.a1 * std::cos (omega) + s.a2 * std::cos (2.0 * omega);
        const double im = -s.a1 * std::sin (omega) - s.a2 * std::sin (2.0 * omega);
        phase += -2.0 * omega - 2.0 * std::atan2 (im, re);
    }
    return phase;
}
} // namespace varneq
