#pragma once

#include <algorithm>
#include <cmath>

namespace varneq
{
// Normalised second-order coefficients (a0 = 1).
struct BiquadCoeffs
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// The section designs of the smooth engine (RBJ forms, every coefficient divided by 1 + alpha).
// They run once per block (or at a sub-rate), never per sample.
namespace biquad
{
constexpr double pi = 3.14159265358979323846;
constexpr double butterworthQ = 0.707; // alpha = sin w / 1.414: the sections of a Linkwitz-Riley pair

// Band-pass with a 0 dB peak: frequency limited to 20 Hz .. 0.45 fs, Q to qMin..qMax.
inline BiquadCoeffs bandPass (double f, double q, double fs, double qMin = 0.3, double qMax = 12.0) noexcept
{
    f = std::clamp (f, 20.0, 0.45 * fs);
    q = std::clamp (q, qMin, qMax);
    const double w = 2.0 * pi * f / fs, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double n = 1.0 / (1.0 + alpha);
    return { (float) (alpha * n), 0.0f, (float) (-alpha * n), (float) (-2.0 * c * n), (float) ((1.0 - alpha) * n) };
}

// Low-pass at f limited to 10 Hz .. 0.45 fs.
inline BiquadCoeffs lowPass (double f, double q, double fs) noexcept
{
    f = std::clamp (f, 10.0, 0.45 * fs);
    const double w = 2.0 * pi * f / fs, c = std::cos (w), alpha = std::sin (w) / (2.0 * std::max (q, 0.05));
    const double n = 1.0 / (1.0 + alpha);
    return { (float) ((1.0 - c) * 0.5 * n), (float) ((1.0 - c) * n), (float) ((1.0 - c) * 0.5 * n),
             (float) (-2.0 * c * n), (float) ((1.0 - alpha) * n) };
}

// High-pass at f limited to 10 Hz .. 0.45 fs.
inline BiquadCoeffs highPass (double f, double q, double fs) noexcept
{
    f = std::clamp (f, 10.0, 0.45 * fs);
    const double w = 2.0 * pi * f / fs, c = std::cos (w), alpha = std::sin (w) / (2.0 * std::max (q, 0.05));
    const double n = 1.0 / (1.0 + alpha);
    return { (float) ((1.0 + c) * 0.5 * n), (float) (-(1.0 + c) * n), (float) ((1.0 + c) * 0.5 * n),
             (float) (-2.0 * c * n), (float) ((1.0 - alpha) * n) };
}

// Second-order all-pass at f limited to 10 Hz .. 0.45 fs. With the Butterworth Q it equals the sum of
// the Linkwitz-Riley low-pass and high-pass pairs at f (both are the same bilinear map of that sum).
inline BiquadCoeffs allPass (double f, double q, double fs) noexcept
{
    f = std::clamp (f, 10.0, 0.45 * fs);
    const double w = 2.0 * pi * f / fs, c = std::cos (w), alpha = std::sin (w) / (2.0 * std::max (q, 0.05));
    const double n = 1.0 / (1.0 + alpha);
    return { (float) ((1.0 - alpha) * n), (float) (-2.0 * c * n), 1.0f, (float) (-2.0 * c * n), (float) ((1.0 - alpha) * n) };
}
} // namespace biquad

// A second-order section whose coefficients glide towards the last design by one-pole smoothing
// (8 ms), so a new design never clicks. Direct form I with the state of two channels. The glide
// runs once per sample (call glide() before the channels of a sample); both channels then use
// the same coefficients.
class GlidingBiquad
{
public:
    // Sets the rate and the glide for it, clears the state and lands on the current target.
    // A section used as a band-pass is redesigned from its stored frequency and Q.
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        glideCoeff = (float) (1.0 - std::exp (-1.0 / (0.008 * sampleRate)));
        if (isBandPass)
            target = biquad::bandPass (bpFreq, bpQ, sampleRate);
        snap();
        clear();
    }

    void setTarget (const BiquadCoeffs& c) noexcept { target = c; }

    // Designs the band-pass target (limits of the band-pass design) and remembers f and Q.
    void setBandPass (double f, double q) noexcept
    {
        isBandPass = true;
        bpFreq = f;
        bpQ = q;
        target = biquad::bandPass (f, q, sampleRate);
    }

    void snap() noexcept { current = target; }

    void clear() noexcept
    {
        for (int c = 0; c < 2; ++c)
            x1[c] = x2[c] = y1[c] = y2[c] = 0.0f;
    }

    // Moves every coefficient one step towards its target; once per sample.
    void glide() noexcept
    {
        current.b0 += (target.b0 - current.b0) * glideCoeff;
        current.b1 += (target.b1 - current.b1) * glideCoeff;
        current.b2 += (target.b2 - current.b2) * glideCoeff;
        current.a1 += (target.a1 - current.a1) * glideCoeff;
        current.a2 += (target.a2 - current.a2) * glideCoeff;
    }

    float process (int c, float x) noexcept
    {
        const float y = current.b0 * x + current.b1 * x1[c] + current.b2 * x2[c] - current.a1 * y1[c]
                        - current.a2 * y2[c];
        x2[c] = x1[c];
        x1[c] = x;
        y2[c] = y1[c];
        y1[c] = y;
        return y;
    }

    // The same for a band-pass design, whose b1 is 0.
    float processBandPass (int c, float x) noexcept
    {
        const float y = current.b0 * x + current.b2 * x2[c] - current.a1 * y1[c] - current.a2 * y2[c];
        x2[c] = x1[c];
        x1[c] = x;
        y2[c] = y1[c];
        y1[c] = y;
        return y;
    }

    // False once the state has been poisoned by a non-finite input; the owner then clears it.
    bool isStateFinite() const noexcept
    {
        return std::isfinite (y1[0] + y2[0] + y1[1] + y2[1] + x1[0] + x1[1] + x2[0] + x2[1]);
    }

private:
    double sampleRate = 48000.0;
    float glideCoeff = 0.0026f;
    BiquadCoeffs current, target;
    bool isBandPass = false;
    double bpFreq = 1000.0, bpQ = 1.0;
    float x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};
};
} // namespace varneq
