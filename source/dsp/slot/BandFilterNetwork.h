#pragma once

#include "dsp/Float4.h"
#include "dsp/GlidingBiquad.h"
#include "dsp/slot/DispersionChain.h"
#include "dsp/slot/ModelCascade.h"

#include <array>

namespace varneq
{
// The networks of the smooth time-domain fold (engine kind 7). Every network has two parts:
//
// - the band's aligned part, a cascade whose magnitude follows the response model (ModelCascade). It
//   shapes the chain: the signal as the kernel and the bands before this one have shaped it (in serial
//   routing, the slot's own input), so bands compose as the curve composes them, by multiplying;
// - the fold, the difference between the band's moved part and the same part at the aligned time,
//   the moved part taken from the slot's own input (yA moved, yB aligned). It vanishes at fold 0, so
//   there the slot is the cascade alone.
//
// Bell family: the moved part is four narrow band-passes at +-0.25 and +-0.75 of the bell's
// half-width, each fed by its own fold tap, so the centre moves furthest and the flanks less. Stored as
// a structure of arrays over the sub-bands so that the four sections of one path run side by side;
// the moved (A) and aligned (D) sections of a sub-band share one design and glide together.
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
        std::array<float, 4> subFreq { { 1000.0f, 1000.0f, 1000.0f, 1000.0f } };
        float subQ = 3.0f;
        float gain = 1.0f; // the band gain the block is heading for (linear)
    };

    static constexpr int numSections = 6;
    static constexpr int chainAllPass = 4; // the shelves' all-pass on the chain
    static constexpr int foldFilter = 5;   // the cut networks' fold filter

    BandFilterNetwork();

    // Every section takes the rate; states cleared, coefficients on their targets.
    void prepare (double sampleRate);

    // Designs the targets of the family (once per block). A change of family, or a section that
    // comes into use, clears its state and lands its coefficients on the new targets: nothing glides
    // across a change of network.
    void design (const Design& d);

    // Takes a model cascade designed on the control tick's thread (ModelCascade; the slot hands it
    // over): the aligned band's sections glide to it. Sections coming into use start from the
    // identity with a silent state. Audio thread, allocation-free.
    void setModel (const ModelCascade& model) noexcept;

    // Clears every state and lands every coefficient on its target.
    void reset() noexcept;

    // False if a non-finite input has poisoned a state; reset() heals it.
    bool isStateFinite() const noexcept;

    // Per sample, before the channels: one glide step for every coefficient in use (always inlined
    // into the slot's loop).
    [[gnu::always_inline]] void glide() noexcept
    {
        cascade.glide (glideCoeff);
        dispersion.step();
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

    // What one sample of a network gives: the chain's sample after the band's aligned part
    // (`shaped`), the fold's contribution `v` (the moved band minus the same band at the aligned time)
    // and the feedback source `e`.
    struct Sample
    {
        float shaped = 0.0f, v = 0.0f, e = 0.0f;
    };

    // Bell, Flat Bell, Ripple, one channel's fold: v = g s sum (A_k(tap k) - D_k(aligned)), with s
    // making the sub-bands sum to unity at the centre; e = 0.52 sum A_k(tap k). `taps` holds the
    // channel's four fold taps, one per sub-band. `aligned` is what the band's region is taken out of:
    // at fold 0 the aligned input yB (so that the fold is exactly 0), once folded the chain, so that
    // the region leaves the chain as the bands before have shaped it; the slot glides between the two.
    void bellFold (int c, Float4 taps, float aligned, float g, float& v, float& e) noexcept
    {
        const Float4 a = runMoved (c, taps);
        const Float4 d = runAligned (c, aligned);
        e = 0.52f * feedbackScale * sum4 (a);
        v = g * bandScale * sum4 (a - d);
    }

    // The paths through the model cascade, each with a history of its own: the chain, and a tilt's
    // moved and aligned inputs.
    enum Path
    {
        chainPath = 0,
        alignedPath = 1,
        movedPath = 2
    };

    // The bell family's aligned part on one or both channels: the chain through the model cascade
    // (while a change of the model's size is handed over, crossed from the cascade as it was).
    void shapeChain (int channels, const float* in, float* shaped) noexcept
    {
        auto& history = cascade.history[chainPath];
        if (channels > 1)
            cascade.processPair (history, in[0], in[1], shaped[0], shaped[1]);
        else
            shaped[0] = cascade.process (history, 0, in[0]);
        if (handoverLeft > 0)
            handOver (channels, in, shaped);
    }

    // A shelf's curve alone on one channel's chain sample (the tilt's moved path, which a shelf does not
    // use): what the fold's all-pass cascade plays, without the split's all-pass the moved half needs.
    float shelfChain (int c, float chain) noexcept { return cascade.process (cascade.history[movedPath], c, chain); }

    // Once per block, after the samples: see Cascade::settle and DispersionChain::endBlock.
    void endBlock() noexcept
    {
        cascade.settle();
        dispersion.endBlock();
    }

    // A bell's or a shelf's late fold as an all-pass cascade on the chain (FoldDispersion): the targets
    // of the latest design. Audio thread.
    void setDispersion (const FoldDispersion& d) noexcept { dispersion.setTarget (d); }
    // Drops the cascade (only while it is not heard).
    void clearDispersion() noexcept { dispersion.reset(); }
    bool isDispersionActive() const noexcept { return dispersion.isActive(); }
    // Both channels' chain samples through the fold's all-pass cascade.
    [[gnu::always_inline]] void disperse (double& left, double& right) noexcept { dispersion.process (left, right); }

    // Notch: only the notched-out region comes back, at the folded time, weighted by the fold amount.
    void notch (int c, Float4 taps, float foldAmount, float& v, float& e) noexcept
    {
        const float sum = 0.52f * sum4 (runMoved (c, taps));
        v = foldAmount * sum;
        e = feedbackScale * sum;
    }

    // Shelves, tilt and cuts, one channel: yA the moved input, yB the aligned input, `chain` the chain's
    // sample. `weight` (0 at fold 0, 1 once a fold is audible, see the bell family) moves a shelf's
    // aligned half from yB to the chain.
    Sample split (int c, float yA, float yB, float chain, float g, float foldAmount, float weight) noexcept
    {
        Sample out;
        switch (type)
        {
            case lowShelf:
            case highShelf:
            {
                // The shelf's gained half (P1) moves: it is taken out at the aligned time and put back
                // at the folded time. Once folded, the aligned band runs through the split's all-pass
                // (the sum of the two halves, one section) so that its phase matches the halves', and
                // the half taken out is the chain's, as the bands before have shaped it. At fold 0
                // neither: the band is the curve, and the chain's phase is left alone for the others.
                const float moved = pair (0, c, yA);
                const float alignedHalf = pair (2, c, yB + weight * (chain - yB));
                const float chainAllPassed = sections[chainAllPass].process (c, chain);
                out.shaped = cascade.process (cascade.history[chainPath], c, chain + weight * (chainAllPassed - chain));
                out.v = g * (moved - alignedHalf);
                out.e = moved;
                break;
            }
            case tilt:
            {
                // The whole spectrum moves, tilted around f as the curve tilts it: the fold is the tilted
                // moved signal minus the tilted aligned one.
                const float movedTilted = cascade.process (cascade.history[movedPath], c, yA);
                const float alignedTilted = cascade.process (cascade.history[alignedPath], c, yB);
                out.shaped = cascade.process (cascade.history[chainPath], c, chain);
                out.v = movedTilted - alignedTilted;
                out.e = feedbackScale * movedTilted;
                break;
            }
            default:
            {
                // Remove the cut region at the aligned time, bring it back moved and weighted.
                const float fold = sections[foldFilter].process (c, yA);
                out.shaped = cascade.process (cascade.history[chainPath], c, chain);
                out.v = foldAmount * fold;
                out.e = fold;
                break;
            }
        }
        return out;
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

    // The model cascade of the aligned band: double precision sections whose coefficients glide
    // towards the last design like every other section. Sections that left the design glide to the
    // identity and keep running until the family changes, so no coefficient ever jumps.
    //
    // Direct form I, with each section's input history being the previous section's output history:
    // a history's row j holds section j's last two inputs, row j + 1 its last two outputs. The
    // coefficients are shared by the paths that run through the cascade (the chain, a tilt's aligned and
    // moved inputs), each with a history of its own. Coefficients are held
    // twice over, one lane per channel, so both channels run as one vector.
    struct Cascade
    {
        using Section = ModelCascade::Section;
        typedef double Pair __attribute__ ((vector_size (16))); // one lane per channel

        struct PairSection
        {
            Pair b0 { 1.0, 1.0 }, b1 {}, b2 {}, a1 {}, a2 {};
        };

        struct History
        {
            Pair h1[ModelCascade::maxSections + 1] {}, h2[ModelCascade::maxSections + 1] {};
        };

        std::array<PairSection, ModelCascade::maxSections> current {};
        std::array<Section, ModelCascade::maxSections> target {};
        std::array<History, 3> history {};
        int count = 0;
        bool settled = false;

        void glide (float coeff) noexcept
        {
            if (settled)
                return;
            const double k = coeff;
            for (int j = 0; j < count; ++j)
            {
                auto& s = current[(size_t) j];
                const auto& t = target[(size_t) j];
                s.b0 += (t.b0 - s.b0) * k;
                s.b1 += (t.b1 - s.b1) * k;
                s.b2 += (t.b2 - s.b2) * k;
                s.a1 += (t.a1 - s.a1) * k;
                s.a2 += (t.a2 - s.a2) * k;
            }
        }

        // Both channels through the cascade at once, one lane each.
        void processPair (History& h, float in0, float in1, float& out0, float& out1) noexcept
        {
            Pair x = { (double) in0, (double) in1 };
            Pair x1 = h.h1[0], x2 = h.h2[0];
            h.h2[0] = x1;
            h.h1[0] = x;
            for (int j = 0; j < count; ++j)
            {
                const auto& s = current[(size_t) j];
                const Pair y1 = h.h1[j + 1], y2 = h.h2[j + 1];
                // The state terms first: only b0 x waits for the previous section's output.
                const Pair y = ((s.b1 * x1 + s.b2 * x2) - (s.a1 * y1 + s.a2 * y2)) + s.b0 * x;
                h.h2[j + 1] = y1;
                h.h1[j + 1] = y;
                x = y;
                x1 = y1;
                x2 = y2;
            }
            out0 = (float) x[0];
            out1 = (float) x[1];
        }

        // One channel (the split families run their channels one after the other).
        float process (History& h, int c, float in) noexcept
        {
            double x = in, x1 = h.h1[0][c], x2 = h.h2[0][c];
            h.h2[0][c] = x1;
            h.h1[0][c] = x;
            for (int j = 0; j < count; ++j)
            {
                const auto& s = current[(size_t) j];
                const double y1 = h.h1[j + 1][c], y2 = h.h2[j + 1][c];
                const double y = ((s.b1[c] * x1 + s.b2[c] * x2) - (s.a1[c] * y1 + s.a2[c] * y2)) + s.b0[c] * x;
                h.h2[j + 1][c] = y1;
                h.h1[j + 1][c] = y;
                x = y;
                x1 = y1;
                x2 = y2;
            }
            return (float) x;
        }

        // Lands every coefficient on its target.
        void snap() noexcept;

        // Silences the outputs of sections `from` onwards in every history (and, from 0, the cascade's
        // input histories).
        void clear (int from = 0) noexcept;
        bool isStateFinite() const noexcept;

        // Once a block: lands the coefficients that have come within rounding of their targets, so
        // a cascade at rest costs no glide.
        void settle() noexcept;
    };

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
    Cascade cascade;
    // A bell's model that changes its number of sections is a differently built fit, and gliding the
    // coefficients from one to the other passes through responses of neither (a bell's centre dipped
    // 2.5 dB for some 40 ms). So the cascade as it was plays on, unchanged, while the new design's
    // coefficients glide in, and the chain then crosses over to it.
    Cascade previous;
    int handoverLeft = 0;                // samples until the new cascade is heard alone
    int handoverHold = 1536, handoverFade = 768;
    void handOver (int channels, const float* in, float* shaped) noexcept;
    DispersionChain dispersion;
    int modelCount = 0;     // sections in the model cascade last taken
    float bandScale = 0.52f; // brings the four sub-bands' sum to unity at the band's centre
    double sampleRate = 48000.0;
    float glideCoeff = 0.0026f;
    int type = -1; // the family last designed; -1 before the first design
    int sectionsInUse = 0;
    float feedbackScale = 1.0f;
    Design lastBellDesign; // the bell design feedbackScale was measured for
    bool bellMeasured = false;
    std::array<int, numSections> sectionIndex {};
};
} // namespace varneq
