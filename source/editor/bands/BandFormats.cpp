/*
 * Builds the value-text formats the band controls show: the fold-time unit for each fold mode, the
 * aux knobs' readouts for each shape, and the custom-range control's parameter, format and limits.
 * mapped pairs a stored-to-shown conversion with its inverse; each pair must undo the other so
 * that typed text lands back on the same stored value.
 */
#include "editor/bands/BandFormats.h"

#include "dsp/BandResponse.h"
#include "dsp/slot/BandControlRecord.h"
#include "editor/bands/BandRanges.h"

#include <cmath>
#include <cstdio>

namespace varneq::bandformats
{
using namespace params;
using valuetext::Format;
using valuetext::Unit;

namespace
{
Format mapped (Unit unit, std::function<double (double)> toShown, std::function<double (double)> fromShown)
{
    Format f = valuetext::plain (unit);
    f.toShown = std::move (toShown);
    f.fromShown = std::move (fromShown);
    return f;
}

// Up to six significant digits, no trailing zeros.
juce::String general (double v)
{
    char text[32];
    // Non-finite values print as 0; %g gives up to six significant digits, so 16384 prints as
    // "16384" and 2.50 as "2.5".
    std::snprintf (text, sizeof (text), "%g", std::isfinite (v) ? v : 0.0);
    return text;
}
} // namespace

Format foldTime (int foldMode)
{
    switch (foldMode)
    {
        case foldFreqShift: return valuetext::plain (Unit::hertz);
        case foldShep: return valuetext::plain (Unit::cyclesPerSecond);
        case foldFft:
        // The FFT and transient modes both show the fold amount as a percentage of 1.
        case foldTransient: return valuetext::percentOf (1.0);
        default: return valuetext::forBand (params::time);
    }
}

Format aux (int shape, BandParam which)
{
    const bool first = which == aux1;
    switch (shape)
    {
        case ripple:
            // Ripple's first aux runs 1..6: a stored 0.4 shows as 3.
            if (first)
                return mapped (Unit::number, [] (double v) { return 1.0 + 5.0 * v; }, [] (double x) { return (x - 1.0) / 5.0; });
            break;
        case brownian:
            if (first)
                return mapped (Unit::octaves, [] (double v) { return 4.0 * v; }, [] (double x) { return x / 4.0; });
            // Brownian's second aux is exponential: 0 shows 0.05 Hz, 0.5 shows 1 Hz and 1 shows 20
            // Hz.
            return mapped (Unit::hertz, [] (double v) { return 0.05 * std::pow (400.0, v); },
                           [] (double x) { return std::log (x / 0.05) / std::log (400.0); });
        case runawayRes:
            // The same 0.1·100^v curve as the resonator's drive: 0 shows 0.1, 0.5 shows 1 and 1
            // shows 10.
            if (first)
                return mapped (Unit::number, [] (double v) { return 0.1 * std::pow (100.0, v); },
                               [] (double x) { return std::log (x / 0.1) / std::log (100.0); });
            break;
        case lowCut:
        case highCut:
            if (! first)
                return mapped (Unit::dbPerOctave, [] (double v) { return (double) cutSlopeOf ((float) v); },
                               [] (double x)
                               {
                                   // The nearest slope the cut has, as the knob's step.
                                   const auto steps = (int) kCutSlopes.size();
                                   int best = 0;
                                   for (int i = 1; i < steps; ++i)
                                       if (std::abs (kCutSlopes[(size_t) i] - x) < std::abs (kCutSlopes[(size_t) best] - x))
                                           best = i;
                                   // A non-finite entry passes through unchanged; otherwise the
                                   // nearest slope's index is spread over 0..1, so with four
                                   // slopes the third maps to 2/3.
                                   return std::isfinite (x) ? (double) best / (double) (steps - 1) : x;
                               });
            break;
        case flatBell:
            if (! first)
            {
                // Centred readout: a stored 0.5 shows 0 % and is named "classic", 0 shows -100 %
                // and 1 shows +100 %.
                auto f = mapped (Unit::percent, [] (double v) { return (v - 0.5) * 200.0; }, [] (double x) { return x / 200.0 + 0.5; });
                f.names = { { "classic", 0.5 } };
                return f;
            }
            break;
        default: break;
    }
    // Any other shape or knob falls back to the band parameter's own format.
    return valuetext::forBand (which);
}

CustomRange customRange (int foldMode)
{
    const auto ms = bandranges::of (rangeMs), hz = bandranges::of (rangeHz);
    switch (foldMode)
    {
        // Frequency shift uses the Hz range parameter from its own start up to 2000 Hz.
        case foldFreqShift: return { rangeHz, valuetext::plain (Unit::hertz), hz.start, 2000.0 };
        // Shep reads cycles per second; the parameter holds hundredths of them.
        case foldShep:
            // A stored 250 shows as 2.5 c/s, and typing 2.5 stores 250 again; the limits are 1 and
            // 2000 stored units.
            return { rangeHz, mapped (Unit::cyclesPerSecond, [] (double v) { return v / 100.0; }, [] (double c) { return c * 100.0; }),
                     1.0, 2000.0 };
        // The engine's own limit for a frame.
        case foldFft: return { rangeHz, valuetext::plain (Unit::samples), hz.start, 16384.0 };
        // Delay-type modes use the millisecond range with that parameter's own bounds.
        default: return { rangeMs, valuetext::forBand (rangeMs), ms.start, ms.end };
    }
}

juce::String customRangeText (int foldMode, double range)
{
    const bool fft = foldMode == foldFft;
    // Below 10, outside FFT mode, one decimal is shown (2.5 gives "2.5 ms"); otherwise general is
    // used, so 250 gives "250 ms" and 512 in FFT mode gives "512 smp".
    const auto number = range < 10.0 && ! fft ? juce::String (range, 1) : general (range);
    switch (foldMode)
    {
        case foldFreqShift: return number + " Hz";
        case foldShep: return number + " c/s";
        case foldFft: return number + " smp";
        default: return number + " ms";
    }
}
} // namespace varneq::bandformats
