/*
 * Checks the fast tanh, its four-lane form and the cycle-based sine and cosine against the
 * standard library in double precision. Each test keeps the worst absolute error over a dense grid
 * of inputs and holds it under a bound.
 */
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace varneq;

TEST (FastMath, TanhStaysWithinAMillionthOfTheExactCurve)
{
    // The limiters and the feedback path use it: every output must stay within 1e-5 of the exact
    // formula, so the approximation is held to 1e-6.
    double worst = 0.0;
    for (int i = -400000; i <= 400000; ++i)
    {
        // The grid runs from -20 to 20 in steps of 5e-5, well past where float tanh rounds to ±1.
        const float x = (float) i * 5.0e-5f;
        worst = std::max (worst, std::abs ((double) fastmath::tanh (x) - std::tanh ((double) x)));
    }
    EXPECT_LT (worst, 1.0e-6);
    EXPECT_NEAR (fastmath::tanh (1.0e6f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (fastmath::tanh (-1.0e6f), -1.0f, 1.0e-6f);
    // NaN and infinity must still give finite outputs.
    EXPECT_TRUE (std::isfinite (fastmath::tanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isfinite (fastmath::tanh (std::numeric_limits<float>::infinity())));

    // The four-lane version is the same curve.
    for (int i = -2000; i <= 2000; ++i)
    {
        Float4 x {};
        // Lane k holds (4i + k) * 0.0025, so the lanes take consecutive points covering about -20
        // to 20.
        for (int k = 0; k < 4; ++k)
            x[k] = (float) (i * 4 + k) * 0.0025f;
        const Float4 y = fastmath::tanh4 (x);
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR (y[k], std::tanh ((double) x[k]), 1.0e-6) << x[k];
    }
    // Lane 3 stays zero, so an ordinary lane shares the call with the non-finite ones.
    Float4 odd {};
    odd[0] = std::numeric_limits<float>::quiet_NaN();
    odd[1] = std::numeric_limits<float>::infinity();
    odd[2] = -std::numeric_limits<float>::infinity();
    const Float4 limited = fastmath::tanh4 (odd);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (std::isfinite (limited[k]));
}

TEST (FastMath, SineAndCosineOfACycleStayExactFarFromZero)
{
    double worst = 0.0;
    for (double base : { 0.0, -3.0, 1000.0, 123456.0 })
        for (int i = 0; i <= 100000; ++i)
        {
            // Each base is swept over one full cycle, and bases up to 123456 cycles check accuracy
            // far from zero.
            const double p = base + i * 1.0e-5;
            worst = std::max (worst, std::abs ((double) fastmath::sinCycles (p) - std::sin (6.283185307179586 * p)));
            worst = std::max (worst, std::abs ((double) fastmath::cosCycles (p) - std::cos (6.283185307179586 * p)));
        }
    EXPECT_LT (worst, 1.0e-6);
}
