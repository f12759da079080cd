#include "editor/look/ModSourceColour.h"

#include "editor/look/VarnColours.h"
#include "modulation/ModSources.h"

namespace
{
// One row per source (LFO 1..5, macro 1..4, follower 1..3), one column per skin. Each skin's twelve
// stand apart from each other and from that skin's five band colours (at least 25 CIE76 delta-E
// for every pair), so a ring, a tab or a matrix row never reads as another source or as a band;
// all are light or saturated enough to read on the display's dark panels.
const juce::uint32 sourceTable[varneq::mod::kNumSources][varncolours::kNumSkins] = {
    { 0xffff5fa2, 0xffff4f9a, 0xfff0508f }, // LFO 1
    { 0xffff6a3d, 0xffb6e84a, 0xfff0502a }, // LFO 2
    { 0xffffe14d, 0xff3fd0f0, 0xff1fb8a8 }, // LFO 3
    { 0xff2fd6b0, 0xffa070ff, 0xff9ccc2a }, // LFO 4
    { 0xff9a5cff, 0xffffe14d, 0xff6a5cff }, // LFO 5
    { 0xffff9a1f, 0xffff8a1f, 0xffd040d8 }, // macro 1
    { 0xffe04df0, 0xffe04df0, 0xff295fc2 }, // macro 2
    { 0xffb6e84a, 0xff4a86ff, 0xffac3d44 }, // macro 3
    { 0xffd0304a, 0xff2fd6b0, 0xffa16390 }, // macro 4
    { 0xff52c85a, 0xff52c85a, 0xff3f8631 }, // follower 1
    { 0xfffca3ab, 0xffa8f0d8, 0xffa6d298 }, // follower 2
    { 0xff909024, 0xffc9a6ff, 0xff8a7a20 }, // follower 3
};
} // namespace

juce::Colour modSourceColour (const varncolours::Skin& skin, int source)
{
    const int row = source >= 0 && source < varneq::mod::kNumSources ? source : 0;
    return juce::Colour (sourceTable[row][juce::jlimit (0, varncolours::kNumSkins - 1, skin.index)]);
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
