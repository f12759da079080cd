#pragma once

#include "Float4.h"

#include <cmath>

namespace varneq::fastmath
{
// tanh as a 13/6 rational function on [-7.9, 7.9] (beyond that float tanh is 1 to within 2e-7).
// Absolute error below 5e-7 everywhere, branch-free so that loops over it vectorise. A NaN input
// lands on the positive limit, so a broken state can never push NaN through a limiter.
inline float tanh (float x) noexcept
{
    constexpr float limit = 7.90531110763549805f;
    x = x < limit ? x : limit;
    x = x > -limit ? x : -limit;
    const float x2 = x * x;
    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    p *= x;
    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return p / q;
}

// tanh of four values at once, the same curve computed in one vector register. A NaN lands on the
// positive limit here too.
inline Float4 tanh4 (Float4 x) noexcept
{
    const Float4 limit = splat4 (7.90531110763549805f);
    x = max4 (min4 (x, limit), splat4 (-7.90531110763549805f));
    const Float4 x2 = x * x;
    Float4 p = splat4 (-2.76076847742355e-16f);
    p = p * x2 + splat4 (2.00018790482477e-13f);
    p = p * x2 + splat4 (-8.60467152213735e-11f);
    p = p * x2 + splat4 (5.12229709037114e-08f);
    p = p * x2 + splat4 (1.48572235717979e-05f);
    p = p * x2 + splat4 (6.37261928875436e-04f);
    p = p * x2 + splat4 (4.89352455891786e-03f);
    p = p * x;
    Float4 q = splat4 (1.19825839466702e-06f);
    q = q * x2 + splat4 (1.18534705686654e-04f);
    q = q * x2 + splat4 (2.26843463243900e-03f);
    q = q * x2 + splat4 (4.89352518554385e-03f);
    return p / q;
}

// sin (2 pi p) for a phase p in cycles. The phase is reduced to a quarter cycle in double, so a phase
// accumulator may run far from 0; the odd Taylor polynomial to degree 11 there is exact to 1e-7.
inline float sinCycles (double p) noexcept
{
    double x = p - std::nearbyint (p); // -0.5 .. 0.5
    x = x > 0.25 ? 0.5 - x : x;
    x = x < -0.25 ? -0.5 - x : x;
    const float y = (float) (x * 6.283185307179586);
    const float y2 = y * y;
    float s = -2.5052108385441720e-08f;
    s = s * y2 + 2.7557319223985893e-06f;
    s = s * y2 - 1.9841269841269841e-04f;
    s = s * y2 + 8.3333333333333333e-03f;
    s = s * y2 - 1.6666666666666667e-01f;
    return y + y * y2 * s;
}

// cos (2 pi p) for a phase p in cycles.
inline float cosCycles (double p) noexcept { return sinCycles (p + 0.25); }

// The value when it is finite, else the fallback: for values read from records other threads write.
inline float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }

inline float clampf (float x, float lo, float hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }
} // namespace varneq::fastmath
