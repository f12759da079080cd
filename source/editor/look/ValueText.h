#pragma once

#include "params/Parameters.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

// Values as the user types them: one parser for every knob, cell and field of the editor. A Format
// says which unit a control's value is counted in and how the number the user reads maps to the
// control's own value (a 0..1 macro reads as a percentage, an envelope time in seconds reads in
// milliseconds). The parser takes what a user of audio software types: "2.5k", "2k5", "2.5 kHz",
// "-3 dB" and "−3 dB" (the Unicode minus), "12 ms", "0.4 s", "1.4", "50%", and the named values a
// control has ("1/8", "classic"). A number without a unit counts in the unit's base: hertz,
// decibels, milliseconds, percent. Anything else, including a unit of another kind, is refused.
namespace varneq::valuetext
{
enum class Unit
{
    number,          // Q, ripple count, bite: no unit
    hertz,           // Hz, kHz ("k")
    decibels,        // dB
    dbPerOctave,     // dB/oct (cut slopes)
    milliseconds,    // ms, s
    percent,         // %
    octaves,         // oct
    cyclesPerSecond, // c/s, cyc/s (Shep glides)
    samples          // smp (FFT frames)
};

// A text that stands for a value (the control's own value, not the shown number).
struct Named
{
    juce::String text;
    double value;
};

struct Format
{
    Unit unit = Unit::number;
    // The number the unit counts from the control's value, and back; identity when empty.
    std::function<double (double)> toShown, fromShown;
    // Named values, matched ignoring case and spaces before any number is read.
    std::vector<Named> names;
    // Only the names are values (a synced LFO rate is a division, never a number).
    bool namesOnly = false;
};

// The control's value `text` stands for, or nothing when it does not read as a value of `format`.
// The value is not limited to any range: the control clamps it.
std::optional<double> parse (const juce::String& text, const Format& format);

// `value` (the control's) written in `format`'s unit with a sensible number of decimals, as the entry
// shows it when a control has no value text of its own: "1.20 kHz", "-3.0 dB", "42 %".
juce::String show (double value, const Format& format);

// The units the entry accepts, as a short hint under it ("Hz · kHz", "ms · s", "1/8 …").
juce::String unitHint (const Format& format);

//--------------------------------------------------------------------------------------------------
// Formats of the engine's parameters, by the parameter tables (the units the host sees).
Format plain (Unit unit);
// A value from 0 to `full` read as 0 to 100 %.
Format percentOf (double full);
// A value in seconds read in milliseconds.
Format secondsInMilliseconds();
Format forBand (params::BandParam);
Format forGlobal (params::Global);
} // namespace varneq::valuetext
