/*
 * Collects one band's parameters for a tick into its view and turns them into BandControl's
 * inputs. read takes plain values and, with the modulation sums, modulated ones. resolveFoldTime
 * then combines those with the LFO's time offset into the requested and effective fold time.
 * readSlot adds values taken from the slot. controlInputs copies the fields read into a
 * BandInputs, so read must come before it.
 */
#include "control/BandSnapshot.h"

#include <cmath>

namespace varneq
{
namespace
{
// Fold range R as the snapshot shows it: Transient and FFT folds are amounts from -1 to 1.
float snapshotRange (const BandView& v, float rangeMs, float rangeHz)
{
    // Here Transient has range 1, whereas BandControl::foldRange gives Transient the millisecond
    // presets.
    if (v.foldMode == params::foldTransient || v.foldMode == params::foldFft)
        return 1.0f;
    return BandControl::foldRange (v.foldMode, v.rangeIndex, rangeMs, rangeHz);
}
} // namespace

void BandSnapshot::read (const ParameterCache& parameters, int b, const ModulationSums& sums)
{
    using namespace params;
    const auto value = [&] (BandParam p) { return parameters.bandValue (b, p); };
    const auto modulated = [&] (BandParam p, float plain)
    { return parameters.modulatedBandValue (b, p, plain, sums.forBand (b, p)); };

    auto& v = view;
    // Switch parameters count as on above 0.5, and choice parameters are truncated by the int
    // cast.
    v.used = value (used) > 0.5f;
    v.on = value (on) > 0.5f;
    v.freq = value (freq);
    v.gain = value (gain);
    v.q = value (q);
    v.time = value (params::time);
    v.shape = (int) value (shape);
    v.rangeIndex = (int) value (range);
    v.lfoWave = (int) value (lfoWave);
    v.lfoRate = value (lfoRate);
    v.lfoDepth = value (lfoDepth);
    v.aux1 = value (aux1);
    v.aux2 = value (aux2);
    v.foldMode = (int) value (foldMode);
    v.parallel = value (parallel) > 0.5f;
    v.smoothFold = value (smoothFold) > 0.5f;
    v.fb = value (fb);

    rangeMs = value (params::rangeMs);
    rangeHz = value (params::rangeHz);
    v.range = snapshotRange (v, rangeMs, rangeHz);
    // fftSize is written only for FFT folds: range index 1 gives order 10, so 1024.
    if (v.foldMode == foldFft)
        v.fftSize = 1 << BandControl::fftOrder (v.rangeIndex, rangeHz);

    v.freqMod = modulated (freq, v.freq);
    v.gainMod = modulated (gain, v.gain);
    v.qMod = modulated (q, v.q);
    v.aux1Mod = modulated (aux1, v.aux1);
    v.aux2Mod = modulated (aux2, v.aux2);
    // These modulated values are kept outside the view and go only to controlInputs.
    lfoRateMod = modulated (lfoRate, v.lfoRate);
    lfoDepthMod = modulated (lfoDepth, v.lfoDepth);
    fbMod = modulated (fb, v.fb);
    timeModSum = sums.forBand (b, params::time);
}

void BandSnapshot::resolveFoldTime (float lfoTimeOffset, bool earlyFoldsImpossible) noexcept
{
    auto& v = view;
    // Time modulation moves the fold by up to twice the range per unit of depth.
    const double offset = 2.0 * timeModSum * v.range;
    const double requested = v.time + lfoTimeOffset + offset;
    v.requestedTime = (float) juce::jlimit ((double) -v.range, (double) v.range, requested);

    if (earlyFoldsImpossible)
    {
        const bool timeFold = v.foldMode == params::foldTime;
        // Only Time folds are blocked. Values between -0.01 and 0 become 0 without being reported
        // as blocked.
        v.earlyBlocked = timeFold && v.requestedTime < -0.01f;
        v.effectiveTime = timeFold && v.requestedTime <= 0.0f ? 0.0f : v.requestedTime;
    }
    else
    {
        v.earlyBlocked = false;
        v.effectiveTime = v.requestedTime;
    }
}

void BandSnapshot::readSlot (float driftOctaves, float runawayLevel) noexcept
{
    // Only brownian bands show drift: 1 octave of drift at 1000 Hz shows 2000 Hz.
    view.displayFreq = view.shape == params::brownian ? view.freq * std::exp2 (driftOctaves) : view.freq;
    view.runawayLevel = runawayLevel;
}

BandInputs BandSnapshot::controlInputs (bool anyAssignments, int automationCount) const noexcept
{
    const auto& v = view;
    BandInputs in;
    in.used = v.used;
    in.on = v.on;
    in.shape = v.shape;
    in.foldMode = v.foldMode;
    // BandInputs takes the range index, not the snapshot's range, because BandControl derives the
    // range itself.
    in.range = v.rangeIndex;
    in.lfoWave = v.lfoWave;
    in.rangeMs = rangeMs;
    in.rangeHz = rangeHz;
    in.parallel = v.parallel;
    in.smoothFold = v.smoothFold;
    in.fb = v.fb;
    in.freq = v.freq;
    in.gain = v.gain;
    in.q = v.q;
    in.time = v.time;
    in.aux2 = v.aux2;
    in.lfoDepth = v.lfoDepth;
    in.automationCount = automationCount;
    in.anyAssignments = anyAssignments;
    in.lfoDepthMod = lfoDepthMod;
    in.lfoRateMod = lfoRateMod;
    in.freqMod = v.freqMod;
    in.gainMod = v.gainMod;
    in.qMod = v.qMod;
    in.aux1Mod = v.aux1Mod;
    in.aux2Mod = v.aux2Mod;
    in.fbMod = fbMod;
    in.timeModSum = (float) timeModSum;
    return in;
}
} // namespace varneq
