#include "BandSlot.h"

#include "dsp/FastMath.h"
#include "params/Parameters.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
enum SmoothFamily
{
    familyBell,
    familyNotch,
    familySplit
};

// How a bell's fold is played: by the delayed sub-bands only, by the all-pass cascade on the chain
// only, or by both while the one hands over to the other.
enum FoldMode
{
    modeTaps = 0,
    modeBoth = 1,
    modeDispersed = 2
};

// A soft ceiling: exactly linear up to `knee`, then a tanh knee that stays below knee + room. An
// infinite or NaN input ends at an extreme.
inline Float4 softCeiling (Float4 v, float knee, float room) noexcept
{
    const Float4 k = splat4 (knee);
    v = max4 (min4 (v, splat4 (1.0e6f)), splat4 (-1.0e6f));
    const Float4 magnitude = max4 (v, splat4 (0.0f) - v);
    const Float4 inside = min4 (magnitude, k);
    const Float4 over = max4 (magnitude - k, splat4 (0.0f));
    const Float4 limited = inside + splat4 (room) * fastmath::tanh4 (splat4 (1.0f / room) * over);
    return v * (limited / max4 (magnitude, splat4 (1.0e-30f)));
}

// The smooth fold's limiter: linear up to 1 (a fold at a normal level is as loud as the band it
// moves), then a knee that stays below 1.25. It bounds a fold that feedback or a loud input push.
inline Float4 limitContribution (Float4 v) noexcept { return softCeiling (v, 1.0f, 0.24f); }

// The chain's ceiling after a band's aligned part: far above any level a mix reaches (+18 dBFS), so
// the EQ itself is never limited, yet twenty loud boosts stacked on one frequency stay finite.
constexpr float chainKnee = 8.0f, chainRoom = 2.0f;

// The delay cells a read at this delay can reach.
int reach (double delaySamples) noexcept { return (int) std::ceil (delaySamples) + 2; }

BandFilterNetwork::Design networkDesign (const SlotSettings& s) noexcept
{
    BandFilterNetwork::Design d;
    d.filterType = s.filterType;
    d.freq = s.freq;
    d.q = s.q;
    d.subFreq = s.subFreq;
    d.subQ = s.subQ;
    d.gain = 1.0f + s.gainMinusOne;
    return d;
}
// How many samples a section's poles take to decay by one neper (a factor e): -1 / ln |p| for the larger
// pole of 1 + a1 z^-1 + a2 z^-2. Poles on or outside the unit circle count as a long ring.
double decayOfPoles (double a1, double a2) noexcept
{
    const double disc = a1 * a1 - 4.0 * a2;
    const double radius = disc < 0.0 ? std::sqrt (std::max (a2, 0.0))
                                      : 0.5 * (std::abs (a1) + std::sqrt (disc));
    if (! std::isfinite (radius))
        return 0.0;
    return radius >= 1.0 ? 1.0e6 : radius <= 0.0 ? 0.0 : -1.0 / std::log (radius);
}

double slowestDecay (const ModelCascade& model) noexcept
{
    double slowest = 0.0;
    for (int j = 0; j < model.count; ++j)
        slowest = std::max (slowest, decayOfPoles (model.sections[(size_t) j].a1, model.sections[(size_t) j].a2));
    return slowest;
}

// A band-pass of quality q at f: its poles decay by one neper in q / (pi f) seconds.
double bandPassDecay (double f, double q, double fs) noexcept
{
    return std::max (q, 0.5) / (3.14159265358979 * std::max (f, 10.0)) * fs;
}
} // namespace

int BandSlot::ringSamples (double decayDb) const noexcept
{
    const auto s = SlotSettings::read (control);
    if (s.kind == kindFir)
        return 0;
    const double fs = sampleRate;
    const double nepers = decayDb / 8.685889638;
    const double gainDb = 20.0 * std::log10 (std::max (1.0 + s.gainMinusOne, 1.0e-6));
    const double boosted = nepers + std::max (gainDb, 0.0) / 8.685889638;

    // The longest delay the band's sound passes, and how often feedback sends it round again.
    double delay = std::max (s.delayMs, s.latencyMs);
    for (float d : s.subDelay)
        delay = std::max (delay, (double) d);
    double samples = delay * 0.001 * fs;
    if (s.kind == kindSmoothFold && s.feedback > 0.0f)
        samples *= std::ceil (decayDb / (-20.0 * std::log10 ((double) s.feedback)));

    // The slowest filter the sound rings through.
    double ring = bandPassDecay (s.freq, s.q, fs);
    switch (s.kind)
    {
        case kindSmoothFold:
        {
            // The design the tick posted last (a refinement still to come is found by a later tick).
            ring = std::max ({ ring, postedRing, dispersedRing, bandPassDecay (s.subFreq[0], s.subQ, fs) });
            break;
        }
        case kindBrownian:
            // The wandering band-pass can drift down to 20 Hz, at a quality of up to 50.
            ring = bandPassDecay (20.0, std::min (std::max (4.0 * s.q, 0.5), 50.0), fs);
            break;
        case kindRunawayRes:
            // Its radius falls back from where loud input left it to 0.96 within half a second.
            ring = std::max (ring, 0.5 * fs / std::max (boosted, 1.0));
            break;
        case kindFftFold: samples += 2.0 * (double) (1 << s.fftOrder); break;
        default: break;
    }
    // The Hilbert pairs of the shifting folds ring for a few hundred samples.
    ring = std::max (ring, 512.0);
    return (int) std::min (samples + ring * boosted, 60.0 * fs);
}

