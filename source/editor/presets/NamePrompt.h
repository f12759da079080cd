#pragma once

#include "editor/look/VarnColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small "save preset as" dialog: a line of text, SAVE (also Return) and CANCEL. SAVE hands the
// trimmed name to onDone unless it is empty; both buttons close the prompt.
class NamePrompt : public juce::Component, private juce::FocusChangeListener
{
public:
    static constexpr int kWidth = 340, kHeight = 112;

    explicit NamePrompt (const varncolours::Skin&);
    ~NamePrompt() override;

    // Gives the text line the keyboard focus, so typing goes there as soon as the prompt is open. The
    // prompt opens from a menu, whose window holds the focus for a moment; when the editor's window
    // gets it back, it hands it to the control that had it before (the button that opened the menu).
    // So until the prompt closes or the user clicks somewhere, focus that lands elsewhere in the
    // editor's window comes back to the text line.
    void takeTypingFocus();

    juce::TextEditor editor;
    juce::TextButton saveButton { "SAVE" }, cancelButton { "CANCEL" };
    std::function<void (juce::String)> onDone;

    void paint (juce::Graphics&) override;
    void resized() override;

    void visibilityChanged() override;

private:
    void save();
    void globalFocusChanged (juce::Component* focused) override;
    void stopHoldingFocus();

    // While set, focus that moves elsewhere in this window without a click comes back to the text
    // line; the mouse click counter at the moment the prompt took the focus tells whether the user
    // clicked since.
    bool holdingFocus = false;
    int clicksAtOpen = 0;

    const varncolours::Skin& skin;
};
