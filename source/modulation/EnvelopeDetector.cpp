/*
 * Runs each envelope follower once per audio block and publishes a 0..1 value. In level mode a
 * single peak follower is mapped from dB; in pops mode a second, slower follower runs beside it
 * and the output is how far the fast one sits above it. When the follower is not in use, its state
 * decays and its value is held at 0.
 */
#include "EnvelopeDetector.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
float levelOutput (float level) noexcept
{
    const float db = level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) : -20.0f;
    // -40 dB maps to 0 and 0 dB maps to 1. For example a level of 0.1 is -20 dB, and (−20+40)/40
    // gives 0.5.
    return std::clamp ((db + 40.0f) / 40.0f, 0.0f, 1.0f);
}

float coefficient (double sampleRate, double seconds) noexcept
{
    // This is a one-pole smoothing coefficient. At 48000 Hz and 0.01 s it is exp(-1/480), about
    // 0.998, so each sample moves about 0.2% of the way toward the input.
    return (float) std::exp (-1.0 / (sampleRate * seconds));
}
} // namespace

void EnvelopeDetector::process (EnvFollower& f, const float* left, const float* right, int numSamples,
                                double sampleRate) noexcept
{
    if (! f.inUse.load (std::memory_order_relaxed))
    {
        // Decaying the state, rather than zeroing it, avoids a jump when the follower comes back
        // into use.
        f.fastLevel *= 0.98f;
        f.slowLevel *= 0.98f;
        f.value.store (0.0f, std::memory_order_relaxed);
        return;
    }
    if (right == nullptr)
        right = left;

    const double attack = f.attackEff.load (std::memory_order_relaxed);
    const double release = f.releaseEff.load (std::memory_order_relaxed);
    const float a = coefficient (sampleRate, attack);
    const float r = coefficient (sampleRate, release);
    const bool pops = f.mode.load (std::memory_order_relaxed) == EnvFollower::transientPops;

    float fast = f.fastLevel;
    float slow = f.slowLevel;
    if (pops)
    {
        // The slow follower attacks at least eight times slower than the fast one, and never
        // faster than 30 ms. It also releases twice as slowly, so only a sudden rise opens a gap
        // between the two.
        const float aS = coefficient (sampleRate, std::max (8.0 * attack, 0.03));
        const float rS = coefficient (sampleRate, 2.0 * release);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = std::max (std::abs (left[i]), std::abs (right[i]));
            const float c = x > fast ? a : r;
            fast = x * (1.0f - c) + fast * c;
            const float cS = x > slow ? aS : rS;
            slow = x * (1.0f - cS) + slow * cS;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = std::max (std::abs (left[i]), std::abs (right[i]));
            const float c = x > fast ? a : r;
            fast = x * (1.0f - c) + fast * c;
        }
    }

    // Non-finite input must not poison the detector for good.
    if (! std::isfinite (fast))
        fast = 0.0f;
    if (! std::isfinite (slow))
        slow = 0.0f;
    f.fastLevel = fast;
    f.slowLevel = slow;

    // For example, fast 0.5 and slow 0.4 give (0.1 × 6) = 0.6.
    const float out = pops ? std::clamp ((fast - slow) * 6.0f, 0.0f, 1.0f) : levelOutput (fast);
    f.value.store (out, std::memory_order_relaxed);
}
} // namespace varneq