BandSlot::BandSlot() { parallelBand.bandPass.setBandPass (1000.0, 1.0); }

BandSlot::~BandSlot() { freeStorage(); }

void BandSlot::freeStorage() noexcept
{
    delete retired.exchange (nullptr);
    delete incoming.exchange (nullptr);
    delete current;
    current = posted = nullptr;
    foldDelay.attach (nullptr, 0, false);
    tapDelay.attach (nullptr, 0, false);
    alignDelay.attach (nullptr, 0, false);
    fftFold.use (nullptr, false);
}

void BandSlot::provideStorage (const SlotStorageNeed& need)
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
    if (posted == nullptr ? ! need.any() : posted->covers (need) && ! posted->isOversizedFor (need))
        return;
    try
    {
        auto* fresh = new SlotStorage (need);
        // A storage posted earlier and not taken yet was never played: it can go at once.
        delete incoming.exchange (fresh, std::memory_order_acq_rel);
        posted = fresh;
    }
    catch (const std::bad_alloc&)
    {
        // The band plays on with what it has; the next tick tries again.
    }
}

int BandSlot::provideModel (const Band& given)
{
    using namespace params;
    // The response the aligned part follows: a cut has no gain (its slope and resonance shape it), a
    // notch's magnitude stays in the kernel (its slot only adds the folded region back), and the
    // shapes that move in other ways sound as a bell when they run smooth.
    Band band = given;
    band.active = true;
    band.time = 0.0;
    switch (band.shape)
    {
        case flatBell:
        case ripple:
        case lowShelf:
        case highShelf:
        case tilt: break;
        case lowCut:
        case highCut: band.gain = 0.0; break;
        case notch:
            band.shape = bell;
            band.gain = 0.0;
            break;
        default: band.shape = bell; break;
    }
    if (band.shape != ripple)
        band.ripples = 1.0;
    if (band.shape != flatBell)
        band.flatness = 0.5;
    if (band.shape != lowCut && band.shape != highCut)
        band.slope = 24.0;

    const bool same = postedRate == sampleRate && band.freq == postedBand.freq && band.gain == postedBand.gain
                      && band.q == postedBand.q && band.shape == postedBand.shape && band.ripples == postedBand.ripples
                      && band.flatness == postedBand.flatness && band.slope == postedBand.slope;
    // A band that has just changed gets the plain design, quick enough to follow a moving band from
    // tick to tick; once it holds still, the next call refines it (its coefficients glide across).
    if (same && postedRefined)
        return 0;
    models[(size_t) modelWrite].design (band, sampleRate, same);
    postedRing = slowestDecay (models[(size_t) modelWrite]);
    modelWrite = modelMiddle.exchange (modelWrite | freshModel, std::memory_order_acq_rel) & 3;
    postedBand = band;
    postedRate = sampleRate;
    postedRefined = same;
    return ModelCascade::designWork (band, same);
}

void BandSlot::takeModel() noexcept
{
    if ((modelMiddle.load (std::memory_order_acquire) & freshModel) == 0)
        return;
    modelRead = modelMiddle.exchange (modelRead, std::memory_order_acq_rel) & 3;
    network.setModel (models[(size_t) modelRead]);
}

