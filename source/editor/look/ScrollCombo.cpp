/*
 * Moves the combo box one item per accepted wheel gesture, ignoring repeats that arrive too soon
 * after the last accepted step.
 */
#include "editor/look/ScrollCombo.h"

void ScrollCombo::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto now = clock();
    // Ignored events do not update lastWheelMs, so the gate counts from the last accepted step; a
    // tiny delta is dropped without restarting it.
    if ((wheeledBefore && now - lastWheelMs <= kWheelGateMs) || std::abs (wheel.deltaY) < 0.01f)
        return;

    lastWheelMs = now;
    wheeledBefore = true;
    const int count = getNumItems();
    if (count == 0)
        return;

    const int k = getSelectedItemIndex();
    const float dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // Wheel up (positive dy) selects the previous item; the index is clamped, so the list never
    // wraps at its ends.
    const int next = juce::jlimit (0, count - 1, dy > 0.0f ? k - 1 : k + 1);
    if (next != k)
        setSelectedId (getItemId (next), juce::sendNotificationSync);
}
