#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

namespace varneq::render
{
// Prints one tab-separated line per parameter, in host order: identifier, display name, kind with
// range (choices with their labels), default value.
void listParameters (juce::AudioProcessor& processor, std::ostream& out);

// The parameter with this identifier, or nullptr.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

// Turns text into a plain value of the parameter: a number in the parameter's own units, a choice
// index or label, a switch as 0/1/true/false/on/off. A value outside the range is clamped and the
// clamping is described in `warning`; text that means nothing for the parameter fails.
juce::Result parsePlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plain,
                              juce::String& warning);

// Checks and applies each setting in order through the host-notifying path, as a host's automation
// lane or generic editor would. Stops at the first identifier or value that cannot be used.
juce::Result applySettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);

// Loads a preset file (the state tree as XML, root element PARAMS) through the processor's state path.
juce::Result loadPreset (juce::AudioProcessor& processor, const juce::File& file);
// The same for a preset's XML text; `source` names it in messages.
juce::Result loadPresetText (juce::AudioProcessor& processor, const juce::String& text, const juce::String& source);
// Loads a factory preset by its exact name.
juce::Result loadFactoryPreset (juce::AudioProcessor& processor, const juce::String& name);
// Prints the factory presets, one "folder/name" a line, in menu order.
void listFactoryPresets (std::ostream& out);

// Loads a host state block, as getStateInformation writes it.
juce::Result loadState (juce::AudioProcessor& processor, const juce::File& file);
} // namespace varneq::render