void BandSlot::provideDispersion (const Band& given)
{
    Band band = given;
    if (! (band.time > 0.0))
        band.time = 0.0;
    const bool same = dispersedRate == sampleRate && band.time == dispersedBand.time && band.freq == dispersedBand.freq
                      && band.q == dispersedBand.q && band.shape == dispersedBand.shape
                      && band.ripples == dispersedBand.ripples && band.flatness == dispersedBand.flatness;
    // As for the model: a band that has just changed gets the plain design, one that holds still the
    // refined one on the next call.
    if (same && dispersionRefined)
        return;
    dispersions[(size_t) dispersionWrite].design (band, sampleRate, same);
    // Once a cascade has played, needles may be left in it (DispersionChain) until it is cleared.
    dispersedRing = -1.0 / std::log (DispersionChain::needleRadius);
    for (int i = 0; i < dispersions[(size_t) dispersionWrite].count; ++i)
        dispersedRing = std::max (dispersedRing, decayOfPoles (dispersions[(size_t) dispersionWrite].sections[(size_t) i].a1,
                                                               dispersions[(size_t) dispersionWrite].sections[(size_t) i].a2));
    dispersionRefined = same;
    dispersionWrite = dispersionMiddle.exchange (dispersionWrite | freshModel, std::memory_order_acq_rel) & 3;
    dispersedBand = band;
    dispersedRate = sampleRate;
}

void BandSlot::takeDispersion() noexcept
{
    if ((dispersionMiddle.load (std::memory_order_acquire) & freshModel) == 0)
    {
        // A reset of the network (a change of family) let the cascade go: the design still stands.
        if (dispersionWanted && ! network.isDispersionActive())
            network.setDispersion (dispersions[(size_t) dispersionRead]);
        return;
    }
    dispersionRead = dispersionMiddle.exchange (dispersionRead, std::memory_order_acq_rel) & 3;
    const auto& d = dispersions[(size_t) dispersionRead];
    dispersionWanted = d.count > 0;
    if (dispersionWanted)
        network.setDispersion (d);
}

void BandSlot::takeStorage() noexcept
{
    // One hand-back at a time: until the tick has freed the last one, the new storage waits.
    if (retired.load (std::memory_order_acquire) != nullptr)
        return;
    auto* fresh = incoming.exchange (nullptr, std::memory_order_acq_rel);
    if (fresh == nullptr)
        return;

    // A part of the same size simply changes hands with everything in it; a resized ring keeps what
    // the delay playing from it can reach. The fold delay and the taps share the fold ring: only the
    // one that plays keeps its history (the other starts clean when it takes over anyway).
    const bool playing = lastKind != kindFir;
    const bool tapsPlay = playing && lastKind == kindSmoothFold && network.getFilterType() == BandFilterNetwork::bellFamily;
    const bool sameFold = current != nullptr && current->foldFrames == fresh->foldFrames;
    const bool sameAlign = current != nullptr && current->alignFrames == fresh->alignFrames;
    const bool sameFft = current != nullptr && current->fft.order == fresh->fft.order;
    if (sameFold)
        std::swap (current->foldRing, fresh->foldRing);
    if (sameAlign)
        std::swap (current->alignRing, fresh->alignRing);
    if (sameFft)
        std::swap (current->fft, fresh->fft);

    float* fold = fresh->foldFrames > 0 ? fresh->foldRing.data() : nullptr;
    foldDelay.attach (fold, fresh->foldFrames, ! sameFold && playing && ! tapsPlay);
    tapDelay.attach (fold, fresh->foldFrames, ! sameFold && tapsPlay);
    alignDelay.attach (fresh->alignFrames > 0 ? fresh->alignRing.data() : nullptr, fresh->alignFrames,
                       ! sameAlign && playing);
    fftFold.use (fresh->fft.order > 0 ? &fresh->fft : nullptr, sameFft);

    retired.store (current, std::memory_order_release);
    current = fresh;
}

void BandSlot::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    a4 = (float) (1.0 - std::exp (-1.0 / (0.004 * sampleRate)));
    a5 = (float) (1.0 - std::exp (-1.0 / (0.005 * sampleRate)));

    network.prepare (sampleRate);
    parallelBand.bandPass.prepare (sampleRate);
    brownian.prepare (sampleRate, slotIndex);
    runaway.prepare (sampleRate);
    shifter.prepare (sampleRate);
    shep.prepare (sampleRate);
    fftFold.prepare (sampleRate);
    transient.prepare (sampleRate);

    freeStorage();
    foldDelay.prepare (sampleRate);
    tapDelay.prepare (sampleRate);
    alignDelay.prepare (sampleRate);

    feedbackMemory[0] = feedbackMemory[1] = 0.0f;
    gainSmoothed = foldAmount = 0.0f;
    slotFade = 1.0f;
    lastKind = 0;
    snapPending = false;
    publishedDrift.store (0.0f);
    publishedLevel.store (0.0f);
    postedRate = 0.0; // the next model is designed for the new rate
    dispersedRate = 0.0;
    dispersionRefined = false;
    dispersionMix = 0.0f;
    dispersionWanted = false;
    prepared = true;
}

