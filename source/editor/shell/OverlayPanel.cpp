/*
 * Paints one of two full-window pages, chosen once at construction: a help card of text over a
 * translucent veil, or an about page with a star field, the logo, the title and a subtitle. The
 * constructor fills the public title and body for the help page only, and paintHelp draws them;
 * the about page paints its own fixed texts. A mouse press anywhere on the page hides the
 * component, and showing it again is up to whoever owns it.
 */
#include "editor/shell/OverlayPanel.h"

#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnPaths.h"

#ifndef VARNEQ_VERSION_STRING
 // A build that defines no version string shows "0.0.0" in the about subtitle.
 #define VARNEQ_VERSION_STRING "0.0.0"
#endif

OverlayPanel::OverlayPanel (const varncolours::Skin& s, bool about) : isAbout (about), skin (s)
{
    // The about page leaves title and body empty, because paintAbout never reads them.
    if (! isAbout)
    {
        title = helpTitle();
        body = helpBody();
    }
    // The page takes every click itself and its children take none, so any press reaches mouseDown
    // and closes it.
    setInterceptsMouseClicks (true, false);
}

juce::String OverlayPanel::helpTitle() { return "VARN EQ - the basics"; }

juce::String OverlayPanel::helpBody()
{
    // Each string becomes one paragraph, with a blank line between paragraphs; the last one tells
    // the reader how to close the page.
    return juce::StringArray {
        "It's an EQ where bands can also move stuff in TIME. That's the fold. Boost something, hold SHIFT and drag it "
        "sideways, listen.",
        "Click the curve to add a band. Drag it around. Wheel changes Q. Alt-click bypasses, delete deletes.",
        "The menus on each band pick its shape and fold mode. Try them all, some of them are not normal lol (the PAIN "
        "knob is honest).",
        "DRAW: sketch a curve right on the display. Draw a loop and the loop becomes a fold.",
        "The bottom row is modulation. Drag a + ball onto any knob: every LFO, macro and envelope follower has its own "
        "colour, on its tab, its chip and its rings. Drag the glowing ring to set how much.",
        "MIX, AUTO GAIN and friends live bottom right. The little lock keeps MIX put when you change presets.",
        "Hover anything for a tooltip, that's where the details are.",
        "click anywhere to close",
    }
        .joinIntoString ("\n\n");
}

juce::String OverlayPanel::aboutSubtitle()
{
    // The company name, the build's version and the tagline, joined by a separator that is given
    // as UTF-8 bytes.
    return juce::String ("BRASK SOUND") + juce::String::fromUTF8 (" \xc2\xb7 ") + "Version " + VARNEQ_VERSION_STRING
           + juce::String::fromUTF8 (" \xc2\xb7 ") + "world's least possible eq";
}

// Keeps a 20 px margin when the page is small, e.g. 800 x 300 gives a 620 x 260 card at (90, 20);
// on a page narrower than 40 px the width goes negative and is clamped to 0.
juce::Rectangle<int> OverlayPanel::cardBounds (int w, int h)
{
    const int cw = std::min (620, w - 40), ch = std::min (430, h - 40);
    return { (w - cw) / 2, (h - ch) / 2, std::max (0, cw), std::max (0, ch) };
}

void OverlayPanel::paint (juce::Graphics& g)
{
    if (isAbout)
        paintAbout (g);
    else
        paintHelp (g);
}

void OverlayPanel::mouseDown (const juce::MouseEvent&) { setVisible (false); }

