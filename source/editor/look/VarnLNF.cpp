/*
 * Draws the editor's controls in one skin, in either the chrome or the main variant chosen at
 * construction. The constructor sets JUCE colour ids from the Skin. The draw overrides read
 * component properties ("flat", "segTab", "accentPill", "danger", "cell", "warnText",
 * "centreLabel", "fontSize") to choose a style. Knobs read modulation from the live pointer, and
 * popup menus gain icons from banditems. Tooltips are laid out once and placed under the hovered
 * component, and alert windows are switched onto this look.
 */
#include "editor/look/VarnLNF.h"

#include "editor/look/BandItems.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnPaths.h"
#include "params/Parameters.h"

using namespace varncolours;

namespace
{
// Tests presence only: a property set to false still counts.
bool has (const juce::Component& c, const char* property) { return c.getProperties().contains (property); }

// A look without live values draws every knob as one that was never given any.
const ModulationLive& liveOrNone (const ModulationLive* live)
{
    // One shared default instance, built once, so the returned reference stays valid.
    static const ModulationLive none;
    return live != nullptr ? *live : none;
}

// Plain white or black at a byte alpha, used for overlays that do not change with the skin.
juce::Colour white (juce::uint8 alpha) { return juce::Colour (0xffffffff).withAlpha (alpha); }
juce::Colour black (juce::uint8 alpha) { return juce::Colour (0xff000000).withAlpha (alpha); }

// The vertical face gradient shared by buttons: b lightened by 50/53 at the top, scaled by 25/27 at the bottom.
void fillFace (juce::Graphics& g, const juce::Path& face, juce::Colour b, float height)
{
    // The top colour is lightened by 50/53 (about 0.94), about 6 % of each channel's distance
    // towards white. The bottom is scaled by 25/27 (about 0.93).
    g.setGradientFill (juce::ColourGradient (lightened (b, 50.0f / 53.0f), 0.0f, 0.0f, scaled (b, 25.0f / 27.0f), 0.0f,
                                             height, false));
    g.fillPath (face);
}

void strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, float thickness)
{
    // Two strokes meeting at b with rounded joins and caps. Used for the combo box arrow and the
    // cell's up and down marks.
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    p.lineTo (c);
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The icon of a fold mode item within `box`: Time a circle, Freq Shift a wide diamond, FFT a
// sparkle, Transient a tall diamond; Shep and unknown modes none (an empty path).
juce::Path foldModeIcon (int foldMode, juce::Rectangle<float> box)
{
    namespace vp = varneq::params;
    // rho is 42 % of the box's smaller side, so each icon fits its box whatever the box's shape.
    // Example: a 24 x 28 box gives a rho of about 10.1.
    const float cx = box.getCentreX(), cy = box.getCentreY(), rho = 0.42f * juce::jmin (box.getWidth(), box.getHeight());
    juce::Path icon;
    switch (foldMode)
    {
        case vp::foldTime: icon.addEllipse (cx - rho, cy - rho, 2.0f * rho, 2.0f * rho); break;
        case vp::foldFft: icon = varnSparklePath (cx, cy, 1.35f * rho); break;
        case vp::foldFreqShift:
        case vp::foldTransient:
        {
            // The two diamonds swap half-widths: freq shift is 1.45 rho across and 0.85 rho up,
            // transient the reverse.
            const float across = foldMode == vp::foldFreqShift ? 1.45f * rho : 0.85f * rho;
            const float up = foldMode == vp::foldFreqShift ? 0.85f * rho : 1.45f * rho;
            icon.startNewSubPath (cx - across, cy);
            icon.lineTo (cx, cy - up);
            icon.lineTo (cx + across, cy);
            icon.lineTo (cx, cy + up);
            icon.closeSubPath();
            break;
        }
        default: break;
    }
    return icon;
}
} // namespace

