#include "presets/FactoryPresets.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetTestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using varneq::presets::PresetLibrary;
using varneq::test::minimalPreset;
using varneq::test::PresetTestFolder;

namespace
{
juce::StringArray relative (const juce::Array<juce::File>& files, const juce::File& root)
{
    juce::StringArray out;
    for (const auto& f : files)
        out.add (f.getRelativePathFrom (root));
    return out;
}
} // namespace

// Files first, then non-empty folders, each sorted by path ignoring case; "User" comes last as its
// own menu; folders without presets (also nested ones), a folder named like a preset and hidden
// files and folders are left out.
TEST (PresetLibrary, ScanListsFilesBeforeFoldersAndHidesEmptyFolders)
{
    PresetTestFolder folder;
    for (const char* path : { "b.xml", "A.xml", "Zeta/c.xml", "alpha/Inner/d.xml", "User/u1.xml", "notes.txt", "._b.xml",
                              ".trash/e.xml" })
        folder.write (path, minimalPreset());
    folder.root.getChildFile ("Empty/Nested").createDirectory();
    folder.root.getChildFile ("x.xml").createDirectory();

    const auto model = PresetLibrary (folder.root).scan();
    EXPECT_EQ (relative (model.files, folder.root),
               juce::StringArray ({ "A.xml", "b.xml", "alpha/Inner/d.xml", "Zeta/c.xml", "User/u1.xml" }));
    ASSERT_EQ (model.factory.files.size(), 2);
    ASSERT_EQ (model.factory.folders.size(), 2u);
    EXPECT_EQ (model.factory.folders[0].name, "alpha");
    EXPECT_TRUE (model.factory.folders[0].files.isEmpty());
    ASSERT_EQ (model.factory.folders[0].folders.size(), 1u);
    EXPECT_EQ (model.factory.folders[0].folders[0].name, "Inner");
    EXPECT_EQ (model.factory.folders[1].name, "Zeta");
    EXPECT_EQ (model.user.files.size(), 1);
}

// A link that points back up would make the scan endless; links to folders are not followed.
TEST (PresetLibrary, ScanSkipsFolderLinksSoALoopEnds)
{
    PresetTestFolder folder;
    folder.write ("Set/a.xml", minimalPreset());
    ASSERT_EQ (::symlink (folder.root.getFullPathName().toRawUTF8(),
                          folder.root.getChildFile ("Set/loop").getFullPathName().toRawUTF8()),
               0);
    const auto files = PresetLibrary (folder.root).scanAllPresets();
    EXPECT_EQ (relative (files, folder.root), juce::StringArray ({ "Set/a.xml" }));
}

TEST (PresetLibrary, ScanStopsAtTheDepthLimit)
{
    PresetTestFolder folder;
    juce::String deep;
    for (int i = 0; i <= PresetLibrary::kMaxFolderDepth + 1; ++i)
    {
        deep += "d" + juce::String (i) + "/";
        folder.write (deep + "p" + juce::String (i) + ".xml", minimalPreset());
    }
    // Folders down to the limit are read, the ones below it are not.
    EXPECT_EQ (PresetLibrary (folder.root).scanAllPresets().size(), PresetLibrary::kMaxFolderDepth);
}

// The factory folder receives the factory presets when it is created, and an existing file is never
// replaced: a user who edited or emptied a factory preset keeps it.
TEST (PresetLibrary, FactoryPresetsAreWrittenWhenTheFolderIsCreatedAndNeverOverwritten)
{
    PresetTestFolder folder;
    PresetLibrary library (folder.root);
    EXPECT_FALSE (folder.root.exists()); // nothing is created before it is needed
    const auto dir = library.presetDir();
    const auto& factory = varneq::presets::factoryPresets();
    EXPECT_EQ (library.scanAllPresets().size(), (int) factory.size());
    EXPECT_TRUE (dir.getChildFile ("User").isDirectory());

    const auto edited = dir.getChildFile ("Basics/Presence.xml");
    ASSERT_TRUE (edited.existsAsFile());
    edited.replaceWithText ("mine");
    dir.getChildFile ("Basics/Air Lift.xml").deleteFile();
    EXPECT_EQ (varneq::presets::installFactoryPresets (dir), 1);
    EXPECT_EQ (edited.loadFileAsString(), "mine");
}

// A user preset wins over a factory preset of the same name when saving to the current preset.
TEST (PresetLibrary, SavingGoesToTheUserFileOfAName)
{
    PresetTestFolder folder;
    folder.write ("Warm.xml", minimalPreset());
    const auto user = folder.write ("User/Warm.xml", minimalPreset());
    PresetLibrary library (folder.root);
    EXPECT_EQ (library.fileForSaving ("Warm"), user);
    EXPECT_EQ (library.fileForSaving ("warm"), juce::File()); // names match exactly
}

TEST (PresetLibrary, TypedNamesBecomeLegalFilesInTheUserFolder)
{
    PresetTestFolder folder;
    folder.root.createDirectory();
    PresetLibrary library (folder.root);
    const auto user = folder.root.getChildFile ("User");
    const auto longName = juce::String::repeatedString ("n", 300);
    const auto emoji = juce::String::fromUTF8 ("Bright \xf0\x9f\x94\x86");

    struct Case
    {
        juce::String typed;
        juce::String expectedFile; // empty: nothing can be saved under this name
    };
    const Case cases[] = {
        { "a/b:c", "abc.xml" }, { "  Warm  ", "Warm.xml" }, { "", "" },          { "   ", "" },
        { "..", "" },           { "/", "" },                { "CON", "CON.xml" }, { emoji, emoji + ".xml" },
    };
    for (const auto& c : cases)
    {
        const auto file = library.userFileFor (c.typed);
        if (c.expectedFile.isEmpty())
            EXPECT_EQ (file, juce::File()) << c.typed;
        else
            EXPECT_EQ (file, user.getChildFile (c.expectedFile)) << c.typed;
    }
    const auto longFile = library.userFileFor (longName);
    EXPECT_EQ (longFile.getParentDirectory(), user);
    EXPECT_LE (longFile.getFileName().length(), 255);
}

// A documents folder that cannot hold the library: nothing is listed and nothing breaks.
TEST (PresetLibrary, AnUncreatableRootListsNothing)
{
    PresetTestFolder folder;
    folder.root.replaceWithText ("a file where the documents folder should be");
    PresetLibrary library (folder.root.getChildFile ("VarnEQ Presets"));
    EXPECT_TRUE (library.scanAllPresets().isEmpty());
    EXPECT_FALSE (library.userPresetDir().isDirectory());
    folder.root.deleteFile();
}
