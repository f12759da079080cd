// The modulation sources' colours: in every skin each source stands clearly apart from every other
// source and from the skin's band colours, and reads on the panels it is drawn on.
#include "editor/look/ModSourceColour.h"
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Lab
{
    double L, a, b;
};

// CIE L*a*b* (D65) of an sRGB colour.
Lab toLab (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    const double r = linear (c.getRed()), g = linear (c.getGreen()), b = linear (c.getBlue());
    const double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [] (double t) { return t > 216.0 / 24389.0 ? std::cbrt (t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return { 116.0 * f (Y) - 16.0, 500.0 * (f (X) - f (Y)), 200.0 * (f (Y) - f (Z)) };
}

// CIE76 colour difference: about 2.3 is just noticeable side by side, 25 and more reads as another
// colour at a glance.
double deltaE (juce::Colour x, juce::Colour y)
{
    const auto p = toLab (x), q = toLab (y);
    return std::sqrt ((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}
} // namespace

TEST (SourceColours, TheColourDifferenceIsCie76)
{
    EXPECT_NEAR (deltaE (juce::Colours::black, juce::Colours::white), 100.0, 0.01);
    const auto red = toLab (juce::Colour (0xffff0000));
    EXPECT_NEAR (red.L, 53.24, 0.05);
    EXPECT_NEAR (red.a, 80.09, 0.1);
    EXPECT_NEAR (red.b, 67.20, 0.1);
}

TEST (SourceColours, EverySourceStandsApartFromTheOthersAndFromTheBandsInEverySkin)
{
    constexpr double kApart = 25.0, kReadable = 40.0;
    for (int index = 0; index < varncolours::kNumSkins; ++index)
    {
        const auto skin = varncolours::makeSkin (index);
        SCOPED_TRACE (varncolours::skinName (index));
        std::vector<std::pair<juce::String, juce::Colour>> colours;
        for (int s = 0; s < 12; ++s)
            colours.push_back ({ varneq::modnames::shortSourceName (s), modSourceColour (skin, s) });
        const size_t sources = colours.size();
        for (int b = 0; b < 5; ++b)
            colours.push_back ({ "band colour " + juce::String (b + 1), skin.bandCols[b] });

        for (size_t i = 0; i < sources; ++i)
        {
            for (size_t k = i + 1; k < colours.size(); ++k)
                EXPECT_GE (deltaE (colours[i].second, colours[k].second), kApart) << colours[i].first << " and " << colours[k].first;
            // Rings, arcs and chips are drawn on the display's and the knobs' dark faces.
            for (const auto face : { skin.panel, skin.bg, skin.knobDisc })
                EXPECT_GE (deltaE (colours[i].second, face), kReadable) << colours[i].first;
        }
    }
}
