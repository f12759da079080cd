#pragma once

#include "PluginProcessor.h"
#include "editor/look/VarnColours.h"
#include "editor/shell/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The floating editor of an LFO's custom curve: points joined by segments that can be bent. Any
// edit renders the curve into the LFO's 64-entry table, makes the LFO play it (wave Custom) and
// stores the points as the LFO's "pts" text. Edits are not undoable, like every source setting.
class CurveEditor : public juce::Component, public FramePanel
{
public:
    struct Pt
    {
        float x = 0.0f, y = 0.0f, curve = 0.0f;
    };

    static constexpr float kHitRadius = 11.0f;
    // Points kept from a stored "pts" text; a longer list is cut (the table has only 64 entries).
    static constexpr int kMaxPoints = 64;

    CurveEditor (VarnEQProcessor&, const varncolours::Skin&);
    ~CurveEditor() override;

    // Fills the points for LFO `lfo` as opening does: seeded from a built-in wave (which makes the
    // LFO custom), else parsed from its "pts", else the four default points.
    void loadFor (int lfo);
    int getLfoIndex() const noexcept { return lfoIndex; }
    const std::vector<Pt>& getPoints() const noexcept { return points; }
    void setPoints (std::vector<Pt> pts) { points = std::move (pts); repaint(); }
    bool isSnapOn() const noexcept { return snap; }
    void setSnap (bool on) noexcept { snap = on; }

    void renderAndPush();
    void savePoints();

    // The text form of points ("x,y,curve;...") and back. Parsing sorts by x, drops repeated x,
    // clamps every number and keeps at most kMaxPoints; fewer than two points give the defaults.
    static juce::String pointsToText (const std::vector<Pt>&);
    static std::vector<Pt> parsePoints (const juce::String& text);
    static std::vector<Pt> defaultPoints();
    // The points a built-in wave (0..4) is seeded with.
    static std::vector<Pt> seedPoints (int wave);
    // The curve's value at x (0..1).
    static float evaluate (const std::vector<Pt>&, float x);

    // Plot geometry for the current size.
    juce::Point<float> toScreen (Pt p) const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    // The clock's frame: while open, the playing position moves on the curve.
    bool editorFrame (const EditorFrame& frame) override
    {
        if (! isVisible())
            return false;
        if (frame.panelsDue)
            repaint();
        return true;
    }

private:
    int hitPoint (juce::Point<float>) const;
    juce::Rectangle<float> plotArea() const noexcept;

    VarnEQProcessor& processor;
    const varncolours::Skin& skin;
    std::vector<Pt> points;
    int lfoIndex = 0;
    bool snap = true;
    int dragIndex = -1, bendIndex = -1;
    float bendStart = 0.0f;
    juce::Point<float> pressPos;
    juce::TextButton closeButton { "x" }, snapButton { "SNAP" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
