// VarnLNF's button faces: the icons chosen by component properties, and plain button text.
#include "editor/look/VarnLNF.h"

#include "editor/look/VarnFonts.h"

namespace
{
// Only the presence of the property counts, not its value, so a property set to false still
// selects its drawing.
bool has (const juce::Component& c, const char* property) { return c.getProperties().contains (property); }

// Curved joins and rounded ends, shared by the undo/redo arc, the foot arrow and the menu chevron.
const juce::PathStrokeType roundStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Walks up the parent chain, so a button that is itself enabled still counts as disabled when any
// ancestor is.
bool enabledWithAncestors (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return false;
    return true;
}

void drawUndoRedo (juce::Graphics& g, float W, float H, bool redo, juce::Colour colour)
{
    // The arc sits in a box inset 7 px at the sides and 6 px at top and bottom, clamped to zero.
    // For example, a 30×24 button gives a 16×12 box and r = 0.48 × 12 = 5.76.
    const juce::Rectangle<float> box (7.0f, 6.0f, juce::jmax (W - 14.0f, 0.0f), juce::jmax (H - 12.0f, 0.0f));
    const float cx = box.getCentreX(), cy = box.getCentreY();
    const float r = 0.48f * juce::jmin (box.getWidth(), box.getHeight());
    // Angles follow addCentredArc's convention: zero at twelve o'clock, increasing clockwise. The
    // redo arc runs clockwise from -2.4 to 0.7 rad, and the undo arc is its mirror, running
    // anticlockwise.
    const float a0 = redo ? -2.4f : 2.4f, a1 = redo ? 0.7f : -0.7f;

    juce::Path arc;
    arc.addCentredArc (cx, cy, r, r, 0.0f, a0, a1, true);
    g.setColour (colour);
    g.strokePath (arc, roundStroke (1.9f));

    // The arc's end uses the same angle convention (sin for x, -cos for y), so the arrowhead lands
    // exactly on the stroke's end.
    const juce::Point<float> e (cx + r * std::sin (a1), cy - r * std::cos (a1));
    // (cos, sin) of a1 is the clockwise tangent at the end. The undo arc runs the other way, so
    // its tangent is flipped to point onward.
    juce::Point<float> t (std::cos (a1), std::sin (a1));
    if (! redo)
        t = -t;
    // The normal n is the tangent rotated a quarter turn, scaled to 3.4 px. The triangle's tip
    // lies 4.6 px ahead and its 6.8 px base lies 1 px behind the end.
    const juce::Point<float> n (-t.y * 3.4f, t.x * 3.4f);
    juce::Path head;
    head.addTriangle (e + t * 4.6f, e - t + n, e - t - n);
    g.fillPath (head);
}

void drawLock (juce::Graphics& g, float W, float H, bool locked, juce::Colour iconColour, juce::Colour lockedColour)
{
    const float w = juce::jmax (W - 4.0f, 0.0f), h = juce::jmax (H - 3.0f, 0.0f);
    // The colour set here also strokes the shackle below. Locked uses the accent; unlocked uses
    // the icon colour at reduced alpha.
    g.setColour (locked ? lockedColour : iconColour.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (2.0f, 0.42f * h + 1.5f, w, 0.58f * h, 2.0f);

    // The shackle is a half ellipse over the top of the body. Unlocked, it is lifted 2 px off the
    // body.
    const float s = locked ? 0.0f : 2.0f;
    const float rx = 0.32f * w, ry = 0.32f * w + 1.5f;
    juce::Path shackle;
    shackle.addCentredArc (0.5f * w + 2.0f, 0.42f * h + 1.5f - s, rx, ry, 0.0f, -juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::halfPi, true);
    g.strokePath (shackle, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void drawRoute (juce::Graphics& g, float W, float H, bool serial, juce::Colour colour)
{
    // The centre is floored to whole pixels so the 5 px squares and their 1.4 px strokes land on a
    // steady grid.
    const float cx = std::floor (W / 2.0f), cy = std::floor (H / 2.0f);
    g.setColour (colour);
    auto square = [&] (float x, float y) { g.drawRect (juce::Rectangle<float> (x, y, 5.0f, 5.0f), 1.4f); };
    auto line = [&] (float x0, float y0, float x1, float y1) { g.drawLine (x0, y0, x1, y1, 1.4f); };

    // A toggled-on route button draws serial: three squares in a row, 8 px apart, joined by short
    // links.
    if (serial)
    {
        square (cx - 10.5f, cy - 2.5f);
        square (cx - 2.5f, cy - 2.5f);
        square (cx + 5.5f, cy - 2.5f);
        line (cx - 5.5f, cy, cx - 2.5f, cy);
        line (cx + 2.5f, cy, cx + 5.5f, cy);
        return;
    }
    // Parallel: one square feeds a vertical bus at cx - 1, which branches to three stacked squares
    // 6.75 px apart. The branches at ±7 px meet them near their centres.
    square (cx - 9.5f, cy - 2.5f);
    square (cx + 4.5f, cy - 9.25f);
    square (cx + 4.5f, cy - 2.5f);
    square (cx + 4.5f, cy + 4.75f);
    line (cx - 4.5f, cy, cx - 1.0f, cy);
    line (cx - 1.0f, cy - 7.0f, cx - 1.0f, cy + 7.0f);
    for (float yy : { cy - 7.0f, cy, cy + 7.0f })
        line (cx - 1.0f, yy, cx + 4.5f, yy);
}

void drawGear (juce::Graphics& g, float W, float H, juce::Colour colour)
{
    const float cx = std::floor (W / 2.0f), cy = std::floor (H / 2.0f);
    g.setColour (colour);
    g.drawEllipse (cx - 6.5f, cy - 6.5f, 13.0f, 13.0f, 2.0f);
    g.fillEllipse (cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);
    // Eight teeth, one every 45° starting at twelve o'clock, each running from radius 7 to 10 just
    // outside the 6.5 px ring.
    for (int k = 0; k < 8; ++k)
    {
        const float a = juce::degreesToRadians (45.0f * (float) k), s = std::sin (a), c = std::cos (a);
        g.drawLine (cx + 7.0f * s, cy - 7.0f * c, cx + 10.0f * s, cy - 10.0f * c, 2.0f);
    }
}

void drawFootArrow (juce::Graphics& g, float W, float H, bool up, juce::Colour colour)
{
    // The chevron is 14 px wide and 7 px tall. With dir = 1 its point sits above the arms, so it
    // points up.
    const float mx = W / 2.0f, my = H / 2.0f, dir = up ? 1.0f : -1.0f;
    juce::Path p;
    p.startNewSubPath (mx - 7.0f, my + 5.0f * dir);
    p.lineTo (mx, my - 2.0f * dir);
    p.lineTo (mx + 7.0f, my + 5.0f * dir);
    g.setColour (colour);
    g.strokePath (p, roundStroke (2.6f));
}
} // namespace

bool VarnLNF::drawButtonIcon (juce::Graphics& g, juce::TextButton& button, bool over, bool down)
{
    // The first matching property wins, so a button with both undoIcon and redoIcon draws undo.
    // Icons sit at 0.8 alpha at rest and full alpha while hovered or held.
    const float W = (float) button.getWidth(), H = (float) button.getHeight();
    const auto base = chrome ? skin.chromeText : skin.textBright;
    const auto i = base.withAlpha (over || down ? 1.0f : 0.8f);
    const bool on = button.getToggleState();

    if (has (button, "undoIcon") || has (button, "redoIcon"))
        drawUndoRedo (g, W, H, ! has (button, "undoIcon"),
                      enabledWithAncestors (button) ? i : i.withAlpha ((juce::uint8) 0x4c));
    else if (has (button, "lockIcon"))
        drawLock (g, W, H, on, i, skin.accentB);
    else if (has (button, "routeIcon"))
    {
        // On, the icon takes the button's own colour, lifted off its fill: brighter on a dark chrome,
        // darker on the light one (where a brighter blue on the light blue fill all but disappears).
        const auto fill = button.findColour (juce::TextButton::buttonOnColourId).withAlpha (1.0f);
        drawRoute (g, W, H, on, on ? (skin.chromeIsDark ? fill.brighter (0.6f) : fill.darker (0.6f)) : i);
    }
    else if (has (button, "gearIcon"))
        drawGear (g, W, H, i);
    else if (has (button, "footArrow"))
        drawFootArrow (g, W, H, button.getButtonText() == "^", base.withAlpha (over ? 1.0f : 0.75f));
    else
        return false;
    // True tells drawButtonText to skip text entirely.
    return true;
}

void VarnLNF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool over, bool down)
{
    if (drawButtonIcon (g, button, over, down))
        return;

    const float W = (float) button.getWidth(), H = (float) button.getHeight();
    const bool flat = has (button, "flat");
    const bool hot = has (button, "danger") && (over || down);

    // Colour precedence: a hovered or pressed danger button is white; a flat button takes the dim
    // family, brightened on hover; any other button takes its own on/off text colour.
    juce::Colour colour;
    if (hot)
        colour = juce::Colours::white;
    else if (flat)
        colour = (chrome ? skin.chromeDim : skin.textDim).brighter (over ? 0.35f : 0.0f);
    else
    {
        colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId);
        if (over)
            colour = colour.brighter (0.25f);
    }
    g.setColour (colour);

    // Placement and font come from buttonText, which returns nothing for the same icon properties
    // drawButtonIcon draws.
    const auto text = buttonText (button);
    if (! text.has_value())
        return;
    g.setFont (text->font);
    // fitted stops shrinking at the text floor, so text that still overflows falls back to
    // ellipsis.
    g.drawText (text->text, text->area, text->justification, true);
    // The chevron is 6 px wide and 4 px tall, ends 4 px from the right edge and takes the text
    // colour.
    if (has (button, "menu"))
    {
        juce::Path chevron;
        chevron.startNewSubPath (W - 10.0f, H / 2.0f - 2.0f);
        chevron.lineTo (W - 7.0f, H / 2.0f + 2.0f);
        chevron.lineTo (W - 4.0f, H / 2.0f - 2.0f);
        g.strokePath (chevron, roundStroke (1.6f));
    }
}

std::optional<VarnLNF::PlacedText> VarnLNF::buttonText (juce::TextButton& button)
{
    for (const char* icon : { "undoIcon", "redoIcon", "lockIcon", "routeIcon", "gearIcon", "footArrow" })
        if (has (button, icon))
            return std::nullopt;

    const float W = (float) button.getWidth(), H = (float) button.getHeight();
    const auto text = button.getButtonText();
    if (has (button, "menu"))
    {
        // The text runs up to 2 px before the chevron.
        const juce::Rectangle<float> area { 3.0f, 0.0f, juce::jmax (W - 15.0f, 0.0f), H };
        // Bold 11 shrunk to fit the area. For example, W = 80 leaves 65 px from x = 3 to 68, with
        // the chevron starting at 70.
        return PlacedText { text, fitted (bold (11.0f), { text }, area.getWidth()), area, juce::Justification::centredLeft };
    }

    // Text that would touch the edges of a narrow button is set smaller (down to the look's smallest
    // text) rather than cut.
    if (has (button, "flat"))
        return PlacedText { text, medium (14.0f), { 0.0f, 0.0f, W, H }, juce::Justification::centredLeft };
    // Regular buttons keep 4 px on each side, so a 60 px button gives the text 52 px. A flat
    // button above instead spans the full width at medium 14 and is not shrunk.
    const juce::Rectangle<float> area { 4.0f, 0.0f, juce::jmax (W - 8.0f, 0.0f), H };
    return PlacedText { text, fitted (getTextButtonFont (button, button.getHeight()), { text }, area.getWidth()), area,
                        juce::Justification::centred };
}
