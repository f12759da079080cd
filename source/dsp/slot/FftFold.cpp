#include "FftFold.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace varneq
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

double wrapPi (double x) noexcept { return x - twoPi * std::floor ((x + 0.5 * twoPi) / twoPi); }
} // namespace

FftFold::FftFold() = default;

void FftFold::Buffers::make (int maxFrameOrder)
{
    order = std::clamp (maxFrameOrder, minOrder, maxOrder);
    const auto n = (size_t) 1 << order;
    for (auto& ch : channels)
    {
        ch.input.assign (n, 0.0f);
        ch.output.assign (2 * n, 0.0f);
        ch.lastPhase.assign (n / 2 + 1, 0.0f);
        ch.outPhase.assign (n / 2 + 1, 0.0f);
    }
    work.assign (n, {});
    magnitudes.assign (2 * (n / 2 + 1), 0.0f);

    // Precomputed for every order, so a change of frame length costs no transcendental function.
    windows.assign (2 * n - ((size_t) 1 << minOrder), 0.0f);
    for (int o = minOrder; o <= order; ++o)
    {
        const int size = 1 << o;
        float* w = windows.data() + size - (1 << minOrder);
        for (int m = 0; m < size; ++m)
            w[m] = (float) (0.5 - 0.5 * std::cos (twoPi * m / size));
    }
}

std::size_t FftFold::Buffers::bytes() const noexcept
{
    std::size_t floats = magnitudes.size() + windows.size();
    for (const auto& ch : channels)
        floats += ch.input.size() + ch.output.size() + ch.lastPhase.size() + ch.outPhase.size();
    return floats * sizeof (float) + work.size() * sizeof (std::complex<double>);
}

void FftFold::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    requestedOrder = order = 11;
    size = 1 << order;
    reset();
}

void FftFold::use (Buffers* newBuffers, bool keepState) noexcept
{
    buffers = newBuffers;
    const int newOrder = std::min (requestedOrder, hasBuffers() ? buffers->order : minOrder);
    if (keepState && newOrder == order)
        return;
    order = newOrder;
    size = 1 << order;
    reset();
}

void FftFold::reset() noexcept
{
    write = read = hop = 0;
    framePending = false;
    phasesKnown = false;
    if (! hasBuffers())
        return;
    for (auto& ch : buffers->channels)
    {
        std::fill (ch.input.begin(), ch.input.end(), 0.0f);
        std::fill (ch.output.begin(), ch.output.end(), 0.0f);
        std::fill (ch.lastPhase.begin(), ch.lastPhase.end(), 0.0f);
        std::fill (ch.outPhase.begin(), ch.outPhase.end(), 0.0f);
    }
}

void FftFold::beginBlock (const SlotSettings& s) noexcept
{
    freq = s.freq;
    q = s.q;
    amount = std::clamp (s.foldTime, -1.0f, 1.0f);
    gain = std::clamp (1.0f + s.gainMinusOne, 0.0f, 8.0f);
    // A frame longer than the buffers hold plays at their largest until larger ones arrive.
    requestedOrder = std::clamp (s.fftOrder, minOrder, maxOrder);
    const int newOrder = std::min (requestedOrder, hasBuffers() ? buffers->order : minOrder);
    if (newOrder != order)
    {
        order = newOrder;
        size = 1 << order;
        reset();
    }
}

void FftFold::findBand (int& lo, int& hi) const noexcept
{
    const int half = size / 2;
    const double bw = std::clamp ((double) freq / std::max ((double) q, 0.3), 30.0, 8000.0);
    const double binHz = fs / size;
    lo = std::clamp ((int) ((freq - bw) / binHz), 1, half - 1);
    hi = std::clamp ((int) ((freq + bw) / binHz), lo, half - 1);
}

float FftFold::thinningThreshold (float* scratch, int count) noexcept
{
    // Keep the bins at or above the K-th largest magnitude of the band, K = round((1 - a)^3 count).
    // The magnitudes are reordered on the way.
    float peak = 1.0e-9f;
    for (int i = 0; i < count; ++i)
        peak = std::max (peak, scratch[i]);
    const double share = (1.0 - amount) * (1.0 - amount) * (1.0 - amount);
    const int keep = (int) std::lround (share * count);
    float kth = peak;
    if (keep >= 1)
    {
        std::nth_element (scratch, scratch + keep - 1, scratch + count, std::greater<float>());
        kth = scratch[keep - 1];
    }
    return std::max (peak * 1.0e-4f, kth);
}

