#include "dsp/SoloSelection.h"

#include "dsp/FastMath.h"
#include "params/Parameters.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace varneq
{
namespace
{
constexpr double ln2 = 0.69314718055994531;

// The Q of two equal band-pass sections whose -6 dB points lie `halfOctaves` either side of the
// centre (each section is 3 dB down there).
double regionQ (double halfOctaves) noexcept
{
    return 1.0 / (2.0 * std::sinh (std::max (halfOctaves, 0.005) * ln2));
}

// Where the response model's bell-family shapes fall to half their gain (in dB), in octaves from the
// centre: d = 2 q log2 (f / fc) reaches the shape's half point.
double halfGainOctaves (const BandView& v) noexcept
{
    using namespace params;
    const double q = std::max ((double) v.qMod, 0.05);
    double halfD = std::sqrt (2.0 * ln2); // Bell: exp (-d^2 / 2) = 1/2
    if (v.shape == flatBell)
    {
        const double g = std::clamp ((double) v.aux2Mod, 0.0, 1.0);
        const double k = g < 0.5 ? 2.0 * g + 1.0 : 12.0 * (g - 0.5) + 2.0;
        halfD = std::pow (2.0 * ln2, 1.0 / (2.0 * k));
    }
    else if (v.shape == ripple)
    {
        // The ripples sit under a Gaussian widened by the number of ripples.
        const double ripples = std::clamp (1.0 + 5.0 * (double) v.aux1Mod, 1.0, 6.0);
        halfD *= 0.5 * (ripples - 1.0) + 1.0;
    }
    return halfD / (2.0 * q);
}
} // namespace

SoloSettings SoloSettings::forBand (int band, const BandView& v, float foldMs, float driftOctaves) noexcept
{
    using namespace params;
    SoloSettings s;
    s.band = band;
    s.freq = std::max (v.freqMod, 1.0f);
    s.foldMs = std::isfinite (foldMs) ? foldMs : 0.0f;
    const float q = std::max (v.qMod, 0.05f);

    s.family = region;
    if (v.shape == brownian)
    {
        // Its band-pass, where it has wandered to.
        s.freq *= std::exp2 (std::clamp (driftOctaves, -4.0f, 4.0f));
        s.q = std::clamp (4.0f * q, 0.5f, 50.0f);
    }
    else if (v.shape == runawayRes)
        s.q = std::clamp (4.0f * q, 0.5f, 50.0f);
    else if (v.foldMode == foldFft)
        // The bins from f - f / Q to f + f / Q, at least 30 Hz either side.
        s.q = std::clamp (0.5f * std::max (q, 0.3f), 0.1f, std::max (s.freq / 60.0f, 0.1f));
    else if (v.foldMode != foldTime || v.parallel)
        // Freq Shift, Shep, Transient and the parallel fold take the band through one band-pass.
        s.q = std::clamp (q, 0.3f, 12.0f);
    else
        switch (v.shape)
        {
            case notch: s.q = 1.2f * std::max (q, 0.3f); break; // its -3 dB width
            case lowShelf:
            case lowCut: s.family = lowSide; break;
            case highShelf:
            case highCut: s.family = highSide; break;
            case tilt: s.family = whole; break;
            default: s.q = (float) regionQ (halfGainOctaves (v)); break;
        }
    if (s.family != region)
        s.q = (float) biquad::butterworthQ;
    s.q = std::clamp (s.q, 0.05f, 60.0f);
    return s;
}

void SoloSelection::Record::store (const SoloSettings& s) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    family.store (s.family, relaxed);
    freq.store (s.freq, relaxed);
    q.store (s.q, relaxed);
    foldMs.store (s.foldMs, relaxed);
    band.store (s.band, std::memory_order_release);
}

SoloSettings SoloSelection::Record::load() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    SoloSettings s;
    s.band = band.load (std::memory_order_acquire);
    s.family = std::clamp (family.load (relaxed), 0, (int) SoloSettings::whole);
    s.freq = fastmath::clampf (fastmath::finiteOr (freq.load (relaxed), 1000.0f), 1.0f, 100000.0f);
    s.q = fastmath::clampf (fastmath::finiteOr (q.load (relaxed), 0.707f), 0.05f, 60.0f);
    s.foldMs = fastmath::clampf (fastmath::finiteOr (foldMs.load (relaxed), 0.0f), -2000.0f, 2000.0f);
    return s;
}

