#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's fonts: a Futura family when the system has one, else the geometric sans compiled
// into the plug-in (League Spartan, OFL), so that the editor looks the same in every host.
namespace varnfonts
{
// The Futura family found once per process (thread-safe), or the empty string when there is none.
const juce::String& typefaceName();

// The search itself, over a list of family names in the system's (alphabetical) order: the first
// name containing "Futura" and "Md" or "Medium", else the first containing "Futura", else "".
juce::String pickTypefaceName (const juce::StringArray& familyNames);

// Bold text of the editor's family at `height`.
juce::Font bold (float height);
// Plain text of the editor's family at `height` (the family's medium weight).
juce::Font medium (float height);
} // namespace varnfonts
