/*
 * Maps a root folder on disk to the preset menu. The factory folder is created and filled with the
 * embedded presets when it is missing, and the User folder is created on demand. scan walks both
 * trees into a PresetMenuModel, and addFolder fills the nested folders and the flat file list
 * together, so a file's index in that list stays its menu id offset. Saving looks names up in the
 * same scan order.
 */
#include "presets/PresetLibrary.h"

#include "presets/FactoryPresets.h"

namespace varneq::presets
{
namespace
{
// A function-local static; an empty File means that no override is set.
juce::File& rootOverride()
{
    static juce::File file;
    return file;
}

// Full path, ignoring case: the order the menu lists presets and folders in.
void sortByPath (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
}
} // namespace

PresetLibrary::PresetLibrary (juce::File rootDir) : root (std::move (rootDir)) {}

juce::File PresetLibrary::defaultRoot()
{
    if (rootOverride() != juce::File())
        return rootOverride();
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VarnEQ Presets");
}

void PresetLibrary::overrideDefaultRoot (const juce::File& newRoot) { rootOverride() = newRoot; }

juce::File PresetLibrary::presetDir() const
{
    // Presets are installed only when this call created the folder, so a factory folder the user
    // has emptied stays empty.
    if (! root.isDirectory() && root.createDirectory().wasOk())
        installFactoryPresets (root);
    return root;
}

juce::File PresetLibrary::userPresetDir() const
{
    auto user = presetDir().getChildFile ("User");
    if (! user.isDirectory())
        user.createDirectory();
    return user;
}

PresetMenuModel PresetLibrary::scan() const
{
    PresetMenuModel model;
    // Fetching the User folder first creates both folders before anything is listed. Factory files
    // are added to model.files before user files, so their menu ids come first.
    const auto user = userPresetDir();
    addFolder (presetDir(), model.factory, model.files, 0);
    addFolder (user, model.user, model.files, 0);
    model.factory.name = presetDir().getFileName();
    model.user.name = "User";
    return model;
}

void PresetLibrary::addFolder (const juce::File& dir, PresetFolder& folder, juce::Array<juce::File>& files, int depth) const
{
    // Only regular, visible files count: a folder named "x.xml" is not a preset, nor is the hidden
    // "._x.xml" some file systems leave beside a copied file.
    auto presets = dir.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.xml",
                                       juce::File::FollowSymlinks::no);
    sortByPath (presets);
    for (const auto& f : presets)
    {
        folder.files.add (f);
        files.add (f);
    }

    // Files at the depth limit are still listed; only their sub-folders are not searched.
    if (depth >= kMaxFolderDepth)
        return;
    auto subDirs = dir.findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false, "*",
                                       juce::File::FollowSymlinks::no);
    sortByPath (subDirs);
    const auto userPath = root.getChildFile ("User").getFullPathName();
    for (const auto& sub : subDirs)
    {
        // The User folder is skipped while walking the factory tree, compared without case,
        // because scan lists it separately. Sub-folders that hold no presets are dropped below.
        if (sub.isSymbolicLink() || sub.getFullPathName().equalsIgnoreCase (userPath))
            continue;
        PresetFolder child;
        child.name = sub.getFileName();
        addFolder (sub, child, files, depth + 1);
        if (! child.isEmpty())
            folder.folders.push_back (std::move (child));
    }
}

juce::File PresetLibrary::fileForSaving (const juce::String& name) const
{
    const auto files = scanAllPresets();
    // Works on a fresh scan, so each call reads the disk again.
    for (int i = files.size(); --i >= 0;)
        if (presetName (files.getReference (i)) == name)
            return files.getReference (i);
    return {};
}

juce::File PresetLibrary::userFileFor (const juce::String& typedName) const
{
    // Trimmed again after cleaning, because removed characters can leave blanks at the ends.
    const auto legal = juce::File::createLegalFileName (typedName.trim()).trim();
    // "." and ".." would name the folder itself or its parent once the extension is added to them.
    if (legal.isEmpty() || legal.containsOnly ("."))
        return {};
    return userPresetDir().getChildFile (legal + ".xml");
}
} // namespace varneq::presets
