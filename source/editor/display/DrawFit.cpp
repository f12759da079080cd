#include "editor/display/DrawFit.h"

#include "editor/bands/BandRanges.h"

#include <array>
#include <deque>
#include <limits>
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
// How much of a stroke's length (px) at each end is where the pen lands or lifts, not the curve.
constexpr float kPenSettle = 10.0f;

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

        std::array<int, kMaxBands> index {};
        for (int i = 0; i < n; ++i)
            index[(size_t) i] = basisOf (bands[(size_t) i]);
        for (int i = 0; i < n; ++i)
        {
            phi[(size_t) i] = known[(size_t) index[(size_t) i]].row.data();
            rhs[(size_t) i] = known[(size_t) index[(size_t) i]].targetDot;
            for (int k = 0; k <= i; ++k)
                a[(size_t) i][(size_t) k] = a[(size_t) k][(size_t) i] = dot (index[(size_t) i], index[(size_t) k]);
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

    // The bells met so far in this fit, each with its unit shape over the drawn columns and its
    // products with the target and with each other. The trials of one fit keep meeting the same
    // bells (the target and the drawn columns no longer change), so each is worked out once.
    struct Basis
    {
        double freq = 0.0, q = 0.0;
        std::array<double, kColumns> row {};
        double targetDot = 0.0;
        std::vector<double> dots; // with the bells found before it and itself; NaN until needed
    };

    int basisOf (const FittedBand& band)
    {
        for (size_t i = 0; i < known.size(); ++i)
            if (known[i].freq == band.freq && known[i].q == band.q)
                return (int) i;
        auto& b = known.emplace_back();
        b.freq = band.freq;
        b.q = band.q;
        for (int c = 0; c < kColumns; ++c)
        {
            const double v = columns.valid[(size_t) c] ? unitBell (columns.log2Hz[(size_t) c], band.freq, band.q) : 0.0;
            b.row[(size_t) c] = v;
            b.targetDot += columns.targetDb[(size_t) c] * v;
        }
        b.dots.assign (known.size(), std::numeric_limits<double>::quiet_NaN());
        return (int) known.size() - 1;
    }

    double dot (int i, int k)
    {
        if (i < k)
            std::swap (i, k);
        auto& v = known[(size_t) i].dots[(size_t) k];
        if (std::isnan (v))
        {
            const auto& x = known[(size_t) i].row;
            const auto& y = known[(size_t) k].row;
            v = std::inner_product (x.begin(), x.end(), y.begin(), 0.0);
        }
        return v;
    }

    Columns& columns;
    std::deque<Basis> known; // stable addresses: phi points into it
    std::array<std::array<double, kMaxBands>, kMaxBands> a {};
    std::array<double, kMaxBands> rhs {}, gains {};
    std::array<const double*, kMaxBands> phi {};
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

// A loop keeps the height it was drawn at: the columns under it take the bump of its own band, from
// the line the loop sits on (0 dB where none was drawn near it) to the loop's point farthest from
// that line. Undrawn columns within the loop's extent join the fit; drawn ones carry the bump on top
// of the line, so the line's bells and the loop's band share the columns as they share the curve.
void shapeLoops (Columns& cols, const std::vector<LoopEp>& loops, const std::vector<FittedBand>& bands, const eqmap::Plot& plot)
{
    const size_t count = std::min (loops.size(), bands.size());
    std::vector<double> baseline (count, 0.0);
    for (size_t i = 0; i < count; ++i)
    {
        const int from = columnOf (loops[i].xMin, plot), to = columnOf (loops[i].xMax, plot);
        const int centre = columnOf ((loops[i].xMin + loops[i].xMax) * 0.5f, plot);
        int nearest = -1;
        for (int c = std::max (0, from - 12); c <= std::min (kColumns - 1, to + 12); ++c)
            if (cols.valid[(size_t) c] && (nearest < 0 || std::abs (c - centre) < std::abs (nearest - centre)))
                nearest = c;
        baseline[i] = nearest >= 0 ? cols.targetDb[(size_t) nearest] : 0.0;
    }

    for (size_t i = 0; i < count; ++i)
    {
        const auto& loop = loops[i];
        const float lineY = plot.yOfDb (baseline[i]);
        const float farthest = std::abs (loop.top - lineY) >= std::abs (loop.bottom - lineY) ? loop.top : loop.bottom;
        const double amplitude = gainRange().clamp (plot.dbOfY (farthest)) - baseline[i];
        const int from = columnOf (loop.xMin, plot), to = columnOf (loop.xMax, plot);
        for (int c = 0; c < kColumns; ++c)
        {
            const double bump = amplitude * unitBell (cols.log2Hz[(size_t) c], bands[i].freq, bands[i].q);
            auto& target = cols.targetDb[(size_t) c];
            if (cols.valid[(size_t) c])
                target = gainRange().clamp (target + bump);
            else if (c >= from && c <= to)
            {
                target = gainRange().clamp (baseline[i] + bump);
                cols.valid[(size_t) c] = true;
            }
        }
    }
}

// A fitted curve can carry bells that hardly shape it: narrow corrections where a stroke starts or
// ends (the pen's first and last few pixels wobble, and no bell ends as sharply as a stroke), or
// pairs that cancel each other. Bells are taken out one at a time, the one that matters least first,
// as long as the fit stays within kKeepWithin dB of the stroke at the stroke's own scale (the error
// averaged over kSeenColumns columns, about 0.6 octave, so a single column's wobble does not hold a
// bell; kKeepWithinAtEnds within kSeenColumns of the ends of a drawn stretch) or, where the full fit
// was already further, gets no more than 0.1 dB worse than it. Loop bands always stay.
constexpr double kKeepWithin = 0.5, kKeepWithinAtEnds = 1.0;
constexpr int kSeenColumns = 5;

// The residual of each drawn column averaged over its drawn neighbours within kSeenColumns.
std::array<double, kColumns> seenError (const Columns& cols, const std::array<double, kColumns>& residual)
{
    std::array<double, kColumns> seen {};
    for (int c = 0; c < kColumns; ++c)
    {
        if (! cols.valid[(size_t) c])
            continue;
        double sum = 0.0;
        int count = 0;
        for (int k = std::max (0, c - kSeenColumns / 2); k <= std::min (kColumns - 1, c + kSeenColumns / 2); ++k)
            if (cols.valid[(size_t) k])
            {
                sum += residual[(size_t) k];
                ++count;
            }
        seen[(size_t) c] = std::abs (sum / count);
    }
    return seen;
}

void pruneBands (Columns& cols, GainSolver& solver, std::vector<FittedBand>& bands)
{
    // Measured against the full fit, so that removals one after another cannot creep away from it.
    solver.solve (bands);
    const auto before = seenError (cols, cols.residual);
    std::array<double, kColumns> allowed {};
    for (int c = 0; c < kColumns; ++c)
    {
        bool nearEnd = false;
        for (int k = c - kSeenColumns; k <= c + kSeenColumns && ! nearEnd; ++k)
            nearEnd = k < 0 || k >= kColumns || ! cols.valid[(size_t) k];
        allowed[(size_t) c] = std::max (nearEnd ? kKeepWithinAtEnds : kKeepWithin, before[(size_t) c] + 0.1);
    }
    for (;;)
    {
        int weakest = -1;
        double weakestError = std::numeric_limits<double>::max();
        for (size_t i = 0; i < bands.size(); ++i)
        {
            if (bands[i].loop)
                continue;
            auto trial = bands;
            trial.erase (trial.begin() + (std::ptrdiff_t) i);
            double error = 0.0;
            std::array<double, kColumns> residual {};
            if (trial.empty())
            {
                for (int c = 0; c < kColumns; ++c)
                {
                    residual[(size_t) c] = cols.valid[(size_t) c] ? cols.targetDb[(size_t) c] : 0.0;
                    error += residual[(size_t) c] * residual[(size_t) c];
                }
            }
            else
            {
                error = solver.solve (trial);
                residual = cols.residual;
            }
            const auto after = seenError (cols, residual);
            bool keepsShape = true;
            for (int c = 0; c < kColumns && keepsShape; ++c)
                keepsShape = after[(size_t) c] <= allowed[(size_t) c];
            if (keepsShape && error < weakestError)
            {
                weakest = (int) i;
                weakestError = error;
            }
        }
        if (weakest < 0)
            break;
        bands.erase (bands.begin() + weakest);
    }
    solver.solve (bands);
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
            loop.top = loop.bottom = p[(size_t) first].y;
            for (int k = first; k <= last; ++k)
            {
                loopPoint[(size_t) k] = true;
                loop.top = std::min (loop.top, p[(size_t) k].y);
                loop.bottom = std::max (loop.bottom, p[(size_t) k].y);
            }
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
            kept.top = std::min (kept.top, loop.top);
            kept.bottom = std::max (kept.bottom, loop.bottom);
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

    // Rasterise the strokes between loops: each column keeps its most extreme drawn gain. The first
    // and last few pixels along the stroke are left out: a hand lands and lifts the pen with a hook
    // it did not mean, which would otherwise become a narrow correction band at the stroke's ends.
    double strokeLength = 0.0;
    for (int k = 1; k < n; ++k)
        strokeLength += stroke[(size_t) k - 1].getDistanceFrom (stroke[(size_t) k]);
    const double settle = std::min ((double) kPenSettle, 0.1 * strokeLength);
    auto cols = std::make_unique<Columns>();
    double along = 0.0; // stroke length before the segment
    for (int k = 1; k < n; ++k)
    {
        const auto from = stroke[(size_t) k - 1], to = stroke[(size_t) k];
        const float length = from.getDistanceFrom (to);
        const double start = along;
        along += length;
        if (loopPoint[(size_t) k - 1] || loopPoint[(size_t) k])
            continue;
        const int m = length >= 2.0f ? (int) std::min (length, 1.0e5f) : 1;
        for (int j = 0; j <= m; ++j)
        {
            const double at = start + length * (double) j / (double) m;
            if (at < settle || at > strokeLength - settle)
                continue;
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
    shapeLoops (*cols, result.loops, result.bands, plot);
    for (int c = 0; c < kColumns; ++c)
        cols->residual[(size_t) c] = cols->valid[(size_t) c] ? cols->targetDb[(size_t) c] : 0.0;

    auto solver = std::make_unique<GainSolver> (*cols);
    auto& bands = result.bands;
    // The loop bands take their own bumps before any bell is placed.
    if (! bands.empty())
        solver->solve (bands);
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
    pruneBands (*cols, *solver, bands);
    return result;
}

std::vector<PlannedBand> planBands (const FitResult& fit, const eqmap::Plot& plot)
{
    std::vector<PlannedBand> planned;
    for (size_t i = 0; i < fit.bands.size() && (int) planned.size() < kMaxBands; ++i)
    {
        const auto& band = fit.bands[i];
        if (! band.loop && std::abs (band.gain) < 0.5)
            continue;
        PlannedBand p { band.freq, band.gain, band.q, 0.0f };
        if (band.loop && i < fit.loops.size())
        {
            const auto& loop = fit.loops[i];
            p.timeMs = loopFoldMs (loop);
            if (i < fit.isolated.size() && fit.isolated[i] && std::abs (p.gain) < 2.0)
                p.gain = plot.dbOfY (loop.peakY) >= 0.0 ? 2.0 : -2.0;
        }
        planned.push_back (p);
    }
    return planned;
}
} // namespace varneq::drawfit