VarnLNF::VarnLNF (const varncolours::Skin& s, bool chromeLook) : skin (s), chrome (chromeLook)
{
    // Each colour id in the chrome look's colour and in the main look's.
    const struct
    {
        int id;
        juce::Colour chromeColour, mainColour;
    } palette[] {
        { juce::ComboBox::backgroundColourId, skin.btnBase, skin.panel },
        { juce::ComboBox::textColourId, skin.chromeText, skin.textBright },
        { juce::ComboBox::outlineColourId, skin.btnBorder, skin.gridLine },
        { juce::ComboBox::arrowColourId, skin.chromeDim, skin.textMid },
        { juce::PopupMenu::backgroundColourId, skin.popupBg, skin.header },
        { juce::PopupMenu::textColourId, skin.popupText, skin.textBright },
        { juce::PopupMenu::highlightedBackgroundColourId, skin.popupHi, skin.gridLine },
        { juce::PopupMenu::highlightedTextColourId, skin.popupHiText, juce::Colours::white },
        { juce::TextEditor::backgroundColourId, skin.btnBase, skin.panel },
        { juce::TextEditor::textColourId, skin.chromeText, skin.textBright },
        { juce::TextEditor::outlineColourId, skin.btnBorder, skin.gridLine },
        { juce::TextEditor::focusedOutlineColourId, skin.chromeDim, skin.textMid },
        { juce::TextEditor::highlightColourId, skin.chromeBgLo, skin.zeroLine },
        { juce::Label::textColourId, skin.chromeDim, skin.textDim },
        { juce::TextButton::buttonColourId, skin.btnBase, skin.panel },
        { juce::ScrollBar::thumbColourId, skin.textDim.withAlpha ((juce::uint8) 0x8c), skin.textDim.withAlpha ((juce::uint8) 0x8c) },
        { juce::ScrollBar::trackColourId, juce::Colours::transparentBlack, juce::Colours::transparentBlack },
        { juce::AlertWindow::backgroundColourId, skin.header, skin.header },
        { juce::AlertWindow::textColourId, skin.textBright, skin.textBright },
        { juce::AlertWindow::outlineColourId, skin.gridLine, skin.gridLine },
        { juce::TextButton::textColourOffId, skin.chromeText.interpolatedWith (skin.chromeDim, 0.35f), skin.textMid },
        { juce::TextButton::textColourOnId, skin.chromeText, skin.textBright },
        { juce::Slider::backgroundColourId, skin.btnBase, skin.panel },
    };
    // The colours are set once here, so ids read through findColour keep the skin the look was
    // built with.
    for (const auto& entry : palette)
        setColour (entry.id, chrome ? entry.chromeColour : entry.mainColour);
}

ModulationLive* VarnLNF::liveValuesOf (juce::Component& c) noexcept
{
    // A component whose look is not a VarnLNF, or whose look has no live values, gets null.
    auto* look = dynamic_cast<VarnLNF*> (&c.getLookAndFeel());
    return look != nullptr ? look->live : nullptr;
}

