#pragma once

#include "editor/look/ValueText.h"

// The units a band's values are typed in where they depend on the band: the fold amount by fold
// mode, the shape rows' knobs by shape, and the custom fold range by fold mode. Each reads as the
// band panel and the bottom bar show it ("+1.25 ms", "RATE 1.20 Hz", "24 dB/oct", "classic").
namespace varneq::bandformats
{
// The fold amount (`time`): milliseconds in Time mode, hertz in Freq Shift, cycles per second in
// Shep, percent of the range in FFT and Transient.
valuetext::Format foldTime (int foldMode);

// The shape row knob `which` (aux1 or aux2) of a band of `shape`, in what its row shows: Ripple's
// rings, Brownian's wander (oct) and rate (Hz), Runaway Res's bite and pain (%), a cut's slope
// (dB/oct, the nearest of the slopes it has), Flat Bell's slope (%, "classic" in the middle); other
// shapes read percent of the knob.
valuetext::Format aux (int shape, params::BandParam which);

// The custom fold range of a band in `foldMode`: the parameter it is written to, its format (in the
// parameter's own units), the limits the engine takes and its text with its unit.
struct CustomRange
{
    params::BandParam param;
    valuetext::Format format;
    double low, high;
};
CustomRange customRange (int foldMode);
// `range` as the band's view holds it (its fold range, or its FFT size in FFT mode): "12.5 ms",
// "120 Hz", "0.5 c/s", "3000 smp".
juce::String customRangeText (int foldMode, double range);
} // namespace varneq::bandformats
