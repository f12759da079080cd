#include "presets/PresetState.h"

#include "modulation/GrandModState.h"
#include "state/EditorState.h"
#include "state/PluginState.h"
#include "state/SoundSlots.h"

#include <optional>

namespace varneq::presets
{
namespace es = varneq::editorstate;

const juce::Identifier presetNameKey { "presetName" };
const char* const kDefaultPresetName = "Default";

namespace
{
const juce::Identifier paramsType { "PARAMS" }, paramType { "PARAM" }, idKey { "id" }, valueKey { "value" };

// Settings of the editor, not of the sound: a preset never brings its own.
const juce::Identifier* const kSessionKeys[] = { &es::editorW2, &es::skinIdx, &es::glUI, &es::tipsOn, &es::footerOpen, &es::mixLock };

void setParamValue (juce::ValueTree& tree, const juce::String& id, float value)
{
    for (auto child : tree)
        if (child.hasType (paramType) && child[idKey].toString() == id)
        {
            child.setProperty (valueKey, value, nullptr);
            return;
        }
    juce::ValueTree child (paramType);
    child.setProperty (idKey, id, nullptr);
    child.setProperty (valueKey, value, nullptr);
    tree.appendChild (child, nullptr);
}

// The mix as it is now, when the lock asks to keep it.
std::optional<float> lockedMix (VarnEQProcessor& p)
{
    auto& apvts = p.getParameterState();
    if (! es::readFlag (apvts.state, es::mixLock, false))
        return std::nullopt;
    return apvts.getRawParameterValue ("mix")->load();
}

void restoreMix (VarnEQProcessor& p, float mix)
{
    if (auto* param = p.getParameterState().getParameter ("mix"))
        param->setValueNotifyingHost (param->convertTo0to1 (mix));
}
} // namespace

juce::ValueTree parsePresetText (const juce::String& text)
{
    auto xml = state::parseStateText (text);
    if (xml == nullptr || ! xml->hasTagName (paramsType.toString()))
        return {};
    return juce::ValueTree::fromXml (*xml);
}

juce::ValueTree readPresetFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > kMaxPresetFileBytes)
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) kMaxPresetFileBytes + 1);
    if ((juce::int64) bytes.getSize() > kMaxPresetFileBytes)
        return {};

    auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && (juce::uint8) data[0] == 0xef && (juce::uint8) data[1] == 0xbb && (juce::uint8) data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }
    if (size == 0 || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return {};
    return parsePresetText (juce::String::fromUTF8 (data, (int) size));
}

void applyPreset (VarnEQProcessor& p, juce::ValueTree tree, const juce::String& name)
{
    if (! tree.isValid())
        return;
    const auto current = p.getParameterState().state;
    for (const auto* key : kSessionKeys)
    {
        if (current.hasProperty (*key))
            tree.setProperty (*key, current[*key], nullptr);
        else
            tree.removeProperty (*key, nullptr);
    }
    const auto mix = lockedMix (p);
    if (mix.has_value())
        setParamValue (tree, "mix", *mix);
    tree.setProperty (presetNameKey, name, nullptr);

    p.applyPresetState (tree);

    // The host hears about the kept mix like about every other value the load set.
    if (mix.has_value())
        restoreMix (p, *mix);
}

bool loadPresetFile (VarnEQProcessor& p, const juce::File& file)
{
    auto tree = readPresetFile (file);
    if (! tree.isValid())
        return false;
    applyPreset (p, tree, file.getFileNameWithoutExtension());
    return true;
}

void initialisePreset (VarnEQProcessor& p)
{
    // Initialising loads an empty preset: every parameter at its default, the modulation without
    // assignments and with its LFOs reset (the followers stay), the default names; the other root
    // properties (the session, the band order, the display range) stay as they are.
    const auto current = p.getParameterState().state;
    juce::ValueTree tree (paramsType);
    tree.copyPropertiesFrom (current, nullptr);
    tree.setProperty (presetNameKey, kDefaultPresetName, nullptr);
    for (int n = 1; n <= 4; ++n)
        tree.setProperty (es::macroNameKey (n), "MACRO " + juce::String (n), nullptr);
    if (const auto mix = lockedMix (p))
        setParamValue (tree, "mix", *mix);
    tree.appendChild (grandmod::initialisedTree (current.getChildWithName (grandmod::grandModType)), nullptr);
    p.applyPresetState (tree);
}

bool writePresetFile (VarnEQProcessor& p, const juce::File& file)
{
    // A preset is the sound that plays: the other A/B slot stays with the session.
    const auto xml = soundslots::withoutSlots (p.getParameterState().copyState()).createXml();
    return xml != nullptr && xml->writeTo (file);
}

juce::String currentPresetName (const juce::ValueTree& root)
{
    return root.hasProperty (presetNameKey) ? root[presetNameKey].toString() : juce::String (kDefaultPresetName);
}

void setPresetName (VarnEQProcessor& p, const juce::String& name)
{
    auto root = p.getParameterState().state;
    root.setProperty (presetNameKey, name, nullptr);
}
} // namespace varneq::presets
