#include "FirKernelDesign.h"

#include "dsp/FoldDispersion.h"
#include "dsp/fir/FftwPlanner.h"
#include "params/Parameters.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace varneq
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kMinLength = 4096;
constexpr int kMaxLength = 262144;

using namespace params; // shape numbers

// How much of a band's fold time applies at distance x (octaves scaled by Q) from its frequency.
// The weights follow the magnitude shapes, so a band delays the frequencies it selects.
double foldWeight (double x, const Band& b) noexcept
{
    switch (b.shape)
    {
        case flatBell:
        {
            const double a = std::clamp (b.flatness, 0.0, 1.0);
            const double p = a < 0.5 ? 1.0 + 2.0 * a : 2.0 + 12.0 * (a - 0.5);
            return std::exp (-0.5 * std::pow (x * x, p));
        }
        case ripple:
        {
            const double r = std::clamp (b.ripples, 1.0, 6.0);
            const double h = x / (0.5 * (r - 1.0) + 1.0);
            return std::exp (-0.5 * h * h) * std::cos (2.2 * r * x);
        }
        case lowShelf: return (1.0 - std::tanh (1.2 * x)) / 2.0;
        case highShelf: return (1.0 + std::tanh (1.2 * x)) / 2.0;
        case tilt: return std::tanh (1.2 * x);
        default: return std::exp (-0.5 * x * x); // Bell, Notch and the cuts
    }
}

double bandFoldDelayMs (double freqHz, const Band& b) noexcept
{
    const double x = std::log2 (std::max (freqHz, 1.0) / b.freq) / (0.5 / std::max (b.q, 0.05));
    return std::min (std::abs (foldWeight (x, b)), 1.0) * b.time;
}

double finiteOrZero (double v) noexcept { return std::isfinite (v) ? v : 0.0; }

// bandFoldDelayMs over a whole grid, added to outMs: the Gaussian weights only within |x| <= 9 (the
// ripple's within its widened envelope), the shelves' and the tilt's only until tanh settles.
void addFoldDelaysOnGrid (const Band& b, const FrequencyGrid& grid, double* outMs) noexcept
{
    const BandSpan s (b, grid);
    const double scale = s.scale, centre = s.centre, reach = s.reach;
    const int first = s.first, end = s.end;
    if (s.settles)
    {
        const double below = std::min (std::abs (foldWeight (-2.0 * reach, b)), 1.0) * b.time;
        const double above = std::min (std::abs (foldWeight (2.0 * reach, b)), 1.0) * b.time;
        for (int k = 0; k < first; ++k)
            outMs[k] += below;
        for (int k = end; k < grid.size; ++k)
            outMs[k] += above;
    }
    for (int k = first; k < end; ++k)
        outMs[k] += std::min (std::abs (foldWeight (scale * (grid.log2Hz[k] - centre), b)), 1.0) * b.time;
}
} // namespace

// The transforms of one spectrum size, planned once per size on the designer's own buffers.
struct FirKernelDesigner::Transforms
{
    int points = 0;
    double* time = nullptr;
    fftw_complex* bins = nullptr;
    fftw_plan forward = nullptr, inverse = nullptr;

