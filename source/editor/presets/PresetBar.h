#pragma once

#include "PluginProcessor.h"
#include "editor/presets/NamePrompt.h"
#include "presets/PresetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The header's preset strip: previous, the current preset's name (opens the preset menu), next and
// save. It browses, loads, saves and initialises through the preset library; the name prompt it
// saves new presets with belongs to the content, which places it. Message thread only.
class PresetBar : public juce::Component
{
public:
    // Preset menu commands (presets are 100 + their index in the menu's file list).
    static constexpr int kSaveAsNewItem = 1, kInitialiseItem = 2;
    // Save menu items.
    static constexpr int kSaveCurrentItem = 1, kSaveNewItem = 2;

    PresetBar (VarnEQProcessor&, NamePrompt&);

    juce::TextButton previousButton { "<" }, presetButton, nextButton { ">" }, saveButton { "SAVE" };

    // After a preset load or an initialisation: the content refreshes what shows modulation and names.
    std::function<void()> onStateReloaded;
    // "Save as new": the content opens the name prompt (its animation starts at the save button).
    std::function<void()> onSaveAsNewRequested;

    varneq::presets::PresetLibrary& getLibrary() noexcept { return library; }

    // The preset menu with the list of files its items load.
    juce::PopupMenu buildPresetMenu (juce::Array<juce::File>& files) const;
    void handlePresetChoice (int itemId, const juce::Array<juce::File>& files);
    // The save menu and the file "save to current preset" writes (non-existent when there is none).
    juce::PopupMenu buildSaveMenu (juce::File& current) const;
    void handleSaveChoice (int itemId, const juce::File& current);

    // Loads a preset file; false (nothing changed) when it is not a usable preset.
    bool loadPreset (const juce::File&);
    // Previous (-1) or next (+1) preset, wrapping; an unknown current name starts at the last or the
    // first. A file that fails to load is skipped, trying each preset at most once.
    bool step (int direction);
    // Writes the state to the user folder under the legal form of `name` and shows that name; false
    // (and the name unchanged) when the name leaves nothing or the file could not be written.
    bool saveAsNew (const juce::String& name);
    // Writes the state to an existing preset file; the name stays.
    bool saveTo (const juce::File&);
    void initialise();

    // Stores the preset name (no undo) and shows it.
    void setPresetLabel (const juce::String& name);
    juce::String getPresetLabel() const { return presetButton.getButtonText(); }
    // Shows the stored name when something else (a host's state load) changed it.
    void syncLabel();

    void resized() override;

private:
    void showPresetMenu();
    void showSaveMenu();
    void reloaded();

    VarnEQProcessor& processor;
    NamePrompt& prompt;
    varneq::presets::PresetLibrary library;
};
