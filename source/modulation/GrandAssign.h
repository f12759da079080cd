#pragma once

#include "modulation/ModTarget.h"

#include <juce_core/juce_core.h>

namespace varneq
{
// One modulation assignment: a source moving one target by a depth, optionally scaled by a second
// (auxiliary) source. Held by value, in insertion order.
struct GrandAssign
{
    int source = 0;      // source number 0..11 (others evaluate to 0)
    juce::String param;  // a parameter identifier or a pseudo-target ("grate0", "envatk1", ...)
    float depth = 0.5f;  // nominally -1..1
    int auxSrc = -1;     // source that adds to the depth, or -1 for none
    float auxAmt = 0.0f; // how much the auxiliary source adds, -1..1
    // What `param` names, filled in by the assignment list whenever it publishes rows (derived from
    // `param`, so not part of the comparison).
    ModTarget target;

    // An inactive assignment stays in the list (the matrix shows it) but contributes nothing.
    bool isActive() const noexcept { return depth != 0.0f || (auxSrc >= 0 && auxAmt != 0.0f); }

    bool operator== (const GrandAssign& other) const noexcept
    {
        return source == other.source && param == other.param && depth == other.depth && auxSrc == other.auxSrc
               && auxAmt == other.auxAmt;
    }
    bool operator!= (const GrandAssign& other) const noexcept { return ! operator== (other); }
};
} // namespace varneq
