/*
 * Checks the editor's look piece by piece: colour arithmetic and contrast, the choice of font, the
 * squircle, shape-icon, sparkle and logo paths, and the VarnLNF look's tooltips, palette, popup
 * items, knob arcs and alert windows. Most tests paint into an in-memory juce::Image and then read
 * its pixels. itemPixelsNear is the shared probe for popup menus: it draws one item for a given
 * owner component and counts pixels in the icon column that are close to a colour. popupPixelsNear
 * and the marked-menu test both feed items into it. The band-item tests check the id and label
 * tables that those menus rely on.
 */
#include "editor/OnScreenEditor.h"
#include "editor/look/BandItems.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnLNF.h"
#include "editor/look/VarnPaths.h"
#include "params/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (ColourArithmetic, LightenScaleAndAlphaTruncateEachChannel)
{
    const juce::Colour c (0x80102030);
    // 255 - (255 - x) * 25 / 27 for x = 16, 32, 48 gives 33.7, 48.5, 63.3.
    EXPECT_EQ (varncolours::lightened (c, 25.0f / 27.0f), juce::Colour (0x8021303f));
    // Halving each channel truncates: 0x10, 0x20 and 0x30 become 0x08, 0x10 and 0x18, and the
    // alpha of 0x80 is left as it is.
    EXPECT_EQ (varncolours::scaled (c, 0.5f), juce::Colour (0x80081018));
    EXPECT_EQ (varncolours::scaled (juce::Colour (0xffffffff), 2.0f), juce::Colour (0xffffffff)); // saturates
    // A factor of 0 turns 255 - (255 - x) * 0 into 255 for every channel, so the result is white
    // with the alpha kept.
    EXPECT_EQ (varncolours::lightened (c, 0.0f), juce::Colour (0x80ffffff));
    // Only the alpha is replaced. The RGB of 0x102030 passes through unchanged.
    EXPECT_EQ (varncolours::atAlpha (c, 0x0d), juce::Colour (0x0d102030));
}

TEST (Fonts, FuturaSearchPrefersTheMediumCut)
{
    // Each case lists the installed family names and the name the search should return. An empty
    // expectation means no Futura was found.
    const struct
    {
        juce::StringArray names;
        const char* expected;
    } cases[] = {
        { { "Arial", "Futura", "Futura Md BT", "Futura Medium" }, "Futura Md BT" },
        { { "futura pt", "FUTURA MEDIUM" }, "FUTURA MEDIUM" },
        { { "DejaVu Sans", "Futura PT", "Futura" }, "Futura PT" },
        { { "DejaVu Sans", "Medium Gothic" }, "" },
        { {}, "" },
    };
    // The first case shows that "Md BT" wins even when "Futura Medium" is also present, and the
    // second shows that matching ignores case. "Medium Gothic" alone is not taken, because a
    // medium cut still has to be a Futura.
    for (const auto& c : cases)
        EXPECT_EQ (varnfonts::pickTypefaceName (c.names), juce::String (c.expected));
}

TEST (Fonts, WithoutFuturaTheEmbeddedSansIsUsed)
{
    // When a Futura is installed, the fonts are built on it rather than on the embedded sans, so
    // the checks below would not hold.
    if (varnfonts::typefaceName().isNotEmpty())
        GTEST_SKIP() << "this machine has " << varnfonts::typefaceName();
    const auto boldFont = varnfonts::bold (14.0f), plainFont = varnfonts::medium (14.0f);
    EXPECT_TRUE (boldFont.getTypefaceName().containsIgnoreCase ("League Spartan")) << boldFont.getTypefaceName();
    EXPECT_TRUE (plainFont.getTypefaceName().containsIgnoreCase ("League Spartan"));
    EXPECT_FLOAT_EQ (boldFont.getHeight(), 14.0f);
    // Two weights, not one: the bold cut sets the same text wider.
    EXPECT_GT (boldFont.getStringWidthFloat ("MACROS"), plainFont.getStringWidthFloat ("MACROS"));
}

