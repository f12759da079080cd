#pragma once

#include "editor/display/EqMapping.h"

#include <juce_graphics/juce_graphics.h>

// Where the editor's content places its parts, in its logical pixels (the editor scales the whole).
// The header runs along the top; the footer's parts are placed up from the bottom edge, since the
// footer folds away; the floating band panel and bar are placed against the display and the
// selected band's handle.
namespace varneq::layout
{
constexpr int kWidth = 1080, kHeight = 705;
constexpr int kFooterOpenHeight = 117, kFooterCollapsedHeight = 30;

struct Box
{
    int x, y, w, h;
    juce::Rectangle<int> rect() const noexcept { return { x, y, w, h }; }
    // The same box moved `steps` times `pitch` to the right (a row of like parts).
    juce::Rectangle<int> step (int steps, int pitch) const noexcept { return rect().translated (steps * pitch, 0); }
};

// The curve display: inset from the sides, below the header, down to the footer.
constexpr int kDisplaySide = 24, kDisplayTop = 66;

// Header.
constexpr Box kUndo { 328, 12, 28, 24 }, kRedo { 360, 12, 28, 24 }, kPresetBar { 400, 12, 318, 24 };
// A/B beside the preset bar: the two sounds as one two-part switch, then copying A to B.
constexpr Box kSoundA { 732, 12, 26, 24 }, kSoundB { 758, 12, 26, 24 }, kCopyAB { 792, 12, 44, 24 };
constexpr Box kHelp { kWidth - 106, 12, 54, 24 }, kSettings { kWidth - 46, 12, 30, 24 };
// The DRAW button in the display's top right corner: from the display's right edge and top.
constexpr int kDrawFromRight = 62, kDrawTop = 2, kDrawWidth = 56, kDrawHeight = 17;

// Footer, open: the macro strip (four of each part, kMacroPitch apart), the modulation section and
// the master section; the chevron that folds it, which sits at the bottom centre while folded.
constexpr int kMacroPitch = 92;
constexpr Box kMacroKnob { 36, kHeight - 92, 46, 46 }, kMacroLabel { 12, kHeight - 44, 94, 15 },
              kMacroChip { 86, kHeight - 77, 16, 16 };
constexpr Box kModSection { 410, kHeight - 113, 250, 111 }, kMaster { 716, kHeight - 111, 331, 102 };
constexpr Box kFooterChevronOpen { kWidth - 26, kHeight - 114, 18, 15 },
              kFooterChevronFolded { kWidth / 2 - 32, kHeight - 15, 64, 13 };

// Pages and prompts that open over the content.
constexpr Box kCurveEditor { (kWidth - 460) / 2, 180, 460, 260 };
constexpr int kPromptTop = 200;

// The floating band panel: kPanelGap above a boost's handle (below a cut's), flipped when it does
// not fit, kPanelInset inside the display and kPanelMargin clear of the bar; its left edge
// kPanelLeftOfHandle left of the handle.
constexpr int kPanelGap = 27, kPanelInset = 6, kPanelMargin = 4, kPanelLeftOfHandle = 82;
// The band bar: docked in the strip the display keeps free along its bottom edge (its top kBarRise
// above that edge), centred on the handle, kBarInset inside the display; as wide as the columns
// and knobs its band shows.
constexpr int kBarInset = 6, kBarRise = (int) varneq::eqmap::Plot::kBarDock;
} // namespace varneq::layout
