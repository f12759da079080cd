/*
 * Turns mouse events into the chip's callbacks; dragged records whether the pointer moved after
 * the press, so mouseUp reports a drop only after a drag.
 */
#include "editor/modulation/AssignDragChip.h"

namespace
{
juce::Point<int> topLevelPosition (const juce::Component& chip, const juce::MouseEvent& e)
{
    // Gives the position in the window's top-level coordinates.
    return e.getEventRelativeTo (chip.getTopLevelComponent()).getPosition();
}
} // namespace

void AssignDragChip::mouseDown (const juce::MouseEvent&)
{
    dragged = false;
    pressed();
    if (onPress != nullptr)
        onPress();
}

void AssignDragChip::mouseDrag (const juce::MouseEvent& e)
{
    dragged = true;
    if (onDrag != nullptr)
        onDrag (topLevelPosition (*this, e), false);
}

void AssignDragChip::mouseUp (const juce::MouseEvent& e)
{
    if (dragged && onDrag != nullptr)
        onDrag (topLevelPosition (*this, e), true);
    dragged = false;
}