TEST (Paths, SquircleStaysInsideItsRectangleForAnyRadius)
{
    const juce::Rectangle<float> r (10.0f, 20.0f, 100.0f, 40.0f);
    // The radii run from square corners (0) up to 500, which is far more than half of the 40 px
    // height.
    for (float radius : { 0.0f, 6.0f, 20.0f, 500.0f })
    {
        SCOPED_TRACE (radius);
        const auto path = varnSquircle (r, radius);
        EXPECT_TRUE (r.expanded (0.001f).contains (path.getBounds()));
        // The path touches all four edges of the rectangle, so rounding never shrinks its bounds.
        EXPECT_EQ (path.getBounds(), r);
        EXPECT_TRUE (path.contains (r.getCentre()));
        if (radius > 0.0f)
        {
            // With any rounding, a point half a pixel in from the top-left corner must fall
            // outside the curve.
            EXPECT_FALSE (path.contains (r.getTopLeft().translated (0.5f, 0.5f)));
        }
    }
    // An oversized radius gives a stadium: the ends are round all the way to the middle.
    const auto stadium = varnSquircle (r, 500.0f);
    // With a 500 radius the ends are rounded across the whole 20 px half-height. So (11, 23), near
    // the top of the left end, lies outside, while (11, 40) on the centre line lies inside.
    EXPECT_FALSE (stadium.contains (r.getX() + 1.0f, r.getY() + 3.0f));
    EXPECT_TRUE (stadium.contains (r.getX() + 1.0f, r.getCentreY()));
}

TEST (Paths, ShapeIconsFitTheirBoxAndUnknownShapesDrawTheBell)
{
    const juce::Rectangle<float> box (0.0f, 0.0f, 48.0f, 20.0f);
    // Shapes 0 to 10 are checked against the 48 by 20 box. The bottom edge gets extra room for the
    // Tilt dip.
    for (int shape = 0; shape <= 10; ++shape)
    {
        const auto bounds = varnShapeMiniPath (shape, box).getBounds();
        EXPECT_GE (bounds.getX(), -0.001f) << shape;
        EXPECT_LE (bounds.getRight(), 48.001f) << shape;
        EXPECT_GE (bounds.getY(), -0.001f) << shape;
        EXPECT_LE (bounds.getBottom(), 1.4f * 20.0f + 0.01f) << shape; // Tilt dips 0.4 h below the box
    }
    // For shape 5 the bottom is at 14 + 0.7 * 20 * tanh(4.8), which is about 14 + 14 * 0.99986, or
    // roughly 28.0. That is just inside the 1.4 * 20 bound checked above.
    EXPECT_NEAR (varnShapeMiniPath (5, box).getBounds().getBottom(), 14.0f + 0.7f * 20.0f * (float) std::tanh (4.8), 0.01f);
    const auto bell = varnShapeMiniPath (0, box).toString();
    // Ids past the end and negative ids both draw the same path as shape 0.
    EXPECT_EQ (varnShapeMiniPath (99, box).toString(), bell);
    EXPECT_EQ (varnShapeMiniPath (-1, box).toString(), bell);
    // Shape 1 draws something different, which shows that the fallback checks above are not
    // passing trivially.
    EXPECT_NE (varnShapeMiniPath (1, box).toString(), bell);
}

TEST (Paths, SparkleAndLogo)
{
    // A sparkle centred at (50, 40) with size 10 spans 10 units either way, from 40 to 60 and from
    // 30 to 50.
    EXPECT_EQ (varnSparklePath (50.0f, 40.0f, 10.0f).getBounds(), juce::Rectangle<float> (40.0f, 30.0f, 20.0f, 20.0f));
    const auto& logo = braskLogo();
    EXPECT_FALSE (logo.isEmpty());
    // Two calls return the same object, so the logo is parsed only once.
    EXPECT_EQ (&logo, &braskLogo()); // parsed once
    EXPECT_TRUE (logo.contains (logo.getBounds().getCentreX(), logo.getBounds().getY() + 2.0f));
}

