#pragma once

#include "presets/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

namespace varneq::test
{
// A preset root in the temporary folder that does not exist yet, removed again with everything in
// it (write permission is given back first, for tests that take it away). The name carries the
// process id: test processes run side by side, and two of them must never pick the same free name
// before either has made the folder.
struct PresetTestFolder
{
    PresetTestFolder()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("varneq-presets-" + juce::String ((int) ::getpid()), ""))
    {
    }

    ~PresetTestFolder()
    {
        for (const auto& f : root.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no))
            f.setReadOnly (false);
        root.setReadOnly (false);
        root.deleteRecursively (false);
    }

    // Writes text to root / relativePath, creating folders; returns the file.
    juce::File write (const juce::String& relativePath, const juce::String& text) const
    {
        const auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    juce::File root;
};

// Points libraries built with the default root at a test folder for as long as it lives; declare it
// before anything that builds an editor, so that no preset strip ever sees the real documents folder.
struct ScopedPresetRoot
{
    explicit ScopedPresetRoot (const juce::File& root) { varneq::presets::PresetLibrary::overrideDefaultRoot (root); }
    ~ScopedPresetRoot() { varneq::presets::PresetLibrary::overrideDefaultRoot ({}); }
};

// The smallest preset: one band with the given gain, and a name property that differs from any file.
inline juce::String minimalPreset (float gain = 3.0f)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS presetName=\"stored\">\n"
           "  <PARAM id=\"b0_used\" value=\"1.0\"/>\n  <PARAM id=\"b0_gain\" value=\""
           + juce::String (gain) + "\"/>\n</PARAMS>\n";
}
} // namespace varneq::test
