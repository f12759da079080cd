#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look: one drawing vocabulary for buttons, knobs, value cells, combo boxes, popup
// items and tooltips. The content owns two of them, the main look (the display and its floating
// panels) and the chrome look (header, footer and their controls); `chrome` picks the colour family
// and a few shape details. Components ask for special drawings through their property sets:
//   "danger", "flat", "segTab" (1 left, 3 right, else middle), "accentPill"      button backgrounds
//   "undoIcon", "redoIcon", "lockIcon", "routeIcon", "gearIcon", "footArrow", "menu"  button faces
//   "cell", "warnText" (bool), "modNorm" (double), "ptrGlow" (double), "centreLabel"  rotary sliders
//   "bandItems" (set by banditems::mark)  combo boxes and popup menu targets: icons by item id
class VarnLNF : public juce::LookAndFeel_V4
{
public:
    explicit VarnLNF (bool chromeLook) : chrome (chromeLook) {}

    // Sets this look's colour ids from the current skin. A look whose skin changed is re-paletted
    // before use; the content builds fresh looks on every skin change.
    void applyPalette();

    bool isChrome() const noexcept { return chrome; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool over, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool over, bool down) override;
    // Items of a menu marked as holding band shapes or fold modes (banditems) carry the icon their id
    // stands for; every other item is drawn plainly.
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    void drawValueCell (juce::Graphics&, int x, int y, int w, int h, float pos, juce::Slider&);
    void drawKnob (juce::Graphics&, int x, int y, int w, int h, float pos, float a0, float a1, juce::Slider&);
    // Draws the button's icon when one of the icon properties is set; false when the button shows text.
    bool drawButtonIcon (juce::Graphics&, juce::TextButton&, bool over, bool down);

    const bool chrome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnLNF)
};
