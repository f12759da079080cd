/*
 * Short-time Fourier processing of a band around freq, for each channel. Each frame is
 * Hann-windowed from the input ring and transformed. Within the band's bins it is either thinned
 * to its strongest bins (positive amount) or given a scaled phase advance (negative amount), and
 * the gain is applied. Only the difference from the untouched spectrum is transformed back and
 * overlap-added into the output ring. A change of order in beginBlock clears every ring and phase
 * memory through reset.
 */
#include "FftFold.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

double wrapPi (double x) noexcept { return x - twoPi * std::floor ((x + 0.5 * twoPi) / twoPi); }
} // namespace

FftFold::FftFold() = default;

void FftFold::prepare (double sampleRate)
{
    fs = sampleRate;
    for (int o = minOrder; o <= maxOrder; ++o)
        work[(size_t) (o - minOrder)].assign ((size_t) 1 << o, {});
    for (auto& ch : channels)
    {
        ch.input.assign (maxSize, 0.0f);
        ch.output.assign (2 * maxSize, 0.0f);
        ch.lastPhase.assign (maxSize / 2 + 1, 0.0f);
        ch.outPhase.assign (maxSize / 2 + 1, 0.0f);
    }
    magnitudes.assign (maxSize / 2 + 1, 0.0f);

    // Precomputed for every order, so a change of frame length costs no transcendental function.
    windows.assign ((size_t) (2 * maxSize - (1 << minOrder)), 0.0f);
    for (int o = minOrder; o <= maxOrder; ++o)
    {
        const int n = 1 << o;
        // Windows are packed by order, each after all shorter ones, so order o starts at 2^o -
        // 2^minOrder.
        float* w = windows.data() + n - (1 << minOrder);
        for (int m = 0; m < n; ++m)
            w[m] = (float) (0.5 - 0.5 * std::cos (twoPi * m / n));
    }

    // Frames start at 2048 points until beginBlock asks for another order.
    order = 11;
    size = 1 << order;
    reset();
}

void FftFold::reset() noexcept
{
    for (auto& ch : channels)
    {
        std::fill (ch.input.begin(), ch.input.end(), 0.0f);
        std::fill (ch.output.begin(), ch.output.end(), 0.0f);
        std::fill (ch.lastPhase.begin(), ch.lastPhase.end(), 0.0f);
        std::fill (ch.outPhase.begin(), ch.outPhase.end(), 0.0f);
        ch.write = ch.read = ch.hop = 0;
    }
}

void FftFold::beginBlock (const SlotSettings& s) noexcept
{
    freq = s.freq;
    q = s.q;
    amount = std::clamp (s.foldTime, -1.0f, 1.0f);
    gain = std::clamp (1.0f + s.gainMinusOne, 0.0f, 8.0f);
    const int newOrder = std::clamp (s.fftOrder, minOrder, maxOrder);
    if (newOrder != order)
    {
        order = newOrder;
        size = 1 << order;
        reset();
    }
}

void FftFold::processFrame (Channel& ch) noexcept
{
    const int n = size, half = n / 2;
    auto& x = work[(size_t) (order - minOrder)];
    const float* window = windowFor (order);

    for (int m = 0; m < n; ++m)
        x[(size_t) m] = { (double) (ch.input[(size_t) ((ch.write + m) & (n - 1))] * window[m]), 0.0 };
    fft (x, false);

    // The band's bins.
    const double bw = std::clamp ((double) freq / std::max ((double) q, 0.3), 30.0, 8000.0);
    // At 48000 Hz and n = 2048 a bin is 23.4375 Hz; freq 1000 and q 2 give bw 500, so the band
    // covers bins 21 to 64.
    const double binHz = fs / n;
    const int lo = std::clamp ((int) ((freq - bw) / binHz), 1, half - 1);
    const int hi = std::clamp ((int) ((freq + bw) / binHz), lo, half - 1);

    // Thinning: keep the bins at or above the K-th largest magnitude of the band.
    float threshold = 0.0f;
    if (amount > 0.01f)
    {
        const int count = hi - lo + 1;
        float peak = 1.0e-9f;
        for (int m = lo; m <= hi; ++m)
        {
            magnitudes[(size_t) (m - lo)] = (float) std::abs (x[(size_t) m]);
            peak = std::max (peak, magnitudes[(size_t) (m - lo)]);
        }
        const double share = (1.0 - amount) * (1.0 - amount) * (1.0 - amount);
        // The kept share falls with the cube of (1 - amount): amount 0.5 keeps 1/8 of those 44
        // bins, and lround(5.5) = 6. With keep 0, kth stays at the peak, so only bins at the peak
        // magnitude survive.
        const int keep = (int) std::lround (share * count);
        float kth = peak;
        if (keep >= 1)
        {
            auto* first = magnitudes.data();
            std::nth_element (first, first + keep - 1, first + count, std::greater<float>());
            kth = first[keep - 1];
        }
        // The threshold never falls more than 80 dB below the band's peak.
        threshold = std::max (peak * 1.0e-4f, kth);
    }

    // For a hop of n/4 samples, bin m's phase is expected to advance by m * pi/2 per frame.
    const double expected = twoPi * (n / 4) / n; // phase advance of bin 1 over one hop
    const bool freeze = amount < -0.01f;
    for (int m = lo; m <= hi; ++m)
    {
        const auto bin = x[(size_t) m];
        double magnitude = std::abs (bin);
        double phase = std::arg (bin);
        if (freeze)
        {
            // delta is this bin's deviation from the expected advance. It is added to the output
            // phase scaled by 1 + amount, so amount -1 leaves each bin turning at exactly its
            // bin-centre rate.
            const double delta = wrapPi (phase - ch.lastPhase[(size_t) m] - m * expected);
            ch.lastPhase[(size_t) m] = (float) phase;
            phase = wrapPi (m * expected + ch.outPhase[(size_t) m] + delta * (1.0 + amount));
            ch.outPhase[(size_t) m] = (float) phase;
        }
        else
        {
            // Outside freeze, both phase memories follow the input, so a switch into freeze starts
            // from the current phase.
            ch.lastPhase[(size_t) m] = ch.outPhase[(size_t) m] = (float) phase;
            if (amount > 0.01f && magnitude < threshold)
                magnitude = 0.0;
        }
        // The bin holds the difference from the input: gain 1 with nothing thinned or frozen gives
        // zero.
        x[(size_t) m] = std::polar (gain * magnitude, phase) - bin;
    }

    // Everything outside the band is left alone (zero difference), and the spectrum made Hermitian.
    for (int m = 1; m < lo; ++m)
        x[(size_t) m] = 0.0;
    for (int m = hi + 1; m < half; ++m)
        x[(size_t) m] = 0.0;
    x[0] = x[(size_t) half] = 0.0;
    // Mirroring the conjugates keeps the inverse real, so only the real part is used below.
    for (int m = 1; m < half; ++m)
        x[(size_t) (n - m)] = std::conj (x[(size_t) m]);

    fft (x, true);
    const int outMask = 2 * n - 1;
    // Overlap-add with the synthesis window: four squared Hann windows at a hop of n/4 sum to 1.5,
    // which the factor 2/3 cancels.
    for (int m = 0; m < n; ++m)
        ch.output[(size_t) ((ch.read + m) & outMask)] += (float) ((2.0 / 3.0) * x[(size_t) m].real() * window[m]);
}

} // namespace varneq