//==================================================================================================
void VarnLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool over, bool down)
{
    const float W = (float) button.getWidth(), H = (float) button.getHeight();
    const bool on = button.getToggleState();
    // A danger button under the mouse or pressed leaves the chrome branch and is filled with the
    // danger colour in the main branch below.
    const bool hot = has (button, "danger") && (over || down);
    // Corner size: chrome buttons are pills at half the height, main ones at most 9 px. Example: H
    // = 20 gives 10 in chrome and 8 in main.
    const float C = chrome ? 0.5f * H : juce::jmin (9.0f, 0.4f * H);
    const auto face = varnSquircle ({ 0.0f, 0.0f, W, H }, C);
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);

    // Flat buttons draw nothing at rest, only a faint white wash when hovered or pressed.
    if (has (button, "flat"))
    {
        if (over || down)
        {
            g.setColour (white (down ? 0x1a : 0x0f));
            g.fillPath (face);
        }
        return;
    }

    // Segmented tabs: value 1 rounds the left corners (the first tab), 3 rounds the right ones
    // (the last tab), and any other value rounds none.
    if (button.getProperties().contains ("segTab"))
    {
        const int v = (int) button.getProperties()["segTab"];
        juce::Path tab;
        tab.addRoundedRectangle (0.0f, 0.0f, W, H, 4.5f, 4.5f, v == 1, v == 3, v == 1, v == 3);
        if (on)
        {
            g.setColour (onColour);
            g.fillPath (tab);
            // The top line keeps 2 px clear at a rounded end: the first tab runs from x = 2 to the
            // right edge, the last from 0 to W - 2, and middle tabs span the full width.
            const float x0 = v == 1 ? 2.0f : 0.0f, d = (v == 1 || v == 3) ? 2.0f : 0.0f;
            g.setColour (onColour.withAlpha ((juce::uint8) 0xf2));
            g.fillRect (x0, 0.0f, W - d, 1.5f);
        }
        else if (over || down)
        {
            g.setColour (white (down ? 0x1a : 0x0f));
            g.fillPath (tab);
        }
        // Every tab except the first draws a 1 px divider at its left edge, inset 2 px at top and
        // bottom.
        if (v != 1)
        {
            g.setColour (black (0x40));
            g.fillRect (0.0f, 2.0f, 1.0f, H - 4.0f);
        }
        return;
    }

    // The outline is inset half a pixel, so its stroke stays within the button's bounds.
    const auto inset = varnSquircle ({ 0.5f, 0.5f, W - 1.0f, H - 1.0f }, C);

    if (chrome && ! hot)
    {
        const bool pill = has (button, "accentPill");
        // Accent pills start from the base tinted with the accent; the on, hover and press states
        // then build on that.
        auto b = pill ? skin.btnBase.overlaidWith (skin.accentA.withAlpha ((juce::uint8) 0x2e)) : skin.btnBase;
        if (on)
            b = b.overlaidWith (onColour.withMultipliedAlpha (skin.chromeIsDark ? 1.0f : 1.6f));
        // Dark chrome lightens on hover and press, while light chrome darkens; both steps apply
        // together when the mouse is held down over the button.
        if (over)
            b = skin.chromeIsDark ? lightened (b, 25.0f / 27.0f) : scaled (b, 20.0f / 21.0f);
        if (down)
            b = skin.chromeIsDark ? lightened (b, 25.0f / 29.0f) : scaled (b, 50.0f / 57.0f);

        // The drop shadow, 1.6 px lower, is left out while pressed, so the face appears to sit
        // down.
        if (! down)
        {
            g.setColour (black (skin.chromeIsDark ? 0x59 : 0x38));
            g.fillPath (varnSquircle ({ 0.0f, 1.6f, W, H }, C));
        }
        fillFace (g, face, b, H);

        // A thin white highlight along the top, on light chrome only, inset by the corner size so
        // it stays on the straight edge.
        if (! skin.chromeIsDark && ! down)
        {
            g.setColour (white (0xbf));
            g.fillRoundedRectangle (0.7f * C, 0.0f, juce::jmax (W - 1.4f * C, 0.0f), 1.4f, 0.7f);
        }

        // Border order: the on colour first, then the accent for pills, then the plain border.
        if (on)
        {
            g.setColour (onColour.withAlpha (1.0f));
            g.strokePath (inset, juce::PathStrokeType (1.3f));
        }
        else if (pill)
        {
            g.setColour (skin.accentA.withAlpha ((juce::uint8) 0xd9));
            g.strokePath (inset, juce::PathStrokeType (1.3f));
        }
        else
        {
            g.setColour (skin.btnBorder);
            g.strokePath (inset, juce::PathStrokeType (1.2f));
        }
        return;
    }

    // Main-look buttons and hot chrome buttons: one colour chosen by state, shaded with the shared
    // face gradient.
    juce::Colour b;
    if (hot)
        b = skin.danger;
    else
    {
        b = on ? onColour : button.findColour (juce::TextButton::buttonColourId);
        if (over)
            b = lightened (b, 50.0f / 61.0f);
        if (down)
            b = lightened (b, 20.0f / 27.0f);
    }
    fillFace (g, face, b, H);

    // The border follows the fill's order: danger, then hover, then on, then rest.
    juce::Colour border = hot    ? lightened (b, 10.0f / 13.0f)
                          : over ? skin.textDim
                          : on   ? b.brighter (0.4f)
                                 : skin.gridLine;
    g.setColour (border);
    g.strokePath (inset, juce::PathStrokeType (1.0f));
}

