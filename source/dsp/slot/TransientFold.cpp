/*
 * Fixes the follower coefficients for the rate and clears the state; each block then derives the
 * shaping exponent, the limit setting and the all-pass targets, which the header glides towards
 * once per sample.
 */
#include "TransientFold.h"

#include <algorithm>

namespace varneq
{
namespace
{
// One-pole coefficient 1 - e^(-1/(seconds·fs)); 0.5 ms at 48 kHz gives 1 - e^(-1/24), about
// 0.0408.
float onePole (double seconds, double fs) { return (float) (1.0 - std::exp (-1.0 / (seconds * fs))); }
} // namespace

void TransientFold::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    fastAttack = onePole (0.0005, fs);
    fastRelease = onePole (0.030, fs);
    slowAttack = onePole (0.025, fs);
    slowRelease = onePole (0.150, fs);
    rise = onePole (0.001, fs);
    fall = onePole (0.008, fs);
    bandPass.prepare (sampleRate);
    reset();
}

void TransientFold::reset() noexcept
{
    bandPass.snap();
    bandPass.clear();
    for (auto& s : state)
        s = {};
    // After a reset the all-pass coefficients start at their targets instead of gliding in from
    // earlier values.
    apA1 = apTargetA1;
    apA2 = apTargetA2;
}

void TransientFold::beginBlock (const SlotSettings& s) noexcept
{
    bandPass.setBandPass (s.freq, s.q);
    // Fold time 0.5 gives exponent 0.8; values beyond ±1 stop at ±1.6.
    exponent = 1.6f * fastmath::clampf (s.foldTime, -1.0f, 1.0f);
    setting = s.transientSetting;

    // The all-pass pair of setting 3: Q 0.62 at the band frequency.
    const double f = std::clamp ((double) s.freq, 20.0, 0.45 * fs);
    const double w = 2.0 * biquad::pi * f / fs;
    // alpha is sin(w)/(2Q) with Q 0.62, hence the 1.24.
    const double alpha = std::sin (w) / 1.24;
    apTargetA1 = (float) (-2.0 * std::cos (w) / (1.0 + alpha));
    apTargetA2 = (float) ((1.0 - alpha) / (1.0 + alpha));
}

bool TransientFold::isStateFinite() const noexcept
{
    float sum = 0.0f;
    for (const auto& s : state)
        sum += s.fast + s.slow + s.gain + s.first.y1 + s.first.y2 + s.second.y1 + s.second.y2 + s.first.x1
               + s.first.x2 + s.second.x1 + s.second.x2;
    return std::isfinite (sum) && bandPass.isStateFinite();
}
} // namespace varneq
