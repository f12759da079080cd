/*
 * Makes the modulation area ignore the mouse and paints only its caption, left-aligned in a 120 by
 * 15 box eight pixels down.
 */
#include "editor/Placeholders.h"

#include "editor/VarnColours.h"
#include "editor/VarnFonts.h"

ModulationArea::ModulationArea()
{
    setComponentID ("modSection");
    setInterceptsMouseClicks (false, false);
}

void ModulationArea::paint (juce::Graphics& g)
{
    g.setColour (varncolours::chromeDim);
    g.setFont (varnfonts::bold (13.0f));
    g.drawText ("MODULATION", juce::Rectangle<int> (0, 8, 120, 15), juce::Justification::centredLeft, false);
}