TEST (Look, TooltipsStayInsideTheirParentArea)
{
    const auto skin = varncolours::makeSkin (0);
    VarnLNF look (skin, false);
    const juce::Rectangle<int> area (0, 0, 1080, 705);
    // The pointer is 10 px from the right edge of a 1080 by 705 area, so a tip placed right of it
    // would overflow.
    const auto tip = look.getTooltipBounds ("Output gain", { 1070, 300 }, area);
    // The tip is pushed left so that its right edge sits exactly on the area's edge.
    EXPECT_EQ (tip.getRight(), 1080);
    // The tip is placed 18 px below the pointer's y of 300.
    EXPECT_EQ (tip.getY(), 318);
    EXPECT_GE (tip.getHeight(), 20);
    EXPECT_LE (tip.getHeight(), 26);

    // A long tip wraps into lines of balanced length instead of running across the window.
    const auto sentence = juce::String ("Fold time: how far this band moves its part of the sound in time. SHIFT: fine, SHIFT + "
                                        "double-click: type a value such as 12 ms");
    const auto wrapped = look.getTooltipBounds (sentence, { 500, 300 }, area);
    // The width is held near kTooltipWidth, with 22 px allowed for padding, instead of stretching
    // to fit the whole sentence.
    EXPECT_LE (wrapped.getWidth(), (int) VarnLNF::kTooltipWidth + 22);
    // Wrapping gives at least two lines, so the tip is roughly twice as tall as the one-line tip.
    EXPECT_GE (wrapped.getHeight(), 2 * tip.getHeight() - 10);
    EXPECT_TRUE (area.contains (wrapped));

    // Two thousand characters of repeated words must still be clamped inside the area.
    const auto huge = look.getTooltipBounds (juce::String::repeatedString ("WIDE ", 400), { 500, 300 }, area);
    EXPECT_TRUE (area.contains (huge));
}

TEST (Look, PaletteFollowsTheLookAndTheSkin)
{
    for (int skin = 0; skin < 3; ++skin)
    {
        const auto palette = varncolours::makeSkin (skin);
        // The same palette is built into two looks, one with the flag set and one without, and the
        // colours each picks are compared.
        VarnLNF chrome (palette, true), main (palette, false);
        // Popup backgrounds differ by flag: popupBg for one look and header for the other.
        EXPECT_EQ (chrome.findColour (juce::PopupMenu::backgroundColourId), palette.popupBg);
        EXPECT_EQ (main.findColour (juce::PopupMenu::backgroundColourId), palette.header);
        EXPECT_EQ (main.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colours::white);
        // Button text that is off is a 35 % blend from chromeText toward chromeDim.
        EXPECT_EQ (chrome.findColour (juce::TextButton::textColourOffId),
                   palette.chromeText.interpolatedWith (palette.chromeDim, 0.35f));
    }
}

namespace
{
// Draws one popup item of the menu `owner` shows (nullptr: a menu without a target) into an image and
// counts the pixels near `colour`.
int itemPixelsNear (VarnLNF& look, const juce::PopupMenu::Item& item, juce::Component* owner, juce::Colour colour)
{
    // The image starts transparent, so only what the item paints has alpha above 200.
    juce::Image image (juce::Image::ARGB, 200, 30, true);
    {
        juce::Graphics g (image);
        // The target component is how the look tells which menu the item belongs to. nullptr gives
        // a menu with no target.
        look.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 30 }, false, item, juce::PopupMenu::Options().withTargetComponent (owner));
    }
    int count = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 36; ++x) // the icon column
        {
            const auto p = image.getPixelAt (x, y);
            // A pixel counts when it is mostly opaque and each channel is within 8 of the colour.
            if (p.getAlpha() > 200 && std::abs (p.getRed() - colour.getRed()) < 8 && std::abs (p.getGreen() - colour.getGreen()) < 8
                && std::abs (p.getBlue() - colour.getBlue()) < 8)
                ++count;
        }
    return count;
}

