#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's three animation recipes (all through the desktop's ComponentAnimator). The knob
// pointer glow lives with the other live values (editor/modulation/ModulationLive).
namespace varneq::anim
{
// Grows `c` from `start` to `final` (140 ms, fast start, soft end), starting partly transparent,
// then brings it to the front.
void zoomOpen (juce::Component& c, juce::Rectangle<int> start, juce::Rectangle<int> final);
// Fades a hidden component in where it is (130 ms); a visible one is just made opaque.
void fadeIn (juce::Component& c);
// Fades a visible component out through a proxy (150 ms) and hides it.
void fadeHide (juce::Component& c);
} // namespace varneq::anim
