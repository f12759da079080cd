#pragma once

#include "editor/look/ValueEntry.h"
#include "editor/look/ValueText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The editor's knobs and value cells: a juce::Slider that a SHIFT drag (and the SHIFT wheel) moves
// kFineRatio as far per pixel, and whose value can be typed in the editor's ValueEntry, in the units
// of its valueFormat. SHIFT + double-click opens the entry on every one of them; on those whose
// double-click returns nothing to a default (the band panel's cells, the LFO rate, the follower
// times) a plain double-click opens it too. Double-click and ALT-click keep returning the others to
// their defaults. A typed value is clamped to the slider's range and written as one edit: the
// slider's drag start and end around it (the host's change gesture for a parameter), inside an undo
// step of its own.
class ValueSlider : public juce::Slider
{
public:
    // A SHIFT drag moves this much per pixel of what a plain drag moves.
    static constexpr double kFineRatio = 0.1;

    ValueSlider();
    ~ValueSlider() override;

    // The unit the value is typed and read in, asked for at each use (it may follow a band's shape
    // or fold mode). A plain number without it.
    std::function<varneq::valuetext::Format()> valueFormat;
    void setValueFormat (const varneq::valuetext::Format&);
    varneq::valuetext::Format getValueFormat() const;

    // Whether a drag with these modifiers moves finely.
    static bool isFine (juce::ModifierKeys mods) noexcept { return mods.isShiftDown(); }

    // Opens the typed entry over the slider (what SHIFT + double-click does).
    void openEntry();
    ValueEntry* getEntry() noexcept { return entry.get(); }
    bool isEntryOpen() const noexcept { return entry != nullptr && entry->isOpen(); }
    // Writes a typed text as the entry's Return does; false (nothing written) when it does not read
    // as a value of the slider's format.
    bool commitTypedText (const juce::String&);
    // The text the entry opens with: the slider's own value text, else its value in its format.
    juce::String entryText();
    // The slider's value text becomes its value in its format (for a slider whose parameter
    // attachment gave it the parameter's bare number: call it after attaching).
    void showValuesInFormat();

    // A knob without a readout of its own shows its value beside it while it is dragged.
    void setShowsValueWhileDragged (bool shows) noexcept { showsValueWhileDragged = shows; }
    ValueBubble* getValueBubble() noexcept { return bubble.get(); }

    // The shared parser: what an accessibility client or a text box writes reads the same way.
    double getValueFromText (const juce::String&) override;
    // The slider's tip, followed by how to move it finely and type it.
    juce::String getTooltip() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void valueChanged() override;

private:
    bool doubleClickTypes (const juce::MouseEvent&) const;
    void showBubble();

    // The drag as the slider sees it: the mouse's own movement, each step scaled while SHIFT is held.
    juce::Point<float> lastMouse, dragPosition;
    bool typingGesture = false, bubbleShown = false, showsValueWhileDragged = false;
    std::unique_ptr<ValueEntry> entry;
    std::unique_ptr<ValueBubble> bubble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueSlider)
};

// A value shown with its unit that a click opens for typing in the editor's ValueEntry, for values
// that are typed rather than dragged (the custom fold range, whose every change moves the latency).
class ValueField : public juce::Component, public juce::SettableTooltipClient
{
public:
    ValueField();
    ~ValueField() override;

    void setText (const juce::String&);
    const juce::String& getText() const noexcept { return text; }
    // The units the entry's hint names.
    juce::String hint;
    // Writes a typed text; false when it does not read as a value (nothing was written).
    std::function<bool (const juce::String&)> onCommit;

    void openEntry();
    ValueEntry* getEntry() noexcept { return entry.get(); }
    bool isEntryOpen() const noexcept { return entry != nullptr && entry->isOpen(); }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::String text;
    std::unique_ptr<ValueEntry> entry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueField)
};

namespace varneq::valueedit
{
// Runs `write` as one undo step of the editor's processor that `c` lies in (a new step before and
// after it); just runs it when `c` lies in no editor.
void asOneUndoStep (juce::Component& c, const std::function<void()>& write);
} // namespace varneq::valueedit
