/*
 * Iterative radix-2 transform: the points are put in bit-reversed order, then butterflies of
 * length 2, 4, ... up to n combine them in place, with n taken to be a power of two.
 */
#include "Fft.h"

#include <cmath>
#include <utility>

namespace varneq
{
void fft (std::vector<std::complex<double>>& data, bool inverse)
{
    fft (data.data(), data.size(), inverse);
}

void fft (std::complex<double>* data, std::size_t n, bool inverse)
{
    if (n < 2)
        return;

    // Bit-reversal permutation.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        // j holds i bit-reversed, and each step adds one to it from the top bit down: with n = 8,
        // i = 1 gives j = 4 and i = 3 gives j = 6. Swapping only when i < j moves each pair once.
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // The forward transform turns by negative angles and the inverse by positive ones.
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = sign * 2.0 * 3.14159265358979323846 / (double) len;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t start = 0; start < n; start += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                // Plain real arithmetic: std::complex's operator* guards against infinities and
                // NaN on every product, which makes the transform several times slower.
                const auto a = data[start + k];
                const auto& c = data[start + k + len / 2];
                const std::complex<double> b (c.real() * w.real() - c.imag() * w.imag(),
                                              c.real() * w.imag() + c.imag() * w.real());
                data[start + k] = a + b;
                data[start + k + len / 2] = a - b;
                // The twiddle advances by one multiplication with step for each k, instead of a
                // cos and sin per butterfly.
                w = { w.real() * step.real() - w.imag() * step.imag(), w.real() * step.imag() + w.imag() * step.real() };
            }
        }
    }

    // Only the inverse is scaled, so a forward pass followed by an inverse pass returns the input.
    if (inverse)
        for (size_t i = 0; i < n; ++i)
            data[i] /= (double) n;
}
} // namespace varneq
