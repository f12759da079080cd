#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The editor's settings, kept as properties on the root of the processor's state tree so they
// travel with the host project and with presets. They are always written without undo. State
// trees come from hosts and files nobody here controls: every reader clamps and falls back.
namespace varneq::editorstate
{
// Window widths the editor snaps to; the height always follows from the width.
constexpr int kWidths[] = { 810, 945, 1080, 1215, 1350, 1620, 2160 };
constexpr int kLogicalWidth = 1080, kLogicalHeight = 705;
constexpr int kMinWidth = 810, kMaxWidth = 2160;

// round(width * 705 / 1080), with 1057.5 (width 1620) rounding up.
int heightForWidth (int width);
// The allowed width nearest to `width`; a tie keeps the smaller one (1485 -> 1350, 1890 -> 1620).
int snapWidth (int width);
// The width to open at from a stored "editorW2": 945 below 900 (or unreadable), else at most 2160.
int openingWidth (const juce::var& storedWidth);

// Property keys.
extern const juce::Identifier editorW2, glUI, tipsOn, footerOpen, skinIdx, mixLock, dispDb;
// "macroName1" .. "macroName4" for n = 1..4.
juce::Identifier macroNameKey (int n);

// The stored skin, clamped to 0..2 (0 when absent or unreadable).
int readSkin (const juce::ValueTree& root);
// A flag stored as a number (non-zero is on) or as "true" / "false"; anything else gives `fallback`.
bool readFlag (const juce::ValueTree& root, const juce::Identifier& key, bool fallback);
// The name macro n (1..4) shows: the stored text cleaned as a typed one would be.
juce::String readMacroName (const juce::ValueTree& root, int n);
// A macro name as typed or stored, made fit to show: control characters dropped, blanks trimmed,
// the first 12 characters kept, and "MACRO n" when nothing is left.
juce::String cleanMacroName (const juce::String& text, int n);

// Writes a root property without undo.
void write (juce::ValueTree& root, const juce::Identifier& key, const juce::var& value);
} // namespace varneq::editorstate