void BandSlot::process (const float* const* in, float* const* chain, float* const* add, int numChannels,
                        int numSamples) noexcept
{
    if (! prepared || in == nullptr || chain == nullptr || add == nullptr || numSamples <= 0 || numChannels <= 0)
        return;
    numChannels = std::min (numChannels, 2);

    // The kind first: the tick posts a band's storage before the record that asks for it, so a
    // slot that sees its kind also finds the storage the kind needs.
    const int kindNow = control.kind.load (std::memory_order_acquire);
    takeStorage();
    // Most slots are unused or in the kernel: they cost one load, not the whole settings read.
    if (kindNow == kindFir || ! hasStorage())
    {
        lastKind = kindFir;
        return;
    }
    const auto s = SlotSettings::read (control);
    if (s.kind == kindFir)
    {
        lastKind = kindFir;
        return;
    }

    foldDelay.setTargetMs (s.delayMs);
    alignDelay.setTargetMs (s.latencyMs);
    for (int k = 0; k < MultiTapBandDelay::numTaps; ++k)
        tapDelay.setTargetMs (k, s.subDelay[(size_t) k]);

    if (s.kind != lastKind)
        enterKind (s);

    if (snapPending)
    {
        foldDelay.snap();
        alignDelay.snap();
        tapDelay.snap();
        feedbackMemory[0] = feedbackMemory[1] = 0.0f;
        snapPending = false;
    }

    switch (s.kind)
    {
        case kindBrownian:
            singlePath<true, false> (brownian, s, in, add, numChannels, numSamples);
            publishedDrift.store (brownian.getDrift(), std::memory_order_relaxed);
            break;
        case kindRunawayRes:
            singlePath<true, false> (runaway, s, in, add, numChannels, numSamples);
            publishedLevel.store (runaway.getLevel(), std::memory_order_relaxed);
            break;
        case kindFreqShift: singlePath<true, false> (shifter, s, in, add, numChannels, numSamples); break;
        case kindParallelFold: singlePath<true, true> (parallelBand, s, in, add, numChannels, numSamples); break;
        case kindShep: singlePath<true, false> (shep, s, in, add, numChannels, numSamples); break;
        case kindFftFold:
            if (! fftFold.hasBuffers())
                break; // its buffers are on their way
            fftFold.setChannelCount (numChannels);
            singlePath<false, false> (fftFold, s, in, add, numChannels, numSamples);
            break;
        case kindTransient: singlePath<false, false> (transient, s, in, add, numChannels, numSamples); break;
        default: runSmoothFold (s, in, chain, numChannels, numSamples); break;
    }

    lastKind = s.kind;
    healState (s.kind);
}

void BandSlot::enterKind (const SlotSettings& s) noexcept
{
    // Nothing from an earlier run of the slot may sound again: the delays start at their targets,
    // the history their reads can reach is silent and the kind's filters start at rest.
    foldDelay.snap();
    alignDelay.snap();
    tapDelay.snap();
    foldDelay.clearRecent (reach (foldDelay.getTargetDelay()));
    alignDelay.clearRecent (reach (alignDelay.getTargetDelay()));
    double longestTap = 0.0;
    for (int k = 0; k < MultiTapBandDelay::numTaps; ++k)
        longestTap = std::max (longestTap, tapDelay.getCurrentDelay (k));
    tapDelay.clearRecent (reach (longestTap));

    feedbackMemory[0] = feedbackMemory[1] = 0.0f;
    gainSmoothed = s.gainMinusOne;

    switch (s.kind)
    {
        case kindBrownian:
            brownian.beginBlock (s);
            brownian.reset();
            break;
        case kindRunawayRes:
            runaway.beginBlock (s);
            runaway.reset();
            break;
        case kindFreqShift:
            shifter.beginBlock (s);
            shifter.reset();
            break;
        case kindParallelFold:
            parallelBand.beginBlock (s);
            parallelBand.bandPass.snap();
            parallelBand.bandPass.clear();
            break;
        case kindShep:
            shep.beginBlock (s);
            shep.reset();
            break;
        case kindFftFold:
            fftFold.beginBlock (s);
            fftFold.reset();
            break;
        case kindTransient:
            transient.beginBlock (s);
            transient.reset();
            break;
        default:
            // In the fast path the slot fades in with the kernel crossfade that removes the band.
            slotFade = s.fastPath ? 0.0f : 1.0f;
            foldWeight = fastmath::clampf (std::abs (s.delayMs - s.latencyMs) * 0.5f, 0.0f, 1.0f);
            foldAmount = std::max (s.shapeFoldAmount, 0.0f);
            takeModel();
            network.design (networkDesign (s));
            network.reset();
            dispersionMix = 0.0f;
            takeDispersion();
            break;
    }
}

