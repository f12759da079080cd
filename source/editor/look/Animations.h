#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's three animation recipes (all through the desktop's ComponentAnimator) and the knob
// pointer glow that panels' timers advance.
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

// Moves the knob's "ptrGlow" property 45 % of the way to 1 while a mouse button is down on it and to
// 0 otherwise; stores and repaints only when it moved by more than 0.005. Returns whether it did.
bool updatePtrGlow (juce::Slider& knob);
