/*
 * Publishes the factory presets as host programs, numbering each one past its list index so that 0
 * stays the default program. The current program is found by matching the preset name stored in
 * the state tree.
 */
#include "plugin/VarnEQPlugin.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetState.h"

namespace
{
// Set by each constructor on its own thread, so a wrapper can fetch the instance it has just had
// built.
thread_local VarnEQPlugin* lastMade = nullptr;
}

VarnEQPlugin::VarnEQPlugin() { lastMade = this; }

VarnEQPlugin* VarnEQPlugin::lastMadeOnThisThread() noexcept { return lastMade; }

int VarnEQPlugin::getNumPrograms() { return 1 + (int) varneq::presets::factoryPresets().size(); }

int VarnEQPlugin::getCurrentProgram()
{
    const auto name = varneq::presets::currentPresetName (getParameterState().state);
    const auto& list = varneq::presets::factoryPresets();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return (int) i + 1;
    // A stored name that matches no factory preset, "Default" included, reports program 0. A user
    // preset saved under a factory name reports that factory program.
    return 0;
}

const juce::String VarnEQPlugin::getProgramName (int index)
{
    const auto& list = varneq::presets::factoryPresets();
    if (index > 0 && index <= (int) list.size())
        return list[(size_t) index - 1].name;
    return index == 0 ? juce::String (varneq::presets::kDefaultPresetName) : juce::String();
}

void VarnEQPlugin::setCurrentProgram (int index)
{
    const auto& list = varneq::presets::factoryPresets();
    // Sending the current program again returns here, so the state is not reloaded.
    if (index < 0 || index > (int) list.size() || index == getCurrentProgram())
        return;
    if (index == 0)
        varneq::presets::applyPreset (*this, juce::ValueTree (getParameterState().state.getType()),
                                      varneq::presets::kDefaultPresetName);
    else
        varneq::presets::applyPreset (*this, varneq::presets::parsePresetText (list[(size_t) index - 1].text),
                                      list[(size_t) index - 1].name);
}
