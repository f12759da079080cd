#pragma once

#include "dsp/FastMath.h"
#include "SlotSettings.h"

#include <cmath>

namespace varneq
{
// Runaway Res (engine kind 2): a two-pole resonator whose pole radius follows the input envelope
// and may exceed 1, so it rings and howls when driven. Quiet input holds the radius near 0.96; loud
// input lifts it towards rMax (up to 1.15, unstable) and the resonator runs away, held back only by
// rescaling its state to |y| <= 4 and a tanh drive stage. It recovers at the slower falling rate.
class RunawayRes
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void beginBlock (const SlotSettings& s) noexcept;

    // Once per sample, before the channels: the envelope of channel 0 sets the pole radius.
    void beginSample (float x0) noexcept
    {
        const float level = std::abs (x0);
        envelope = level > envelope ? level : envelope * release;
        const float target =
            std::min (rMax, 0.96f + (rMax - 0.96f) * std::sqrt (fastmath::clampf (60.0f * envelope, 0.0f, 1.0f)));
        radius += (target - radius) * (radius > target ? 0.004f : 0.0008f);
        k1 = 2.0f * radius * cosW;
        k2 = radius * radius;
    }

    float process (int c, float x, float) noexcept
    {
        float y = k1 * y1[c] + 0.5f * x - k2 * y2[c];
        const float magnitude = std::abs (y);
        if (magnitude > 4.0f)
        {
            const float scale = 4.0f / magnitude;
            y *= scale;
            y1[c] *= scale;
            y2[c] *= scale;
        }
        y2[c] = y1[c];
        y1[c] = y;
        const float out = fastmath::tanh (drive * y) / drive;
        if (c == 0)
        {
            const float decayed = peak * 0.9995f;
            const float a = std::abs (out);
            peak = a > decayed ? a : decayed;
        }
        return out * 0.35f * level;
    }

    bool isStateFinite() const noexcept
    {
        return std::isfinite (y1[0] + y1[1] + y2[0] + y2[1] + envelope + radius + peak);
    }

    // The output peak of channel 0 before the level factor, clamped to 0..1.
    float getLevel() const noexcept { return fastmath::clampf (peak, 0.0f, 1.0f); }
    float getRadius() const noexcept { return radius; }

private:
    double fs = 48000.0;
    float cosW = 1.0f, rMax = 0.999f, drive = 1.0f, release = 0.9999f, level = 0.5f;
    float envelope = 0.0f, radius = 0.95f, peak = 0.0f;
    float k1 = 0.0f, k2 = 0.0f;
    float y1[2] {}, y2[2] {};
};
} // namespace varneq
