/*
 * Reads band parameter specs as doubles and sets up sliders from them, passing each float through
 * its shortest decimal so ranges and steps carry no float noise.
 */
#include "editor/bands/BandRanges.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace varneq::bandranges
{
namespace
{
// The shortest decimal that reads back as `v`, as a double.
double asWritten (float v) noexcept
{
    char text[32];
    // One byte is kept back for the terminator.
    const auto end = std::to_chars (text, text + sizeof (text) - 1, v).ptr;
    *end = '\0';
    return std::strtod (text, nullptr);
}
} // namespace

Range of (params::BandParam p) noexcept
{
    const auto& spec = params::bandParams[(size_t) p];
    return { asWritten (spec.start), asWritten (spec.end), asWritten (spec.interval), asWritten (spec.defaultValue) };
}

void setUp (juce::Slider& slider, params::BandParam p, bool defaultInMiddle)
{
    const auto r = of (p);
    slider.setRange (r.start, r.end, r.interval);
    if (defaultInMiddle)
        slider.setSkewFactor (std::log (0.5) / std::log ((r.defaultValue - r.start) / (r.end - r.start)));
    slider.setValue (r.defaultValue, juce::dontSendNotification);
}
} // namespace varneq::bandranges
