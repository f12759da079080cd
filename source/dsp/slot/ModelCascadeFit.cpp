#include "ModelCascade.h"

#include "CascadeSections.h"
#include "params/Parameters.h"

#include <algorithm>
#include <cmath>

// The fitted designs: a basis of peaks and shelves placed for the shape, their gains (and for Flat
// Bell their widths) solved against the model on a grid.
namespace varneq
{
using namespace cascade;

namespace
{
using namespace params;

constexpr int sweepSize = 25; // grid points over the whole audio range, and the band's centre
constexpr int maxGridSize = 185; // Ripple and Flat Bell take more points across the band than a bell's 40
constexpr int maxBasis = 24; // distinct sections a fit shapes (Ripple repeats some: see Basis::copies)
static_assert (2 * maxBasis + 1 <= maxUnknowns); // the sections' gains, a broadband gain, widths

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
        return weightedError (target, weight, g[n], out, n, gridSize);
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
            double m[maxUnknowns][maxUnknowns], r[maxUnknowns];
            normalEquations (target, weight, gain[n], response, slope, n, unknowns, anyShelf ? 1.0 : 0.0, gridSize, m, r);
            double trial[maxUnknowns];
            dampedStep (m, r, unknowns, n, damping, 1.0e-4 * gridSize, gain, { 12.0, 48.0, 0.5, -1.0, 1.5 }, trial);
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
} // namespace varneq
