#pragma once

#include "params/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The band parameters' ranges, steps and defaults as the editor's controls and gestures use them,
// read from the parameter table (params::bandParams). The table holds floats; each value is taken as
// the decimal the table writes (0.3, not the float nearest it widened to 0.30000001192...), so a
// knob's ends and steps are the values the parameter shows.
namespace varneq::bandranges
{
struct Range
{
    double start = 0.0, end = 1.0, interval = 0.0, defaultValue = 0.0;

    double clamp (double v) const noexcept { return juce::jlimit (start, end, v); }
};

Range of (params::BandParam p) noexcept;

// Sets `slider` to the parameter's range and step, at its default; with `defaultInMiddle` skewed so
// that the default sits at the middle of the travel.
void setUp (juce::Slider& slider, params::BandParam p, bool defaultInMiddle);
} // namespace varneq::bandranges