void BandSlot::healState (int kind) noexcept
{
    // A non-finite input can poison a recursive state; start that state afresh rather than carry it.
    bool finite
        = std::isfinite (feedbackMemory[0] + feedbackMemory[1] + gainSmoothed + foldAmount + foldWeight + slotFade);
    switch (kind)
    {
        case kindBrownian: finite = finite && brownian.isStateFinite(); break;
        case kindRunawayRes: finite = finite && runaway.isStateFinite(); break;
        case kindFreqShift: finite = finite && shifter.isStateFinite(); break;
        case kindParallelFold: finite = finite && parallelBand.bandPass.isStateFinite(); break;
        case kindShep: finite = finite && shep.isStateFinite(); break;
        case kindTransient: finite = finite && transient.isStateFinite(); break;
        case kindSmoothFold: finite = finite && network.isStateFinite(); break;
        default: break;
    }
    if (finite)
        return;

    feedbackMemory[0] = feedbackMemory[1] = 0.0f;
    gainSmoothed = foldAmount = foldWeight = dispersionMix = 0.0f;
    slotFade = std::isfinite (slotFade) ? slotFade : 0.0f;
    network.reset();
    parallelBand.bandPass.clear();
    brownian.reset();
    runaway.reset();
    shifter.reset();
    shep.reset();
    transient.reset();
}

template <bool scaleByGain, bool halfAligned, typename Kind>
void BandSlot::singlePath (Kind& kind, const SlotSettings& s, const float* const* in, float* const* out,
                           int numChannels, int numSamples) noexcept
{
    // Per chunk: the band signal sample by sample, the soft limiter four samples at a time, then
    // the delays. The delays read after writing, so even a delay of 0 sees the limited sample.
    constexpr int chunk = 64;
    alignas (16) float band[2][chunk];
    kind.beginBlock (s);
    const float target = s.gainMinusOne;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);
        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            gainSmoothed += (target - gainSmoothed) * a4;
            kind.beginSample (in[0][i]);
            for (int c = 0; c < numChannels; ++c)
            {
                const float b = kind.process (c, in[c][i], gainSmoothed);
                band[c][j] = 0.8f * (scaleByGain ? b * gainSmoothed : b);
            }
        }

        const int padded = (count + 3) & ~3;
        for (int c = 0; c < numChannels; ++c)
        {
            for (int j = count; j < padded; ++j)
                band[c][j] = 0.0f;
            for (int j = 0; j < padded; j += 4)
                store4 (&band[c][j], splat4 (1.25f) * fastmath::tanh4 (load4 (&band[c][j])));
        }

        for (int j = 0; j < count; ++j)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const float v = band[c][j];
                const float moved = foldDelay.writeRead (c, v);
                if constexpr (halfAligned)
                    out[c][start + j] += 0.5f * (moved + alignDelay.writeRead (c, v));
                else
                    out[c][start + j] += moved;
            }
            foldDelay.advance();
            if constexpr (halfAligned)
                alignDelay.advance();
        }
    }
}

