#pragma once

#include "editor/look/VarnColours.h"
#include "editor/modulation/ModulationLive.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The editor's look: one drawing vocabulary for buttons, knobs, value cells, combo boxes, popup
// items and tooltips. The content owns two of them, the main look (the display and its floating
// panels) and the chrome look (header, footer and their controls); `chrome` picks the colour family
// and a few shape details. Components ask for special drawings through their property sets:
//   "danger", "flat", "segTab" (1 left, 3 right, else middle), "accentPill"      button backgrounds
//   "undoIcon", "redoIcon", "lockIcon", "routeIcon", "gearIcon", "footArrow", "menu"  button faces
//   "cell", "warnText" (bool), "centreLabel"                                      rotary sliders
//   "bandItems" (set by banditems::mark)  combo boxes and popup menu targets: icons by item id
// A knob's modulated arc and pointer glow come from the content's live values (setLiveValues).
// Every colour comes from the skin the look is given (its editor's own, which outlives it); popup
// menus shown with the look take their palette from it too.
class VarnLNF : public juce::LookAndFeel_V4
{
public:
    // Sets the look's colour ids from `skin`.
    VarnLNF (const varncolours::Skin& skin, bool chromeLook);

    const varncolours::Skin& getSkin() const noexcept { return skin; }
    bool isChrome() const noexcept { return chrome; }

    // The live values the knobs drawn by this look show (the content's own table). Without one a
    // knob shows no modulation and its pointer glows while it is held.
    void setLiveValues (ModulationLive* table) noexcept { live = table; }
    // The live values of the look `c` is drawn with, when that is a VarnLNF that has them.
    static ModulationLive* liveValuesOf (juce::Component& c) noexcept;

    // Text never shows smaller than kMinTextPixels on screen, however far the editor is scaled down:
    // the content tells its looks how many screen pixels one of its units takes, and every font a
    // look hands out is at least kMinTextPixels / that tall (in the content's units). At full size
    // and above the floor lies below every size the editor uses.
    static constexpr float kMinTextPixels = 9.0f;
    void setPixelsPerUnit (float pixelsPerUnit) noexcept;
    float getMinTextHeight() const noexcept { return minTextHeight; }
    // The editor's family (varnfonts) at `height`, raised to the floor.
    juce::Font bold (float height) const;
    juce::Font medium (float height) const;
    // The same for the look `c` is drawn with (the asked height when that is not a VarnLNF).
    static juce::Font boldFor (juce::Component& c, float height);
    static juce::Font mediumFor (juce::Component& c, float height);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool over, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool over, bool down) override;
    // Where and in what font a control's text is drawn.
    struct PlacedText
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<float> area;
        juce::Justification justification;
    };
    // A text button's text; nothing for a button that shows an icon.
    std::optional<PlacedText> buttonText (juce::TextButton&);
    // The value a value cell ("cell") or a bar slider shows inside `bounds`; nothing for other sliders.
    std::optional<PlacedText> sliderText (juce::Slider&, juce::Rectangle<float> bounds);
    // Items of a menu marked as holding band shapes or fold modes (banditems) carry the icon their id
    // stands for; every other item is drawn plainly.
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    // Items in a colour of their own (modulation sources): readable on the menu's background when
    // enabled; plainly greyed, without their colour, when not.
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    // A box's text runs up to its chevron.
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    // The family in the plain style at the label's own height (raised to the floor), set smaller,
    // down to the floor, when the text would not fit its width: never squeezed sideways or cut.
    juce::Font getLabelFont (juce::Label&) override;
    // The lines a label shows: its text on one line, or, for a label with property "wordAbove", its
    // first word on a line above the rest ("OUT" over "-3.0 dB").
    static juce::StringArray labelLines (const juce::Label&);
    void drawLabel (juce::Graphics&, juce::Label&) override;
    // `font`, set smaller (not below the floor) until the widest of `lines` fits `room`.
    juce::Font fitted (juce::Font font, const juce::StringArray& lines, float room) const;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    // Tooltips wrap at this width.
    static constexpr float kTooltipWidth = 320.0f;
    static juce::TextLayout tooltipLayout (const juce::String& text);
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Questions the editor asks in a window of its own: the panel's card, the skin's type, and a
    // round mark that sits wholly inside the card.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // The typed value entry (ValueEntry): its box (the text editor inside draws only its text) with the
    // units it takes as a hint under it, outlined in the accent colour, or in `danger` while the text
    // does not read as a value; the text editor's font and colours to match.
    void drawValueEntry (juce::Graphics&, juce::Rectangle<float> box, juce::Rectangle<float> hintArea,
                         const juce::String& hint, bool invalid);
    void styleValueEntryText (juce::TextEditor&, bool invalid);
    // The value a knob shows while it is dragged, in a pill beside it.
    void drawValueBubble (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text);
    // A value shown with its unit that a click opens for typing (ValueField).
    void drawValueField (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, bool over);

private:
    void drawValueCell (juce::Graphics&, int x, int y, int w, int h, float pos, juce::Slider&);
    void drawKnob (juce::Graphics&, int x, int y, int w, int h, float pos, float a0, float a1, juce::Slider&);
    // Draws the button's icon when one of the icon properties is set; false when the button shows text.
    bool drawButtonIcon (juce::Graphics&, juce::TextButton&, bool over, bool down);

    const varncolours::Skin& skin;
    const bool chrome;
    ModulationLive* live = nullptr;
    float minTextHeight = kMinTextPixels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnLNF)
};
