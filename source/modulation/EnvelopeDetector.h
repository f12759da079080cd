#pragma once

#include "EnvFollower.h"

namespace varneq
{
// The envelope followers' detector, run once per audio block for each follower: a peak follower in
// dB mapped to 0..1 (-40 dBFS .. 0 dBFS), or "transient pops", the excess of a fast follower over a
// slow one. Audio thread only; reads the follower's effective times and publishes its value.
struct EnvelopeDetector
{
    // left/right: the follower's input for this block (right may be null for one channel).
    static void process (EnvFollower& follower, const float* left, const float* right, int numSamples,
                         double sampleRate) noexcept;
};
} // namespace varneq
