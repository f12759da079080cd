/*
 * Builds the fold texts: rangeItems has a fixed list for four modes and, for any other mode,
 * numbers params::rangeList's labels from 1; rangeItemId and foldValueText read the fold mode the
 * same way.
 */
#include "editor/bands/FoldText.h"

#include "params/Parameters.h"

#include <cmath>

namespace varneq::foldtext
{
using namespace params;

std::vector<RangeItem> rangeItems (int foldMode)
{
    switch (foldMode)
    {
        case foldFreqShift:
            return { { 1, "+/- 5 Hz" }, { 2, "+/- 20 Hz" }, { 3, "+/- 100 Hz" }, { 4, "+/- 200 Hz" }, { 5, "Custom" } };
        case foldShep:
            return { { 1, "0.05 cyc/s" }, { 2, "0.15 cyc/s" }, { 3, "0.4 cyc/s" }, { 4, "1.0 cyc/s" }, { 5, "Custom" } };
        case foldFft:
            return { { 1, "FFT 512" }, { 2, "FFT 1024" }, { 3, "FFT 2048" }, { 4, "FFT 4096" }, { 5, "Custom" } };
        case foldTransient:
            return { { 1, "Unlimited" }, { 2, "Hard Clip" }, { 3, "Soft Clip" }, { 4, "Disperse" } };
        default:
        {
            std::vector<RangeItem> items;
            for (int i = 0; i < rangeList.size; ++i)
                items.push_back ({ i + 1, rangeList.labels[i] });
            return items;
        }
    }
}

int rangeItemId (int foldMode, int rangeIndex)
{
    if (rangeIndex < 0)
        return 0;
    // Transient is clamped before the lookup: index 6 gives min(6, 3) + 1 = 4, "Disperse". Other
    // modes must find id index + 1 in their list or give 0.
    if (foldMode == foldTransient)
        return std::min (rangeIndex, 3) + 1;
    for (const auto& item : rangeItems (foldMode))
        if (item.id == rangeIndex + 1)
            return item.id;
    return 0;
}

juce::String foldValueText (int foldMode, double v)
{
    if (! std::isfinite (v))
        v = 0.0;
    // Only non-negative amounts get an explicit "+"; negative ones already carry their minus in
    // the number text, so 0 shows "+0.00 ms".
    const juce::String sign = v >= 0.0 ? "+" : "";
    switch (foldMode)
    {
        case foldFft:
        // Unsigned percent of the amount: 0.25 gives roundToInt (25.0), "25 %"; -0.5 gives "-50
        // %".
        case foldTransient: return juce::String (juce::roundToInt (v * 100.0)) + " %";
        case foldFreqShift: return sign + juce::String (v, 1) + " Hz";
        case foldShep: return sign + juce::String (v, 2) + " c/s";
        default: return sign + juce::String (v, 2) + " ms";
    }
}
} // namespace varneq::foldtext
