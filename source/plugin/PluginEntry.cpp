#include "PluginEditor.h"
#include "plugin/VarnEQPlugin.h"

// The plug-in wrappers create the processor through this function; the editor comes with the
// plug-in, so this is where the processor learns how to make it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    VarnEQProcessor::setEditorFactory ([] (VarnEQProcessor& p) -> juce::AudioProcessorEditor* { return new VarnEQEditor (p); });
    return new VarnEQPlugin();
}
