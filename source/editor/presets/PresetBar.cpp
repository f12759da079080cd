/*
 * Runs the header's preset strip: previous and next buttons, a name button that opens a browser
 * menu, and a save button with its own menu. The menus are built from a library scan and shown
 * asynchronously. Their callbacks hold the scanned file list or chosen file in a shared pointer
 * and reach the bar through a SafePointer. Loads, saves and initialisation write the preset name
 * through setPresetLabel. Loads and initialisation also fire onStateReloaded, and "save as new" is
 * handed out through onSaveAsNewRequested, with the name prompt's answer coming back to saveAsNew.
 */
#include "editor/presets/PresetBar.h"

#include "presets/PresetState.h"

namespace pr = varneq::presets;

namespace
{
// Numbers items depth-first, files before subfolders, from one counter shared across calls.
// handlePresetChoice maps an id back into model.files, so this order must match that list.
void addFolder (const pr::PresetFolder& folder, juce::PopupMenu& menu, int& nextIndex, const juce::String& current)
{
    for (const auto& f : folder.files)
    {
        const auto name = pr::PresetLibrary::presetName (f);
        // Every item whose name equals the current label is ticked, so equal names in two folders
        // are both ticked.
        menu.addItem (pr::PresetMenuModel::kFirstItemId + nextIndex++, name, true, name == current);
    }
    for (const auto& sub : folder.folders)
    {
        juce::PopupMenu subMenu;
        addFolder (sub, subMenu, nextIndex, current);
        menu.addSubMenu (sub.name, subMenu);
    }
}
} // namespace

PresetBar::PresetBar (VarnEQProcessor& p, NamePrompt& namePrompt) : processor (p), prompt (namePrompt)
{
    setComponentID ("presetBar");
    struct Control
    {
        juce::TextButton& button;
        const char* id;
        const char* tip;
    };
    for (const auto& c : { Control { previousButton, "presetPrevious", "Previous preset" },
                           Control { presetButton, "presetName", "Preset browser" },
                           Control { nextButton, "presetNext", "Next preset" },
                           Control { saveButton, "presetSave", "Save preset" } })
    {
        c.button.setComponentID (c.id);
        c.button.setTooltip (c.tip);
        c.button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (c.button);
    }
    saveButton.getProperties().set ("accentPill", true);

    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    presetButton.onClick = [this] { showPresetMenu(); };
    saveButton.onClick = [this] { showSaveMenu(); };
    // The bar takes over the prompt's result, so a confirmed name is saved as a new user preset.
    prompt.onDone = [this] (juce::String name) { saveAsNew (name); };

    presetButton.setButtonText (pr::currentPresetName (processor.getParameterState().state));
    setSize (318, 24);
}

void PresetBar::resized()
{
    // Header positions (400, 12), (430, 12), (624, 12), (658, 12) relative to the strip at x = 400.
    previousButton.setBounds (0, 0, 26, 24);
    presetButton.setBounds (30, 0, 190, 24);
    nextButton.setBounds (224, 0, 26, 24);
    saveButton.setBounds (258, 0, 60, 24);
}

//==================================================================================================
juce::PopupMenu PresetBar::buildPresetMenu (juce::Array<juce::File>& files) const
{
    const auto current = getPresetLabel();
    const auto model = library.scan();
    // The caller keeps this list, because the menu's ids index into it once the asynchronous
    // choice arrives.
    files = model.files;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    int index = 0;
    addFolder (model.factory, menu, index, current);
    // The User submenu appears only when there are user presets. Factory presets sit at the top
    // level.
    if (! model.user.isEmpty())
    {
        juce::PopupMenu user;
        addFolder (model.user, user, index, current);
        menu.addSubMenu ("User", user);
    }
    if (! files.isEmpty())
        menu.addSeparator();
    menu.addItem (kSaveAsNewItem, "Save as new preset...");
    menu.addItem (kInitialiseItem, "Initialize preset");
    return menu;
}

void PresetBar::handlePresetChoice (int id, const juce::Array<juce::File>& files)
{
    // For example, kFirstItemId + 3 loads files[3]. Ids outside the list fall through to the fixed
    // items.
    const int index = id - pr::PresetMenuModel::kFirstItemId;
    if (index >= 0 && index < files.size())
        loadPreset (files.getReference (index));
    else if (id == kSaveAsNewItem && onSaveAsNewRequested != nullptr)
        onSaveAsNewRequested();
    else if (id == kInitialiseItem)
        initialise();
}

