/*
 * Post-load checks for fuzz targets. fail prints the message and a detail to stderr, then aborts,
 * which libFuzzer records as a crash with its input. require calls fail on a false condition.
 * checkUsable checks parameters, modulation rows, source values, LFOs and followers, then runs one
 * timer tick and checks the serial order and the global offsets the tick derives.
 */
#pragma once

// What every fuzz target checks after a load: the processor holds only usable values, and its
// message-thread tick runs on them.

#include "PluginProcessor.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varneq::fuzz
{
[[noreturn]] inline void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "fuzzer: %s %s\n", what, detail.toRawUTF8());
    // libFuzzer saves the input that led to an abort, so the failing input can be replayed.
    std::abort();
}

inline void require (bool condition, const char* what, const juce::String& detail = {})
{
    if (! condition)
        fail (what, detail);
}

inline void checkUsable (VarnEQProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Each parameter's plain value must be finite and lie between the ends of its normalisable
        // range.
        const float plain = processor.getParameterState().getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        require (std::isfinite (plain) && plain >= range.start && plain <= range.end, "parameter out of range",
                 ranged->paramID + "=" + juce::String (plain));
    }

    for (const auto& a : processor.getGrandAssigns())
    {
        require (std::isfinite (a.depth) && std::isfinite (a.auxAmt), "assignment not finite", a.param);
        // The effective depth is computed from a row, so a finite depth alone does not prove it
        // finite.
        require (std::isfinite (processor.effDepth (a)), "effective depth not finite", a.param);
    }
    // Covers the 16 source indices from -2 to 13.
    for (int s = -2; s < 14; ++s)
        require (std::isfinite (processor.grandValue (s)), "source value not finite");
    for (int k = 0; k < 5; ++k)
    {
        const auto& l = processor.getGrandLfo (k);
        // Each of the 5 LFOs must have a rate within 0.02..20, a sync index within 0..11 and table
        // entries within 0..1.
        require (l.rate.load() >= 0.02f && l.rate.load() <= 20.0f, "LFO rate");
        require (l.sync.load() >= 0 && l.sync.load() <= 11, "LFO sync");
        for (const auto& v : l.table)
            require (v.load() >= 0.0f && v.load() <= 1.0f, "LFO table");
    }
    for (int k = 0; k < 3; ++k)
    {
        const auto& f = processor.getEnvFollower (k);
        // Each of the 3 followers must have an attack within 0.001..1 and a release within
        // 0.05..5.
        require (f.attack.load() >= 0.001f && f.attack.load() <= 1.0f, "follower attack");
        require (f.release.load() >= 0.05f && f.release.load() <= 5.0f, "follower release");
    }
    require (std::isfinite (processor.modulatedBandValue (0, "gain", 0.0f)), "modulated band value");

    // The message-thread tick reads the serial order and the global modulation from the new state.
    processor.runTimerTick (juce::Time::getMillisecondCounter());
    std::array<bool, 20> seen {};
    for (int i = 0; i < 20; ++i)
    {
        const int slot = processor.getSerialOrder (i);
        // Twenty slots, each within 0..19 and none seen twice, must hold every index exactly once.
        require (slot >= 0 && slot < 20 && ! seen[(size_t) slot], "serial order is no permutation");
        seen[(size_t) slot] = true;
    }
    // The output gain offset must stay within ±18 dB.
    require (std::abs (processor.getOutGainModDb()) <= 18.0f, "output gain offset");
    require (std::isfinite (processor.getMixModSum()), "mix offset");
}
} // namespace varneq::fuzz
