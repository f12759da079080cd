#pragma once

namespace varneq
{
// Two chains of four all-pass sections in z^-2, y[n] = a (x[n] + y[n-2]) - x[n-2], whose outputs
// are 90 degrees apart over most of the audio band: a single-sideband shift built on them rejects
// the image by more than 30 dB from about 0.00075 fs (36 Hz at 48 kHz) up to Nyquist. The quadrature only holds with the one-sample delay on the input of the first chain;
// the first chain then lags the second, so the second gives the in-phase output I and the first
// the quadrature output Q, and I cos - Q sin shifts upwards.
class HilbertPair
{
public:
    void reset() noexcept
    {
        for (auto& channel : state)
            channel = {};
    }

    void process (int c, float x, float& inPhase, float& quadrature) noexcept
    {
        auto& s = state[c];
        quadrature = runChain (s.first, coeffsFirst, s.delayed);
        inPhase = runChain (s.second, coeffsSecond, x);
        s.delayed = x;
    }

private:
    struct Chain
    {
        float x1[4] {}, x2[4] {}, y1[4] {}, y2[4] {};
    };

    struct ChannelState
    {
        Chain first, second;
        float delayed = 0.0f;
    };

    static float runChain (Chain& ch, const float* a, float x) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            const float y = a[k] * (x + ch.y2[k]) - ch.x2[k];
            ch.x2[k] = ch.x1[k];
            ch.x1[k] = x;
            ch.y2[k] = ch.y1[k];
            ch.y1[k] = y;
            x = y;
        }
        return x;
    }

    static constexpr float coeffsFirst[4] = { 0.2298252f, 0.76775885f, 0.95375335f, 0.9950047f };
    static constexpr float coeffsSecond[4] = { 0.026171934f, 0.53738713f, 0.89371127f, 0.9812894f };

    ChannelState state[2];
};
} // namespace varneq