double SoloSelection::groupDelay (const BiquadCoeffs& c, double hz, double sampleRate) noexcept
{
    // For P(z) = sum p_k z^-k the group delay is Re (sum k p_k z^-k / sum p_k z^-k) at z = e^jw; a
    // section's is its numerator's minus its denominator's.
    const double w = 2.0 * biquad::pi * hz / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    const auto delayOf = [&] (double p0, double p1, double p2)
    {
        const auto sum = p0 + p1 * z1 + p2 * z2;
        const auto weighted = p1 * z1 + 2.0 * p2 * z2;
        return std::abs (sum) < 1.0e-12 ? 0.0 : (weighted / sum).real();
    };
    return delayOf (c.b0, c.b1, c.b2) - delayOf (1.0, c.a1, c.a2);
}

SoloSelection::Design SoloSelection::design (const SoloSettings& s, double sampleRate) noexcept
{
    Design d;
    double centre = s.freq;
    switch (s.family)
    {
        case SoloSettings::region: d.section = biquad::bandPass (s.freq, s.q, sampleRate, 0.05, 60.0); break;
        case SoloSettings::lowSide:
            d.section = biquad::lowPass (s.freq, biquad::butterworthQ, sampleRate);
            centre = s.freq * 0.5; // an octave into the side it keeps
            break;
        case SoloSettings::highSide:
            d.section = biquad::highPass (s.freq, biquad::butterworthQ, sampleRate);
            centre = s.freq * 2.0;
            break;
        default: return d; // the whole signal: a plain delay
    }
    centre = std::clamp (centre, 10.0, 0.45 * sampleRate);
    d.groupDelaySamples = std::max (0.0, 2.0 * groupDelay (d.section, centre, sampleRate));
    return d;
}

void SoloSelection::prepare (double sampleRate)
{
    fs = sampleRate;
    const int frames = delayglide::ringSizeFor ((int) (2.2 * sampleRate) + 8);
    ring.assign ((size_t) frames * 2, 0.0f);
    first.prepare (sampleRate);
    second.prepare (sampleRate);
    delay.prepare (sampleRate);
    delay.attach (ring.data(), frames, false);
    runningBand = -1;
    samplesRun = warmUpSamples = 0;
}

double SoloSelection::delayFor (const SoloSettings& s, const Design& d, int latencySamples) const noexcept
{
    return (double) latencySamples + (double) s.foldMs * 0.001 * fs - d.groupDelaySamples;
}

void SoloSelection::start (const SoloSettings& s, int latencySamples) noexcept
{
    const auto d = design (s, fs);
    for (auto* section : { &first, &second })
    {
        section->setTarget (d.section);
        section->snap();
        section->clear();
    }
    const double samples = std::max (0.0, delayFor (s, d, latencySamples));
    delay.setTargetMs (samples / fs * 1000.0);
    delay.snap();
    delay.clearRecent ((int) std::ceil (delay.getTargetDelay()) + 2);

    runningBand = s.band;
    samplesRun = 0;
    // Long enough for the delay to hold only the selection's output, and for the sections to have
    // settled after starting from silence (their ring lasts about half their group delay).
    warmUpSamples = (long long) std::ceil (delay.getTargetDelay())
                    + std::clamp ((long long) std::ceil (2.0 * d.groupDelaySamples) + 64, 256LL, (long long) (0.25 * fs));
}

void SoloSelection::process (const float* const* in, float* const* out, int numChannels, int numSamples,
                             const SoloSettings& s, int latencySamples) noexcept
{
    const int k = std::clamp (numChannels, 1, 2);
    const auto d = design (s, fs);
    first.setTarget (d.section);
    second.setTarget (d.section);
    delay.setTargetMs (std::max (0.0, delayFor (s, d, latencySamples)) / fs * 1000.0);

    for (int i = 0; i < numSamples; ++i)
    {
        first.glide();
        second.glide();
        for (int c = 0; c < k; ++c)
            out[c][i] = delay.writeRead (c, second.process (c, first.process (c, in[c][i])));
        delay.advance();
    }
    samplesRun += numSamples;

    // A non-finite input poisons the sections: they start again from silence.
    if (! first.isStateFinite() || ! second.isStateFinite())
    {
        first.clear();
        second.clear();
    }
}
} // namespace varneq
