#pragma once

#include "PluginProcessor.h"
#include "editor/look/VarnColours.h"
#include "editor/modulation/ModulationLive.h"
#include "editor/shell/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The depth ring of one assignment on one target control, a child of the editor content laid over
// the control. On a knob it is an arc around the knob's face: the overlay is the knob's bounds grown
// by kMargin on every side, so the ring and its grab band lie outside the face and a press on the
// face still turns the knob. On a value cell (property "cell") it is a thin bar along the cell's
// bottom edge, one 5 px band per stacked ring. Dragging the ring up or down sets the depth; a
// dimmed ring (another source than the focused one) only shows where the modulation points.
class ModRingOverlay : public juce::Component, public FramePanel
{
public:
    static constexpr int kMargin = 10;
    static constexpr int kBarHeight = 5;

    // `live` holds the target's modulation sum and `skin` is the editor's palette (both the content's,
    // which outlives its rings).
    ModRingOverlay (VarnEQProcessor&, const ModulationLive& live, const varncolours::Skin& skin,
                    juce::Component& target, int assignmentIndex);
    ~ModRingOverlay() override;

    juce::Component& getTarget() const noexcept { return *target; }
    int getAssignment() const noexcept { return assignment; }
    int getStack() const noexcept { return stack; }
    bool isDimmed() const noexcept { return dimmed; }
    // Both repaint when they change.
    void setStack (int position);
    void setDimmed (bool isDimmed);
    // The overlay's bounds for its target, in the target's parent-of-overlay coordinates.
    static juce::Rectangle<int> boundsFor (juce::Rectangle<int> targetBounds, bool cell);
    // Places the overlay over its target (the target's bounds are converted into `parent`).
    void place (juce::Component& parent);

    std::function<void()> onMenu;
    std::function<void (int)> onPress;
    std::function<void (int, float)> onDepth;

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Everything the ring draws, hashed: a repaint only when it changed.
    std::uint64_t fingerprint() const;
    // Repaints when the fingerprint changed, and says so (public for tests and benchmarks).
    bool tick();
    // The clock's frame: a tick when the panels are due. Moving while what it shows changes (a live
    // source, a knob turned).
    bool editorFrame (const EditorFrame& frame) override
    {
        if (frame.panelsDue)
            moving = tick();
        return moving;
    }

private:
    bool isCell() const;
    bool targetShown() const;
    float radius() const noexcept;
    const varneq::GrandAssign* assign() const;

    VarnEQProcessor& processor;
    const ModulationLive& liveValues;
    const varncolours::Skin& skin;
    juce::Component::SafePointer<juce::Component> target;
    const int assignment;
    int stack = 0;
    bool dimmed = false;
    float depthAtPress = 0.0f;
    juce::Point<float> pressPos;
    std::uint64_t lastFingerprint = 0;
    bool moving = false;
};
