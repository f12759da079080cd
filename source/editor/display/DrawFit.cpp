#include "editor/display/DrawFit.h"

#include "editor/bands/BandRanges.h"

#include <array>
#include <numeric>

namespace varneq::drawfit
{
namespace
{
using Points = std::vector<juce::Point<float>>;

// Fitted values stay within the band parameters' ranges.
const bandranges::Range& gainRange()
{
    static const auto r = bandranges::of (params::gain);
    return r;
}
const bandranges::Range& qRange()
{
    static const auto r = bandranges::of (params::q);
    return r;
}

// A loop closer than this to the previous one (in px, from its xMax) joins it.
constexpr float kMergeGap = 8.0f;
// A backward run of at most this many px is a wiggle, not a loop.
constexpr float kMinLoopDepth = 12.0f;

struct Columns
{
    std::array<double, kColumns> targetDb {}, residual {}, hz {}, log2Hz {};
    std::array<bool, kColumns> valid {};

    Columns()
    {
        for (int c = 0; c < kColumns; ++c)
        {
            hz[(size_t) c] = 20.0 * std::pow (1000.0, c / (double) (kColumns - 1));
            log2Hz[(size_t) c] = std::log2 (hz[(size_t) c]);
        }
    }
};

int columnOf (float x, const eqmap::Plot& plot) noexcept
{
    if (plot.w <= 0.0f || ! std::isfinite (x))
        return 0;
    const float u = (x - plot.x0) / plot.w * (float) kColumns;
    return std::clamp ((int) std::clamp (u, -1.0f, (float) kColumns), 0, kColumns - 1);
}

double unitBell (double log2f, double freq, double q) noexcept
{
    const double d = 2.0 * std::max (q, 0.05) * (log2f - std::log2 (std::max (freq, 1.0)));
    return std::exp (-0.5 * d * d);
}

// Least squares for every gain at fixed frequencies and widths, with a little diagonal loading so
// bands over undrawn columns stay near 0 dB. Sets the gains and the residual; returns the error.
class GainSolver
{
public:
    explicit GainSolver (Columns& cols) : columns (cols) {}

    double solve (std::vector<FittedBand>& bands)
    {
        const int n = std::min ((int) bands.size(), kMaxBands);
        if (n == 0)
            return 1.0e12;

        for (int i = 0; i < n; ++i)
            for (int c = 0; c < kColumns; ++c)
                phi[(size_t) i][(size_t) c] = columns.valid[(size_t) c]
                                                  ? unitBell (columns.log2Hz[(size_t) c], bands[(size_t) i].freq, bands[(size_t) i].q)
                                                  : 0.0;

        for (int i = 0; i < n; ++i)
        {
            double r = 0.0;
            for (int c = 0; c < kColumns; ++c)
                r += columns.targetDb[(size_t) c] * phi[(size_t) i][(size_t) c];
            rhs[(size_t) i] = r;
            for (int k = i; k < n; ++k)
            {
                double s = 0.0;
                for (int c = 0; c < kColumns; ++c)
                    s += phi[(size_t) i][(size_t) c] * phi[(size_t) k][(size_t) c];
                a[(size_t) i][(size_t) k] = a[(size_t) k][(size_t) i] = s;
            }
            a[(size_t) i][(size_t) i] += 0.02;
        }

        eliminate (n);
        for (int i = 0; i < n; ++i)
            bands[(size_t) i].gain = gains[(size_t) i];

        double error = 0.0;
        for (int c = 0; c < kColumns; ++c)
        {
            if (! columns.valid[(size_t) c])
            {
                columns.residual[(size_t) c] = 0.0;
                continue;
            }
            double model = 0.0;
            for (int i = 0; i < n; ++i)
                model += gains[(size_t) i] * phi[(size_t) i][(size_t) c];
            const double r = columns.targetDb[(size_t) c] - model;
            columns.residual[(size_t) c] = r;
            error += r * r;
        }
        return error;
    }

private:
    // Gaussian elimination with partial pivoting, then back substitution, into gains.
    void eliminate (int n)
    {
        for (int col = 0; col < n; ++col)
        {
            int pivot = col;
            for (int r = col + 1; r < n; ++r)
                if (std::abs (a[(size_t) r][(size_t) col]) > std::abs (a[(size_t) pivot][(size_t) col]))
                    pivot = r;
            if (pivot != col)
            {
                std::swap (a[(size_t) pivot], a[(size_t) col]);
                std::swap (rhs[(size_t) pivot], rhs[(size_t) col]);
            }
            const double p = a[(size_t) col][(size_t) col];
            if (std::abs (p) < 1.0e-9)
                continue;
            for (int r = col + 1; r < n; ++r)
            {
                const double f = a[(size_t) r][(size_t) col] / p;
                if (f == 0.0)
                    continue;
                for (int k = col; k < n; ++k)
                    a[(size_t) r][(size_t) k] -= f * a[(size_t) col][(size_t) k];
                rhs[(size_t) r] -= f * rhs[(size_t) col];
            }
        }
        for (int i = n - 1; i >= 0; --i)
        {
            const double d = a[(size_t) i][(size_t) i];
            if (std::abs (d) < 1.0e-9)
            {
                gains[(size_t) i] = 0.0;
                continue;
            }
            double s = rhs[(size_t) i];
            for (int k = i + 1; k < n; ++k)
                s -= a[(size_t) i][(size_t) k] * gains[(size_t) k];
            const double g = s / d;
            gains[(size_t) i] = std::isfinite (g) ? gainRange().clamp (g) : 0.0;
        }
    }