    explicit Transforms (int m) : points (m)
    {
        time = fftw_alloc_real ((size_t) m);
        bins = fftw_alloc_complex ((size_t) m / 2 + 1);
        if (time == nullptr || bins == nullptr)
            return;
        // Estimated, not measured, so that every instance and every run rounds the same way.
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        forward = fftw_plan_dft_r2c_1d (m, time, bins, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_1d (m, bins, time, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    ~Transforms()
    {
        {
            const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
            if (forward != nullptr)
                fftw_destroy_plan (forward);
            if (inverse != nullptr)
                fftw_destroy_plan (inverse);
        }
        fftw_free (time);
        fftw_free (bins);
    }

    bool isValid() const noexcept { return forward != nullptr && inverse != nullptr; }
};

FirKernelDesigner::FirKernelDesigner() = default;
FirKernelDesigner::~FirKernelDesigner() = default;

double firSoftLimitDb (double db) noexcept
{
    if (db > 18.0)
        return 18.0 + (db - 18.0) / 4.0;
    if (db < -30.0)
        return -30.0 + (db + 30.0) / 4.0;
    return db;
}

FirKernelLayout firKernelLayout (const Band* bands, int count, double maxFoldRangeMs, double latencyMs,
                                 double sampleRate, bool linearPhase) noexcept
{
    FirKernelLayout layout;

    double ring = 0.0;
    double longestFold = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& b = bands[i];
        if (b.shape == lowCut || b.shape == highCut || b.shape == notch)
            ring = std::max (ring, 6.9 * b.q / (kPi * std::max (b.freq, 20.0)) * 1000.0);
        longestFold = std::max (longestFold, b.time);
    }
    layout.ringMs = std::min (ring, 1200.0);
    layout.reachMs = count > 0 ? std::min (std::max (maxFoldRangeMs, 5.0), longestFold + 5.0) : 5.0;

    // Room for the latency, the farthest fold and a long ring, plus margin for the design's own spread.
    const double ms = layout.reachMs + (layout.ringMs > 40.0 ? layout.ringMs : 0.0) + latencyMs;
    const int samples = (int) (ms * 0.001 * sampleRate) + 2048;
    int p = 1;
    while (p < samples && p < (1 << 30))
        p <<= 1;
    layout.length = std::clamp (p, kMinLength, kMaxLength);
    layout.spectrumSize = p < 32768 ? 4 * layout.length : 2 * layout.length;

    // A linear-phase ring would need as much pre-ringing as it rings after; without the latency to
    // hold it, the kernel falls back to minimum phase.
    // The same holds for any pre-ring when there is (almost) no latency at all.
    layout.minimumPhase = ! linearPhase || latencyMs < layout.ringMs || latencyMs < 0.5;
    return layout;
}

double firFoldDelayMs (double freqHz, const Band* bands, int count) noexcept
{
    double tau = 0.0;
    for (int i = 0; i < count; ++i)
        if (bands[i].time != 0.0)
            tau += bandFoldDelayMs (freqHz, bands[i]);
    return tau;
}

std::size_t FirKernelDesigner::allocatedBytes() const noexcept
{
    const std::size_t doubles = gridHz.capacity() + gridLog2.capacity() + magnitudeDb.capacity() + minPhase.capacity()
                                + phases.capacity();
    const std::size_t transformBytes = transforms != nullptr ? (std::size_t) transforms->points * 8 + ((std::size_t) transforms->points / 2 + 1) * 16 : 0;
    return doubles * sizeof (double) + transformBytes;
}

bool FirKernelDesigner::prepareSize (int m)
{
    if (transforms != nullptr && transforms->points == m)
        return true;
    transforms.reset();
    auto made = std::make_unique<Transforms> (m);
    if (! made->isValid())
        return false;
    transforms = std::move (made);
    return true;
}

void FirKernelDesigner::computeMinimumPhase (int m)
{
    // Real cepstrum of the log magnitude, folded onto positive quefrencies: its transform is the
    // log spectrum of the minimum-phase filter with the same magnitude, whose imaginary part is the
    // phase we want. The inverse transform is unnormalised: 1 / M goes into the folding.
    constexpr double ln10Over20 = 2.302585092994046 / 20.0;
    const int h = m / 2;
    auto* bins = transforms->bins;
    double* cepstrum = transforms->time;
    for (int k = 0; k <= h; ++k)
    {
        bins[k][0] = magnitudeDb[(size_t) k] * ln10Over20;
        bins[k][1] = 0.0;
    }
    fftw_execute (transforms->inverse);
    const double scale = 1.0 / m;
    cepstrum[0] *= scale;
    cepstrum[h] *= scale;
    for (int k = 1; k < h; ++k)
        cepstrum[k] *= 2.0 * scale;
    std::fill (cepstrum + h + 1, cepstrum + m, 0.0);
    fftw_execute (transforms->forward);

    for (int k = 0; k <= h; ++k)
        minPhase[(size_t) k] = bins[k][1];
}

void FirKernelDesigner::design (const FirKernelLayout& layout, const Band* bands, int count, double sampleRate,
                                double latencyMs, float* out)
{
    const int n = layout.length;
    const int m = layout.spectrumSize;
    const int half = m / 2;
    const double df = sampleRate / m;

    if (! prepareSize (m))
    {
        // No memory for the transforms: a pure delay of the latency keeps the signal going.
        std::fill (out, out + n, 0.0f);
        out[std::clamp ((int) std::lround (latencyMs * 0.001 * sampleRate), 0, n - 1)] = 1.0f;
        return;
    }

    magnitudeDb.resize ((size_t) half + 1);
    minPhase.assign ((size_t) half + 1, 0.0);
    gridHz.resize ((size_t) half + 1);
    gridLog2.resize ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
    {
        gridHz[(size_t) k] = k * df;
        gridLog2[(size_t) k] = std::log2 (std::max (k * df, 1.0));
    }
    const FrequencyGrid grid { gridHz.data(), gridLog2.data(), half + 1 };

    magnitudeDbOnGrid (bands, count, grid, magnitudeDb.data());
    for (auto& db : magnitudeDb)
        db = firSoftLimitDb (db);

    if (layout.minimumPhase)
        computeMinimumPhase (m);

    // Bands may fold earlier than the rest by up to the latency (less half a millisecond, so the
    // earliest arrival stays clear of the kernel's start) and later by up to the reach.
    const double lower = latencyMs > 0.5 ? 0.5 - latencyMs : 0.0;
    const double upper = layout.reachMs;

    // Without latency there is no room before the kernel's start for what a fold's phase, integrated
    // from its group delay, rings ahead of itself: a late fold is then the all-pass cascade the smooth
    // engine plays (FoldDispersion), which is causal, multiplied into the spectrum below. Folds it
    // cannot build, and every fold when there is latency, are integrated.
    const bool causalFolds = latencyMs < 0.5;
    dispersed.assign ((size_t) count, 0);
    if (causalFolds)
    {
        dispersions.resize ((size_t) count);
        for (int i = 0; i < count; ++i)
            dispersed[(size_t) i] = bands[i].time > 0.0 && dispersions[(size_t) i].design (bands[i], sampleRate) ? 1 : 0;
    }

    // Phase by integrating the group delay (latency plus fold) over the bins.
    phases.assign ((size_t) half + 1, 0.0);
    for (int i = 0; i < count; ++i)
        if (bands[i].time != 0.0 && dispersed[(size_t) i] == 0)
            addFoldDelaysOnGrid (bands[i], grid, phases.data());
    double phase = 0.0;
    for (int k = 1; k <= half; ++k)
    {
        const double tau = std::clamp (phases[(size_t) k], lower, upper);
        phase -= 2.0 * kPi * df * (tau + latencyMs) / 1000.0;
        phases[(size_t) k] = phase;
    }

    // A real kernel needs a phase at Nyquist that is a whole multiple of pi; a fold leaves an
    // arbitrary offset there, and the jump it makes against the mirrored half would smear a slowly
    // decaying tail over the whole kernel. Close it with a smooth ramp over the top tenth of the band.
    const double residual = phases[(size_t) half] - kPi * std::round (phases[(size_t) half] / kPi);
    const int rampStart = (int) (0.9 * half);
    for (int k = rampStart + 1; k <= half; ++k)
        phases[(size_t) k] -= residual * (0.5 - 0.5 * std::cos (kPi * (k - rampStart) / (double) (half - rampStart)));

    auto* bins = transforms->bins;
    for (int k = 0; k <= half; ++k)
    {
        double angle = phases[(size_t) k] + minPhase[(size_t) k];
        for (int i = 0; i < count; ++i)
            if (dispersed[(size_t) i] != 0)
                angle += dispersions[(size_t) i].phaseAt (2.0 * kPi * k / m);
        const double mag = std::exp (magnitudeDb[(size_t) k] * (2.302585092994046 / 20.0));
        bins[k][0] = finiteOrZero (mag * std::cos (angle));
        bins[k][1] = (k == 0 || k == half) ? 0.0 : finiteOrZero (mag * std::sin (angle));
    }

    // The upper half of the spectrum mirrors the lower one (conjugated): the kernel is real. The
    // transform is unnormalised; the window carries the 1 / M.
    fftw_execute (transforms->inverse);
    const double* samples = transforms->time;

    // Fade in (only when there is a pure delay to protect the start) and fade out, so that the cut
    // from M design points to N kernel samples does not leave edges.
    const bool fadeIn = latencyMs >= 0.5;
    const int fadeOut = std::min (n / 8, 1024);
    for (int i = 0; i < n; ++i)
    {
        double w = 1.0;
        if (fadeIn && i < 32)
            w *= 0.5 - 0.5 * std::cos (kPi * i / 32.0);
        if (i >= n - fadeOut)
            w *= 0.5 - 0.5 * std::cos (kPi * (n - 1 - i) / fadeOut);
        out[i] = (float) (samples[i] * w / m);
    }
}
} // namespace varneq
