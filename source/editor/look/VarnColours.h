#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours. Skins are process-wide: every paint reads these globals directly, and a
// skin change writes them and rebuilds the editor's content rather than repainting in place.
// Message thread only (the audio thread never reads them).
namespace varncolours
{
constexpr int kNumSkins = 3;

extern int currentSkin;   // the applied skin 0..2; -1 before the first applySkin
extern bool chromeIsDark; // false only for the light chrome of skin 2

extern juce::Colour bg, panel, header, gridLine, zeroLine, spectrum, curve, textDim, textMid, textBright, warnAmber,
    chromeBgHi, chromeBgLo, chromeBorder, chromeText, chromeDim, chromeWarn, accentA, accentB, danger, knobDisc,
    btnBase, btnBorder, ptrGrey, popupBg, popupText, popupHi, popupHiText;
extern juce::Colour bandCols[5];

// Clamps `skin` to 0..2, stores it in currentSkin and writes every colour and chromeIsDark. Does not repaint.
void applySkin (int skin);

// The label of a skin in the settings menu ("Brask Midnight", "Bloodwood", "Classic").
const char* skinName (int skin);

// Each of R, G, B becomes 255 - (255 - x) * k, truncated; k below 1 moves towards white. Alpha kept.
juce::Colour lightened (juce::Colour c, float k);
// Each of R, G, B becomes x * k, truncated. Alpha kept.
juce::Colour scaled (juce::Colour c, float k);
// The same RGB with alpha set to the byte `alpha`.
juce::Colour atAlpha (juce::Colour c, juce::uint8 alpha);
} // namespace varncolours
