#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The presets that ship with the plug-in, compiled in as binary data and written into the factory
// folder when that folder is created.
namespace varneq::presets
{
struct FactoryPreset
{
    juce::String folder; // sub-folder of the factory folder
    juce::String name;   // file name without ".xml"
    juce::String text;   // the file's XML
};

// Every factory preset, in menu order (folder by folder).
const std::vector<FactoryPreset>& factoryPresets();

// The factory preset with this exact name, or nullptr.
const FactoryPreset* findFactoryPreset (const juce::String& name);

// Writes each factory preset to dir / folder / (name + ".xml") unless a file of that name is
// already there: a user's edited or deliberately emptied copy is never overwritten. Returns how many
// files were written.
int installFactoryPresets (const juce::File& dir);
} // namespace varneq::presets