std::complex<double> FftFold::processBin (Channel& ch, int m, std::complex<double> bin, float threshold) const noexcept
{
    const double expected = twoPi * (size / 4) * m / size; // phase advance of bin m over one hop
    double magnitude = std::abs (bin);
    double phase = std::arg (bin);
    // The first frame after a restart has no phases to follow on from: it takes the analysis phases as
    // they are. (Following on from memories of zero would line every bin up on the same phase pattern,
    // a burst far louder than the band.)
    if (amount < -0.01f && phasesKnown)
    {
        const double delta = wrapPi (phase - ch.lastPhase[(size_t) m] - expected);
        ch.lastPhase[(size_t) m] = (float) phase;
        phase = wrapPi (expected + ch.outPhase[(size_t) m] + delta * (1.0 + amount));
        ch.outPhase[(size_t) m] = (float) phase;
    }
    else
    {
        ch.lastPhase[(size_t) m] = ch.outPhase[(size_t) m] = (float) phase;
        if (amount > 0.01f && magnitude < threshold)
            magnitude = 0.0;
    }
    return std::polar (gain * magnitude, phase) - bin;
}

void FftFold::processFrames() noexcept
{
    const int n = size;
    const bool stereo = channelCount > 1;
    auto* z = buffers->work.data();
    const float* window = windowFor (order);
    auto& channels = buffers->channels;
    const auto& left = channels[0].input;
    const auto& right = channels[1].input;

    // The oldest sample first; the right channel rides in the imaginary part.
    for (int m = 0; m < n; ++m)
    {
        const int i = (write + m) & (n - 1);
        z[(size_t) m] = { (double) (left[(size_t) i] * window[m]), stereo ? (double) (right[(size_t) i] * window[m]) : 0.0 };
    }
    fft (z, (size_t) n, false);

    // One channel's bin from the shared spectrum: L = (Z[m] + conj Z[N-m]) / 2, R = (Z[m] - conj Z[N-m]) / 2i.
    auto split = [z, n] (int m, int c) {
        const auto a = z[(size_t) m], b = std::conj (z[(size_t) (n - m)]);
        return c == 0 ? 0.5 * (a + b) : std::complex<double> (0.0, -0.5) * (a - b);
    };

    int lo, hi;
    findBand (lo, hi);
    const int count = hi - lo + 1;
    float threshold[2] = { 0.0f, 0.0f };
    if (amount > 0.01f)
        for (int c = 0; c < channelCount; ++c)
        {
            float* bandMagnitudes = buffers->magnitudes.data() + (size_t) c * (size_t) (n / 2 + 1);
            for (int m = lo; m <= hi; ++m)
                bandMagnitudes[m - lo] = (float) std::abs (split (m, c));
            threshold[c] = thinningThreshold (bandMagnitudes, count);
        }

    // Each bin pair (m, N - m) of the band is read and rewritten on its own, so this works in place.
    for (int m = lo; m <= hi; ++m)
    {
        const auto yl = processBin (channels[0], m, split (m, 0), threshold[0]);
        const auto yr = stereo ? processBin (channels[1], m, split (m, 1), threshold[1]) : std::complex<double>();
        const std::complex<double> i (0.0, 1.0);
        z[(size_t) m] = yl + i * yr;
        z[(size_t) (n - m)] = std::conj (yl) + i * std::conj (yr);
    }

    phasesKnown = true;

    // Outside the band the difference is zero.
    for (int m = 0; m < lo; ++m)
        z[(size_t) m] = 0.0;
    for (int m = hi + 1; m <= n - hi - 1; ++m)
        z[(size_t) m] = 0.0;
    for (int m = n - lo + 1; m < n; ++m)
        z[(size_t) m] = 0.0;

    fft (z, (size_t) n, true);
    const int outMask = 2 * n - 1;
    for (int m = 0; m < n; ++m)
    {
        const int o = (read + m) & outMask;
        const float w = (float) (2.0 / 3.0) * window[m];
        channels[0].output[(size_t) o] += (float) z[(size_t) m].real() * w;
        if (stereo)
            channels[1].output[(size_t) o] += (float) z[(size_t) m].imag() * w;
    }
}
} // namespace varneq
