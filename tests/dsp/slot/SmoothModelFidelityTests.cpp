// The smooth engine at fold 0 against the response model: what the slot adds to the aligned signal
// must give the band's curve, over the shapes, gains, Qs, frequencies and rates a user can set.
#include "SlotTestSupport.h"

#include "dsp/BandResponse.h"
#include "dsp/Fft.h"
#include "dsp/slot/ModelCascade.h"
#include "params/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <string>

using namespace varneq;
using namespace varneq::test;

namespace
{
// A kind 7 record at fold 0 (no latency) for one band, as the band control writes it.
void writeBand (BandControlRecord& r, const Band& b, float aux1, float aux2)
{
    using namespace params;
    r.kind = 7;
    r.freqMod = (float) b.freq;
    r.qMod = (float) b.q;
    r.aux1Mod = aux1;
    r.aux2Mod = aux2;
    r.gainMinusOne = std::pow (10.0f, (float) b.gain / 20.0f) - 1.0f;
    r.latencyMs = 0.0f;
    r.delayMs = 0.0f;
    r.shapeFoldAmount = -1.0f;
    r.feedback = 0.0f;
    r.fastPath = false;
    switch (b.shape)
    {
        case lowShelf: r.filterType = 1; break;
        case highShelf: r.filterType = 2; break;
        case tilt: r.filterType = 3; break;
        case lowCut: r.filterType = 4; r.shapeFoldAmount = 0.0f; break;
        case highCut: r.filterType = 5; r.shapeFoldAmount = 0.0f; break;
        default:
        {
            r.filterType = 0;
            const float q = std::max ((float) b.q, 0.3f);
            const float offsets[4] = { -0.75f, -0.25f, 0.25f, 0.75f };
            for (size_t k = 0; k < 4; ++k)
            {
                r.subFreq[k] = (float) b.freq * std::exp2 (offsets[k] * 0.5f / q);
                r.subDelay[k] = 0.0f;
            }
            r.subQ = 3.0f * q;
        }
    }
}

// Worst |slot - model| in dB from 30 Hz to 16 kHz where the model lies between -30 and +18 dB.
double worstDeviation (const Band& band, float aux1, float aux2, double fs)
{
    SlotRig rig (fs, 512);
    rig.modelsFromRecord = false;
    rig.slot->provideModel (band); // the band as it changes
    rig.slot->provideModel (band); // and once it holds still: the refined design
    writeBand (rig.record(), band, aux1, aux2);

    // A small impulse keeps the soft limiter linear. The response is long enough for the band's
    // narrowest section to ring out (a 40 Hz band at Q 6 rings for about a second), and for the
    // sections a low shelf or tilt places below its frequency.
    const bool settles = band.shape == params::lowShelf || band.shape == params::highShelf || band.shape == params::tilt;
    // A Flat Bell's steep edges take sections that ring for longer still: the response also lasts
    // eight time constants of the slowest section the design holds.
    ModelCascade design;
    design.design (band, fs);
    double slowest = 0.0;
    for (int j = 0; j < design.count; ++j)
        slowest = std::max (slowest, 1.0 / (1.0 - std::sqrt (std::clamp (design.sections[(size_t) j].a2, 0.0, 0.999999))));
    const double seconds = std::max (std::clamp ((settles ? 40.0 : 8.0 * std::max (band.q, 1.0)) / band.freq, 0.05, 1.4),
                                     std::min (8.0 * slowest / fs, 6.0));
    size_t length = 1024;
    while ((double) length < seconds * fs)
        length <<= 1;
    std::vector<float> impulse (length, 0.0f);
    constexpr float amplitude = 0.001f;
    impulse[0] = amplitude;
    const auto contribution = rig.runMono (impulse).left;

    // Zero-padded twice over; the model is read at each bin's own frequency.
    std::vector<std::complex<double>> bins (2 * length);
    for (size_t i = 0; i < length; ++i)
        bins[i] = (contribution[i] + impulse[i]) / amplitude;
    fft (bins, false);

    double worst = 0.0;
    for (int i = 0; i < 400; ++i)
    {
        const double probe = 30.0 * std::pow (16000.0 / 30.0, i / 399.0);
        const auto bin = (size_t) std::lround (probe / fs * (double) bins.size());
        const double hz = (double) bin * fs / (double) bins.size();
        const double model = bandMagnitudeDb (hz, band);
        if (model < -30.0 || model > 18.0)
            continue;
        worst = std::max (worst, std::abs (dB (std::abs (bins[bin])) - model));
    }
    return worst;
}
} // namespace

