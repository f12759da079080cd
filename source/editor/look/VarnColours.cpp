/*
 * Builds each skin's palette from tables with one column per skin, and provides the colour
 * arithmetic and contrast checks the looks use. makeSkin copies one column into a Skin through
 * member pointers, then fills the band colours the same way. lightened and scaled change R, G and
 * B by a factor and clamp each channel to a byte. contrastRatio and readableOn compare colours by
 * relative luminance, and readableOn moves text in small steps until it passes.
 */
#include "editor/look/VarnColours.h"

#include <cmath>

namespace varncolours
{
namespace
{
// A member pointer plus one ARGB word per skin, so a single loop in makeSkin fills every listed
// colour of the chosen skin.
struct SkinEntry
{
    juce::Colour Skin::*target;
    juce::uint32 values[kNumSkins];
};

// One row per colour, one column per skin: 0 "Brask Midnight", 1 "Bloodwood", 2 "Classic".
const SkinEntry skinTable[] = {
    { &Skin::bg, { 0xff0a0e14, 0xff120906, 0xff121317 } },
    { &Skin::panel, { 0xff0e141c, 0xff190d09, 0xff17181d } },
    { &Skin::header, { 0xff131a24, 0xff241209, 0xff1e1f24 } },
    { &Skin::gridLine, { 0xff1c2733, 0xff2a1713, 0xff26272e } },
    { &Skin::zeroLine, { 0xff26364a, 0xff45291f, 0xff34353c } },
    { &Skin::spectrum, { 0xff103652, 0xff41221a, 0xff2b2c33 } },
    { &Skin::curve, { 0xffe8f6ff, 0xffe9d6c3, 0xffeceef2 } },
    { &Skin::textDim, { 0xff838f9e, 0xffa48875, 0xff86878f } },
    { &Skin::textMid, { 0xff9fb0c3, 0xffb59a82, 0xff9b9da6 } },
    { &Skin::textBright, { 0xffc8d6e5, 0xffe9d6c3, 0xffdcdde2 } },
    { &Skin::warnAmber, { 0xffffb46b, 0xffedaa9b, 0xffeec95a } },
    { &Skin::chromeBgHi, { 0xff1c2733, 0xff411915, 0xfff2f4f7 } },
    { &Skin::chromeBgLo, { 0xff0a0e14, 0xff20100c, 0xffdde1e8 } },
    { &Skin::chromeBorder, { 0xff223040, 0xff5c1f1e, 0xffc2c7d1 } },
    { &Skin::chromeText, { 0xffc8d6e5, 0xffe9d6c3, 0xff2b2f38 } },
    { &Skin::chromeDim, { 0xff838f9e, 0xffa48875, 0xff5d636e } },
    { &Skin::chromeWarn, { 0xffffb46b, 0xffedaa9b, 0xff795f1c } },
    { &Skin::accentA, { 0xff3fa9f5, 0xffc0554a, 0xff4aa8e8 } },
    { &Skin::accentB, { 0xff8e5df0, 0xff97323f, 0xffa06ae8 } },
    { &Skin::danger, { 0xffd05050, 0xffe24b4a, 0xffd05050 } },
    { &Skin::knobDisc, { 0xff1c2733, 0xff2b1410, 0xff343a40 } },
    { &Skin::btnBase, { 0xff0e141c, 0xff20100c, 0xffdce1e9 } },
    { &Skin::btnBorder, { 0xff2a3a4e, 0xff5c1f1e, 0xff828b99 } },
    { &Skin::ptrGrey, { 0xff6b7a8c, 0xff96755f, 0xff8b919c } },
    { &Skin::popupBg, { 0xff131a24, 0xff241209, 0xfff6f7fa } },
    { &Skin::popupText, { 0xffc8d6e5, 0xffe9d6c3, 0xff2b2f38 } },
    { &Skin::popupHi, { 0xff223040, 0xff45291f, 0xffdfe3ea } },
    { &Skin::popupHiText, { 0xffe8f6ff, 0xffffc9b4, 0xff000000 } },
};

// The five band colours, one row per band, one column per skin.
const juce::uint32 bandTable[5][kNumSkins] = {
    { 0xffc9a6ff, 0xffedaa9b, 0xffa76bdf },
    { 0xff7fe3ff, 0xffffc9b4, 0xffe39a55 },
    { 0xffffb46b, 0xff7b846f, 0xff58d878 },
    { 0xffa9b4ff, 0xffc6645a, 0xffeec95a },
    { 0xff3fa9f5, 0xffe9d6c3, 0xff4a9fe0 },
};

// Indexed by the clamped skin number, like the tables' columns.
const char* const skinNames[kNumSkins] = { "Brask Midnight", "Bloodwood", "Classic" };

// Truncates, then clamps: 300.0 gives 255, -4.0 gives 0 and 177.5 gives 177.
juce::uint8 channel (double value) { return (juce::uint8) juce::jlimit (0, 255, (int) value); }
} // namespace

Skin makeSkin (int index)
{
    Skin skin;
    // An out-of-range index is clamped, so -1 builds skin 0 and 7 builds skin 2, and the table
    // reads stay in bounds.
    skin.index = juce::jlimit (0, kNumSkins - 1, index);
    // Skin 2 is the only one with light chrome; the drawing code chooses its shading by this flag.
    skin.chromeIsDark = skin.index != 2;
    for (const auto& entry : skinTable)
        skin.*entry.target = juce::Colour (entry.values[skin.index]);
    for (int b = 0; b < 5; ++b)
        skin.bandCols[b] = juce::Colour (bandTable[b][skin.index]);
    return skin;
}

const char* skinName (int skin) { return skinNames[juce::jlimit (0, kNumSkins - 1, skin)]; }

juce::Colour lightened (juce::Colour c, float k)
{
    // Example: x = 100 and k = 0.5 give 255 - 155 * 0.5 = 177.5, stored as 177. k = 1 keeps x; k =
    // 0 gives 255.
    auto towardsWhite = [k] (juce::uint8 x) { return channel (255.0 - (255.0 - x) * (double) k); };
    return juce::Colour (towardsWhite (c.getRed()), towardsWhite (c.getGreen()), towardsWhite (c.getBlue()), c.getAlpha());
}

juce::Colour scaled (juce::Colour c, float k)
{
    // A k above 1 brightens, and channel caps the result at 255.
    auto times = [k] (juce::uint8 x) { return channel (x * (double) k); };
    return juce::Colour (times (c.getRed()), times (c.getGreen()), times (c.getBlue()), c.getAlpha());
}

juce::Colour atAlpha (juce::Colour c, juce::uint8 alpha) { return c.withAlpha (alpha); }

namespace
{
double relativeLuminance (juce::Colour c)
{
    auto linear = [] (juce::uint8 v)
    {
        const double x = v / 255.0;
        // Undoes the sRGB transfer curve on each 0..1 channel before the channels are weighted;
        // alpha is ignored.
        return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}
} // namespace

float contrastRatio (juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance (a), lb = relativeLuminance (b);
    // The 0.05 added on both sides keeps black against black at a ratio of 1 instead of dividing
    // by zero. Black on white gives 1.05 / 0.05 = 21.
    return (float) ((std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05));
}

juce::Colour readableOn (juce::Colour text, juce::Colour background, float ratio)
{
    // A luminance of 0.18 splits dark backgrounds, where text moves towards white, from light
    // ones, where it moves towards black.
    const auto towards = relativeLuminance (background) < 0.18 ? juce::Colours::white : juce::Colours::black;
    // Each of steps 0..40 moves a further 1/40 of the way. Step 0 is the text itself, so text that
    // already passes comes back with only its alpha restored. If no step passes, pure white or
    // black is returned.
    for (int step = 0; step <= 40; ++step)
    {
        const auto c = text.interpolatedWith (towards, (float) step / 40.0f);
        if (contrastRatio (c, background) >= ratio)
            return c.withAlpha (text.getAlpha());
    }
    return towards.withAlpha (text.getAlpha());
}
} // namespace varncolours
