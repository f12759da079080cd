#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's editor window. It tells the processor while it is open, so that the analyser and
// the envelope followers only run when somebody can see them.
class VarnEQEditor : public juce::AudioProcessorEditor
{
public:
    explicit VarnEQEditor (VarnEQProcessor&);
    ~VarnEQEditor() override;

    void resized() override;

private:
    VarnEQProcessor& processor;
    juce::GenericAudioProcessorEditor parameterList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnEQEditor)
};
