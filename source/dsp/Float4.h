#pragma once

#include <cstring>

namespace varneq
{
// Four floats processed side by side: the four sub-bands of a bell fold run as one vector. GCC and
// Clang map this onto a SIMD register (SSE, NEON); other compilers get a plain array with the same
// operators.
#if defined(__GNUC__) || defined(__clang__)
typedef float Float4 __attribute__ ((vector_size (16)));
#else
struct Float4
{
    float v[4];
    float& operator[] (int i) noexcept { return v[i]; }
    float operator[] (int i) const noexcept { return v[i]; }
};
inline Float4 operator+ (Float4 a, Float4 b) noexcept { return { { a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3] } }; }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return { { a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3] } }; }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return { { a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3] } }; }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return { { a[0] / b[0], a[1] / b[1], a[2] / b[2], a[3] / b[3] } }; }
#endif

// Lane-wise a < b ? a : b and a > b ? a : b. A NaN in a gives b.
inline Float4 min4 (Float4 a, Float4 b) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    return a < b ? a : b;
#else
    for (int i = 0; i < 4; ++i)
        a[i] = a[i] < b[i] ? a[i] : b[i];
    return a;
#endif
}

inline Float4 max4 (Float4 a, Float4 b) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    return a > b ? a : b;
#else
    for (int i = 0; i < 4; ++i)
        a[i] = a[i] > b[i] ? a[i] : b[i];
    return a;
#endif
}

inline Float4 splat4 (float x) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r[i] = x;
    return r;
}

inline Float4 load4 (const float* p) noexcept
{
    Float4 r;
    std::memcpy (&r, p, sizeof (r));
    return r;
}

inline void store4 (float* p, Float4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

inline float sum4 (Float4 v) noexcept { return (v[0] + v[1]) + (v[2] + v[3]); }

// True when every lane lies within [-limit, limit] (false for a NaN lane).
inline bool allWithin4 (Float4 v, float limit) noexcept
{
    bool within = true;
    for (int i = 0; i < 4; ++i)
        within = within && v[i] <= limit && v[i] >= -limit;
    return within;
}
} // namespace varneq