void BandSlot::runSmoothFold (const SlotSettings& s, const float* const* in, float* const* chain, int numChannels,
                              int numSamples) noexcept
{
    const int previousType = network.getFilterType();
    takeModel();
    network.design (networkDesign (s));

    // Bell family folds through the taps, the others through the fold delay: the one that takes over
    // starts at its target with a silent history.
    const bool tapsNow = s.filterType == BandFilterNetwork::bellFamily;
    const bool tapsBefore = previousType == BandFilterNetwork::bellFamily;
    if (previousType >= 0 && tapsNow != tapsBefore)
    {
        if (tapsNow)
        {
            tapDelay.snap();
            double longest = 0.0;
            for (int k = 0; k < MultiTapBandDelay::numTaps; ++k)
                longest = std::max (longest, tapDelay.getCurrentDelay (k));
            tapDelay.clearRecent (reach (longest));
        }
        else
        {
            foldDelay.snap();
            foldDelay.clearRecent (reach (foldDelay.getCurrentDelay()));
        }
        feedbackMemory[0] = feedbackMemory[1] = 0.0f;
    }

    FadeGoal fade;
    if (s.fastPath)
    {
        fade.share = kernelShare->read();
        fade.dir = s.fadeDir;
        fade.fixed = s.fadeTarget;
    }

    // Steady: no fade, as a band is nearly always.
    const bool steady = fade.isConstantOne() && slotFade == 1.0f;
    const int family = tapsNow ? (s.shapeFoldAmount >= 0.0f ? familyNotch : familyBell) : familySplit;

    // A plain bell's or a shelf's late fold without feedback plays as an all-pass cascade on the chain
    // when its design allows (FoldDispersion); otherwise, or while one hands over to the other, by the
    // delayed sub-bands or the shelf's moved half.
    takeDispersion();
    const bool shelf = s.filterType == BandFilterNetwork::lowShelf || s.filterType == BandFilterNetwork::highShelf;
    const bool late = tapsNow ? s.subDelay[1] > s.latencyMs : s.delayMs > s.latencyMs;
    const bool dispersible = family == familyBell || shelf;
    const bool dispersedNow = dispersionWanted && dispersible && s.feedback <= 0.0f && late && network.isDispersionActive();
    if (dispersible && (dispersedNow || dispersionMix > 0.0f))
    {
        dispersionTarget = dispersedNow ? 1.0f : 0.0f;
        const int mode = dispersedNow && dispersionMix >= 1.0f ? modeDispersed : modeBoth;
        const bool stereo = numChannels > 1;
        if (s.feedback > 0.0f)
        {
            if (family == familyBell)
                stereo ? smoothFoldLoopFor<familyBell, 2, true, modeBoth> (steady, s, fade, in, chain, numSamples)
                       : smoothFoldLoopFor<familyBell, 1, true, modeBoth> (steady, s, fade, in, chain, numSamples);
            else
                stereo ? smoothFoldLoopFor<familySplit, 2, true, modeBoth> (steady, s, fade, in, chain, numSamples)
                       : smoothFoldLoopFor<familySplit, 1, true, modeBoth> (steady, s, fade, in, chain, numSamples);
            return;
        }
        switch ((family == familyBell ? 0 : 4) + (stereo ? 2 : 0) + (mode == modeDispersed ? 1 : 0))
        {
            case 0: smoothFoldLoopFor<familyBell, 1, false, modeBoth> (steady, s, fade, in, chain, numSamples); break;
            case 1: smoothFoldLoopFor<familyBell, 1, false, modeDispersed> (steady, s, fade, in, chain, numSamples); break;
            case 2: smoothFoldLoopFor<familyBell, 2, false, modeBoth> (steady, s, fade, in, chain, numSamples); break;
            case 3: smoothFoldLoopFor<familyBell, 2, false, modeDispersed> (steady, s, fade, in, chain, numSamples); break;
            case 4: smoothFoldLoopFor<familySplit, 1, false, modeBoth> (steady, s, fade, in, chain, numSamples); break;
            case 5: smoothFoldLoopFor<familySplit, 1, false, modeDispersed> (steady, s, fade, in, chain, numSamples); break;
            case 6: smoothFoldLoopFor<familySplit, 2, false, modeBoth> (steady, s, fade, in, chain, numSamples); break;
            default: smoothFoldLoopFor<familySplit, 2, false, modeDispersed> (steady, s, fade, in, chain, numSamples); break;
        }
        return;
    }
    // Not heard any more (and not wanted): the cascade goes, and a later fold starts it afresh.
    if (network.isDispersionActive() && ! dispersionWanted)
        network.clearDispersion();

    const int variant = family * 4 + (numChannels > 1 ? 2 : 0) + (s.feedback > 0.0f ? 1 : 0);
    switch (variant)
    {
        case 0: smoothFoldLoopFor<familyBell, 1, false> (steady, s, fade, in, chain, numSamples); break;
        case 1: smoothFoldLoopFor<familyBell, 1, true> (steady, s, fade, in, chain, numSamples); break;
        case 2: smoothFoldLoopFor<familyBell, 2, false> (steady, s, fade, in, chain, numSamples); break;
        case 3: smoothFoldLoopFor<familyBell, 2, true> (steady, s, fade, in, chain, numSamples); break;
        case 4: smoothFoldLoopFor<familyNotch, 1, false> (steady, s, fade, in, chain, numSamples); break;
        case 5: smoothFoldLoopFor<familyNotch, 1, true> (steady, s, fade, in, chain, numSamples); break;
        case 6: smoothFoldLoopFor<familyNotch, 2, false> (steady, s, fade, in, chain, numSamples); break;
        case 7: smoothFoldLoopFor<familyNotch, 2, true> (steady, s, fade, in, chain, numSamples); break;
        case 8: smoothFoldLoopFor<familySplit, 1, false> (steady, s, fade, in, chain, numSamples); break;
        case 9: smoothFoldLoopFor<familySplit, 1, true> (steady, s, fade, in, chain, numSamples); break;
        case 10: smoothFoldLoopFor<familySplit, 2, false> (steady, s, fade, in, chain, numSamples); break;
        default: smoothFoldLoopFor<familySplit, 2, true> (steady, s, fade, in, chain, numSamples); break;
    }
}