// Every text button uses 14 px bold, whatever its height.
juce::Font VarnLNF::getTextButtonFont (juce::TextButton&, int) { return bold (14.0f); }

//==================================================================================================
void VarnLNF::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                            const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options)
{
    namespace bi = varneq::banditems;
    // The target component decides which icon set the items use; for other menus both shape and
    // foldMode stay -1.
    const auto kind = bi::kindOf (options.getTargetComponent());
    const int shape = kind == bi::Kind::shapes ? bi::shapeOfItem (item.itemID) : -1;
    const int foldMode = kind == bi::Kind::foldModes ? bi::foldModeOfItem (item.itemID) : -1;

    const float x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(),
                h = (float) area.getHeight();
    // s is the icon column's width, at most 36 px. The icon box inside it is inset 7 px at the
    // left and 6 px at the top and bottom. Example: a 200 x 40 item gives s = 36 and a 24 x 28
    // box.
    const float s = juce::jmin (w - 2.0f, 36.0f);
    const juce::Rectangle<float> box (x + 7.0f, y + 6.0f, juce::jmax (s - 12.0f, 0.0f), juce::jmax (h - 12.0f, 0.0f));
    // A foldMode of -1 hits foldModeIcon's default and yields an empty path.
    const auto iconPath = shape >= 0 ? varnShapeMiniPath (shape, box) : foldModeIcon (foldMode, box);

    // An item with a sub-menu counts as one unless that sub-menu is empty and the item has an id.
    const bool hasSubMenu = item.subMenu != nullptr && (item.itemID == 0 || item.subMenu->getNumItems() > 0);
    // Separators, sub-menu items and items without an icon are left to JUCE's own drawing.
    if (item.isSeparator || hasSubMenu || iconPath.isEmpty())
    {
        LookAndFeel_V4::drawPopupMenuItemWithOptions (g, area, isHighlighted, item, options);
        return;
    }

    const bool isTicked = item.isTicked;
    if (item.isEnabled && isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f)));
    }

    // A ticked item shows its icon and label in the accent colour instead of a tick mark.
    g.setColour (isTicked ? skin.accentA : skin.textMid);
    g.strokePath (iconPath, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (getPopupMenuFont());
    g.setColour (isTicked        ? skin.accentA
                 : isHighlighted ? findColour (juce::PopupMenu::highlightedTextColourId)
                                 : findColour (juce::PopupMenu::textColourId));
    // The label starts 5 px after the icon column and ends 5 px from the right edge; a label too
    // long for that ends in an ellipsis.
    g.drawText (item.text,
                juce::Rectangle<float> (x + s + 5.0f, y + 1.0f, juce::jmax (w - 2.0f - s - 8.0f, 0.0f),
                                        juce::jmax (h - 2.0f, 0.0f)),
                juce::Justification::centredLeft, true);
}

void VarnLNF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                 bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                 const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The label colour: an inactive item is mixed 62 % into the background, an item with its own
    // colour is moved to stand 4.5 : 1 against the background, and every other item uses the menu
    // text colour.
    const auto background = findColour (juce::PopupMenu::backgroundColourId);
    juce::Colour colour;
    if (! isActive)
        // Greyed by mixing into the background, so the eye reads it as off whatever its own colour.
        colour = findColour (juce::PopupMenu::textColourId).interpolatedWith (background, 0.62f);
    else if (textColour != nullptr)
        colour = varncolours::readableOn (*textColour, background);
    else
        colour = findColour (juce::PopupMenu::textColourId);
    // The base is told every item is active, and only active items are highlighted, so its own
    // greying is not added on top of the colour above and disabled items never light up.
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, true, isHighlighted && isActive, isTicked, hasSubMenu, text,
                                       shortcutKeyText, icon, &colour);
}

