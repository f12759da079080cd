#pragma once

#include "dsp/ListenTarget.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
// Moves the output between the mix and what the user listens to (a band's solo or delta) without a
// click: two gains, the mix's and the listening's, each following a raised-cosine ramp (no corner
// where a ramp starts or ends). Audio thread only.
//
// The target the audio plays (`current`) changes only once nothing of it is heard any more:
//  - off to a solo and back crossfade the mix and the solo;
//  - one solo to another fades the first out, and the next in once its selection has settled;
//  - a delta plays its band after every other band, so the bands' order changes with it: to or from
//    a delta the output fades out, the order changes in the silence, and the output fades in.
class ListenFader
{
public:
    // `fadeSeconds` for a whole fade.
    void prepare (double sampleRate, double fadeSeconds = 0.015) noexcept
    {
        step = (float) (1.0 / std::max (1.0, fadeSeconds * sampleRate));
    }

    // Plays `target` at once, fully (a render that starts listening, a preparation).
    void snapTo (ListenTarget target) noexcept
    {
        current = target;
        mixPosition = target.isOff() ? 1.0f : 0.0f;
        listenPosition = target.isOff() ? 0.0f : 1.0f;
    }

    // Once per block, before it is computed: takes `requested` when the one playing is no longer
    // heard (and, for a solo, when its selection is ready: `soloReady`), and sets where both gains
    // head. Returns the target this block computes.
    ListenTarget beginBlock (ListenTarget requested, bool soloReady) noexcept
    {
        if (requested != current)
        {
            const bool orderChanges = current.isDelta() || requested.isDelta();
            const bool unheard = listenPosition <= 0.0f && (! orderChanges || mixPosition <= 0.0f);
            if (unheard && (! requested.isSolo() || soloReady))
                current = requested;
        }

        if (requested == current)
        {
            listenGoal = current.isOff() ? 0.0f : 1.0f;
            mixGoal = current.isOff() ? 1.0f : 0.0f;
        }
        else
        {
            // On the way out of what plays: the mix stays while a solo gets ready over it, comes back
            // as a solo goes, and is silent while the bands' order changes or between two solos.
            const bool orderChanges = current.isDelta() || requested.isDelta();
            listenGoal = 0.0f;
            mixGoal = orderChanges ? 0.0f : (current.isOff() || requested.isOff() ? 1.0f : 0.0f);
        }
        return current;
    }

    // Whether the block just begun needs no listening at all: the mix alone, at full gain.
    bool isMixOnly() const noexcept
    {
        return current.isOff() && listenGoal == 0.0f && listenPosition <= 0.0f && mixGoal == 1.0f && mixPosition >= 1.0f;
    }
    // Whether the listening is heard in the block just begun (or will be by its end).
    bool isListenHeard() const noexcept { return listenPosition > 0.0f || listenGoal > 0.0f; }

    // The two gains for each of the block's `numSamples` samples.
    void gains (float* mixGains, float* listenGains, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            mixPosition = towards (mixPosition, mixGoal);
            listenPosition = towards (listenPosition, listenGoal);
            mixGains[i] = shape (mixPosition);
            listenGains[i] = shape (listenPosition);
        }
    }

    ListenTarget getCurrent() const noexcept { return current; }
    float getMixPosition() const noexcept { return mixPosition; }
    float getListenPosition() const noexcept { return listenPosition; }

private:
    float towards (float position, float goal) const noexcept
    {
        return position < goal ? std::min (position + step, goal) : std::max (position - step, goal);
    }
    static float shape (float position) noexcept
    {
        return 0.5f - 0.5f * std::cos (3.14159265f * position);
    }

    ListenTarget current;
    float mixPosition = 1.0f, listenPosition = 0.0f;
    float mixGoal = 1.0f, listenGoal = 0.0f;
    float step = 1.0f / 720.0f;
};
} // namespace varneq
