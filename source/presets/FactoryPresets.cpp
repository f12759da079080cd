/*
 * Builds the factory preset list once from the compiled-in resources, pairing each entry's folder
 * and name with the text of its embedded "<name>.xml". The list can be searched by name and
 * written onto disk. Its order follows kEntries, which is also the order of the host's programs.
 */
#include "presets/FactoryPresets.h"

#include "VarnPresetData.h"

namespace varneq::presets
{
namespace
{
// Folder of each embedded file, in menu order. The binary data keeps only file names.
struct Entry
{
    const char* folder;
    const char* name;
};

// Order here is menu order. A preset's position plus one is also its host program number, so
// reordering changes what a stored program number refers to.
constexpr Entry kEntries[] = {
    { "Basics", "Air Lift" },         { "Basics", "Presence" },          { "Basics", "Tilt Bright" },
    { "Basics", "Warm Body" },        { "Motion", "Duck The Lows" },     { "Motion", "Macro Bright" },
    { "Motion", "Slow Sweep" },       { "Strange", "Gentle Runaway" },   { "Strange", "Serial Chain" },
    { "Strange", "Shimmer Shift" },   { "Strange", "Wander" },           { "Time Folds", "Kick Ahead" },
    { "Time Folds", "Late Air" },     { "Time Folds", "Slap Mids" },     { "Time Folds", "Smear Highs" },
};

// Searches the resource list linearly by original file name. A name with no resource gives an
// empty string, which installFactoryPresets skips.
juce::String embeddedText (const juce::String& fileName)
{
    for (int i = 0; i < VarnPresetData::namedResourceListSize; ++i)
        if (fileName == VarnPresetData::originalFilenames[i])
        {
            int size = 0;
            if (const char* data = VarnPresetData::getNamedResource (VarnPresetData::namedResourceList[i], size))
                return juce::String::fromUTF8 (data, size);
        }
    jassertfalse; // every entry above is embedded (see the preset data in source/CMakeLists.txt)
    return {};
}
} // namespace

const std::vector<FactoryPreset>& factoryPresets()
{
    // Built on the first call as a function-local static and shared by every later call.
    static const std::vector<FactoryPreset> presets = []
    {
        std::vector<FactoryPreset> list;
        for (const auto& e : kEntries)
            list.push_back ({ e.folder, e.name, embeddedText (juce::String (e.name) + ".xml") });
        return list;
    }();
    return presets;
}

const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& p : factoryPresets())
        if (p.name == name)
            return &p;
    return nullptr;
}

int installFactoryPresets (const juce::File& dir)
{
    int written = 0;
    for (const auto& p : factoryPresets())
    {
        const auto file = dir.getChildFile (p.folder).getChildFile (p.name + ".xml");
        if (file.exists() || p.text.isEmpty())
            continue;
        // The parent folder is created first, and only files whose write succeeded are counted.
        if (file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText (p.text, false, false, nullptr))
            ++written;
    }
    return written;
}
} // namespace varneq::presets
