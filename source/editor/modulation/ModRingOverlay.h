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
// face still turns the knob. The rings of one knob share a thin band around the face, one lane
// each, from the knob's own track to kRingReach px beyond its bounds, so none hides another and
// none reaches a caption beside the knob. On a value cell (property "cell") it is a thin bar along
// the cell's bottom edge; the bars of one cell share its last 5 px, so its value stays readable.
// Dragging the ring up or down sets the depth, and a small readout beside the control shows it while
// the drag lasts; a dimmed ring (another source than the focused one) only shows where its
// modulation reaches and points.
class ModRingOverlay : public juce::Component, public FramePanel
{
public:
    static constexpr int kMargin = 10;
    static constexpr int kBarHeight = 5;
    // How far beyond a knob's bounds its rings reach (captions sit further away), and how far inside
    // them (the knob draws its own track there).
    static constexpr float kRingReach = 3.5f, kRingInside = 3.2f;

    // `live` holds the target's modulation sum and `skin` is the editor's palette (both the content's,
    // which outlives its rings).
    ModRingOverlay (VarnEQProcessor&, const ModulationLive& live, const varncolours::Skin& skin,
                    juce::Component& target, int assignmentIndex);
    ~ModRingOverlay() override;

    juce::Component& getTarget() const noexcept { return *target; }
    int getAssignment() const noexcept { return assignment; }
    int getStack() const noexcept { return stack; }
    int getStackCount() const noexcept { return stackCount; }
    bool isDimmed() const noexcept { return dimmed; }
    // Both repaint when they change. `count` is the number of rings on the same control.
    void setStack (int position, int count = 1);
    void setDimmed (bool isDimmed);
    // The middle radius and the width of this ring's lane around a knob, in px.
    float laneRadius() const noexcept;
    float laneWidth() const noexcept;
    // The readout shown beside the control while the ring is dragged (a child of the ring's parent,
    // hidden otherwise), and what it says: the source's name and the depth in percent, as the matrix
    // writes it ("LFO 1  35 %"); empty while it is hidden.
    juce::Component& getDepthReadout() noexcept { return readout; }
    juce::String getShownDepth() const { return readout.isVisible() ? readout.text : juce::String(); }
    // What the ring is drawn in: its source's colour, the colour its arc runs to, and the live
    // position's dot. On the header or footer they stand at least 3:1 from the chrome behind them
    // (the source colour moved just far enough, the dot white on a dark chrome and the chrome's
    // text colour on a light one).
    struct Colours
    {
        juce::Colour ring, arcEnd, liveDot;
    };
    Colours colours() const;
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
    void mouseUp (const juce::MouseEvent&) override;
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
    // A rounded tag in the source's colour with the depth being set.
    struct DepthReadout : juce::Component
    {
        juce::String text;
        juce::Colour colour, fill, ink;
        void paint (juce::Graphics&) override;
    };
    void showDepth (float depth);
    juce::String depthText (float depth) const;

    bool isCell() const;
    bool targetShown() const;
    float radius() const noexcept;
    const varneq::GrandAssign* assign() const;

    VarnEQProcessor& processor;
    const ModulationLive& liveValues;
    const varncolours::Skin& skin;
    juce::Component::SafePointer<juce::Component> target;
    const int assignment;
    int stack = 0, stackCount = 1;
    bool dimmed = false;
    DepthReadout readout;
    float depthAtPress = 0.0f;
    juce::Point<float> pressPos;
    std::uint64_t lastFingerprint = 0;
    bool moving = false;
};
