/*
 * Keeps two sounds in one parameter state tree and swaps them by editing the tree in place.
 * captureSound copies the playing PARAM values, the GRANDMOD child and the sound's root properties
 * into an ABOTHER tree. applySound writes such a tree onto the playing state, and storeOther
 * writes one into the ABOTHER child; each changes only what differs, so every edit can be undone.
 * switchSlots and copyAToB call ensureOtherSlot first, so the ABOTHER child exists before they
 * read it.
 */
#include "state/SoundSlots.h"

#include "modulation/GrandModState.h"
#include "modulation/StateValues.h"
#include "state/EditorState.h"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace varneq::soundslots
{
const juce::Identifier otherType { "ABOTHER" };
const juce::Identifier slotKey { "abSlot" };

namespace
{
const juce::Identifier paramType { "PARAM" }, idKey { "id" }, valueKey { "value" };
const juce::Identifier serialOrderKey { "serialOrder" }, presetNameKey { "presetName" };

// The root properties that belong to the sound: the band order, the name of the preset it came from,
// and what its macros are called.
std::vector<juce::Identifier> soundKeys()
{
    // The slot key is not listed, so copySoundKeys never copies or removes it; switchSlots sets it
    // on its own. Names for macros 1 to 4 follow the two fixed keys.
    std::vector<juce::Identifier> keys { serialOrderKey, presetNameKey };
    for (int n = 1; n <= 4; ++n)
        keys.push_back (editorstate::macroNameKey (n));
    return keys;
}

juce::String slotName (Slot slot) { return slot == Slot::b ? "B" : "A"; }

// The playing sound's PARAM children by parameter identifier.
std::unordered_map<juce::String, juce::ValueTree> paramChildren (const juce::ValueTree& tree)
{
    std::unordered_map<juce::String, juce::ValueTree> children;
    for (auto child : tree)
        if (child.hasType (paramType) && child.hasProperty (idKey))
            children.emplace (child[idKey].toString(), child);
    return children;
}

// Makes `target` hold the same properties and children as `source` through `undoManager`, changing
// nothing when they are already the same.
void copyInto (juce::ValueTree target, const juce::ValueTree& source, juce::UndoManager* undoManager)
{
    if (! target.isEquivalentTo (source))
        target.copyPropertiesAndChildrenFrom (source, undoManager);
}

// Sets or removes each sound property of `target` as `source` has it.
void copySoundKeys (juce::ValueTree target, const juce::ValueTree& source, juce::UndoManager* undoManager)
{
    for (const auto& key : soundKeys())
    {
        if (source.hasProperty (key))
        {
            // A key is written only when the target lacks it or holds another value, so repeated
            // calls add no undo steps; a key the source lacks is removed from the target.
            if (! target.hasProperty (key) || target[key] != source[key])
                target.setProperty (key, source[key], undoManager);
        }
        else if (target.hasProperty (key))
            target.removeProperty (key, undoManager);
    }
}

// Makes the other slot hold `sound`, changing only what differs.
void storeOther (juce::ValueTree root, const juce::ValueTree& sound, juce::UndoManager* undoManager)
{
    auto other = root.getChildWithName (otherType);
    // With no ABOTHER child yet, the whole sound is appended as one copy in a single undoable
    // edit.
    if (! other.isValid())
    {
        root.appendChild (sound.createCopy(), undoManager);
        return;
    }

    auto stored = paramChildren (other);
    // PARAM children are matched by id: a new id is appended, and a known one gets only its value
    // changed. A stored PARAM whose id the sound lacks is left in place.
    for (const auto& child : sound)
    {
        if (child.hasType (paramType))
        {
            const auto id = child[idKey].toString();
            auto found = stored.find (id);
            if (found == stored.end())
                other.appendChild (child.createCopy(), undoManager);
            else if (found->second[valueKey] != child[valueKey])
                found->second.setProperty (valueKey, child[valueKey], undoManager);
        }
    }

    const auto modulation = sound.getChildWithName (grandmod::grandModType);
    auto storedModulation = other.getChildWithName (grandmod::grandModType);
    // A sound without a GRANDMOD child stores an empty one, so the stored modulation is replaced
    // rather than kept.
    if (! storedModulation.isValid())
        other.appendChild (modulation.isValid() ? modulation.createCopy() : juce::ValueTree (grandmod::grandModType),
                           undoManager);
    else
        copyInto (storedModulation, modulation.isValid() ? modulation : juce::ValueTree (grandmod::grandModType),
                  undoManager);
    copySoundKeys (other, sound, undoManager);
}
} // namespace

Slot playingSlot (const juce::ValueTree& root)
{
    return root[slotKey].toString() == "B" ? Slot::b : Slot::a;
}

juce::ValueTree captureSound (const juce::ValueTree& root)
{
    // The new tree belongs to no state, so its edits pass nullptr and make no undo steps. Only id
    // and value are taken from each PARAM child, and PARAM children without an id are skipped.
    juce::ValueTree sound (otherType);
    for (const auto& child : root)
        if (child.hasType (paramType) && child.hasProperty (idKey))
        {
            juce::ValueTree param (paramType);
            param.setProperty (idKey, child[idKey], nullptr);
            param.setProperty (valueKey, child[valueKey], nullptr);
            sound.appendChild (param, nullptr);
        }

    const auto modulation = root.getChildWithName (grandmod::grandModType);
    // A root without modulation is captured as an empty GRANDMOD, so applying the capture later
    // clears the modulation too.
    sound.appendChild (modulation.isValid() ? modulation.createCopy() : juce::ValueTree (grandmod::grandModType), nullptr);
    copySoundKeys (sound, root, nullptr);
    return sound;
}

void applySound (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& sound,
                 juce::UndoManager* undoManager, bool keepMix)
{
    auto root = state.state;
    auto playing = paramChildren (root);
    for (const auto& child : sound)
    {
        if (! child.hasType (paramType))
            continue;
        const auto id = child[idKey].toString();
        auto* parameter = state.getParameter (id);
        const auto target = playing.find (id);
        // Skipped are ids the parameter state does not know, ids with no playing PARAM child (a
        // sound cannot add parameters), and the mix while keepMix holds.
        if (parameter == nullptr || target == playing.end() || (keepMix && id == "mix"))
            continue;

        // The NaN fallback makes an unreadable stored value fail the isfinite test, so it is
        // skipped instead of set.
        const double stored = statevalues::readNumber (child[valueKey], std::numeric_limits<double>::quiet_NaN());
        if (! std::isfinite (stored))
            continue;
        const auto& range = parameter->getNormalisableRange();
        // The value is held to the parameter's range in its own units: for a range of 0 to 100, a
        // stored 150 becomes 100 and -5 becomes 0.
        const double value = juce::jlimit ((double) range.start, (double) range.end, stored);
        auto param = target->second;
        // A current value that is not a number never compares equal, so it is overwritten.
        if (statevalues::readNumber (param[valueKey], std::numeric_limits<double>::quiet_NaN()) != value)
            param.setProperty (valueKey, value, undoManager);
    }

    const auto modulation = sound.getChildWithName (grandmod::grandModType);
    const auto wanted = modulation.isValid() ? modulation : juce::ValueTree (grandmod::grandModType);
    auto playingModulation = root.getChildWithName (grandmod::grandModType);
    if (! playingModulation.isValid())
        root.appendChild (wanted.createCopy(), undoManager);
    else
        copyInto (playingModulation, wanted, undoManager);

    copySoundKeys (root, sound, undoManager);
}

void ensureOtherSlot (juce::ValueTree root)
{
    if (! root.getChildWithName (otherType).isValid())
        root.appendChild (captureSound (root), nullptr);
    if (! root.hasProperty (slotKey))
        root.setProperty (slotKey, slotName (Slot::a), nullptr);
}

void switchSlots (juce::AudioProcessorValueTreeState& state, juce::UndoManager* undoManager, bool keepMix)
{
    auto root = state.state;
    ensureOtherSlot (root);
    // The playing sound is captured before applySound overwrites the root's values. For a tree
    // that had no ABOTHER, ensureOtherSlot just made one holding the same sound, so the switch
    // only flips the slot key.
    const auto wasPlaying = captureSound (root);
    const auto other = root.getChildWithName (otherType).createCopy();

    applySound (state, other, undoManager, keepMix);
    storeOther (root, wasPlaying, undoManager);
    // applySound and storeOther never touch the slot key, so playingSlot still reports the slot
    // from before the switch.
    root.setProperty (slotKey, slotName (playingSlot (root) == Slot::a ? Slot::b : Slot::a), undoManager);
}

void copyAToB (juce::AudioProcessorValueTreeState& state, juce::UndoManager* undoManager, bool keepMix)
{
    auto root = state.state;
    ensureOtherSlot (root);
    // While A plays, A's sound is the root and is stored into ABOTHER. While B plays, A's sound
    // sits in ABOTHER and is applied to the root. The slot key stays as it is either way.
    if (playingSlot (root) == Slot::a)
        storeOther (root, captureSound (root), undoManager);
    else
        applySound (state, root.getChildWithName (otherType).createCopy(), undoManager, keepMix);
}

juce::ValueTree withoutSlots (const juce::ValueTree& root)
{
    auto copy = root.createCopy();
    // Children are visited from the last index down, so removing one does not shift a child still
    // to be checked.
    for (int i = copy.getNumChildren(); --i >= 0;)
        if (copy.getChild (i).hasType (otherType))
            copy.removeChild (i, nullptr);
    copy.removeProperty (slotKey, nullptr);
    return copy;
}
} // namespace varneq::soundslots
