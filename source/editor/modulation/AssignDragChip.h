#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small chip from which a modulation source is dragged onto a control (the section's "+" ball,
// the chips beside the macro knobs). A press calls onPress; a drag reports the pointer, in the
// top-level component's coordinates, to onDrag as it moves, and once more with `released` set when
// the button comes up. A press without a drag reports no drop.
class AssignDragChip : public juce::Component
{
public:
    std::function<void()> onPress;
    std::function<void (juce::Point<int>, bool released)> onDrag;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    // Called on a press before onPress, for the chip's own feedback.
    virtual void pressed() {}

private:
    bool dragged = false;
};
