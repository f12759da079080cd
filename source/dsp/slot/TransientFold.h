#pragma once

#include "dsp/FastMath.h"
#include "dsp/GlidingBiquad.h"
#include "SlotSettings.h"

#include <cmath>

namespace varneq
{
// Transient fold (engine kind 8): the band-passed signal is replaced by a transient-shaped version.
// A fast and a slow envelope follower of the band give a ratio that rises on attacks; the shaping
// gain follows ratio^(1.6 a), so a positive fold amount a sharpens attacks and a negative one
// softens them. The transient setting then limits (1: clamp, 2: tanh) or smears (3: two all-pass
// sections at the band frequency) the shaped band.
class TransientFold
{
public:
    TransientFold() { bandPass.setBandPass (1000.0, 1.0); }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void beginBlock (const SlotSettings& s) noexcept;

    // Once per sample, before the channels: the band-pass and all-pass coefficients glide.
    void beginSample (float) noexcept
    {
        bandPass.glide();
        apA1 += (apTargetA1 - apA1) * 0.002f;
        apA2 += (apTargetA2 - apA2) * 0.002f;
    }

    // `gainMinusOne` is the smoothed band gain minus one.
    float process (int c, float x, float gainMinusOne) noexcept
    {
        const float b = bandPass.processBandPass (c, x);
        const float level = std::abs (b);
        auto& st = state[c];
        st.fast += (level - st.fast) * (level > st.fast ? fastAttack : fastRelease);
        st.slow += (level - st.slow) * (level > st.slow ? slowAttack : slowRelease);

        float target = 1.0f;
        if (exponent != 0.0f)
        {
            const float ratio = fastmath::clampf ((st.fast + 1.0e-9f) / (st.slow + 1.0e-9f), 0.25f, 8.0f);
            target = fastmath::clampf (std::pow (ratio, exponent), 0.0f, 8.0f);
        }
        st.gain += (target - st.gain) * (target > st.gain ? rise : fall);

        float u = st.gain * b;
        switch (setting)
        {
            case 1: u = fastmath::clampf (u, -1.0f, 1.0f); break;
            case 2: u = fastmath::tanh (u); break;
            case 3: u = allPass (st.second, allPass (st.first, u)); break;
            default: break;
        }
        return u * (1.0f + gainMinusOne) - b;
    }

    bool isStateFinite() const noexcept;

private:
    struct AllPassState
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    struct ChannelState
    {
        float fast = 0.0f, slow = 0.0f, gain = 1.0f;
        AllPassState first, second;
    };

    float allPass (AllPassState& s, float x) const noexcept
    {
        const float y = apA2 * x + apA1 * s.x1 + s.x2 - apA1 * s.y1 - apA2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    GlidingBiquad bandPass;
    ChannelState state[2];
    double fs = 48000.0;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f, rise = 0.0f, fall = 0.0f;
    float exponent = 0.0f;
    int setting = 0;
    float apA1 = 0.0f, apA2 = 0.0f, apTargetA1 = 0.0f, apTargetA2 = 0.0f;
};
} // namespace varneq