juce::PopupMenu::Item menuItem (int id, const juce::String& text, bool ticked)
{
    // The test builds a bare item with just the label, id and tick state that the look reads.
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    item.isTicked = ticked;
    return item;
}

// As itemPixelsNear for the item labelled `text` in the band shape box or the fold mode box, or else
// for a plain item of a menu without a target.
int popupPixelsNear (VarnLNF& look, const juce::String& text, bool ticked, juce::Colour colour)
{
    juce::ComboBox shapes, modes;
    varneq::banditems::fillShapeBox (shapes);
    varneq::banditems::fillFoldModeBox (modes);
    // If no box has the label, id stays 0 and owner stays nullptr, so the item is drawn as part of
    // a plain menu.
    int id = 0;
    juce::Component* owner = nullptr;
    // A label found in both boxes takes its id and owner from the fold mode box, because that box
    // is searched last.
    for (auto* box : { &shapes, &modes })
        for (int i = 0; i < box->getNumItems(); ++i)
            if (box->getItemText (i) == text)
            {
                id = box->getItemId (i);
                owner = box;
            }
    return itemPixelsNear (look, menuItem (id, text, ticked), owner, colour);
}
} // namespace

TEST (Look, PopupItemsForShapesAndFoldsCarryIconsButShepDoesNot)
{
    const auto skin = varncolours::makeSkin (0);
    VarnLNF look (skin, true);
    // These labels come from both boxes. Each one, when ticked, shows more than three accent
    // pixels in the icon column.
    for (auto text : { "Bell", "Notch", "Time", "Freq Shift", "FFT", "Transient" })
        EXPECT_GT (popupPixelsNear (look, text, true, skin.accentA), 3) << text;
    // Shep is drawn with no accent icon even when ticked.
    EXPECT_EQ (popupPixelsNear (look, "Shep", true, skin.accentA), 0);
    // Unticked, the same Bell item leaves no accent pixels in the icon column.
    EXPECT_EQ (popupPixelsNear (look, "Bell", false, skin.accentA), 0);
}

TEST (Look, PopupIconsFollowTheItemIdsOfMarkedMenusNotTheText)
{
    namespace bi = varneq::banditems;
    namespace vp = varneq::params;
    const auto skin = varncolours::makeSkin (0);
    VarnLNF look (skin, true);
    // These are three bare components: one marked for shapes, one marked for fold modes, and one
    // left unmarked.
    juce::Component shapeMenu, foldMenu, plainMenu;
    bi::mark (shapeMenu, bi::Kind::shapes);
    bi::mark (foldMenu, bi::Kind::foldModes);
    const auto accent = skin.accentA;

    // Relabelled items keep their icons: every shape, and every fold mode the box offers.
    for (int s = 0; s < vp::shapeList.size; ++s)
        EXPECT_GT (itemPixelsNear (look, menuItem (bi::shapeItemId (s), "Renamed", true), &shapeMenu, accent), 3) << s;
    // Shep is left out because its item id is 0, as the BandItems test shows.
    for (int mode : { vp::foldTime, vp::foldFreqShift, vp::foldFft, vp::foldTransient })
        EXPECT_GT (itemPixelsNear (look, menuItem (bi::foldModeItemId (mode), "Renamed", true), &foldMenu, accent), 3) << mode;

    // The same ids and labels in an unmarked menu or a menu of the other kind, and ids beyond the
    // lists, carry none.
    EXPECT_EQ (itemPixelsNear (look, menuItem (bi::shapeItemId (vp::bell), "Bell", true), &plainMenu, accent), 0);
    EXPECT_EQ (itemPixelsNear (look, menuItem (bi::shapeItemId (vp::bell), "Bell", true), nullptr, accent), 0);
    EXPECT_EQ (itemPixelsNear (look, menuItem (bi::shapeItemId (vp::notch), "Time", true), &plainMenu, accent), 0);
    // This id is one past the last shape, so shapeOfItem gives no shape for it.
    EXPECT_EQ (itemPixelsNear (look, menuItem (bi::shapeItemId (vp::shapeList.size), "Bell", true), &shapeMenu, accent), 0);
    EXPECT_EQ (itemPixelsNear (look, menuItem (bi::foldModeItemId (vp::foldShep), "Shep", true), &foldMenu, accent), 0);
    // Id 5 is not a fold mode id; foldModeOfItem returns -1 for it.
    EXPECT_EQ (itemPixelsNear (look, menuItem (5, "Time", true), &foldMenu, accent), 0);
}

