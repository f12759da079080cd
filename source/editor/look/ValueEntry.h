#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's one typed entry for values: a small box in the editor's look that opens over the knob,
// cell or field it belongs to, holds the value's text with its unit (selected, so typing replaces
// it) and shows the units it takes under it. Return commits; a text that does not read as a value
// stays open in the warning colour for another try. Escape cancels. A click anywhere else, or the
// keyboard focus going elsewhere, commits what reads as a value and drops the rest. One entry is open
// at a time: opening another commits the first.
//
// It lies in the editor's content (the child of the plug-in's editor that holds the control), above
// the floating panels, so a knob's entry can be wider than the knob; it follows the control when
// the control moves and closes when the control is hidden. The control that opens it owns it.
class ValueEntry : public juce::Component, private juce::ComponentListener
{
public:
    // `target` is the control the entry opens over; it outlives the entry (it owns it).
    explicit ValueEntry (juce::Component& target);
    ~ValueEntry() override;

    struct Request
    {
        juce::String text;  // the value as the control shows it
        juce::String hint;  // the units the entry takes
        // Writes a typed text; false when it does not read as a value (nothing was written).
        std::function<bool (const juce::String&)> commit;
    };
    // Opens over the target with `request`; does nothing when the target lies in no parent.
    void open (Request request);
    bool isOpen() const noexcept { return opened; }

    // Return, Escape and a click elsewhere, as the keys and the mouse do them (also for tests).
    void pressReturn();
    void pressEscape();
    void clickedElsewhere();

    juce::TextEditor& getTextEditor() noexcept { return editor; }
    // The text does not read as a value (after Return).
    bool showsInvalid() const noexcept { return invalid; }
    // The box (without the hint under it), in the entry's coordinates.
    juce::Rectangle<int> boxBounds() const noexcept;
    // The entry open anywhere in this process, if any.
    static ValueEntry* current() noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void close();
    void place();
    void commitOrDrop();
    void setInvalid (bool);
    void watch (bool on);
    bool targetShown() const;
    void componentMovedOrResized (juce::Component&, bool moved, bool resized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    // Presses anywhere on the desktop while the entry is open.
    struct Presses : juce::MouseListener
    {
        explicit Presses (ValueEntry& e) : entry (e) {}
        void mouseDown (const juce::MouseEvent&) override;
        ValueEntry& entry;
    };

    juce::Component& target;
    juce::TextEditor editor;
    Request request;
    bool opened = false, invalid = false;
    juce::Array<juce::Component*> watched;
    Presses presses { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueEntry)
};

// The value a knob shows beside it while it is dragged (a knob without a readout of its own, such as
// a macro): a pill under the knob, over its caption, that takes no clicks.
class ValueBubble : public juce::Component
{
public:
    explicit ValueBubble (juce::Component& target);

    // Shows `text` under the target (above it when there is no room below).
    void show (const juce::String& text);
    const juce::String& getText() const noexcept { return text; }
    void paint (juce::Graphics&) override;

private:
    juce::Component& target;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueBubble)
};