TEST (SmoothModelFidelity, EveryShapeAtFoldZeroFollowsTheResponseModel)
{
    using namespace params;
    // The bounds: 0.5 dB up to +-12 dB and 1 dB at +-18 dB for Bell, shelves and Tilt; 1 dB for
    // Flat Bell, Ripple and the cuts (of every slope), wherever the model lies above -30 dB.
    struct Shape
    {
        const char* name;
        int shape;
        float aux1, aux2;
        double boundTo12, boundTo18; // dB, gains up to +-12 and up to +-18 (a cut's slopes count as the first)
    };
    const Shape shapes[] = {
        { "Bell", bell, 0.0f, 0.5f, 0.5, 1.0 },
        { "Flat Bell (aux2 0.9)", flatBell, 0.0f, 0.9f, 1.0, 1.0 },
        { "Ripple (3 ripples)", ripple, 0.4f, 0.5f, 1.0, 1.0 },
        { "Low Shelf", lowShelf, 0.0f, 0.5f, 0.5, 1.0 },
        { "High Shelf", highShelf, 0.0f, 0.5f, 0.5, 1.0 },
        { "Tilt", tilt, 0.0f, 0.5f, 0.5, 1.0 },
        { "Low Cut", lowCut, 0.0f, 0.5f, 1.0, 1.0 },
        { "High Cut", highCut, 0.0f, 0.5f, 1.0, 1.0 },
    };

    for (const auto& s : shapes)
    {
        const bool cut = s.shape == lowCut || s.shape == highCut;
        double worst[2] = {}; // [gains above 12 dB]
        std::string worstCase[2];
        for (double fs : { 44100.0, 96000.0 })
            for (double hz : { 40.0, 1000.0, 12000.0 })
                for (double q : { 0.3, 0.7, 1.0, 3.0, 6.0 })
                    for (int step = 0; step < (cut ? 9 : 8); ++step)
                    {
                        Band band;
                        band.active = true;
                        band.shape = s.shape;
                        band.freq = hz;
                        band.q = q;
                        band.ripples = 1.0 + 5.0 * s.aux1;
                        band.flatness = s.aux2;
                        static constexpr double gains[] = { -18.0, -12.0, -6.0, -3.0, 3.0, 6.0, 12.0, 18.0 };
                        if (cut)
                            band.slope = kCutSlopes[(size_t) step]; // a cut has slopes, not gains
                        else
                            band.gain = gains[step];

                        const double deviation = worstDeviation (band, s.aux1, s.aux2, fs);
                        const int range = ! cut && std::abs (band.gain) > 12.0 ? 1 : 0;
                        if (deviation > worst[range])
                        {
                            worst[range] = deviation;
                            char text[160];
                            std::snprintf (text, sizeof (text), "%.0f Hz, Q %.1f, %s %.0f, at %.1f kHz", hz, q,
                                           cut ? "slope" : "gain", cut ? band.slope : band.gain, fs / 1000.0);
                            worstCase[range] = text;
                        }
                    }

        for (int range = 0; range < (cut ? 1 : 2); ++range)
        {
            const double bound = range ? s.boundTo18 : s.boundTo12;
            std::printf ("%-22s %-9s worst %.2f dB (%s), bound %.1f\n", s.name, cut ? "" : (range ? "to +-18" : "to +-12"),
                         worst[range], worstCase[range].c_str(), bound);
            EXPECT_LE (worst[range], bound) << s.name << ": " << worstCase[range];
        }
    }
}
