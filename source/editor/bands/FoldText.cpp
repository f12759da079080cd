#include "editor/bands/FoldText.h"

#include <cmath>

namespace varneq::foldtext
{
std::vector<RangeItem> rangeItems (int foldMode)
{
    switch (foldMode)
    {
        case freqShift:
            return { { 1, "+/- 5 Hz" }, { 2, "+/- 20 Hz" }, { 3, "+/- 100 Hz" }, { 4, "+/- 200 Hz" }, { 5, "Custom" } };
        case shep:
            return { { 1, "0.05 cyc/s" }, { 2, "0.15 cyc/s" }, { 3, "0.4 cyc/s" }, { 4, "1.0 cyc/s" }, { 5, "Custom" } };
        case fft:
            return { { 1, "FFT 512" }, { 2, "FFT 1024" }, { 3, "FFT 2048" }, { 4, "FFT 4096" }, { 5, "Custom" } };
        case transient:
            return { { 1, "Unlimited" }, { 2, "Hard Clip" }, { 3, "Soft Clip" }, { 4, "Disperse" } };
        default:
            return { { 1, "+/- 5 ms" }, { 2, "+/- 10 ms" }, { 3, "+/- 20 ms" }, { 4, "+/- 100 ms" }, { 5, "Custom" } };
    }
}

int rangeItemId (int foldMode, int rangeIndex)
{
    if (rangeIndex < 0)
        return 0;
    if (foldMode == transient)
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
    const juce::String sign = v >= 0.0 ? "+" : "";
    switch (foldMode)
    {
        case fft:
        case transient: return juce::String (juce::roundToInt (v * 100.0)) + " %";
        case freqShift: return sign + juce::String (v, 1) + " Hz";
        case shep: return sign + juce::String (v, 2) + " c/s";
        default: return sign + juce::String (v, 2) + " ms";
    }
}
} // namespace varneq::foldtext
