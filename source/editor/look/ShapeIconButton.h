#pragma once

#include "editor/look/VarnColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The band panel's shape button: draws the band's shape as a small icon; a click opens the shape menu
// (the owner's onClick) and the wheel steps through the shapes, at most one step per 90 ms so a
// flick of the wheel moves one shape, not five.
class ShapeIconButton : public juce::Button
{
public:
    explicit ShapeIconButton (const varncolours::Skin&);

    void setShape (int newShape);
    int getShape() const noexcept { return shape; }

    // Called with -1 (wheel up: the previous shape) or +1.
    std::function<void (int step)> onWheel;
    // The millisecond clock the wheel gate reads; tests replace it.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    static constexpr juce::uint32 kWheelGateMs = 90;

    const varncolours::Skin& skin;
    int shape = 0;
    juce::uint32 lastWheelMs = 0;
    bool wheeledBefore = false;
};
