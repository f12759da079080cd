#pragma once

#include "control/BandControl.h"
#include "dsp/BandView.h"
#include "modulation/ModulationModel.h"
#include "params/ParameterCache.h"

namespace varneq
{
// One band read once: the snapshot the editor sees (BandView) plus the values only the band control
// needs. Built from the live parameters and one set of modulation sums, so every value of a band
// at one moment agrees with every other.
struct BandSnapshot
{
    BandView view;
    float rangeMs = 5.0f, rangeHz = 50.0f; // the custom range values as set
    float lfoRateMod = 0.25f, lfoDepthMod = 0.0f, fbMod = 0.0f;
    double timeModSum = 0.0; // sum over the band's fold-time assignments

    // Reads band `band`'s parameters and applies `sums`. The fold times (requested, effective,
    // early-blocked) wait for resolveFoldTime, once the band's own LFO has moved; the slot readings
    // (display frequency, runaway level) for readSlot.
    void read (const ParameterCache& parameters, int band, const ModulationSums& sums);

    // The fold time after the band's LFO offset and its time modulation, clamped to the fold range,
    // and what the routing lets it do: with serial routing or zero latency a Time fold cannot go early.
    void resolveFoldTime (float lfoTimeOffset, bool earlyFoldsImpossible) noexcept;

    // What the band's slot publishes for the editor: a Brownian band's drift and a Runaway Res
    // band's level.
    void readSlot (float driftOctaves, float runawayLevel) noexcept;

    // The band control's inputs at one tick.
    BandInputs controlInputs (bool anyAssignments, int automationCount) const noexcept;
};
} // namespace varneq
