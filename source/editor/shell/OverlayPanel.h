#pragma once

#include "editor/look/VarnColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A full-window page over the editor: the help page (a card of text on a veil) or the about page
// (star field, logo, title). Any press on it hides it.
class OverlayPanel : public juce::Component
{
public:
    OverlayPanel (const varncolours::Skin&, bool about);

    juce::String title, body;
    const bool isAbout;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The help page's texts.
    static juce::String helpTitle();
    static juce::String helpBody();
    // The about page's subtitle, with this build's version.
    static juce::String aboutSubtitle();

    // The help card's bounds for a page of size w x h: at most 620 x 430, centred.
    static juce::Rectangle<int> cardBounds (int w, int h);

private:
    void paintHelp (juce::Graphics&);
    void paintAbout (juce::Graphics&);

    const varncolours::Skin& skin;
};
