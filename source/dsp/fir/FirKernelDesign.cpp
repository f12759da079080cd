#include "FirKernelDesign.h"

#include "dsp/Fft.h"
#include "params/Parameters.h"

#include <algorithm>
#include <cmath>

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
} // namespace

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

void FirKernelDesigner::prepareTwiddles (int m)
{
    if ((int) twiddles.size() == m / 2 && ! twiddles.empty())
        return;
    twiddles.resize ((size_t) m / 2);
    for (int k = 0; k < m / 2; ++k)
        twiddles[(size_t) k] = std::polar (1.0, -2.0 * kPi * k / m);
}

void FirKernelDesigner::realInverse (const std::vector<std::complex<double>>& bins, int m, std::vector<double>& signal)
{
    // Even samples come from X[k] + X[k + M/2], odd ones from the difference turned by the twiddle;
    // with X[k + M/2] = conj (X[M/2 - k]) both fit in one complex transform of M/2 points.
    const int h = m / 2;
    packed.resize ((size_t) h);
    for (int k = 0; k < h; ++k)
    {
        const auto a = bins[(size_t) k];
        const auto b = std::conj (bins[(size_t) (h - k)]);
        const auto odd = (a - b) * std::conj (twiddles[(size_t) k]);
        packed[(size_t) k] = 0.5 * ((a + b) + std::complex<double> (-odd.imag(), odd.real()));
    }
    fft (packed, true);
    signal.resize ((size_t) m);
    for (int n = 0; n < h; ++n)
    {
        signal[(size_t) (2 * n)] = packed[(size_t) n].real();
        signal[(size_t) (2 * n + 1)] = packed[(size_t) n].imag();
    }
}

void FirKernelDesigner::realForward (const std::vector<double>& signal, int m, std::vector<std::complex<double>>& bins)
{
    const int h = m / 2;
    packed.resize ((size_t) h);
    for (int n = 0; n < h; ++n)
        packed[(size_t) n] = { signal[(size_t) (2 * n)], signal[(size_t) (2 * n + 1)] };
    fft (packed, false);
    bins.resize ((size_t) h + 1);
    for (int k = 0; k <= h; ++k)
    {
        const auto z = packed[(size_t) (k % h)];
        const auto zc = std::conj (packed[(size_t) ((h - k) % h)]);
        const auto even = 0.5 * (z + zc);
        const auto odd = 0.5 * (z - zc);                                   // i times the odd part's transform
        const auto turned = odd * (k < h ? twiddles[(size_t) k] : -1.0);   // twiddle at k = M/2 is -1
        bins[(size_t) k] = even + std::complex<double> (turned.imag(), -turned.real());
    }
}

void FirKernelDesigner::computeMinimumPhase (int m)
{
    // Real cepstrum of the log magnitude, folded onto positive quefrencies: its transform is the
    // log spectrum of the minimum-phase filter with the same magnitude, whose imaginary part is the
    // phase we want. The signals are real, so each transform runs at half length.
    constexpr double ln10Over20 = 2.302585092994046 / 20.0;
    const int h = m / 2;
    spectrum.resize ((size_t) h + 1);
    for (int k = 0; k <= h; ++k)
        spectrum[(size_t) k] = { magnitudeDb[(size_t) k] * ln10Over20, 0.0 };

    realInverse (spectrum, m, samples);
    for (int k = 1; k < h; ++k)
        samples[(size_t) k] *= 2.0;
    for (int k = h + 1; k < m; ++k)
        samples[(size_t) k] = 0.0;
    realForward (samples, m, spectrum);

    for (int k = 0; k <= h; ++k)
        minPhase[(size_t) k] = spectrum[(size_t) k].imag();
}

void FirKernelDesigner::design (const FirKernelLayout& layout, const Band* bands, int count, double sampleRate,
                                double latencyMs, float* out)
{
    const int n = layout.length;
    const int m = layout.spectrumSize;
    const int half = m / 2;
    const double df = sampleRate / m;

    magnitudeDb.resize ((size_t) half + 1);
    minPhase.assign ((size_t) half + 1, 0.0);
    prepareTwiddles (m);
    foldBands.clear();
    for (int i = 0; i < count; ++i)
        if (bands[i].time != 0.0)
            foldBands.push_back (i);

    for (int k = 0; k <= half; ++k)
        magnitudeDb[(size_t) k] = firSoftLimitDb (magnitudeDbAt (k * df, bands, count));

    if (layout.minimumPhase)
        computeMinimumPhase (m);

    // Bands may fold earlier than the rest by up to the latency (less half a millisecond, so the
    // earliest arrival stays clear of the kernel's start) and later by up to the reach.
    const double lower = latencyMs > 0.5 ? 0.5 - latencyMs : 0.0;
    const double upper = layout.reachMs;

    // Phase by integrating the group delay (latency plus fold) over the bins.
    phases.resize ((size_t) half + 1);
    phases[0] = 0.0;
    double phase = 0.0;
    for (int k = 1; k <= half; ++k)
    {
        const double f = k * df;
        double tau = 0.0;
        for (const int i : foldBands)
            tau += bandFoldDelayMs (f, bands[i]);
        tau = std::clamp (tau, lower, upper);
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

    spectrum.resize ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
    {
        const double angle = phases[(size_t) k] + minPhase[(size_t) k];
        const double mag = std::exp (magnitudeDb[(size_t) k] * (2.302585092994046 / 20.0));
        std::complex<double> h (finiteOrZero (mag * std::cos (angle)), finiteOrZero (mag * std::sin (angle)));
        if (k == 0 || k == half)
            h.imag (0.0);
        spectrum[(size_t) k] = h;
    }

    // The upper half of the spectrum mirrors the lower one (conjugated): the kernel is real.
    realInverse (spectrum, m, samples);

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
        out[i] = (float) (samples[(size_t) i] * w);
    }
}
} // namespace varneq