template <int channels, int mode>
void BandSlot::disperseChain (const float* source, float* shaped, float (*folds)[foldChunk], int j) noexcept
{
    // The late fold as an all-pass cascade on `source`, the chain after the band's curve; while it hands
    // over, mixed with `shaped` and the fold the band plays by delay.
    double left = source[0], right = channels > 1 ? source[1] : 0.0;
    network.disperse (left, right);
    const float dispersed[2] = { (float) left, (float) right };
    if constexpr (mode == modeBoth)
    {
        dispersionMix += (dispersionTarget - dispersionMix) * a4;
        if (std::abs (dispersionTarget - dispersionMix) < 1.0e-5f)
            dispersionMix = dispersionTarget;
        for (int c = 0; c < channels; ++c)
        {
            shaped[c] += dispersionMix * (dispersed[c] - shaped[c]);
            folds[c][j] *= 1.0f - dispersionMix;
        }
    }
    else
    {
        for (int c = 0; c < channels; ++c)
        {
            shaped[c] = dispersed[c];
            folds[c][j] = 0.0f;
        }
    }
}

template <int family, int channels, bool withFeedback, int mode>
void BandSlot::smoothFoldLoopFor (bool steady, const SlotSettings& s, const FadeGoal& fade, const float* const* in,
                                  float* const* chain, int numSamples) noexcept
{
    if (steady)
        smoothFoldLoop<family, channels, withFeedback, true, mode> (s, fade, in, chain, numSamples);
    else
        smoothFoldLoop<family, channels, withFeedback, false, mode> (s, fade, in, chain, numSamples);
}

