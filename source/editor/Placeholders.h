#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Areas the content lays out for panels that are not built yet. They hold their place in the layout
// and the z-order, draw a plain frame, and keep the little state the content already talks to.

// Where the modulation section goes, in the footer: its caption only.
class ModulationArea : public juce::Component
{
public:
    ModulationArea();
    void paint (juce::Graphics&) override;
};
