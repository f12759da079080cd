#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Fold texts shared by the band panel, the bottom bar and the readout cells, so a band's fold reads
// the same everywhere: the range lists offered per fold mode and the fold amount's value text. Fold
// modes are the parameter's numbers (params::FoldMode).
namespace varneq::foldtext
{
struct RangeItem
{
    int id;           // the band's `range` index + 1
    const char* text;
};

// The range choices for `foldMode` (modes outside 0..4 get the Time list, the parameter's own
// labels). Every index the engine reads as a fixed range has its item, so showing a band never has
// to rewrite its range.
std::vector<RangeItem> rangeItems (int foldMode);

// The item id that stands for `rangeIndex` in the list of `foldMode`: the engine clamps Transient
// settings to 0..3, so anything above shows the last item; an index with no item gives 0.
int rangeItemId (int foldMode, int rangeIndex);

// The fold amount `v` by fold mode: Time "+1.25 ms", Freq Shift "+12.5 Hz", Shep "+0.15 c/s",
// FFT and Transient (amounts from -1 to 1) "25 %".
juce::String foldValueText (int foldMode, double v);
} // namespace varneq::foldtext
