#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A/B: two whole sound states in the plug-in's state tree. The sound that plays is the tree itself
// (its parameters, its modulation and the root properties that belong to the sound); the other one
// is kept in the child ABOTHER in the same form, and the root property "abSlot" ("A" or "B") says
// which slot plays. The editor's settings (window size, skin, OpenGL, tooltips, footer, display
// range, mix lock) belong to neither slot.
//
// A tree without ABOTHER (a new instance, a state from before A/B) has both slots play the same
// sound: the other slot is made, as a copy of the sound that plays, by the first switch or copy.
// So such a state also saves back exactly as it was loaded.
//
// Switching swaps the two through tree edits made with the undo manager, so one switch is one undo
// step and undoing it brings the other sound back; the parameter state follows its tree's edits and
// tells the host. (The state is never replaced: replacing it clears the undo history.)
// Message thread only.
namespace varneq::soundslots
{
extern const juce::Identifier otherType; // "ABOTHER"
extern const juce::Identifier slotKey;   // "abSlot"

enum class Slot
{
    a,
    b
};

// The slot that plays: B when "abSlot" says "B", A otherwise (also for a tree without it).
Slot playingSlot (const juce::ValueTree& root);

// The playing sound of `root` as an ABOTHER tree: a PARAM child (id, value) per parameter, the
// modulation (GRANDMOD) and the sound's root properties (serial order, preset name, macro names).
juce::ValueTree captureSound (const juce::ValueTree& root);

// Makes `sound` (an ABOTHER tree) the playing sound: each parameter it holds takes its value, held to
// the parameter's range (a value that is not a number is skipped), the modulation and the sound's
// root properties are replaced. Every change goes through `undoManager` (nullptr: none), and only
// what differs is changed. With `keepMix` the mix stays as it is (the mix lock).
void applySound (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& sound,
                 juce::UndoManager* undoManager, bool keepMix);

// A tree without the other slot gets one that holds the sound that plays, and plays A when it does
// not say. Not undoable; nothing changes for a tree that has both.
void ensureOtherSlot (juce::ValueTree root);

// Swaps the playing and the other sound and flips "abSlot", through `undoManager`.
void switchSlots (juce::AudioProcessorValueTreeState& state, juce::UndoManager* undoManager, bool keepMix);

// Copies A's sound to B through `undoManager`: into the other slot while A plays, into the playing
// sound while B plays.
void copyAToB (juce::AudioProcessorValueTreeState& state, juce::UndoManager* undoManager, bool keepMix);

// A copy of `root` without the A/B data (a preset file holds one sound).
juce::ValueTree withoutSlots (const juce::ValueTree& root);
} // namespace varneq::soundslots
