/*
 * Judges per block whether the host renders faster than real time, comparing the audio asked for
 * since a window start with the wall-clock time since then; beginBlock judges before each block
 * and endBlock counts its samples after.
 */
#include "control/RenderPace.h"

#include <algorithm>

namespace varneq
{
void RenderPace::prepare (double sampleRate) noexcept
{
    msPerSample = 1000.0 / std::max (sampleRate, 1.0);
    started = false;
    ahead = false;
    audioMs = largestMs = previousLargestMs = 0.0;
}

bool RenderPace::beginBlock (double nowMs, int numSamples) noexcept
{
    if (! started)
    {
        started = true;
        restart (nowMs);
    }
    const double thisBlockMs = std::max (numSamples, 0) * msPerSample;
    largestMs = std::max (largestMs, thisBlockMs);
    const double blockMs = std::max (largestMs, previousLargestMs);
    const double wallMs = nowMs - windowStartMs;
    if (! ahead)
    {
        // With blocks of 512 at 48 kHz (10.67 ms each), ahead needs audio more than 19 ms past the
        // wall clock.
        if (audioMs - wallMs > 1.5 * blockMs + 3.0)
        {
            ahead = true;
            restart (nowMs);
        }
        else if (wallMs > windowMs)
            restart (nowMs);
    }
    else if (wallMs >= settleMs)
    {
        // Back to real time when the host asked for no more than real time gives (and a block).
        ahead = audioMs > 1.1 * wallMs + blockMs;
        restart (nowMs);
    }
    return ahead;
}

void RenderPace::endBlock (int numSamples) noexcept { audioMs += std::max (numSamples, 0) * msPerSample; }
} // namespace varneq
