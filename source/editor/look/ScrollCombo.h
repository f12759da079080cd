#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A combo box that steps through its items with the mouse wheel, one item per wheel gesture: after
// an accepted step, further wheel events within 90 ms are ignored, so a trackpad's burst of small
// deltas does not race through the list.
class ScrollCombo : public juce::ComboBox
{
public:
    ScrollCombo() = default;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // The millisecond clock the wheel gate reads; tests replace it. Differences are taken unsigned,
    // so the gate keeps working when the 32-bit counter wraps (after 49.7 days).
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    // Set by the owning panel's timer so it does not overwrite a list that is open or just closed:
    // whether the list was open at the last tick, and until which millisecond counter value to hold.
    bool menuWasOpen = false;
    juce::uint32 menuHoldUntilMs = 0;

    // True while `nowMs` lies before menuHoldUntilMs (wrap-safe).
    bool isHeld (juce::uint32 nowMs) const noexcept { return (juce::int32) (menuHoldUntilMs - nowMs) > 0; }

private:
    static constexpr juce::uint32 kWheelGateMs = 89; // a step needs more than this since the last one

    juce::uint32 lastWheelMs = 0;
    bool wheeledBefore = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollCombo)
};
