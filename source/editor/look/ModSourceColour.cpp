#include "editor/look/ModSourceColour.h"

#include "editor/look/VarnColours.h"

juce::Colour modSourceColour (const varncolours::Skin& skin, int source)
{
    using namespace varncolours;
    switch (source)
    {
        case 1: return lightened (skin.accentB, 0.8f);
        case 2: return skin.accentB;
        case 3: return scaled (skin.accentB, 0.8f);
        case 4: return scaled (skin.accentB, 0.6896551f);
        case 5: case 6: case 7: case 8: return skin.warnAmber;
        case 9: return juce::Colour (0xff69d394);
        case 10: return juce::Colour (0xff35c46f);
        case 11: return juce::Colour (0xff289655);
        default: return lightened (skin.accentB, 0.64516133f);
    }
}

namespace varneq::modnames
{
juce::String shortSourceName (int source)
{
    if (source >= 0 && source < 5)
        return "LFO " + juce::String (source + 1);
    if (source >= 5 && source < 9)
        return "Macro " + juce::String (source - 4);
    if (source >= 9 && source < 12)
        return "Env " + juce::String (source - 8);
    return "?";
}

juce::String divisionName (int sync)
{
    static const char* const names[] { "8/1", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128" };
    return sync >= 1 && sync <= 11 ? juce::String (names[sync - 1]) : juce::String();
}
} // namespace varneq::modnames
