#include "ModelCascade.h"

#include "CascadeSections.h"
#include "params/Parameters.h"

#include <algorithm>
#include <cmath>

// The refinement of a design: peaks (or shelves) on what the design leaves over, fitted in rounds.
namespace varneq
{
using namespace cascade;

namespace
{
using namespace params;

// The refinement after a design: a grid over the whole range, a few peaks per round, rounds while
// they help.
constexpr int refineGridSize = 241, maxRefinePeaks = 6, refineRounds = 15;

// The worst departure (dB) a design may keep without refinement: a good deal inside what a listener
// would take for a tone change, which is half a decibel for the plain shapes at moderate gains and a
// decibel for the loudest, for Flat Bell, Ripple and the cuts. Each refinement section costs as much
// per sample as the design's own.
double refineThresholdDb (const Band& band) noexcept
{
    const bool plain = band.shape == bell || band.shape == lowShelf || band.shape == highShelf || band.shape == tilt;
    return plain && std::abs (band.gain) <= 12.0 ? 0.3 : 0.6;
}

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

// The `room` largest swings of the residual (runs of one sign along the frequency axis), largest
// first, each with its extreme and its width; returns how many were found. The grid's last point
// (the band's centre, a repeat) is left out.
template <int points>
int findSwings (const double (&grid)[points], const double (&residual)[points], const double (&weight)[points], int room,
                Swing* swings) noexcept
{
    int found = 0;
    // The grid's points (but the last) in order of frequency.
    constexpr int swept = points - 1;
    int order[swept];
    for (int i = 0; i < swept; ++i)
        order[i] = i;
    std::sort (order, order + swept, [&] (int a, int b) { return grid[a] < grid[b]; });
    for (int from = 0; from < swept;)
    {
        int to = from;
        int peak = from;
        const bool positive = residual[order[from]] >= 0.0;
        while (to + 1 < swept && (residual[order[to + 1]] >= 0.0) == positive)
        {
            ++to;
            if (std::abs (residual[order[to]]) > std::abs (residual[order[peak]]))
                peak = to;
        }
        const int at = order[peak];
        const double size = std::abs (residual[at]) * weight[at];
        Swing swing { size, std::exp2 (grid[at]), std::max (grid[order[to]] - grid[order[from]], 0.02), residual[at] };
        if (from == 0 && to < swept - 1)
        {
            swing.kind = stepAtLowEnd;
            swing.hz = std::exp2 (grid[order[to]]);
        }
        else if (to == swept - 1 && from > 0)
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
    return found;
}
} // namespace

void ModelCascade::refineDesign (const Band& band, double fs, int limit) noexcept
{
    // Each refinement places its peaks on what the previous one left, in rounds while they help. Small
    // rounds stop nearer the fewest sections that reach the threshold (each costs per sample), but
    // Ripple's swings come many at once and take large ones. A round whose peaks settle somewhere
    // worse is tried again with more peaks, then with the largest swing alone.
    const int perRound = band.shape == ripple ? maxRefinePeaks : 2;
    // The best round is kept, which may be the design as it came.
    auto best = sections;
    int bestCount = count;
    double bestWorst = 1.0e300;
    for (int round = 0, before = count; round < refineRounds; ++round, before = count)
    {
        double worstBefore = 0.0;
        double worst = refine (band, fs, limit, perRound, &worstBefore);
        if (round == 0)
            bestWorst = worstBefore;
        if (count == before && worst > refineThresholdDb (band) && perRound < maxRefinePeaks)
            worst = refine (band, fs, limit, maxRefinePeaks);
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

double ModelCascade::refine (const Band& band, double fs, int limit, int peaks, double* worstBefore) noexcept
{
    // The grid: the audible range up to just below Nyquist, the band's centre last (held firmly, as
    // in the fit). Half the points lie across the band itself, so a narrow band is seen between its
    // sweep points. Points deep in a cut's stop band are left out of the fit (see worstOf).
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
    Swing swings[maxRefinePeaks];
    const int found = findSwings (grid, residual, weight, room, swings);
    if (found == 0)
        return before;

    // Gains and widths (as a power of two of the swing's width) by damped Gauss-Newton, plus a
    // broadband gain; the design's own sections stay as they are.
    const int n = found, unknowns = 2 * n + 1;
    double value[2 * maxRefinePeaks + 1] {};
    for (int j = 0; j < n; ++j)
        value[j] = std::clamp (swings[j].gain, -24.0, 24.0);
    // A shelf's width unknown is its Q (as a power of two of a Butterworth shelf's). A peak is never
    // much narrower than the band's own detail (a Ripple's lobes, a Flat Bell's edges): a needle
    // that fits the residual a little better would ring for seconds after the sound has stopped.
    const double narrowest = std::max (0.01, (band.shape == ripple ? 0.05 : 0.15) / std::max (band.q, 0.05));
    auto make = [&] (int j, const double* v, double gainStep = 0.0, double widthStep = 0.0) {
        const auto& w = swings[j];
        const double hz = std::min (w.hz, 0.485 * fs), widthLog = v[n + 1 + j] + widthStep;
        // Nor so wide that it reaches past Nyquist: there the design's bandwidth term explodes and
        // leaves its poles a hair from the unit circle, a ring of seconds at DC and Nyquist.
        const double widest = std::max (narrowest, std::min (6.0, 2.0 * std::log2 (0.5 * fs / hz)));
        if (w.kind == bump)
            return peaking (hz, std::clamp (w.octaves * std::exp2 (widthLog), narrowest, widest), v[j] + gainStep, fs);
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
        return weightedError (residual, weight, v[n], out, n, points);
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
        double m[maxUnknowns][maxUnknowns], r[maxUnknowns];
        normalEquations (residual, weight, value[n], response, slope, n, unknowns, 1.0, points, m, r);
        double trial[maxUnknowns];
        dampedStep (m, r, unknowns, n, damping, 1.0e-4 * points, value, { 6.0, 24.0, 0.5, -2.0, 2.0 }, trial);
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
} // namespace varneq