juce::Font VarnLNF::getPopupMenuFont() { return medium (16.0f); }

//==================================================================================================
void VarnLNF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const float W = (float) width, H = (float) height;
    auto b = box.findColour (juce::ComboBox::backgroundColourId);
    // The box lightens while the mouse is over it or over any of its children.
    if (box.isMouseOver (true))
        b = lightened (b, 25.0f / 27.0f);

    // The same light-top, dark-bottom gradient as buttons but milder (100/109 and 10/11), with a
    // faint 1.4 px white line along the top.
    g.setGradientFill (juce::ColourGradient (lightened (b, 100.0f / 109.0f), 0.0f, 0.0f, scaled (b, 10.0f / 11.0f),
                                             0.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 3.5f);
    g.setColour (white (0x0b));
    g.fillRoundedRectangle (2.0f, 0.0f, juce::jmax (W - 4.0f, 0.0f), 1.4f, 0.7f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 3.5f, 1.0f);

    // The arrow is a downward chevron 10 px wide, centred 16 px from the right edge.
    const float ax = W - 16.0f, ay = H / 2.0f;
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    strokeChevron (g, { ax - 5.0f, ay - 3.0f }, { ax, ay + 3.0f }, { ax + 5.0f, ay - 3.0f }, 2.0f);
}

// 16 unless the box asks for a smaller size (property "fontSize") to fit its longest item.
juce::Font VarnLNF::getComboBoxFont (juce::ComboBox& box)
{
    // The property may hold an int or a double; reading it as a double accepts both.
    return medium ((float) (double) box.getProperties().getWithDefault ("fontSize", 16.0));
}

//==================================================================================================
void VarnLNF::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                juce::Slider& slider)
{
    // Only horizontal bars get this look; every other linear style keeps JUCE's drawing.
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearBar)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const float fx = (float) x, fy = (float) y, w = (float) width, h = (float) height;
    // The fill fraction is the thumb position within the track: x = 10, width 100 and sliderPos 35
    // give 0.25. A zero width gives 0.
    const float p = w > 0.0f ? juce::jlimit (0.0f, 1.0f, (sliderPos - fx) / w) : 0.0f;
    g.setColour (skin.panel);
    g.fillRoundedRectangle (fx, fy, w, h, 3.0f);
    g.setColour (slider.findColour (juce::Slider::trackColourId).withAlpha ((juce::uint8) 0x47));
    // The fill is at least 3 px wide, so its rounded end still shows at the minimum.
    g.fillRoundedRectangle (fx, fy, juce::jmax (p * w, 3.0f), h, 3.0f);
    g.setColour (skin.gridLine);
    g.drawRoundedRectangle (fx + 0.5f, fy + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
    g.setColour (skin.textBright);
    // For the two styles that reach here, sliderText always returns a placement.
    if (const auto text = sliderText (slider, { fx, fy, w, h }))
    {
        g.setFont (text->font);
        g.drawText (text->text, text->area, text->justification, true);
    }
}

std::optional<VarnLNF::PlacedText> VarnLNF::sliderText (juce::Slider& slider, juce::Rectangle<float> bounds)
{
    // The text is the slider's own value text, so number formatting stays with the slider.
    const auto text = slider.getTextFromValue (slider.getValue());
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    if (has (slider, "cell"))
    {
        // Between the fill's rounded end and the up and down chevrons.
        const juce::Rectangle<float> area { x + 9.0f, y, juce::jmax (w - 30.0f, 0.0f), h };
        // Example: a 100 px cell gives a 70 px area starting 9 px in, with a font from fitted for
        // that width.
        return PlacedText { text, fitted (medium (15.0f), { text }, area.getWidth()), area, juce::Justification::centred };
    }
    const auto style = slider.getSliderStyle();
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearBar)
        return std::nullopt;
    // Bars place the text right-aligned, with a 7 px margin on each side.
    const juce::Rectangle<float> area { x + 7.0f, y, juce::jmax (w - 14.0f, 0.0f), h };
    return PlacedText { text, fitted (medium (10.5f), { text }, area.getWidth()), area, juce::Justification::centredRight };
}

