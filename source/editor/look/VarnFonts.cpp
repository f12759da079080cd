/*
 * Chooses the editor's font: a system family found by name once per process, else a face loaded
 * once from data compiled into the plug-in, else the platform default. bold and medium both go
 * through make, which applies this order on every call.
 */
#include "editor/look/VarnFonts.h"

#include "VarnFontData.h"

namespace varnfonts
{
namespace
{
juce::Typeface::Ptr embedded (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

const juce::Typeface::Ptr& embeddedBold()
{
    // The static local is built once, on first use, even when several threads call; later calls
    // return the same pointer.
    static const juce::Typeface::Ptr face = embedded (VarnFontData::LeagueSpartanBold_otf,
                                                      VarnFontData::LeagueSpartanBold_otfSize);
    return face;
}

const juce::Typeface::Ptr& embeddedMedium()
{
    static const juce::Typeface::Ptr face = embedded (VarnFontData::LeagueSpartanMedium_otf,
                                                      VarnFontData::LeagueSpartanMedium_otfSize);
    return face;
}

juce::Font make (float height, bool isBold)
{
    const auto& name = typefaceName();
    if (name.isNotEmpty())
        return juce::Font (name, height, isBold ? juce::Font::bold : juce::Font::plain);

    if (const auto& face = isBold ? embeddedBold() : embeddedMedium())
        return juce::Font (face).withHeight (height);

    // The embedded data failed to load: the platform's default sans-serif at the same size and style.
    return juce::Font (height, isBold ? juce::Font::bold : juce::Font::plain);
}
} // namespace

juce::String pickTypefaceName (const juce::StringArray& familyNames)
{
    // Two passes, so a medium-weight name anywhere in the list wins over an earlier plain match.
    for (const auto& name : familyNames)
        if (name.containsIgnoreCase ("Futura") && (name.containsIgnoreCase ("Md") || name.containsIgnoreCase ("Medium")))
            return name;
    for (const auto& name : familyNames)
        if (name.containsIgnoreCase ("Futura"))
            return name;
    return {};
}

const juce::String& typefaceName()
{
    static const juce::String name = pickTypefaceName (juce::Font::findAllTypefaceNames());
    return name;
}

juce::Font bold (float height) { return make (height, true); }
juce::Font medium (float height) { return make (height, false); }
} // namespace varnfonts
