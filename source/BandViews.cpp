// Band snapshots: what every editor panel and the kernel check read about the bands.

#include "PluginProcessor.h"

using namespace varneq;

namespace
{
// Fold range R as the snapshot shows it: Transient and FFT folds are amounts from -1 to 1.
float snapshotRange (const BandView& v, float rangeMs, float rangeHz)
{
    // Transient and FFT folds use a range of 1, so their fold time is clamped below as an amount
    // from -1 to 1; every other mode takes its range from BandControl::foldRange with the ms and
    // Hz settings.
    if (v.foldMode == params::foldTransient || v.foldMode == params::foldFft)
        return 1.0f;
    return BandControl::foldRange (v.foldMode, v.rangeIndex, rangeMs, rangeHz);
}
} // namespace

void VarnEQProcessor::getBandViews (BandView* out) const
{
    using namespace params;
    // With zero latency or serial routing on, a Time fold cannot reach ahead of the signal; this
    // flag decides below whether negative Time-fold times are held at zero.
    const bool earlyFoldsImpossible = pZeroLat->load() > 0.5f || pBandsSerial->load() > 0.5f;
    // Without any assignment, each modulated value equals its plain value and the lookups are
    // skipped.
    const bool modulated = ! modulation.assignments().empty();

    for (int b = 0; b < kNumBands; ++b)
    {
        auto& v = out[b];
        v.used = bandValue (b, used) > 0.5f;
        v.on = bandValue (b, on) > 0.5f;
        v.freq = bandValue (b, freq);
        v.gain = bandValue (b, gain);
        v.q = bandValue (b, q);
        v.time = bandValue (b, params::time);
        v.shape = (int) bandValue (b, shape);
        v.rangeIndex = (int) bandValue (b, range);
        v.lfoWave = (int) bandValue (b, lfoWave);
        v.lfoRate = bandValue (b, lfoRate);
        v.lfoDepth = bandValue (b, lfoDepth);
        v.aux1 = bandValue (b, aux1);
        v.aux2 = bandValue (b, aux2);
        v.foldMode = (int) bandValue (b, foldMode);
        v.parallel = bandValue (b, parallel) > 0.5f;
        v.smoothFold = bandValue (b, smoothFold) > 0.5f;
        v.fb = bandValue (b, fb);

        const float rangeMsValue = bandValue (b, rangeMs);
        const float rangeHzValue = bandValue (b, rangeHz);
        v.range = snapshotRange (v, rangeMsValue, rangeHzValue);
        if (v.foldMode == foldFft)
            v.fftSize = 1 << BandControl::fftOrder (v.rangeIndex, rangeHzValue);

        v.freqMod = modulated ? modulatedBandValue (b, "freq", v.freq) : v.freq;
        v.gainMod = modulated ? modulatedBandValue (b, "gain", v.gain) : v.gain;
        v.qMod = modulated ? modulatedBandValue (b, "q", v.q) : v.q;
        v.aux1Mod = modulated ? modulatedBandValue (b, "aux1", v.aux1) : v.aux1;
        v.aux2Mod = modulated ? modulatedBandValue (b, "aux2", v.aux2) : v.aux2;

        // Time modulation moves the fold by up to twice the range per unit of depth.
        const double timeSum = modulated ? modulation.modulationSum (bandParamID (b, "time")) : 0.0;
        // Example: a time modulation sum of 0.25 on a range of 10 gives an offset of 5.
        const double offset = 2.0 * timeSum * v.range;
        const double requested = v.time + bandLfoTimeOffset[(size_t) b].load() + offset;
        // Example: time 8 plus offset 5 on a range of 10 is clamped to 10.
        v.requestedTime = (float) juce::jlimit ((double) -v.range, (double) v.range, requested);

        if (earlyFoldsImpossible)
        {
            const bool timeFold = v.foldMode == foldTime;
            // Only a request more than 0.01 below zero is flagged as blocked, but any non-positive
            // Time-fold request is held at 0, so -0.005 becomes 0 without a flag.
            v.earlyBlocked = timeFold && v.requestedTime < -0.01f;
            v.effectiveTime = timeFold && v.requestedTime <= 0.0f ? 0.0f : v.requestedTime;
        }
        else
        {
            v.earlyBlocked = false;
            v.effectiveTime = v.requestedTime;
        }

        const auto& slot = *slots[(size_t) b];
        // The drift is in octaves: a drift of 1 doubles the shown frequency and -1 halves it.
        v.displayFreq = v.shape == brownian ? v.freq * std::exp2 (slot.getDrift()) : v.freq;
        v.runawayLevel = slot.getRunawayLevel();
    }
}
