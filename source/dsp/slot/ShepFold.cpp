/*
 * Prepares and clears the fold; each block then turns the settings into the band-pass, a target
 * ramp rate and the shift depth that beginSample glides towards.
 */
#include "ShepFold.h"

#include <algorithm>

namespace varneq
{
void ShepFold::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    bandPass.prepare (sampleRate);
    reset();
}

void ShepFold::reset() noexcept
{
    bandPass.snap();
    bandPass.clear();
    hilbert.reset();
    rate = targetRate = ramp = 0.0;
    for (int k = 0; k < numVoices; ++k)
    {
        voicePhase[k] = 0.0;
        window[k] = cosine[k] = sine[k] = 0.0f;
    }
}

void ShepFold::beginBlock (const SlotSettings& s) noexcept
{
    bandPass.setBandPass (s.freq, s.q);
    // The sign is flipped, so a positive fold time ramps downwards; the rate is limited to ±8
    // cycles per second.
    targetRate = std::clamp (-(double) s.foldTime, -8.0, 8.0);
    // Depth is freq over q: 1000 Hz at q 2 gives 500 Hz, and any q below 0.3 counts as 0.3.
    depthHz = std::clamp ((double) s.freq / std::max ((double) s.q, 0.3), 20.0, 4000.0);
}
} // namespace varneq