TEST (BandItems, IdsAndLabelsRoundTripThroughTheTables)
{
    namespace bi = varneq::banditems;
    namespace vp = varneq::params;
    // The count of shapes in the item tables matches the parameter's list, so ids can map
    // one-to-one onto shapes.
    EXPECT_EQ (bi::numShapes(), vp::shapeList.size);
    for (int s = 0; s < vp::shapeList.size; ++s)
    {
        // Each shape maps to an item id and back to the same shape. Its label is the parameter
        // list's label.
        EXPECT_EQ (bi::shapeOfItem (bi::shapeItemId (s)), s);
        EXPECT_EQ (bi::shapeLabel (s), juce::String (vp::shapeList.labels[s]));
    }
    // Zero, negative and out-of-range ids all map to -1.
    for (int id : { 0, -1, bi::shapeItemId (vp::shapeList.size) })
        EXPECT_EQ (bi::shapeOfItem (id), -1) << id;
    EXPECT_TRUE (bi::shapeLabel (vp::shapeList.size).isEmpty());

    for (int mode = 0; mode < vp::foldModeList.size; ++mode)
    {
        EXPECT_EQ (bi::foldModeLabel (mode), juce::String (vp::foldModeList.labels[mode]));
        // Shep is skipped because its item id is 0, which is an id foldModeOfItem rejects.
        if (mode != vp::foldShep)
            EXPECT_EQ (bi::foldModeOfItem (bi::foldModeItemId (mode)), mode);
    }
    EXPECT_EQ (bi::foldModeItemId (vp::foldShep), 0);
    EXPECT_EQ (bi::foldModeItemId (vp::foldModeList.size), bi::foldModeItemId (vp::foldTime)); // unknown: Time
    for (int id : { 0, 5 })
        EXPECT_EQ (bi::foldModeOfItem (id), -1) << id;
}

TEST (Look, KnobArcShowsTheModulatedPositionAndThePointerTheValue)
{
    const auto skin = varncolours::makeSkin (0);
    VarnLNF look (skin, true);
    // The look reads modulation from this ModulationLive, so setModNorm below changes what the arc
    // draws.
    ModulationLive live;
    look.setLiveValues (&live);
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    // Pure green fill lets the pixel probe tell the arc apart from the track by colour alone.
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff00ff00));
    knob.setBounds (0, 0, 100, 100);
    const auto params = knob.getRotaryParameters();

    auto arcEndIsFilled = [&] (double value, double modNorm)
    {
        knob.setValue (value, juce::dontSendNotification);
        live.setModNorm (knob, modNorm);
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g (image);
            // With a 0 to 1 range, the value itself serves as the slider's position.
            look.drawRotarySlider (g, 0, 0, 100, 100, (float) value, params.startAngleRadians, params.endAngleRadians, knob);
        }
        // Just before the end of the sweep, on the arc's radius.
        const float r = (94.0f / 2.0f - 4.0f) + 1.8f, a = params.endAngleRadians - 0.05f;
        // The box is 100 px, so its centre is (50, 50). Using sin for x and -cos for y means angle
        // 0 points straight up.
        const auto p = image.getPixelAt (juce::roundToInt (50.0f + r * std::sin (a)), juce::roundToInt (50.0f - r * std::cos (a)));
        return p.getGreen() > 200 && p.getRed() < 60;
    };
    // At a value of 0.9 with no modulation, the arc stops short of the probe point.
    EXPECT_FALSE (arcEndIsFilled (0.9, 0.0));
    // Adding 0.3 of modulation carries the arc past the end of the sweep, even though the value,
    // and so the pointer, stays at 0.9.
    EXPECT_TRUE (arcEndIsFilled (0.9, 0.3));
    // A value of 1.0 fills the arc to the end without any modulation.
    EXPECT_TRUE (arcEndIsFilled (1.0, 0.0));
}