juce::PopupMenu PresetBar::buildSaveMenu (juce::File& current) const
{
    const auto name = getPresetLabel();
    // The file for the current label is worked out when the menu is built. "Save to current" is
    // greyed out if no such file exists.
    current = library.fileForSaving (name);
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (kSaveCurrentItem, "Save to current preset (" + name + ")", current.existsAsFile());
    menu.addItem (kSaveNewItem, "Save to new preset...");
    return menu;
}

void PresetBar::handleSaveChoice (int id, const juce::File& current)
{
    // Existence is checked again, since the file may have vanished while the menu was open.
    if (id == kSaveCurrentItem && current.existsAsFile())
        saveTo (current);
    else if (id == kSaveNewItem && onSaveAsNewRequested != nullptr)
        onSaveAsNewRequested();
}

void PresetBar::showPresetMenu()
{
    // The shared list outlives this call for the async callback. If the bar is deleted while the
    // menu is open, the choice is dropped.
    auto files = std::make_shared<juce::Array<juce::File>>();
    buildPresetMenu (*files).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetButton),
                                            [safe = juce::Component::SafePointer<PresetBar> (this), files] (int id)
                                            {
                                                if (safe != nullptr)
                                                    safe->handlePresetChoice (id, *files);
                                            });
}

void PresetBar::showSaveMenu()
{
    auto current = std::make_shared<juce::File>();
    buildSaveMenu (*current).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&saveButton),
                                            [safe = juce::Component::SafePointer<PresetBar> (this), current] (int id)
                                            {
                                                if (safe != nullptr)
                                                    safe->handleSaveChoice (id, *current);
                                            });
}

//==================================================================================================
bool PresetBar::loadPreset (const juce::File& file)
{
    // The label and the reload notice change only after a successful load.
    if (! pr::loadPresetFile (processor, file))
        return false;
    setPresetLabel (pr::PresetLibrary::presetName (file));
    reloaded();
    return true;
}

bool PresetBar::step (int direction)
{
    // Rescans on every step and finds the current preset by its first name match.
    const auto files = library.scanAllPresets();
    const int n = files.size();
    if (n == 0)
        return false;
    const auto current = getPresetLabel();
    int index = -1;
    for (int i = 0; i < n && index < 0; ++i)
        if (pr::PresetLibrary::presetName (files.getReference (i)) == current)
            index = i;

    // Not found: the first step lands on the last (previous) or the first (next) preset.
    int candidate = index >= 0 ? index : (direction < 0 ? 0 : n - 1);
    // One pass at most: the current preset comes last, so with only broken files around it (or
    // none) the step reloads it, as stepping through a single preset does.
    for (int tries = 0; tries < n; ++tries)
    {
        // Adding n - 1 instead of subtracting 1 keeps the modulo from going negative.
        candidate = (candidate + (direction < 0 ? n - 1 : 1)) % n;
        if (loadPreset (files.getReference (candidate)))
            return true;
    }
    return false;
}

bool PresetBar::saveAsNew (const juce::String& name)
{
    const auto file = library.userFileFor (name);
    // An empty File from userFileFor means there is no path to write, so nothing is saved.
    if (file == juce::File() || ! pr::writePresetFile (processor, file))
        return false;
    // No reload notice is sent, since saving leaves the processor's state as it was.
    setPresetLabel (pr::PresetLibrary::presetName (file));
    return true;
}

bool PresetBar::saveTo (const juce::File& file) { return pr::writePresetFile (processor, file); }

void PresetBar::initialise()
{
    pr::initialisePreset (processor);
    setPresetLabel (pr::kDefaultPresetName);
    reloaded();
}

void PresetBar::setPresetLabel (const juce::String& name)
{
    // The name is written into the processor's state on every call. The button's text and repaint
    // happen only when the name differs.
    pr::setPresetName (processor, name);
    if (presetButton.getButtonText() != name)
    {
        presetButton.setButtonText (name);
        presetButton.repaint();
    }
}

void PresetBar::syncLabel()
{
    // Pulls the name stored in the state, for when that state was changed elsewhere than through
    // this bar.
    const auto stored = pr::currentPresetName (processor.getParameterState().state);
    if (presetButton.getButtonText() != stored)
        presetButton.setButtonText (stored);
}

void PresetBar::reloaded()
{
    if (onStateReloaded != nullptr)
        onStateReloaded();
}
