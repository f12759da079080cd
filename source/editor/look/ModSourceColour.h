#pragma once

#include "editor/look/VarnColours.h"

// The one colour of each modulation source, used by chips, rings, menus and the matrix: twelve
// colours per skin, each clearly apart from the other sources and from the skin's band colours. Any
// other number (a stored state may hold one) gets the colour of LFO 1.
juce::Colour modSourceColour (const varncolours::Skin&, int source);

namespace varneq::modnames
{
// "LFO 1".."LFO 5", "Macro 1".."Macro 4", "Env 1".."Env 3"; "?" for a number that is no source.
juce::String shortSourceName (int source);
// The division names of the LFO sync steps 1..11 ("8/1" .. "1/128"); empty outside that range.
juce::String divisionName (int sync);
} // namespace varneq::modnames