TEST (Look, LiveValuesTakeFiniteSumsThatMovedPastTheRepaintStepPerControl)
{
    ModulationLive live;
    juce::Slider knob, other;
    const double inf = std::numeric_limits<double>::infinity();
    // Each step gives a sum fed to setModNorm, whether it is taken, and the value read back
    // afterwards.
    const struct
    {
        double sum;
        bool taken;
        double shown;
    } steps[] = {
        { 0.00005, false, 0.0 }, { 0.3, true, 0.3 },   { 0.30005, false, 0.3 }, { std::nan (""), false, 0.3 },
        { inf, false, 0.3 },     { -inf, false, 0.3 }, { -0.2, true, -0.2 },    { 0.0, true, 0.0 },
    };
    for (const auto& s : steps)
    {
        // The steps run in order. 0.00005 is too small a move from 0, and 0.30005 is too small a
        // move from 0.3. NaN and both infinities are refused and leave 0.3 in place. Moving to
        // -0.2 and then back to 0.0 is taken each time.
        EXPECT_EQ (live.setModNorm (knob, s.sum), s.taken) << s.sum;
        EXPECT_EQ (live.modNorm (knob), s.shown) << s.sum;
    }
    live.setModNorm (knob, 0.5);
    // Values are kept per control, so a knob never set reads 0.
    EXPECT_EQ (live.modNorm (other), 0.0);

    // A knob nobody holds rests unlit, and stepping it there changes nothing.
    EXPECT_EQ (live.glow (knob), 0.0);
    EXPECT_FALSE (live.stepGlow (knob));
}

TEST (Contrast, TextColoursReadAgainstTheBackgroundsTheyAreDrawnOn)
{
    using varncolours::contrastRatio;
    // Every skin is checked, including the light one.
    for (int index = 0; index < varncolours::kNumSkins; ++index)
    {
        SCOPED_TRACE (varncolours::skinName (index));
        const auto s = varncolours::makeSkin (index);
        // Captions, values and titles on the window, the display and the panels.
        for (auto text : { s.textDim, s.textMid, s.textBright, s.warnAmber, s.curve })
            for (auto background : { s.bg, s.panel, s.header })
                EXPECT_GE (contrastRatio (text, background), 4.5f)
                    << text.toDisplayString (false) << " on " << background.toDisplayString (false);
        // The band titles in their band's colour on the panels.
        for (auto band : s.bandCols)
            EXPECT_GE (contrastRatio (band, s.header), 4.5f) << band.toDisplayString (false);
        // Buttons and the header's chrome, in the dark skins and the light one.
        for (auto text : { s.chromeText, s.chromeDim, s.chromeWarn })
            for (auto background : { s.chromeBgHi, s.chromeBgLo, s.btnBase })
                EXPECT_GE (contrastRatio (text, background), 4.5f)
                    << text.toDisplayString (false) << " on " << background.toDisplayString (false);
        // Popup text is checked on the popup background, and highlighted text on the highlight
        // colour.
        EXPECT_GE (contrastRatio (s.popupText, s.popupBg), 4.5f);
        EXPECT_GE (contrastRatio (s.popupHiText, s.popupHi), 4.5f);
    }
}

