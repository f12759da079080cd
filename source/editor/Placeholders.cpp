#include "editor/Placeholders.h"

#include "editor/VarnColours.h"
#include "editor/VarnFonts.h"

DisplayArea::DisplayArea()
{
    setComponentID ("display");
    setOpaque (true);
}

void DisplayArea::paint (juce::Graphics& g)
{
    g.fillAll (varncolours::bg);
    g.setColour (varncolours::gridLine);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}

void DisplayArea::setDrawMode (bool on)
{
    drawMode = on;
    setMouseCursor (on ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
}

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
