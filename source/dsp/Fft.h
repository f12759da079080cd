#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace varneq
{
// In-place radix-2 FFT of a power-of-two-length vector (lengths 0 and 1 are left unchanged).
// The inverse transform divides every element by the length.
void fft (std::vector<std::complex<double>>& data, bool inverse);
// The same on the first n (a power of two) points of data.
void fft (std::complex<double>* data, std::size_t n, bool inverse);
} // namespace varneq