void VarnLNF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float a0, float a1,
                                juce::Slider& slider)
{
    // Rotary sliders marked "cell" draw as a value box with up and down marks; all others draw as
    // knobs.
    if (has (slider, "cell"))
        drawValueCell (g, x, y, width, height, pos, slider);
    else
        drawKnob (g, x, y, width, height, pos, a0, a1, slider);
}

void VarnLNF::drawValueCell (juce::Graphics& g, int ix, int iy, int iw, int ih, float pos, juce::Slider& slider)
{
    const float x = (float) ix, y = (float) iy, w = (float) iw, h = (float) ih;
    const bool over = slider.isMouseOverOrDragging();

    auto b = slider.findColour (juce::Slider::backgroundColourId);
    // Hover lightens the base and brightens the border and the chevrons.
    if (over)
        b = lightened (b, 10.0f / 11.0f);
    g.setGradientFill (juce::ColourGradient (lightened (b, 100.0f / 109.0f), 0.0f, y, scaled (b, 10.0f / 11.0f), 0.0f,
                                             y + h, false));
    g.fillRoundedRectangle (x, y, w, h, 5.0f);
    g.setColour (white (0x0b));
    g.fillRoundedRectangle (x + 3.0f, y, juce::jmax (w - 6.0f, 0.0f), 2.0f, 1.0f);
    g.setColour (over ? skin.textDim : skin.gridLine);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 5.0f, 1.0f);
    g.setColour (slider.findColour (juce::Slider::trackColourId).withAlpha ((juce::uint8) 0xd9));
    // A 2.2 px value bar along the bottom, pos times the width less 9 px, never shorter than 3 px.
    g.fillRoundedRectangle (x + 4.5f, y + h - 3.8f, juce::jmax ((w - 9.0f) * pos, 3.0f), 2.2f, 1.1f);

    // A true "warnText" property draws the value in the skin's danger colour.
    const bool warn = (bool) slider.getProperties().getWithDefault ("warnText", false);
    g.setColour (warn ? skin.danger : skin.textBright);
    if (const auto text = sliderText (slider, { x, y, w, h }))
    {
        g.setFont (text->font);
        g.drawText (text->text, text->area, text->justification, true);
    }

    // Two chevrons 12 px from the right edge, one pointing up and one down, each spanning 4 to 7.5
    // px from the centre line.
    const float xa = x + w - 12.0f, yc = y + h / 2.0f;
    g.setColour (over ? skin.textMid : skin.textDim);
    strokeChevron (g, { xa - 4.0f, yc - 4.0f }, { xa, yc - 7.5f }, { xa + 4.0f, yc - 4.0f }, 1.6f);
    strokeChevron (g, { xa - 4.0f, yc + 4.0f }, { xa, yc + 7.5f }, { xa + 4.0f, yc + 4.0f }, 1.6f);
}

