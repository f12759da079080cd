#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The preset library on disk: a factory folder ("VarnEQ Presets" in the user's documents folder)
// with any number of sub-folders, and inside it the "User" folder for saved presets. A preset is a
// ".xml" file; its name is the file name without extension. Nothing is cached: every scan reads
// the disk again, so presets added or removed outside the plug-in show up at once.
namespace varneq::presets
{
// One folder of the preset menu: its presets, then its sub-folders that hold presets (at any depth).
struct PresetFolder
{
    juce::String name;
    juce::Array<juce::File> files;
    std::vector<PresetFolder> folders;

    bool isEmpty() const noexcept { return files.isEmpty() && folders.empty(); }
};

// What the preset menu shows: the factory folder, the "User" folder, and every preset of both in
// menu order (factory first, files before folders at every level). Menu item ids are 100 + the index
// into `files`.
struct PresetMenuModel
{
    static constexpr int kFirstItemId = 100;

    PresetFolder factory, user;
    juce::Array<juce::File> files;
};

class PresetLibrary
{
public:
    // The library under `root`; by default documents / "VarnEQ Presets".
    explicit PresetLibrary (juce::File root = defaultRoot());

    // documents / "VarnEQ Presets", or what overrideDefaultRoot set (tests, tools).
    static juce::File defaultRoot();
    // Points every library built afterwards with the default root at `root` (an empty file undoes it).
    static void overrideDefaultRoot (const juce::File& root);

    // The factory folder, created when missing; a folder created here receives the factory presets.
    juce::File presetDir() const;
    // The "User" folder, created when missing.
    juce::File userPresetDir() const;

    PresetMenuModel scan() const;
    juce::Array<juce::File> scanAllPresets() const { return scan().files; }

    // The preset named `name` that a save goes to: the last one in menu order, so a user preset wins
    // over a factory preset of the same name. A non-existent file when there is none.
    juce::File fileForSaving (const juce::String& name) const;
    // Where "save as new" writes a typed name: the user folder / (legal name + ".xml"), or a
    // non-existent default file when nothing usable is left of the name.
    juce::File userFileFor (const juce::String& typedName) const;

    static juce::String presetName (const juce::File& file) { return file.getFileNameWithoutExtension(); }

    // Sub-folders deeper than this are not scanned; links to folders are never followed, so a link
    // that loops back cannot make the scan endless.
    static constexpr int kMaxFolderDepth = 8;

private:
    void addFolder (const juce::File& dir, PresetFolder& folder, juce::Array<juce::File>& files, int depth) const;

    juce::File root;
};
} // namespace varneq::presets
