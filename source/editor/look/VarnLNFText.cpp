// The look's type: the smallest text it hands out at the editor's scale, texts set smaller (never
// squeezed or cut) to fit their room, and labels that show a word above the rest.
#include "editor/look/VarnLNF.h"

#include "editor/look/VarnFonts.h"

void VarnLNF::setPixelsPerUnit (float pixelsPerUnit) noexcept
{
    minTextHeight = pixelsPerUnit > 0.0f ? kMinTextPixels / pixelsPerUnit : kMinTextPixels;
}

juce::Font VarnLNF::bold (float height) const { return varnfonts::bold (juce::jmax (height, minTextHeight)); }
juce::Font VarnLNF::medium (float height) const { return varnfonts::medium (juce::jmax (height, minTextHeight)); }

juce::Font VarnLNF::boldFor (juce::Component& c, float height)
{
    auto* look = dynamic_cast<VarnLNF*> (&c.getLookAndFeel());
    return look != nullptr ? look->bold (height) : varnfonts::bold (height);
}

juce::Font VarnLNF::mediumFor (juce::Component& c, float height)
{
    auto* look = dynamic_cast<VarnLNF*> (&c.getLookAndFeel());
    return look != nullptr ? look->medium (height) : varnfonts::medium (height);
}

void VarnLNF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // drawComboBox strokes the chevron from 22 px before the right edge; the text stops 5 px short.
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - 28), juce::jmax (0, box.getHeight() - 2));
    label.setBorderSize ({ 1, 5, 1, 0 });
    label.setFont (getComboBoxFont (box));
}

juce::Font VarnLNF::fitted (juce::Font font, const juce::StringArray& lines, float room) const
{
    auto widest = [&font, &lines]
    {
        float w = 0.0f;
        for (const auto& line : lines)
            w = juce::jmax (w, font.getStringWidthFloat (line));
        return w;
    };
    // Widths do not scale exactly with the height (hinting, rounding), so step down until it fits.
    for (float w = widest(); w > room && room > 0.0f && font.getHeight() > minTextHeight; w = widest())
        font = font.withHeight (juce::jmax (minTextHeight, juce::jmin (font.getHeight() - 0.25f, font.getHeight() * room / w)));
    return font;
}

juce::StringArray VarnLNF::labelLines (const juce::Label& label)
{
    const auto text = label.getText().trim();
    const int space = text.indexOfChar (' ');
    if (! label.getProperties().contains ("wordAbove") || space < 0)
        return { text };
    return { text.substring (0, space), text.substring (space + 1).trim() };
}

// The family in the plain style, at the label's own height (15 for a label that never set a font).
juce::Font VarnLNF::getLabelFont (juce::Label& label)
{
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    return fitted (medium (label.getFont().getHeight()), labelLines (label), (float) area.getWidth());
}

void VarnLNF::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto lines = labelLines (label);
    if (lines.size() < 2 || label.isBeingEdited())
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f));
    g.setFont (getLabelFont (label));
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    const float lineHeight = area.getHeight() / (float) lines.size();
    const auto across = label.getJustificationType().getOnlyHorizontalFlags() | juce::Justification::verticallyCentred;
    for (int i = 0; i < lines.size(); ++i)
        g.drawText (lines[i], area.withY (area.getY() + lineHeight * (float) i).withHeight (lineHeight), across, false);
}