    Columns& columns;
    std::array<std::array<double, kMaxBands>, kMaxBands> a {};
    std::array<double, kMaxBands> rhs {}, gains {};
    std::array<std::array<double, kColumns>, kMaxBands> phi {};
};

// Adds bells at the largest remaining errors until none reaches the threshold (or kMaxBands exist).
void greedyPeaks (Columns& cols, std::vector<FittedBand>& bands, double threshold)
{
    while ((int) bands.size() < kMaxBands)
    {
        int peak = -1;
        for (int c = 0; c < kColumns; ++c)
            if (cols.valid[(size_t) c] && (peak < 0 || std::abs (cols.residual[(size_t) c]) > std::abs (cols.residual[(size_t) peak])))
                peak = c;
        if (peak < 0)
            return;
        const double r = cols.residual[(size_t) peak];
        if (std::abs (r) < threshold)
            return;

        auto sameLobe = [&] (int c)
        {
            const double v = cols.residual[(size_t) c];
            return cols.valid[(size_t) c] && std::abs (v) > std::abs (r) * 0.5 && (v > 0.0) == (r > 0.0);
        };
        int left = peak, right = peak;
        while (left > 0 && sameLobe (left - 1))
            --left;
        while (right < kColumns - 1 && sameLobe (right + 1))
            ++right;

        const double half = (cols.log2Hz[(size_t) right] - cols.log2Hz[(size_t) left]) * 0.5;
        // 0.589 octaves is the half-height half-width of a Q 1 bell.
        const double q = qRange().clamp (0.589 / std::max (half, 0.05));
        const FittedBand band { cols.hz[(size_t) peak], q, r, false };
        bands.push_back (band);
        for (int c = 0; c < kColumns; ++c)
            if (cols.valid[(size_t) c])
                cols.residual[(size_t) c] -= r * unitBell (cols.log2Hz[(size_t) c], band.freq, band.q);
    }
}

// The far half of a loop (from the 0 dB line) leaning right of the near half makes the band late.
float loopDirection (const Points& p, int first, int last, float zeroY, float& peakY)
{
    float dMin = std::numeric_limits<float>::max(), dMax = -1.0f;
    for (int k = first; k <= last; ++k)
    {
        const float d = std::abs (p[(size_t) k].y - zeroY);
        dMin = std::min (dMin, d);
        if (d > dMax)
        {
            dMax = d;
            peakY = p[(size_t) k].y;
        }
    }
    const float middle = (dMin + dMax) * 0.5f;
    double nearSum = 0.0, farSum = 0.0;
    int nearCount = 0, farCount = 0;
    for (int k = first; k <= last; ++k)
    {
        if (std::abs (p[(size_t) k].y - zeroY) > middle)
        {
            farSum += p[(size_t) k].x;
            ++farCount;
        }
        else
        {
            nearSum += p[(size_t) k].x;
            ++nearCount;
        }
    }
    if (nearCount == 0 || farCount == 0)
        return 1.0f;
    return nearSum / nearCount > farSum / farCount ? -1.0f : 1.0f;
}
} // namespace

std::vector<LoopEp> findLoops (const Points& p, float zeroY, std::vector<bool>& loopPoint)
{
    const int n = (int) p.size();
    loopPoint.assign ((size_t) n, false);
    std::vector<LoopEp> found;
    if (n < 3)
        return found;

    const float s = p[(size_t) n - 1].x >= p[0].x ? 1.0f : -1.0f;
    int scan = 1;
    while (scan < n)
    {
        int a = scan;
        while (a < n && (p[(size_t) a].x - p[(size_t) a - 1].x) * s >= -0.5f)
            ++a;
        if (a >= n)
            break;

        const int t = a - 1;
        const float xt = p[(size_t) t].x;
        float depth = 0.0f;
        int h = a;
        while (h < n && (p[(size_t) h].x - xt) * s < 0.0f)
        {
            depth = std::max (depth, (xt - p[(size_t) h].x) * s);
            ++h;
        }

        if (depth > kMinLoopDepth)
        {
            const int e = std::min (n - 1, h);
            LoopEp loop;
            loop.depth = depth;
            loop.xMin = loop.xMax = xt;
            for (int k = t; k <= e; ++k)
            {
                loop.xMin = std::min (loop.xMin, p[(size_t) k].x);
                loop.xMax = std::max (loop.xMax, p[(size_t) k].x);
            }
            auto near = [&] (int k) { return p[(size_t) k].x >= loop.xMin - 4.0f && p[(size_t) k].x <= loop.xMax + 4.0f; };
            int first = t, last = e;
            while (first > 0 && near (first - 1))
                --first;
            while (last < n - 1 && near (last + 1))
                ++last;
            for (int k = first; k <= last; ++k)
                loopPoint[(size_t) k] = true;
            loop.direction = loopDirection (p, first, last, zeroY, loop.peakY);
            found.push_back (loop);
        }
        scan = std::max (a + 1, h);
    }

    std::stable_sort (found.begin(), found.end(), [] (const LoopEp& x, const LoopEp& y) { return x.xMin < y.xMin; });
    std::vector<LoopEp> merged;
    for (const auto& loop : found)
    {
        if (! merged.empty() && loop.xMin <= merged.back().xMax + kMergeGap)
        {
            auto& kept = merged.back();
            kept.xMax = std::max (kept.xMax, loop.xMax);
            if (loop.depth > kept.depth)
            {
                kept.depth = loop.depth;
                kept.direction = loop.direction;
                kept.peakY = loop.peakY;
            }
        }
        else
        {
            merged.push_back (loop);
        }
    }
    return merged;
}

FitResult fitStroke (const Points& stroke, const eqmap::Plot& plot)
{
    FitResult result;
    const int n = (int) stroke.size();
    if (n < 3)
        return result;

    std::vector<bool> loopPoint;
    result.loops = findLoops (stroke, plot.yOfDb (0.0), loopPoint);

    // Rasterise the strokes between loops: each column keeps its most extreme drawn gain.
    auto cols = std::make_unique<Columns>();
    for (int k = 1; k < n; ++k)
    {
        if (loopPoint[(size_t) k - 1] || loopPoint[(size_t) k])
            continue;
        const auto from = stroke[(size_t) k - 1], to = stroke[(size_t) k];
        const float length = from.getDistanceFrom (to);
        const int m = length >= 2.0f ? (int) std::min (length, 1.0e5f) : 1;
        for (int j = 0; j <= m; ++j)
        {
            const auto pt = from + (to - from) * ((float) j / (float) m);
            const int c = columnOf (pt.x, plot);
            const double g = gainRange().clamp (plot.dbOfY (pt.y));
            if (! cols->valid[(size_t) c] || std::abs (g) > std::abs (cols->targetDb[(size_t) c]))
                cols->targetDb[(size_t) c] = g;
            cols->valid[(size_t) c] = true;
        }
    }

    for (const auto& loop : result.loops)
    {
        const int from = std::max (0, columnOf (loop.xMin, plot) - 12), to = std::min (kColumns - 1, columnOf (loop.xMax, plot) + 12);
        bool isolated = true;
        for (int c = from; c <= to; ++c)
            isolated = isolated && ! cols->valid[(size_t) c];
        result.isolated.push_back (isolated);
    }

    int firstValid = -1, lastValid = -1;
    for (int c = 0; c < kColumns; ++c)
        if (cols->valid[(size_t) c])
        {
            if (firstValid < 0)
                firstValid = c;
            lastValid = c;
        }
    if (firstValid < 0 && result.loops.empty())
        return result;
    result.replacesBands = true;

    // Undrawn gaps between drawn columns are bridged by straight lines; the ends stay out of the fit.
    for (int c = firstValid + 1; firstValid >= 0 && c < lastValid; ++c)
    {
        if (cols->valid[(size_t) c])
            continue;
        int next = c;
        while (! cols->valid[(size_t) next])
            ++next;
        const double a = cols->targetDb[(size_t) c - 1], b = cols->targetDb[(size_t) next];
        const int prev = c - 1;
        for (int k = c; k < next; ++k)
        {
            cols->targetDb[(size_t) k] = a + (b - a) * (k - prev) / (double) (next - prev);
            cols->valid[(size_t) k] = true;
        }
        c = next;
    }

    for (const auto& loop : result.loops)
    {
        if ((int) result.bands.size() >= kMaxBands)
            break;
        FittedBand band;
        band.freq = plot.freqOfX ((loop.xMin + loop.xMax) * 0.5f);
        const double lowest = bandranges::of (params::freq).start;
        const double lo = std::max (lowest, plot.freqOfX (loop.xMin)), hi = std::max (lowest, plot.freqOfX (loop.xMax));
        band.q = std::clamp (1.0 / std::max (std::log2 (hi / lo), 0.15), 0.4, qRange().end);
        band.loop = true;
        result.bands.push_back (band);
    }
    for (int c = 0; c < kColumns; ++c)
        cols->residual[(size_t) c] = cols->valid[(size_t) c] ? cols->targetDb[(size_t) c] : 0.0;

    auto solver = std::make_unique<GainSolver> (*cols);
    auto& bands = result.bands;
    greedyPeaks (*cols, bands, 1.2);
    solver->solve (bands);
    greedyPeaks (*cols, bands, 0.9);
    solver->solve (bands);
    greedyPeaks (*cols, bands, 0.7);
    double best = solver->solve (bands);

    // Widths of the greedy bells, by trial: a bit wider, then a bit narrower, kept when it fits better.
    for (int pass = 0; pass < 2; ++pass)
        for (auto& band : bands)
        {
            if (band.loop)
                continue;
            for (const double factor : { 1.45, 1.0 / 1.45 })
            {
                const double kept = band.q;
                band.q = qRange().clamp (kept * factor);
                const double error = solver->solve (bands);
                if (error < best)
                {
                    best = error;
                }
                else
                {
                    band.q = kept;
                    solver->solve (bands);
                }
            }
        }
    return result;
}
} // namespace varneq::drawfit