TEST (Contrast, ColouredTextIsMovedJustFarEnoughToRead)
{
    using varncolours::contrastRatio;
    using varncolours::readableOn;
    // Black on white reaches the top of the scale at 21, and a colour on itself gives 1. So the
    // ratio follows the WCAG contrast formula, whose 4.5 threshold these tests use.
    EXPECT_NEAR (contrastRatio (juce::Colours::black, juce::Colours::white), 21.0f, 0.01f);
    EXPECT_NEAR (contrastRatio (juce::Colour (0xff777777), juce::Colour (0xff777777)), 1.0f, 1.0e-4f);

    // Amber and lilac on the light menu of the third skin, grey on a dark panel, and a colour that
    // already reads, which stays as it is.
    const struct
    {
        juce::Colour text, background;
    } cases[] = { { juce::Colour (0xffeec95a), juce::Colour (0xfff6f7fa) }, { juce::Colour (0xffc9a6ff), juce::Colour (0xfff6f7fa) },
                  { juce::Colour (0xff3a3d44), juce::Colour (0xff0e141c) }, { juce::Colour (0xffe8f6ff), juce::Colour (0xff0e141c) } };
    for (const auto& c : cases)
    {
        // Whatever colour comes in, the result has to read at 4.5 or more on its background.
        const auto readable = readableOn (c.text, c.background);
        EXPECT_GE (contrastRatio (readable, c.background), 4.5f) << c.text.toDisplayString (false);
        // A colour that already reads is returned unchanged.
        if (contrastRatio (c.text, c.background) >= 4.5f)
            EXPECT_EQ (readable, c.text);
        else // only as far as needed, keeping its hue rather than turning white or black
            EXPECT_LT (contrastRatio (readable, c.background), 5.5f);
    }
}

TEST (Look, QuestionsOpenInTheEditorsOwnCardWithTheirMarkInside)
{
    // The question is a window of its own on the (virtual) screen.
    varneq::test::IgnoredXErrors tolerant;
    for (int index = 0; index < varncolours::kNumSkins; ++index)
    {
        SCOPED_TRACE (varncolours::skinName (index));
        const auto skin = varncolours::makeSkin (index);
        VarnLNF look (skin, false);
        // The arguments are a title, a message, two button labels, an empty third label, the
        // warning icon, a button count of 2, and no associated component.
        std::unique_ptr<juce::AlertWindow> window (look.createAlertWindow (
            "Switch to FIR?", "Automating Freq or Fold in FIR mode may result in unpleasing artifacts", "Great!", "Cancel", {},
            juce::MessageBoxIconType::WarningIcon, 2, nullptr));
        // The window takes its look from the VarnLNF that created it.
        ASSERT_EQ (&window->getLookAndFeel(), &look);
        const auto image = window->createComponentSnapshot (window->getLocalBounds());
        const int w = image.getWidth(), h = image.getHeight();
        // Six pixels down at the centre, the snapshot shows the card in the skin's header colour.
        EXPECT_EQ (image.getPixelAt (w / 2, 6), skin.header);

        // The warning mark is drawn, wholly inside the card: none of it on the outer 4 px.
        auto amber = [&skin] (juce::Colour c)
        {
            return std::abs (c.getRed() - skin.warnAmber.getRed()) + std::abs (c.getGreen() - skin.warnAmber.getGreen())
                       + std::abs (c.getBlue() - skin.warnAmber.getBlue()) < 40;
        };
        int inside = 0, onEdge = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The outer 4 px on every side form the edge band, which must contain no amber.
                const bool edge = x < 4 || y < 4 || x >= w - 4 || y >= h - 4;
                (edge ? onEdge : inside) += amber (image.getPixelAt (x, y)) ? 1 : 0;
            }
        // More than 30 amber pixels inside show that the warning mark was actually drawn.
        EXPECT_GT (inside, 30);
        EXPECT_EQ (onEdge, 0);
    }
}
