#include "PluginEditor.h"

VarnEQEditor::VarnEQEditor (VarnEQProcessor& p) : AudioProcessorEditor (p), processor (p), parameterList (p)
{
    processor.setEditorOpen (true);
    addAndMakeVisible (parameterList);
    setResizable (true, true);
    setSize (1080, 705);
}

VarnEQEditor::~VarnEQEditor()
{
    processor.setEditorOpen (false);
}

void VarnEQEditor::resized()
{
    parameterList.setBounds (getLocalBounds());
}
