#pragma once

#include "editor/look/VarnColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small "save preset as" dialog: a line of text, SAVE (also Return) and CANCEL. SAVE hands the
// trimmed name to onDone unless it is empty; both buttons close the prompt.
class NamePrompt : public juce::Component
{
public:
    static constexpr int kWidth = 340, kHeight = 112;

    explicit NamePrompt (const varncolours::Skin&);

    juce::TextEditor editor;
    juce::TextButton saveButton { "SAVE" }, cancelButton { "CANCEL" };
    std::function<void (juce::String)> onDone;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void save();

    const varncolours::Skin& skin;
};