void VarnLNF::drawKnob (juce::Graphics& g, int x, int y, int w, int h, float pos, float a0, float a1,
                        juce::Slider& slider)
{
    const auto& props = slider.getProperties();
    const auto& values = liveOrNone (live);
    // m is added to pos only for the value arc; the pointer keeps the unmodulated pos.
    const float m = (float) values.modNorm (slider);
    const float wi = (float) juce::jmax (w - 6, 0), hi = (float) juce::jmax (h - 6, 0);
    // The radius is half the smaller side after a 3 px inset on each side, less 4 px for the arc
    // outside the disc. Example: a 60 x 60 knob gives r = 23, centred at (x + 30, y + 30).
    const float r = juce::jmax (0.0f, juce::jmin (wi, hi) / 2.0f - 4.0f);
    const float cx = (float) x + 3.0f + wi / 2.0f, cy = (float) y + 3.0f + hi / 2.0f;

    // A shadow disc 1.6 px lower, under the knob disc, fainter in chrome.
    g.setColour (black (chrome ? 0x1f : 0x4c));
    g.fillEllipse (cx - r, cy - r + 1.6f, 2.0f * r, 2.0f * r);
    g.setColour (skin.knobDisc);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // The track and value arcs run just outside the disc, at r + 1.8, with butt ends.
    const float ra = r + 1.8f;
    const juce::PathStrokeType arcStroke (3.6f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    juce::Path track;
    track.addCentredArc (cx, cy, ra, ra, 0.0f, a0, a1, true);
    g.setColour (chrome ? skin.chromeBorder : skin.zeroLine);
    g.strokePath (track, arcStroke);

    // The value arc in segments that brighten towards the (modulated) end.
    const float p = juce::jlimit (0.0f, 1.0f, pos + m);
    // At most 24 segments over the full range and at least 2: p = 0.5 gives 12. Each segment
    // reaches 0.015 rad into the next so no gap shows. Segment i sits (i + 1) / n of the way from
    // the dimmed colour (20/33) to the full one.
    const int n = juce::jmax (2, (int) (24.0f * p));
    const float span = p * (a1 - a0);
    const auto c = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const auto cDim = scaled (c, 20.0f / 33.0f);
    for (int i = 0; i < n; ++i)
    {
        juce::Path segment;
        segment.addCentredArc (cx, cy, ra, ra, 0.0f, a0 + (float) i * span / (float) n,
                               a0 + (float) (i + 1) * span / (float) n + 0.015f, true);
        g.setColour (cDim.interpolatedWith (c, (float) (i + 1) / (float) n));
        g.strokePath (segment, arcStroke);
    }

    // glow, clamped to 0..1, tints the pointer towards white.
    const float glow = juce::jlimit (0.0f, 1.0f, (float) values.glow (slider));
    g.setColour ((chrome ? skin.ptrGrey : skin.textMid).interpolatedWith (juce::Colours::white, glow));
    // Angles run clockwise from twelve o'clock, hence sin for x and minus cos for y. The pointer
    // spans 55 % to 94 % of the radius.
    const float theta = a0 + pos * (a1 - a0);
    const float sn = std::sin (theta), cs = std::cos (theta);
    g.drawLine (cx + 0.55f * r * sn, cy - 0.55f * r * cs, cx + 0.94f * r * sn, cy - 0.94f * r * cs, 2.2f);

    if (props.contains ("centreLabel"))
    {
        // The centre label scales at 62 % of the radius, never below 10 px.
        g.setFont (bold (juce::jmax (0.62f * r, 10.0f)));
        g.setColour ((chrome ? skin.chromeDim : skin.textDim).withAlpha ((juce::uint8) 0xd9));
        g.drawText (props["centreLabel"].toString(), juce::Rectangle<int> (x, y, w, h), juce::Justification::centred,
                    false);
    }
}

//==================================================================================================
juce::Rectangle<int> VarnLNF::getTooltipBounds (const juce::String& tipText, juce::Point<int> point,
                                                juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText);
    // Adds 22 px of horizontal and 8 px of vertical padding around the laid-out text. The first
    // placement is centred on the mouse, 18 px below it.
    const int width = (int) std::ceil (layout.getWidth()) + 22, height = (int) std::ceil (layout.getHeight()) + 8;
    juce::Rectangle<int> tip (point.x - width / 2, point.y + 18, width, height);

    // Centre the tip under the component the mouse is over, in the tooltip window's parent's
    // coordinates (the parent is the ancestor holding a TooltipWindow).
    if (auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
    {
        // Walks up from the hovered component to the first ancestor with a TooltipWindow child,
        // then centres the tip 5 px below the hovered component in that ancestor's coordinates. If
        // none is found, the mouse placement stands.
        for (auto* parent = under->getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        {
            bool holdsTooltips = false;
            for (auto* child : parent->getChildren())
                holdsTooltips = holdsTooltips || dynamic_cast<juce::TooltipWindow*> (child) != nullptr;
            if (holdsTooltips)
            {
                const auto area = parent->getLocalArea (under, under->getLocalBounds());
                tip.setPosition (area.getCentreX() - width / 2, area.getBottom() + 5);
                break;
            }
        }
    }

    // The tip is shrunk to at most the parent area's size and then moved inside it, so near an
    // edge it slides instead of overflowing.
    return tip.withSize (juce::jmin (tip.getWidth(), parentArea.getWidth()),
                         juce::jmin (tip.getHeight(), parentArea.getHeight()))
        .constrainedWithin (parentArea);
}

void VarnLNF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float W = (float) width, H = (float) height;
    // A near-opaque white card with a faint dark border; the text is centred in it at its laid-out
    // size.
    g.setColour (white (0xf5));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 5.0f);
    g.setColour (black (0x40));
    g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 5.0f, 1.0f);
    const auto layout = tooltipLayout (text);
    layout.draw (g, juce::Rectangle<float> (W, H).withSizeKeepingCentre (layout.getWidth(), layout.getHeight()));
}

