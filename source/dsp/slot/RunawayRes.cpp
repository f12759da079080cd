/*
 * Sets up rate-dependent state, then turns each block's settings into the pole angle, the radius
 * ceiling, the tanh drive, the envelope release and the output level used per sample.
 */
#include "RunawayRes.h"

#include <algorithm>

namespace varneq
{
void RunawayRes::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    release = (float) std::exp (-1.0 / (0.25 * fs));
    reset();
}

void RunawayRes::reset() noexcept
{
    envelope = 0.0f;
    radius = 0.95f;
    peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        y1[c] = y2[c] = 0.0f;
}

void RunawayRes::beginBlock (const SlotSettings& s) noexcept
{
    const double f = std::clamp ((double) s.freq, 20.0, 0.45 * fs);
    cosW = (float) std::cos (2.0 * 3.14159265358979323846 * f / fs);
    // The ceiling grows linearly with q: q 0.6 gives 0.925, q 1.2 gives 0.95, and q 6 reaches the
    // 1.15 limit.
    rMax = fastmath::clampf (s.q / 6.0f * 0.25f + 0.9f, 0.9f, 1.15f);
    drive = fastmath::clampf (0.1f * std::pow (100.0f, s.aux1), 0.1f, 10.0f);
    release = (float) std::exp (-1.0 / (fs * std::clamp (1.5 / f, 0.006, 0.05)));
    level = s.aux2;
}
} // namespace varneq
