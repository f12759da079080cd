/*
 * Loads state files into a processor and paints a freshly built editor into an image.
 */
#include "editor/shell/EditorSnapshot.h"

#include "PluginEditor.h"
#include "state/EditorState.h"

namespace varneq::snapshot
{
bool loadStateFile (VarnEQProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
        return false;

    // Preset XML is wrapped into the binary form the state loader takes; text that is not XML is
    // tried next as a host state block.
    if (auto xml = juce::parseXML (data.toString()))
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        return true;
    }
    // This check comes first, so a file that is neither leaves the processor's state untouched.
    if (juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()) == nullptr)
        return false;
    processor.setStateInformation (data.getData(), (int) data.getSize());
    return true;
}

juce::Image renderEditor (VarnEQProcessor& processor, int width, const std::function<void (VarnEQContent&)>& prepare)
{
    VarnEQEditor editor (processor);
    const int w = editorstate::snapWidth (width);
    editor.setSize (w, editorstate::heightForWidth (w));
    if (auto* content = editor.getContent())
    {
        // One frame, the panels' part included, runs before prepare, so the picture shows the
        // processor's values.
        content->runFrame();
        if (prepare != nullptr)
            prepare (*content);
    }
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
} // namespace varneq::snapshot
