/*
 * Turns typed text into a control's value, and a value back into text, for a given Format. parse
 * first normalises the text (case, minus signs, spaces, decimal comma) and tries the format's
 * names. If no name matches, it reads a signed decimal number, or the "2k5" form for hertz. It
 * then scales that number by the factor of the unit suffix that follows, and maps the result
 * through fromShown. show runs the other way, through toShown and a rounding rule per unit, and
 * unitHint lists the suffixes the unit accepts. The builders at the end set the unit, the mapping
 * lambdas and the names for the engine's band and global parameters.
 */
#include "editor/look/ValueText.h"

#include <cmath>

namespace varneq::valuetext
{
namespace
{
// One accepted unit text and the factor that brings a number written with it into the unit's base:
// "s" with 1000 turns 0.4 s into 400 ms.
struct Suffix
{
    const char* text;
    double factor;
};

// The unit texts a number may carry, after spaces are dropped and letters lowered; "" is a bare number.
std::vector<Suffix> suffixesOf (Unit unit)
{
    // Each list holds "", so a bare number is accepted in every unit. A suffix missing from the
    // unit's list makes parse refuse the text, so "3 dB" typed into a hertz control fails.
    switch (unit)
    {
        case Unit::hertz: return { { "", 1.0 }, { "hz", 1.0 }, { "k", 1000.0 }, { "khz", 1000.0 } };
        case Unit::decibels: return { { "", 1.0 }, { "db", 1.0 } };
        case Unit::dbPerOctave: return { { "", 1.0 }, { "db", 1.0 }, { "db/oct", 1.0 }, { "db/octave", 1.0 } };
        case Unit::milliseconds: return { { "", 1.0 }, { "ms", 1.0 }, { "s", 1000.0 }, { "sec", 1000.0 } };
        case Unit::percent: return { { "", 1.0 }, { "%", 1.0 } };
        case Unit::octaves: return { { "", 1.0 }, { "oct", 1.0 }, { "octave", 1.0 }, { "octaves", 1.0 } };
        case Unit::cyclesPerSecond: return { { "", 1.0 }, { "c/s", 1.0 }, { "cyc/s", 1.0 }, { "cps", 1.0 }, { "hz", 1.0 } };
        case Unit::samples: return { { "", 1.0 }, { "smp", 1.0 }, { "samples", 1.0 } };
        case Unit::number: break;
    }
    return { { "", 1.0 } };
}

// Lower case, every kind of minus as "-", no spaces of any width, and a decimal comma read as a
// point (a comma beside a point is a thousands separator and goes).
juce::String normalised (const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c == 0x2212 || c == 0x2013 || c == 0x2012 || c == 0xfe63 || c == 0xff0d)
            out << '-';
        else if (! juce::CharacterFunctions::isWhitespace (c) && c != 0x00a0 && c != 0x2009 && c != 0x202f)
            out << juce::String::charToString (juce::CharacterFunctions::toLowerCase (c));
    }
    // Example: "1,5" has no point and reads as 1.5. "1,200.5" has both, so its comma is dropped
    // and it reads as 1200.5.
    if (out.containsChar (','))
        out = out.containsChar ('.') ? out.removeCharacters (",") : out.replaceCharacter (',', '.');
    return out;
}

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Drops a trailing ".0" and zeros after the point: "42.50" -> "42.5", "42.0" -> "42".
juce::String trimmed (juce::String number)
{
    // Only a number that has a point is trimmed, so "100" keeps its zeros.
    if (! number.containsChar ('.'))
        return number;
    number = number.trimCharactersAtEnd ("0");
    return number.endsWithChar ('.') ? number.dropLastCharacters (1) : number;
}

// Uses juce::String's double constructor with a decimal count, so fixed (1.234, 2) gives "1.23".
juce::String fixed (double v, int decimals) { return juce::String (v, decimals); }
} // namespace

