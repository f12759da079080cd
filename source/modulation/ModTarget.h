#pragma once

#include <juce_core/juce_core.h>

namespace varneq
{
// What an assignment's target string names, resolved once when the assignment list changes, so
// that the control tick and the band snapshots compare small records instead of strings.
//
// A string resolves only when it is exactly what the engine itself spells: a band parameter
// "b<slot>_<name>" (slot 0..19 without leading zeros), a global parameter identifier ("outGain",
// "mix", "macro1"...), an LFO rate "grate0".."grate4", a follower time "envatk0".."envatk2" or
// "envrel0".."envrel2". Anything else is kept (the state and the matrix show it) but moves nothing.
struct ModTarget
{
    enum class Kind : unsigned char
    {
        none,
        band,            // index: params::BandParam of band `band`
        global,          // index: params::Global (the macros included)
        lfoRate,         // index: LFO 0..4
        followerAttack,  // index: follower 0..2
        followerRelease  // index: follower 0..2
    };

    Kind kind = Kind::none;
    int band = -1;
    int index = -1;
    // The source that would modulate itself if it served as this target's auxiliary source: the
    // macro a "macroN" target moves, the LFO of a "grateN", the follower of an "envatkN"/"envrelN".
    // Read from the string's prefix and trailing number, so it applies to near-misses such as
    // "macro01" too; -1 when there is none.
    int selfSource = -1;
    bool resolved = false; // made by resolve(), not default-constructed

    static ModTarget resolve (const juce::String& target);

    bool is (Kind k, int i) const noexcept { return kind == k && index == i; }
    bool isBand (int b, int p) const noexcept { return kind == Kind::band && band == b && index == p; }

    bool operator== (const ModTarget& other) const noexcept
    {
        return kind == other.kind && band == other.band && index == other.index && selfSource == other.selfSource
               && resolved == other.resolved;
    }
    bool operator!= (const ModTarget& other) const noexcept { return ! operator== (other); }
};
} // namespace varneq
