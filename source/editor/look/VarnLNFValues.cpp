// The look's drawings of typed values: the entry box, the value shown while a knob is dragged, and the
// field that opens the entry.
#include "editor/look/VarnLNF.h"

#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"

using namespace varncolours;

namespace
{
// Black or white at the given alpha (0..255), used for the shadows and the top sheen.
juce::Colour black (juce::uint8 alpha) { return juce::Colour (0xff000000).withAlpha (alpha); }
juce::Colour white (juce::uint8 alpha) { return juce::Colour (0xffffffff).withAlpha (alpha); }

// A face like the value cells': b lightened towards the top, darkened towards the bottom.
void fillFace (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour b, float corner)
{
    // Both gradient points have x = 0, so the blend runs straight down from r's top to its bottom,
    // wherever r sits horizontally.
    g.setGradientFill (juce::ColourGradient (lightened (b, 100.0f / 109.0f), 0.0f, r.getY(), scaled (b, 10.0f / 11.0f),
                                             0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);
}
} // namespace

void VarnLNF::drawValueEntry (juce::Graphics& g, juce::Rectangle<float> box, juce::Rectangle<float> hintArea,
                              const juce::String& hint, bool invalid)
{
    // When chrome is set, the entry box takes the popup background; otherwise it takes the header
    // colour.
    const auto face = chrome ? skin.popupBg : skin.header;
    const auto edge = invalid ? skin.danger : skin.accentA;

    // The drop shadow is fainter (0x26) on light chrome and stronger (0x66) otherwise, and it is
    // drawn 2 px below the box.
    g.setColour (black (chrome && ! skin.chromeIsDark ? 0x26 : 0x66));
    g.fillRoundedRectangle (box.translated (0.0f, 2.0f), 5.0f);
    fillFace (g, box, face, 5.0f);
    g.setColour (white (0x0b));
    // A faint 2 px sheen along the top, inset 3 px on each side; the width is clamped at 0 for
    // boxes narrower than 6 px.
    g.fillRoundedRectangle (box.getX() + 3.0f, box.getY(), juce::jmax (box.getWidth() - 6.0f, 0.0f), 2.0f, 1.0f);
    g.setColour (edge);
    // Reducing by 0.7 keeps the 1.4 px stroke inside the box.
    g.drawRoundedRectangle (box.reduced (0.7f), 5.0f, 1.4f);

    if (hint.isEmpty() || hintArea.isEmpty())
        return;
    const auto font = medium (10.5f);
    // The pill is the text width plus 12 px of padding, capped at the hint area's width; e.g. a 40
    // px hint in a 100 px area gives a 52 px pill centred in that area.
    const float w = juce::jmin (hintArea.getWidth(), font.getStringWidthFloat (hint) + 12.0f);
    const auto pill = hintArea.withSizeKeepingCentre (w, hintArea.getHeight());
    g.setColour (face.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (pill, pill.getHeight() / 2.0f);
    g.setColour (chrome ? skin.chromeDim : skin.textMid);
    g.setFont (font);
    g.drawText (hint, pill, juce::Justification::centred, true);
}

void VarnLNF::styleValueEntryText (juce::TextEditor& editor, bool invalid)
{
    // Every editor colour except the text, the selection and the caret is made transparent, so the
    // box drawn by drawValueEntry shows through; invalid text takes the danger colour.
    const auto text = invalid ? skin.danger : (chrome ? skin.chromeText : skin.textBright);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, text);
    editor.setColour (juce::TextEditor::highlightedTextColourId, text);
    editor.setColour (juce::TextEditor::highlightColourId, skin.accentA.withAlpha ((juce::uint8) 0x59));
    editor.setColour (juce::CaretComponent::caretColourId, skin.accentA);
    // setFont covers text typed from now on; applyFontToAllText restyles the text already in the
    // editor.
    editor.setFont (medium (14.0f));
    editor.applyFontToAllText (medium (14.0f), true);
}

void VarnLNF::drawValueBubble (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text)
{
    const auto face = chrome ? skin.popupBg : skin.header;
    g.setColour (black (chrome && ! skin.chromeIsDark ? 0x1f : 0x4c));
    // A corner radius of half the height gives round ends; the shadow sits 1.5 px below.
    g.fillRoundedRectangle (area.translated (0.0f, 1.5f), area.getHeight() / 2.0f);
    g.setColour (face);
    g.fillRoundedRectangle (area, area.getHeight() / 2.0f);
    g.setColour (chrome ? skin.chromeBorder : skin.gridLine);
    // Reducing by 0.5 centres the 1 px border on pixels inside the area.
    g.drawRoundedRectangle (area.reduced (0.5f), area.getHeight() / 2.0f, 1.0f);
    g.setColour (chrome ? skin.chromeText : skin.textBright);
    g.setFont (medium (12.0f));
    g.drawText (text, area, juce::Justification::centred, true);
}

void VarnLNF::drawValueField (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool over)
{
    auto b = chrome ? skin.btnBase : skin.panel;
    // On hover the base colour is lightened before the face gradient is made from it.
    if (over)
        b = lightened (b, 10.0f / 11.0f);
    fillFace (g, area, b, 4.0f);
    g.setColour (over ? skin.textDim : skin.gridLine);
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (chrome ? skin.chromeText : skin.textBright);
    g.setFont (medium (12.0f));
    // The text stays on one line with 3 px side padding, and it may be squeezed to 75% of its
    // width before it is cut.
    g.drawFittedText (text, area.reduced (3.0f, 0.0f).toNearestInt(), juce::Justification::centred, 1, 0.75f);
}
