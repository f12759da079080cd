#pragma once

#include "PluginProcessor.h"

// Moving presets between files and the processor: reading a file safely, loading it as the user
// expects (the editor's own settings and a locked mix stay), initialising, and writing.
// Message thread only.
namespace varneq::presets
{
// Larger files are not presets of this product (a full state is a few tens of kilobytes); they are
// refused before anything is read, so browsing never reads a huge file whole.
constexpr juce::int64 kMaxPresetFileBytes = 4 * 1024 * 1024;

extern const juce::Identifier presetNameKey; // "presetName"
extern const char* const kDefaultPresetName; // "Default"

// The state tree in a preset's XML text, or an invalid tree when the text is not a plain state
// document (see state::parseStateText) or its root is not PARAMS.
juce::ValueTree parsePresetText (const juce::String& text);
// The same for a file: a regular file of at most kMaxPresetFileBytes holding UTF-8 text (a UTF-8
// byte order mark is allowed). Anything else gives an invalid tree.
juce::ValueTree readPresetFile (const juce::File& file);

// Loads a checked preset tree into the A/B slot that plays, as one undo step: every parameter takes
// the tree's value (its default where the tree has none) and the modulation and the names follow the
// tree; the other slot stays. The editor's settings of this session ("editorW2" when it is
// set, "skinIdx", "glUI", "tipsOn", "footerOpen") and the mix lock are kept, and while the lock is
// on so is the mix. `name` becomes the preset name.
void applyPreset (VarnEQProcessor&, juce::ValueTree tree, const juce::String& name);
// readPresetFile, then applyPreset with the file's name. False, with nothing changed, when the file
// is not a usable preset.
bool loadPresetFile (VarnEQProcessor&, const juce::File&);

// Every parameter to its default, no modulation, the preset name "Default" and the macro names
// "MACRO 1".."MACRO 4"; the other editor settings stay, and a locked mix stays too. One undo step,
// like a load.
void initialisePreset (VarnEQProcessor&);

// Writes the state tree's XML to file, replacing it: the sound that plays, without the other A/B
// slot. False when nothing could be written.
bool writePresetFile (VarnEQProcessor&, const juce::File&);

juce::String currentPresetName (const juce::ValueTree& root);
// Stores the preset name without undo.
void setPresetName (VarnEQProcessor&, const juce::String& name);
} // namespace varneq::presets
