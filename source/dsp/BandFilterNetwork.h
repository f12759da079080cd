#pragma once

#include "GlidingBiquad.h"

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
            for (int k = 0; k < 4; ++k)
            {
                bank.b0[k] += (bank.tb0[k] - bank.b0[k]) * glideCoeff;
                bank.a1[k] += (bank.ta1[k] - bank.a1[k]) * glideCoeff;
                bank.a2[k] += (bank.ta2[k] - bank.a2[k]) * glideCoeff;
            }
        }
        else
        {
            for (int i = 0; i < sectionsInUse; ++i)
                sections[(size_t) sectionIndex[(size_t) i]].glide();
        }
    }

    // Bell, Flat Bell, Ripple: v = 0.52 (g sum A_k(tap k) - sum D_k(yB)), e = 0.52 sum A_k(tap k).
    void bell (int c, const float* taps, float yB, float g, float& v, float& e) noexcept
    {
        float a[4], d[4];
        runMoved (c, taps, a);
        runAligned (c, yB, d);
        const float sumA = (a[0] + a[1]) + (a[2] + a[3]);
        const float sumD = (d[0] + d[1]) + (d[2] + d[3]);
        e = 0.52f * sumA;
        v = 0.52f * (g * sumA - sumD);
    }

    // Notch: only the notched-out region comes back, at the folded time, weighted by the fold amount.
    void notch (int c, const float* taps, float foldAmount, float& v, float& e) noexcept
    {
        float a[4];
        runMoved (c, taps, a);
        e = 0.52f * ((a[0] + a[1]) + (a[2] + a[3]));
        v = foldAmount * e;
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
                e = whole;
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
    const GlidingBiquad& getSection (int i) const noexcept { return sections[(size_t) i]; }

private:
    // The four sub-band sections of the moved path (A_k), each fed by its own tap.
    void runMoved (int c, const float* taps, float* y) noexcept
    {
        auto& b = bank;
        for (int k = 0; k < 4; ++k)
        {
            y[k] = b.b0[k] * (taps[k] - b.ax2[c][k]) - b.a1[k] * b.ay1[c][k] - b.a2[k] * b.ay2[c][k];
            b.ax2[c][k] = b.ax1[c][k];
            b.ax1[c][k] = taps[k];
            b.ay2[c][k] = b.ay1[c][k];
            b.ay1[c][k] = y[k];
        }
    }

    // The four sub-band sections of the aligned path (D_k), all fed by yB.
    void runAligned (int c, float x, float* y) noexcept
    {
        auto& b = bank;
        const float dx = x - b.dx2[c];
        for (int k = 0; k < 4; ++k)
        {
            y[k] = b.b0[k] * dx - b.a1[k] * b.dy1[c][k] - b.a2[k] * b.dy2[c][k];
            b.dy2[c][k] = b.dy1[c][k];
            b.dy1[c][k] = y[k];
        }
        b.dx2[c] = b.dx1[c];
        b.dx1[c] = x;
    }

    // A Butterworth pair: sections first and first + 1 in cascade.
    float pair (int first, int c, float x) noexcept
    {
        return sections[(size_t) first + 1].process (c, sections[(size_t) first].process (c, x));
    }

    void clearBank() noexcept;
    void snapBank() noexcept;

    // Band-pass sections with b2 = -b0 (which the glide preserves exactly), so only b0, a1, a2.
    struct SubBandBank
    {
        alignas (16) float b0[4] {}, a1[4] {}, a2[4] {};
        alignas (16) float tb0[4] {}, ta1[4] {}, ta2[4] {};
        alignas (16) float ax1[2][4] {}, ax2[2][4] {}, ay1[2][4] {}, ay2[2][4] {};
        alignas (16) float dy1[2][4] {}, dy2[2][4] {};
        float dx1[2] {}, dx2[2] {};
    };

    std::array<GlidingBiquad, numSections> sections;
    SubBandBank bank;
    double sampleRate = 48000.0;
    float glideCoeff = 0.0026f;
    int type = -1; // the family last designed; -1 before the first design
    int cutOrder = 1;
    int sectionsInUse = 0;
    std::array<int, numSections> sectionIndex {};
};
} // namespace varneq
