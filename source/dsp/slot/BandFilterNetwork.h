#pragma once

#include "dsp/Float4.h"
#include "dsp/GlidingBiquad.h"

#include <array>

namespace varneq
{
// The split networks of the smooth time-domain fold (engine kind 7). Each isolates the part of the
// spectrum a band shape owns so that it can be gained and moved in time: yA is the band's folded
// signal, yB the signal at the aligned time. Each network gives the contribution v (added to the
// output through the slot's limiter) and the feedback source e.
//
// Bell family: four narrow band-passes per path at +-0.25 and +-0.75 of the bell's half-width,
// each fed by its own fold tap. Stored as a structure of arrays over the sub-bands so that the four
// sections of one path run side by side; the moved (A) and aligned (D) sections of a sub-band share
// one design and glide together.
class BandFilterNetwork
{
public:
    enum FilterType
    {
        bellFamily = 0,
        lowShelf = 1,
        highShelf = 2,
        tilt = 3,
        lowCut = 4,
        highCut = 5
    };

    struct Design
    {
        int filterType = bellFamily;
        float freq = 1000.0f, q = 1.0f;
        int cutOrder = 1;
        std::array<float, 4> subFreq { { 1000.0f, 1000.0f, 1000.0f, 1000.0f } };
        float subQ = 3.0f;
        float gain = 1.0f; // the band gain the block is heading for (tilt feedback)
    };

    static constexpr int numSections = 9;
    static constexpr int foldFilter = 4; // the cut networks' fold filter; sections 0..3 are the cascade

    BandFilterNetwork();

    // Every section takes the rate; states cleared, coefficients on their targets.
    void prepare (double sampleRate);

    // Designs the targets of the family (once per block). A change of family, or a section that
    // comes into use, clears its state and lands its coefficients on the new targets: nothing glides
    // across a change of network.
    void design (const Design& d);

    // Clears every state and lands every coefficient on its target.
    void reset() noexcept;

    // False if a non-finite input has poisoned a state; reset() heals it.
    bool isStateFinite() const noexcept;

    // Per sample, before the channels: one glide step for every coefficient in use.
    void glide() noexcept
    {
        if (type == bellFamily)
        {
            const Float4 glide4 = splat4 (glideCoeff);
            bank.b0 += (bank.tb0 - bank.b0) * glide4;
            bank.a1 += (bank.ta1 - bank.a1) * glide4;
            bank.a2 += (bank.ta2 - bank.a2) * glide4;
        }
        else
        {
            for (int i = 0; i < sectionsInUse; ++i)
                sections[(size_t) sectionIndex[(size_t) i]].glide();
        }
    }

    // Bell, Flat Bell, Ripple: v = 0.52 (g sum A_k(tap k) - sum D_k(yB)), e = 0.52 sum A_k(tap k).
    // `taps` holds the channel's four fold taps, one per sub-band.
    void bell (int c, Float4 taps, float yB, float g, float& v, float& e) noexcept
    {
        const Float4 a = runMoved (c, taps);
        const Float4 d = runAligned (c, yB);
        e = 0.52f * feedbackScale * sum4 (a);
        v = 0.52f * sum4 (splat4 (g) * a - d);
    }

    // Notch: only the notched-out region comes back, at the folded time, weighted by the fold amount.
    void notch (int c, Float4 taps, float foldAmount, float& v, float& e) noexcept
    {
        const float sum = 0.52f * sum4 (runMoved (c, taps));
        v = foldAmount * sum;
        e = feedbackScale * sum;
    }

    // Shelves, tilt and cuts.
    void split (int c, float yA, float yB, float g, float foldAmount, float& v, float& e) noexcept
    {
        switch (type)
        {
            case lowShelf:
            case highShelf:
            {
                // Replace the shelf's half of the spectrum by the gained, moved half.
                const float moved = pair (0, c, yA);
                v = pair (2, c, yB) + g * moved - yB;
                e = moved;
                break;
            }
            case tilt:
            {
                // Move everything and tilt around f: highs times g, lows divided by g.
                const float whole = g * pair (2, c, yA) + pair (0, c, yA) / (g > 0.02f ? g : 0.02f);
                v = whole - yB;
                e = feedbackScale * whole;
                break;
            }
            default:
            {
                // Remove the cut region at the aligned time, bring it back moved and weighted.
                float cut = yB;
                for (int i = 0; i < cutOrder; ++i)
                    cut = sections[(size_t) i].process (c, cut);
                const float fold = sections[(size_t) foldFilter].process (c, yA);
                v = (cut - yB) + foldAmount * fold;
                e = fold;
                break;
            }
        }
    }

    int getFilterType() const noexcept { return type; }

private:
    // The four sub-band sections of the moved path (A_k), each fed by its own tap.
    Float4 runMoved (int c, Float4 taps) noexcept
    {
        auto& b = bank;
        const Float4 y = b.b0 * (taps - b.ax2[c]) - b.a1 * b.ay1[c] - b.a2 * b.ay2[c];
        b.ax2[c] = b.ax1[c];
        b.ax1[c] = taps;
        b.ay2[c] = b.ay1[c];
        b.ay1[c] = y;
        return y;
    }

    // The four sub-band sections of the aligned path (D_k), all fed by yB.
    Float4 runAligned (int c, float x) noexcept
    {
        auto& b = bank;
        const Float4 y = b.b0 * splat4 (x - b.dx2[c]) - b.a1 * b.dy1[c] - b.a2 * b.dy2[c];
        b.dy2[c] = b.dy1[c];
        b.dy1[c] = y;
        b.dx2[c] = b.dx1[c];
        b.dx1[c] = x;
        return y;
    }

    // A Butterworth pair: sections first and first + 1 in cascade.
    float pair (int first, int c, float x) noexcept
    {
        return sections[(size_t) first + 1].process (c, sections[(size_t) first].process (c, x));
    }

    void clearBank() noexcept;
    void snapBank() noexcept;
    float bellPeakGain (const Design& d) const noexcept;

    // Band-pass sections with b2 = -b0 (which the glide preserves exactly), so only b0, a1, a2.
    struct SubBandBank
    {
        Float4 b0 {}, a1 {}, a2 {};    // current, one lane per sub-band
        Float4 tb0 {}, ta1 {}, ta2 {}; // targets
        Float4 ax1[2] {}, ax2[2] {}, ay1[2] {}, ay2[2] {}; // moved path, per channel
        Float4 dy1[2] {}, dy2[2] {};                       // aligned path, per channel
        float dx1[2] {}, dx2[2] {};                        // the aligned input, shared by its four sections
    };

    std::array<GlidingBiquad, numSections> sections;
    SubBandBank bank;
    double sampleRate = 48000.0;
    float glideCoeff = 0.0026f;
    int type = -1; // the family last designed; -1 before the first design
    int cutOrder = 1;
    int sectionsInUse = 0;
    float feedbackScale = 1.0f;
    Design lastBellDesign; // the bell design feedbackScale was measured for
    bool bellMeasured = false;
    std::array<int, numSections> sectionIndex {};
};
} // namespace varneq
