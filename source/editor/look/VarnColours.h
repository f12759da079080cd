#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours. Each editor builds the palette of the skin stored with its own plug-in
// instance and hands it to its looks and components, so two instances in different skins each paint
// in their own colours. A skin change builds a new palette with a new content rather than repainting
// in place. Message thread only (the audio thread never reads them).
namespace varncolours
{
constexpr int kNumSkins = 3;

// One skin's palette: plain values, made by makeSkin.
struct Skin
{
    int index = 0;            // 0..2
    bool chromeIsDark = true; // false only for the light chrome of skin 2

    juce::Colour bg, panel, header, gridLine, zeroLine, spectrum, curve, textDim, textMid, textBright, warnAmber,
        chromeBgHi, chromeBgLo, chromeBorder, chromeText, chromeDim, chromeWarn, accentA, accentB, danger, knobDisc,
        btnBase, btnBorder, ptrGrey, popupBg, popupText, popupHi, popupHiText;
    juce::Colour bandCols[5];
};

// The palette of skin `index`, clamped to 0..2.
Skin makeSkin (int index);

// The label of a skin in the settings menu ("Brask Midnight", "Bloodwood", "Classic").
const char* skinName (int skin);

// Each of R, G, B becomes 255 - (255 - x) * k, truncated; k below 1 moves towards white. Alpha kept.
juce::Colour lightened (juce::Colour c, float k);
// Each of R, G, B becomes x * k, truncated. Alpha kept.
juce::Colour scaled (juce::Colour c, float k);
// The same RGB with alpha set to the byte `alpha`.
juce::Colour atAlpha (juce::Colour c, juce::uint8 alpha);

// The contrast ratio of two opaque colours by their relative luminance (1 to 21; text wants 4.5).
float contrastRatio (juce::Colour a, juce::Colour b);
// `text` moved towards white (on a dark background) or black (on a light one) just far enough to
// stand `ratio` : 1 against `background`; unchanged when it already does.
juce::Colour readableOn (juce::Colour text, juce::Colour background, float ratio = 4.5f);
} // namespace varncolours