template <int family, int channels, bool withFeedback, bool steady, int mode>
void BandSlot::smoothFoldLoop (const SlotSettings& s, const FadeGoal& fade, const float* const* in, float* const* chain,
                               int numSamples) noexcept
{
    // Two passes per chunk. Sample by sample: the recursive part, the band's aligned part on the chain,
    // and the fold. Then over the chunk, four samples at a time: the fold through its limiter, and
    // both into the chain. Only the feedback path needs its tanh inside the recursion. The limiter
    // bounds the fold when feedback or a loud input push it; the aligned part is the EQ itself and is
    // never limited.
    //
    // In serial routing `in`, `chain` and `add` are one buffer: each sample is read before the chain
    // is written, after the chunk.
    constexpr int chunk = foldChunk;
    alignas (16) float folds[2][chunk];
    alignas (16) float chainBefore[2][chunk], chainAfter[2][chunk];
    alignas (16) float fades[chunk], inChainShares[chunk];

    const float feedback = withFeedback ? s.feedback : 0.0f;
    const float gainTarget = s.gainMinusOne;
    const float foldTarget = std::max (s.shapeFoldAmount, 0.0f);
    // 0 at fold 0, 1 from a fold of 2 ms: the same ramp a cut's or notch's fold amount follows.
    const float weightTarget = fastmath::clampf (std::abs (s.delayMs - s.latencyMs) * 0.5f, 0.0f, 1.0f);
    if (std::abs (weightTarget - foldWeight) < 1.0e-6f)
        foldWeight = weightTarget;
    const bool weightMoves = foldWeight != weightTarget;
    float e[2] = { 0.0f, 0.0f };

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);
        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            gainSmoothed += (gainTarget - gainSmoothed) * a4;
            foldAmount += (foldTarget - foldAmount) * a4;
            if constexpr (! steady)
                slotFade += (fade.at (i) - slotFade) * a5;
            if (weightMoves)
                foldWeight += (weightTarget - foldWeight) * a4;
            const float g = 1.0f + gainSmoothed;
            network.glide();

            float x[2], chainIn[2], shaped[2], aligned[2] = { 0.0f, 0.0f };
            for (int c = 0; c < channels; ++c)
            {
                x[c] = in[c][i];
                chainIn[c] = chain[c][i];
            }

            if constexpr (family == familySplit)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const float moved = foldDelay.writeRead (c, x[c] + feedback * feedbackMemory[c]);
                    aligned[c] = alignDelay.writeRead (c, x[c]);
                    const auto out = network.split (c, moved, aligned[c], chainIn[c], g, foldAmount, foldWeight);
                    shaped[c] = out.shaped;
                    folds[c][j] = out.v;
                    e[c] = out.e;
                }
                foldDelay.advance();
                if constexpr (mode != modeTaps)
                {
                    // A shelf's split turns the chain's phase at its corner for the moved half; the
                    // cascade plays the shelf's curve alone (the split keeps running, ready to take
                    // over again).
                    float curve[2];
                    for (int c = 0; c < channels; ++c)
                        curve[c] = network.shelfChain (c, chainIn[c]);
                    disperseChain<channels, mode> (curve, shaped, folds, j);
                }
            }
            else
            {
                float xa[2];
                Float4 taps[2];
                for (int c = 0; c < channels; ++c)
                    xa[c] = x[c] + feedback * feedbackMemory[c];
                tapDelay.processFrame (xa, channels, taps);
                for (int c = 0; c < channels; ++c)
                    aligned[c] = alignDelay.writeRead (c, x[c]);
                if constexpr (family == familyBell)
                {
                    network.shapeChain (channels, chainIn, shaped);
                    // The sub-bands run even while the cascade plays alone, so that they are ready
                    // to take over again, whenever that is.
                    for (int c = 0; c < channels; ++c)
                        network.bellFold (c, taps[c], aligned[c] + foldWeight * (chainIn[c] - aligned[c]), g,
                                          folds[c][j], e[c]);
                    if constexpr (mode != modeTaps)
                        disperseChain<channels, mode> (shaped, shaped, folds, j);
                }
                else
                {
                    // A notch's magnitude stays in the kernel: the chain passes untouched.
                    for (int c = 0; c < channels; ++c)
                    {
                        shaped[c] = chainIn[c];
                        network.notch (c, taps[c], foldAmount, folds[c][j], e[c]);
                    }
                }
            }
            alignDelay.advance();

            if constexpr (withFeedback)
            {
                Float4 t {};
                t[0] = e[0];
                if constexpr (channels > 1)
                    t[1] = e[1];
                t = fastmath::tanh4 (t);
                for (int c = 0; c < channels; ++c)
                    feedbackMemory[c] = t[c];
            }

            // Kept in the chunk, and written to the chain after it: a store through the buffers here
            // would make the compiler assume the slot's own state could have changed.
            for (int c = 0; c < channels; ++c)
                chainAfter[c][j] = shaped[c];
            if constexpr (! steady)
            {
                for (int c = 0; c < channels; ++c)
                    chainBefore[c][j] = chainIn[c];
                // While the kernel hands the band over, the two multiply: with the kernel holding a share
                // q = 1 - fade of the band, 1 + q (g - 1) at its centre, the slot's part of the band is
                // fade / (1 + q (g - 1)), so that their product is the band's g at its centre all along.
                // (Its flanks, where the band is weaker than g, depart a little for the crossfade's while.)
                inChainShares[j] = slotFade / std::max (1.0f + (1.0f - slotFade) * (g - 1.0f), 1.0e-6f);
                fades[j] = slotFade;
            }
        }

        const int padded = (count + 3) & ~3;
        for (int j = count; j < padded; ++j)
        {
            folds[0][j] = folds[1][j] = 0.0f;
            chainBefore[0][j] = chainBefore[1][j] = chainAfter[0][j] = chainAfter[1][j] = 0.0f;
            fades[j] = inChainShares[j] = 0.0f;
        }
        for (int c = 0; c < channels; ++c)
        {
            // The fold through its limiter, which is the identity up to 1, where a fold at a normal
            // level always is: only a group of four with a louder (or non-finite) sample pays for the
            // knee.
            for (int j = 0; j < padded; j += 4)
                if (const Float4 v = load4 (&folds[c][j]); ! allWithin4 (v, 1.0f))
                    store4 (&folds[c][j], limitContribution (v));

            // The chain's samples of this chunk: the band's aligned part, and the fold joining the chain
            // here, so that the bands after this one shape the moved region as they shape the rest
            // (the region left the chain here too). Under the chain's ceiling, four samples at a time.
            float* mixed = chainAfter[c];
            if constexpr (steady)
                for (int j = 0; j < padded; ++j)
                    mixed[j] += folds[c][j];
            else
                for (int j = 0; j < padded; ++j)
                    mixed[j] = chainBefore[c][j] + inChainShares[j] * (mixed[j] - chainBefore[c][j])
                               + fades[j] * folds[c][j];
            for (int j = 0; j < padded; j += 4)
                if (const Float4 v = load4 (mixed + j); ! allWithin4 (v, chainKnee))
                    store4 (mixed + j, softCeiling (v, chainKnee, chainRoom));
            std::copy (mixed, mixed + count, chain[c] + start);
        }
    }

    network.endBlock();

    // Without feedback the memory is only needed when feedback starts: keep it current per block.
    if constexpr (! withFeedback)
    {
        Float4 t {};
        t[0] = e[0];
        t[1] = e[1];
        t = fastmath::tanh4 (t);
        for (int c = 0; c < channels; ++c)
            feedbackMemory[c] = t[c];
    }
}
} // namespace varneq