juce::AlertWindow* VarnLNF::createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                               const juce::String& button2, const juce::String& button3,
                                               juce::MessageBoxIconType iconType, int numButtons,
                                               juce::Component* associatedComponent)
{
    // The window opens on the desktop, outside the editor: it draws with this look only if told to.
    auto* window = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                      associatedComponent);
    window->setLookAndFeel (this);
    return window;
}

void VarnLNF::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                            juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (skin.header);
    g.fillRoundedRectangle (bounds, 9.0f);
    g.setColour (skin.gridLine);
    g.drawRoundedRectangle (bounds.reduced (0.6f), 9.0f, 1.2f);

    // Any icon type other than none draws a mark: warnings get "!" in the warning colour, and
    // every other type gets "?" in the accent colour.
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // In the top right corner, level with the title (the text runs the card's whole width).
        const bool warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        const auto mark = warning ? skin.warnAmber : skin.accentA;
        const float size = 26.0f;
        // A 26 px circle, 12 px from the right edge, with its top 2 px above the text area but
        // never closer than 8 px to the card's top.
        const juce::Rectangle<float> circle (bounds.getRight() - 12.0f - size, juce::jmax (8.0f, (float) textArea.getY() - 2.0f),
                                             size, size);
        g.setColour (mark.withAlpha ((juce::uint8) 0x2e));
        g.fillEllipse (circle);
        g.setColour (mark);
        g.drawEllipse (circle.reduced (0.8f), 1.6f);
        g.setFont (bold (18.0f));
        g.drawText (warning ? "!" : "?", circle, juce::Justification::centred, false);
    }

    g.setColour (skin.textBright);
    textLayout.draw (g, textArea.toFloat());
}

// Title, message and button fonts step down from 17 to 15 to 14 px.
juce::Font VarnLNF::getAlertWindowTitleFont() { return bold (17.0f); }
juce::Font VarnLNF::getAlertWindowMessageFont() { return medium (15.0f); }
juce::Font VarnLNF::getAlertWindowFont() { return medium (14.0f); }

// A tip in lines of at most kTooltipWidth px, balanced so the last is not a stray word.
juce::TextLayout VarnLNF::tooltipLayout (const juce::String& text)
{
    // 13 px bold black text, centred, with 2 px of extra line spacing. getTooltipBounds and
    // drawTooltip both use this layout, so the size and the drawing agree.
    juce::AttributedString s;
    s.append (text, varnfonts::bold (13.0f), juce::Colours::black);
    s.setJustification (juce::Justification::centred);
    s.setLineSpacing (2.0f);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, kTooltipWidth);
    return layout;
}