std::optional<double> parse (const juce::String& text, const Format& format)
{
    // Names are compared after the same normalising, so " Classic ", "classic" and "CLASSIC" all
    // match the name "classic".
    const auto s = normalised (text);
    if (s.isEmpty())
        return std::nullopt;

    // A name wins over a number. A name such as "1/8" is matched here; the digit reader would stop
    // at "/" and then refuse the leftover "/8" as a suffix.
    for (const auto& name : format.names)
        if (normalised (name.text) == s)
            return name.value;
    // A names-only format refuses every number, even one equal to a named value.
    if (format.namesOnly)
        return std::nullopt;

    // [sign] digits [. digits], or digits k digits ("2k5", audio's way of writing 2.5 kHz).
    const int n = s.length();
    int i = 0;
    double sign = 1.0;
    // Only one leading sign is taken. In "--3" the second "-" stands where a digit is needed, no
    // digit is read, and the text is refused.
    if (s[0] == '+' || s[0] == '-')
    {
        sign = s[0] == '-' ? -1.0 : 1.0;
        ++i;
    }
    double number = 0.0;
    int digits = 0;
    // The integer part is built up in a double, so a long digit run does not overflow an int.
    while (i < n && isDigit (s[i]))
    {
        number = number * 10.0 + (double) (s[i] - '0');
        ++digits;
        ++i;
    }
    bool kiloInside = false;
    const bool hertzLike = format.unit == Unit::hertz;
    // A fraction starts at a point or, for hertz only, at a "k" between digits: "2k5" reads 2,
    // then .5, and is scaled by 1000 below. A "k" with no digit after it, as in "2.5k", is left
    // for the suffix table.
    if (i < n && (s[i] == '.' || (hertzLike && digits > 0 && s[i] == 'k' && i + 1 < n && isDigit (s[i + 1]))))
    {
        kiloInside = s[i] == 'k';
        ++i;
        double place = 0.1;
        while (i < n && isDigit (s[i]))
        {
            number += place * (double) (s[i] - '0');
            place *= 0.1;
            ++digits;
            ++i;
        }
    }
    // digits counts both parts, so ".5" reads as 0.5, while "-", "." or "+k" alone are refused.
    if (digits == 0)
        return std::nullopt;

    // Whatever follows the number must be a whole suffix. A factor of 0 marks that no suffix
    // matched.
    const auto suffix = s.substring (i);
    double factor = 0.0;
    // After "2k5" only nothing or "hz" may follow, so "2k5k" is refused.
    if (kiloInside)
        factor = suffix.isEmpty() || suffix == "hz" ? 1000.0 : 0.0;
    else
        for (const auto& candidate : suffixesOf (format.unit))
            if (suffix == candidate.text)
                factor = candidate.factor;
    if (factor == 0.0)
        return std::nullopt;

    // Example: "-3 dB" in decibels gives sign -1, number 3 and factor 1, so shown is -3. With
    // percentOf (1.0), "50%" gives shown 50 and value 0.5.
    const double shown = sign * number * factor;
    const double value = format.fromShown != nullptr ? format.fromShown (shown) : shown;
    // A huge digit run, or a mapping that divides by zero, gives infinity or NaN; such results are
    // refused rather than handed to the control.
    if (! std::isfinite (shown) || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String show (double value, const Format& format)
{
    // A named value within 1e-9 of value is shown by its name, so a choice at index 2 shows its
    // third label.
    for (const auto& name : format.names)
        if (std::abs (name.value - value) < 1.0e-9)
            return name.text;

    const double x = format.toShown != nullptr ? format.toShown (value) : value;
    // A mapping that returns infinity or NaN shows as the empty string.
    if (! std::isfinite (x))
        return {};
    const double a = std::abs (x);
    switch (format.unit)
    {
        // Decimals shrink as the number grows: 1234.5 shows "1.23 kHz", 345 shows "345 Hz", 34.5
        // shows "34.5 Hz" and 3.45 shows "3.45 Hz".
        case Unit::hertz:
            if (a >= 1000.0)
                return fixed (x / 1000.0, 2) + " kHz";
            return (a >= 100.0 ? juce::String (juce::roundToInt (x)) : fixed (x, a >= 10.0 ? 1 : 2)) + " Hz";
        case Unit::decibels: return fixed (x, 1) + " dB";
        case Unit::dbPerOctave: return juce::String (juce::roundToInt (x)) + " dB/oct";
        // Same steps as hertz: 400 shows "400.0 ms" and 1500 shows "1.50 s".
        case Unit::milliseconds:
            if (a >= 1000.0)
                return fixed (x / 1000.0, 2) + " s";
            return fixed (x, a >= 10.0 ? 1 : 2) + " ms";
        // Percent is rounded to one decimal and then trimmed, so 50 shows "50 %" and 12.5 shows
        // "12.5 %".
        case Unit::percent: return trimmed (fixed (x, 1)) + " %";
        case Unit::octaves: return fixed (x, 2) + " oct";
        case Unit::cyclesPerSecond: return fixed (x, 2) + " c/s";
        case Unit::samples: return juce::String (juce::roundToInt (x)) + " smp";
        case Unit::number: break;
    }
    return fixed (x, 2);
}

juce::String unitHint (const Format& format)
{
    const auto ellipsis = juce::String::fromUTF8 (" \xe2\x80\xa6 "), dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // A names-only format hints its first and last names with the ellipsis between them. With an
    // empty names list it falls through to the unit's hint.
    if (format.namesOnly && ! format.names.empty())
        return format.names.front().text + ellipsis + format.names.back().text;

    juce::String hint;
    switch (format.unit)
    {
        case Unit::hertz: hint = "Hz" + dot + "kHz"; break;
        case Unit::decibels: hint = "dB"; break;
        case Unit::dbPerOctave: hint = "dB/oct"; break;
        case Unit::milliseconds: hint = "ms" + dot + "s"; break;
        case Unit::percent: hint = "%"; break;
        case Unit::octaves: hint = "oct"; break;
        case Unit::cyclesPerSecond: hint = "c/s"; break;
        case Unit::samples: hint = "samples"; break;
        case Unit::number: break;
    }
    // The first name is added after the unit's suffixes with the dot separator, or stands alone
    // for a unitless number.
    if (! format.names.empty())
        hint = hint.isEmpty() ? format.names.front().text : hint + dot + format.names.front().text;
    return hint;
}

//==================================================================================================
Format plain (Unit unit)
{
    Format f;
    f.unit = unit;
    return f;
}

Format percentOf (double full)
{
    Format f;
    f.unit = Unit::percent;
    // With full 1.0, the value 0.42 shows as 42 and a typed 42 gives back 0.42. With full 0,
    // toShown divides by zero and show returns the empty string.
    f.toShown = [full] (double v) { return v / full * 100.0; };
    f.fromShown = [full] (double p) { return p / 100.0 * full; };
    return f;
}

Format secondsInMilliseconds()
{
    Format f;
    f.unit = Unit::milliseconds;
    // Example: a stored 0.25 shows as 250 ms. Typing "0.4 s" gives 400 through the suffix factor,
    // then 0.4 back in seconds.
    f.toShown = [] (double seconds) { return seconds * 1000.0; };
    f.fromShown = [] (double ms) { return ms / 1000.0; };
    return f;
}

namespace
{
// A choice parameter's labels (value = index) or a switch's "on" and "off"; the numbers still read.
Format ofSpec (const params::ParamSpec& spec, Unit unit)
{
    // Choice labels become names whose value is their index, so parse and show map between label
    // and index. Switches get lower-case "off" and "on", and matching ignores case anyway.
    Format f = plain (unit);
    if (spec.kind == params::Kind::choice)
        for (int i = 0; i < spec.choices.size; ++i)
            f.names.push_back ({ spec.choices.labels[i], (double) i });
    else if (spec.kind == params::Kind::boolean)
        f.names = { { "off", 0.0 }, { "on", 1.0 } };
    return f;
}
} // namespace

Format forBand (params::BandParam p)
{
    using namespace params;
    // Each parameter listed here gets a fixed unit. Every other one falls back to its table entry:
    // unitless, but named when it is a choice or a switch.
    switch (p)
    {
        case freq:
        case lfoRate:
        case rangeHz: return plain (Unit::hertz);
        case gain: return plain (Unit::decibels);
        case params::time:
        case rangeMs: return plain (Unit::milliseconds);
        case lfoDepth:
        case aux1:
        case aux2:
        case fb: return percentOf (1.0);
        default: break;
    }
    // Indexes bandParams by the enum's value, so the table's order must follow params::BandParam.
    return ofSpec (bandParams[(size_t) p], Unit::number);
}

Format forGlobal (params::Global g)
{
    using params::Global;
    // mix's value is shown unscaled in percent, while the macros are mapped from 0..1 to percent
    // by percentOf.
    switch (g)
    {
        case Global::outGain:
        case Global::inGain: return plain (Unit::decibels);
        case Global::mix: return plain (Unit::percent);
        case Global::macro1:
        case Global::macro2:
        case Global::macro3:
        case Global::macro4: return percentOf (1.0);
        default: break;
    }
    return ofSpec (params::globalParams[(size_t) g], Unit::number);
}
} // namespace varneq::valuetext
