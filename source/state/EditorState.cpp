/*
 * Reads and writes the editor's settings on the state root. It holds the fixed key identifiers,
 * snaps widths and derives heights from them, and has readers that turn whatever a host or file
 * stored into an in-range value.
 */
#include "state/EditorState.h"

#include "modulation/StateValues.h"

#include <cmath>
#include <cstdlib>

namespace varneq::editorstate
{
const juce::Identifier editorW2 { "editorW2" }, glUI { "glUI" }, tipsOn { "tipsOn" }, footerOpen { "footerOpen" },
    skinIdx { "skinIdx" }, mixLock { "mixLock" }, dispDb { "dispDb" };

// A width of 945 gives 945 * 705 / 1080 = 616.875, so 617.
int heightForWidth (int width) { return juce::roundToInt ((double) width * kLogicalHeight / kLogicalWidth); }

int snapWidth (int width)
{
    // Starts with the nearer of 810 and 945, then tries the larger widths in ascending order.
    // Strict comparisons keep the earlier, smaller width on a tie: 878 gives 945, while 877 gives
    // 810.
    int best = std::abs (width - 945) < std::abs (width - 810) ? 945 : 810;
    for (int candidate : { 1080, 1215, 1350, 1620, 2160 })
        if (std::abs (width - candidate) < std::abs (width - best))
            best = candidate;
    return best;
}

int openingWidth (const juce::var& storedWidth)
{
    const int w = statevalues::readInt (storedWidth, 0);
    // Clamped but not snapped: a stored 1000 opens at 1000.
    return w < 900 ? 945 : juce::jmin (w, kMaxWidth);
}

// An n outside 1..4 is clamped, so 0 gives "macroName1".
juce::Identifier macroNameKey (int n) { return juce::Identifier ("macroName" + juce::String (juce::jlimit (1, 4, n))); }

int readSkin (const juce::ValueTree& root) { return juce::jlimit (0, 2, statevalues::readInt (root[skinIdx], 0)); }

bool readFlag (const juce::ValueTree& root, const juce::Identifier& key, bool fallback)
{
    const auto& value = root[key];
    if (value.isBool())
        return (bool) value;
    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase ("true"))
        return true;
    if (text.equalsIgnoreCase ("false"))
        return false;
    double number = 0.0;
    // A numeric value counts only when finite; infinity or NaN gives the fallback.
    if (value.isInt() || value.isInt64() || value.isDouble())
        return std::isfinite ((double) value) ? (double) value != 0.0 : fallback;
    if (statevalues::parseNumber (text.getCharPointer(), number))
        return number != 0.0;
    return fallback;
}

juce::String cleanMacroName (const juce::String& text, int n)
{
    juce::String printable;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f)
            printable += c;
    }
    // Trimmed before being cut to 12 characters, so padding costs no visible text. For example, "
    // Bass\tBoost " loses its tab and spaces and gives "BassBoost".
    auto name = printable.trim().substring (0, 12);
    return name.isEmpty() ? "MACRO " + juce::String (juce::jlimit (1, 4, n)) : name;
}

juce::String readMacroName (const juce::ValueTree& root, int n)
{
    return cleanMacroName (root[macroNameKey (n)].toString(), n);
}

void write (juce::ValueTree& root, const juce::Identifier& key, const juce::var& value)
{
    root.setProperty (key, value, nullptr);
}
} // namespace varneq::editorstate