void OverlayPanel::paintHelp (juce::Graphics& g)
{
    using namespace varncolours;
    // A partly transparent veil, so the editor stays faintly visible around the card.
    g.fillAll (atAlpha (skin.bg, 0x8c));

    const auto card = cardBounds (getWidth(), getHeight());
    const auto cardF = card.toFloat();
    g.setColour (skin.header);
    g.fillRoundedRectangle (cardF, 12.0f);
    g.setColour (skin.gridLine);
    // A half-pixel inset keeps the 1.2 px outline on the card's edge, and the clamps stop a
    // zero-sized card from giving a negative size.
    g.drawRoundedRectangle (cardF.getX() + 0.5f, cardF.getY() + 0.5f, std::max (0.0f, cardF.getWidth() - 1.0f),
                            std::max (0.0f, cardF.getHeight() - 1.0f), 12.0f, 1.2f);

    g.setColour (skin.textBright);
    g.setFont (varnfonts::bold (24.0f).withExtraKerningFactor (0.2f));
    g.drawText (title, card.getX() + 24, card.getY() + 18, card.getWidth() - 48, 32, juce::Justification::centredLeft, false);

    g.setColour (skin.textMid);
    g.setFont (varnfonts::medium (15.0f));
    // Up to 40 lines, with a minimum horizontal scale of 1.0 so long text wraps and is never
    // squeezed; it starts 60 px down, below the 32 px title row.
    g.drawFittedText (body, card.getX() + 24, card.getY() + 60, card.getWidth() - 48, card.getHeight() - 80,
                      juce::Justification::topLeft, 40, 1.0f);
}

void OverlayPanel::paintAbout (juce::Graphics& g)
{
    using namespace varncolours;
    const float w = (float) getWidth(), h = (float) getHeight();
    // Almost opaque, unlike the help veil.
    g.fillAll (atAlpha (skin.bg, 0xfb));

    // A fixed seed: the same sky at every opening.
    juce::Random random (24301);
    // 120 dots of 0.6 to 2.1 px at 5% to 25% opacity; about one in seven takes the accent colour.
    for (int i = 0; i < 120; ++i)
    {
        const float x = random.nextFloat() * w;
        const float y = random.nextFloat() * h;
        const float size = random.nextFloat() * 1.5f + 0.6f;
        const auto colour = random.nextInt (7) == 0 ? skin.accentA : juce::Colours::white;
        const float alpha = random.nextFloat() * 0.2f + 0.05f;
        g.setColour (colour.withAlpha (alpha));
        g.fillEllipse (x, y, size, size);
    }

    // Width 800 and height 500 give s = min(272, 260) = 260, so the box is 260 x 161.2 and its
    // bottom sits on the page's vertical centre at y = 250.
    const float s = std::min (0.34f * w, 0.52f * h);
    const juce::Rectangle<float> box (w / 2 - s / 2, h / 2 - 0.62f * s, s, 0.62f * s);
    const auto& logo = braskLogo();
    auto path = logo;
    // Scales the logo to fit the box while keeping its proportions, centred in it.
    path.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (logo.getBounds(), box));
    const auto bounds = path.getBounds();

    g.setColour (atAlpha (skin.accentA, 0x38));
    // A wide, faint stroke drawn before the fill leaves a glow around the logo's edge.
    g.strokePath (path, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setGradientFill (juce::ColourGradient (lightened (skin.accentA, 20.0f / 37.0f), 0.0f, bounds.getY(),
                                             scaled (skin.accentA, 20.0f / 21.0f), 0.0f, bounds.getBottom(), false));
    g.fillPath (path);
    // The title and subtitle are placed below the fitted logo's bottom, so they move with its
    // size.
    const int b = (int) bounds.getBottom();

    g.setColour (skin.textBright);
    g.setFont (varnfonts::bold (36.0f).withExtraKerningFactor (0.95f));
    // The box is 34 px wider than the page, so the centred title sits 17 px right of the page's
    // centre.
    g.drawText ("VARN EQ", juce::Rectangle<int> (0, b + 26, getWidth() + 34, 42), juce::Justification::centred, false);

    g.setColour (skin.textMid);
    g.setFont (varnfonts::bold (16.0f).withExtraKerningFactor (0.1f));
    g.drawText (aboutSubtitle(), juce::Rectangle<int> (0, b + 78, getWidth(), 22), juce::Justification::centred, false);

    g.setColour (skin.textDim);
    g.setFont (varnfonts::medium (14.0f));
    g.drawText ("click anywhere to close", juce::Rectangle<int> (0, getHeight() - 40, getWidth(), 18),
                juce::Justification::centred, false);
}
