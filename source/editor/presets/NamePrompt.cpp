#include "editor/presets/NamePrompt.h"

#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"

NamePrompt::NamePrompt (const varncolours::Skin& s) : skin (s)
{
    setComponentID ("namePrompt");
    editor.setComponentID ("namePromptText");
    editor.setMultiLine (false);
    editor.setFont (varnfonts::medium (16.0f));
    editor.onReturnKey = [this] { saveButton.triggerClick(); };
    editor.onEscapeKey = [this] { setVisible (false); };
    addAndMakeVisible (editor);

    saveButton.setComponentID ("namePromptSave");
    saveButton.onClick = [this] { save(); };
    cancelButton.setComponentID ("namePromptCancel");
    cancelButton.onClick = [this] { setVisible (false); };
    for (auto* b : { &saveButton, &cancelButton })
    {
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (b);
    }
    setSize (kWidth, kHeight);
}

NamePrompt::~NamePrompt() { stopHoldingFocus(); }

void NamePrompt::takeTypingFocus()
{
    editor.grabKeyboardFocus();
    // When the window system tells the window it has the focus again, the window hands it to the
    // control that had it when the window last lost it; that news may come together with the first
    // key press, too late for the listener below. Telling the window it lost the focus while the text
    // line has it makes the line the control it remembers.
    if (auto* peer = getPeer(); peer != nullptr && editor.hasKeyboardFocus (false))
    {
        peer->handleFocusLoss();
        editor.grabKeyboardFocus();
    }
    if (! holdingFocus)
        juce::Desktop::getInstance().addFocusChangeListener (this);
    holdingFocus = true;
    clicksAtOpen = juce::Desktop::getInstance().getMouseButtonClickCounter();
}

void NamePrompt::globalFocusChanged (juce::Component* focused)
{
    if (! isShowing() || juce::Desktop::getInstance().getMouseButtonClickCounter() != clicksAtOpen)
    {
        stopHoldingFocus();
        return;
    }
    auto* window = getTopLevelComponent();
    const bool elsewhereInWindow = focused != nullptr && ! isParentOf (focused)
                                   && (focused == window || window->isParentOf (focused));
    if (elsewhereInWindow)
        editor.grabKeyboardFocus();
}

void NamePrompt::stopHoldingFocus()
{
    if (holdingFocus)
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    holdingFocus = false;
}

void NamePrompt::visibilityChanged()
{
    if (! isVisible())
        stopHoldingFocus();
}

void NamePrompt::save()
{
    const auto name = editor.getText().trim();
    setVisible (false);
    if (onDone != nullptr && name.isNotEmpty())
        onDone (name);
}

void NamePrompt::paint (juce::Graphics& g)
{
    using namespace varncolours;
    const auto r = getLocalBounds().toFloat();
    g.setColour (skin.header);
    g.fillRoundedRectangle (r, 9.0f);
    g.setColour (skin.gridLine);
    g.drawRoundedRectangle (r.reduced (0.5f), 9.0f, 1.2f);
    g.setColour (skin.textMid);
    g.setFont (varnfonts::bold (14.0f));
    g.drawText ("SAVE PRESET AS", juce::Rectangle<int> (14, 8, 240, 18), juce::Justification::centredLeft, false);
}

void NamePrompt::resized()
{
    const int w = getWidth();
    editor.setBounds (14, 32, w - 28, 28);
    saveButton.setBounds (w - 170, 72, 74, 26);
    cancelButton.setBounds (w - 90, 72, 76, 26);
}
