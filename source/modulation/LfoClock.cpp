/*
 * Computes LFO rates and output values for the control tick. baseRate and modulatedRate map sync
 * 1..11 to division index 0..10 and pass it to divisionRate, and free rates are used directly.
 * waveValue turns a phase into a -1..1 output, interpolating the custom table.
 */
#include "LfoClock.h"

#include <algorithm>
#include <cmath>

namespace varneq::lfoclock
{
double divisionRate (int divisionIndex, int feel, double bpm) noexcept
{
    // Feel 1 multiplies by 1.5, feel 2 by 2/3, and any other feel by 1. At 120 bpm, index 5 (one
    // beat) gives 2 Hz with feel 0 and 3 Hz with feel 1.
    const double m = feel == 1 ? 1.5 : (feel == 2 ? 2.0 / 3.0 : 1.0);
    return m * (bpm / 60.0) / kSyncBeats[(size_t) std::clamp (divisionIndex, 0, 10)];
}

double baseRate (int sync, float freeRate, int feel, double bpm) noexcept
{
    // A sync of zero or below means a free-running rate.
    if (sync <= 0)
        return freeRate;
    return divisionRate (std::min (sync, 11) - 1, feel, bpm);
}

double modulatedRate (int sync, float freeRate, int feel, double bpm, double mod) noexcept
{
    mod = std::clamp (mod, -1.0, 1.0);
    if (sync <= 0)
    {
        const double r = std::clamp ((double) freeRate, 0.02, 20.0);
        // The exponent reaches 20 Hz at mod 1 and 0.02 Hz at mod -1, with r itself at mod 0. With
        // r = 2 and mod 0.5: 2 * sqrt(10) ≈ 6.32 Hz.
        return r * std::pow (mod >= 0.0 ? 20.0 / r : r / 0.02, mod);
    }
    // Positive mod moves toward shorter divisions and so toward faster rates. With sync 6 (index
    // 5) and mod 0.3: index 5 + 3 = 8.
    const int index = std::clamp (std::min (sync, 11) - 1 + (int) std::lround (mod * 10.0), 0, 10);
    return divisionRate (index, feel, bpm);
}

float waveValue (int wave, double p, const std::array<std::atomic<float>, GrandLfo::kTableSize>& table) noexcept
{
    switch (wave)
    {
        case GrandLfo::triangle: return (float) (1.0 - 4.0 * std::abs (p - 0.5));
        case GrandLfo::sawUp: return (float) (2.0 * p - 1.0);
        case GrandLfo::sawDown: return (float) (1.0 - 2.0 * p);
        case GrandLfo::square: return p < 0.5 ? 1.0f : -1.0f;
        case GrandLfo::custom:
        {
            const double x = 64.0 * p;
            const double whole = std::trunc (x);
            // The double modulo keeps i within 0..63 for phases below 0 or at or above 1, and j
            // wraps 63 to 0, so the curve is cyclic. At p = 0.5: x = 32, i = 32, f = 0.
            const int i = ((int) whole % 64 + 64) % 64;
            const int j = (i + 1) % 64;
            const double f = x - whole;
            const double v = table[(size_t) i].load (std::memory_order_relaxed) * (1.0 - f)
                             + table[(size_t) j].load (std::memory_order_relaxed) * f;
            return (float) (2.0 * v - 1.0);
        }
        // Wave 0 and any unknown wave number give a sine.
        default: return (float) std::sin (6.283185307179586 * p);
    }
}
} // namespace varneq::lfoclock
