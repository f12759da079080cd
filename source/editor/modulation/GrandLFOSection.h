#pragma once

#include "PluginProcessor.h"
#include "editor/modulation/AssignDragChip.h"
#include "editor/look/ScrollCombo.h"
#include "editor/look/ValueControls.h"
#include "editor/look/VarnColours.h"
#include "editor/shell/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The modulation sources section in the footer (250 x 114, fixed pixel layout): tabs for the five
// LFOs and the three envelope followers, a live preview, the settings of the shown source, a "+"
// ball and tabs that are dragged onto knobs to assign, and the buttons that open the curve editor
// and the matrix. Every edit goes straight into the modulation model and its state (not undoable).
class GrandLFOSection : public juce::Component, public FramePanel
{
public:
    GrandLFOSection (VarnEQProcessor&, const varncolours::Skin&);
    ~GrandLFOSection() override;

    // Drag positions in top-level coordinates, true on release (the content's assignment handler).
    std::function<void (juce::Point<int>, bool)> onAssignDrag;
    // Asks for the curve editor of an LFO, and for the matrix.
    std::function<void (int)> onEditCurve;
    std::function<void()> onMatrix;

    // The source a drag from here assigns: the dragged tab's (follower 9 + n, LFO n), -1 when no tab
    // is being dragged.
    int draggedTabSource() const noexcept;
    // The shown source: 9 + follower in the envelope view, else the LFO.
    int selectedSource() const noexcept { return envView ? 9 + envIndex : lfoIndex; }
    int getLfoIndex() const noexcept { return lfoIndex; }
    int getEnvIndex() const noexcept { return envIndex; }
    bool isEnvView() const noexcept { return envView; }
    // Where a drag line starts: the dragged tab, else the "+" ball.
    juce::Component& dragOrigin() noexcept;

    // Selects a tab as a click does: LFO 0..4, or follower 0..2 with `envelope`.
    void selectTab (int index, bool envelope);
    // Writes "grandTab" (without undo).
    void storeTab();
    // Shows the controls of the active view.
    void updateViewVisibility();

    // The knobs that take modulation (the content lists them as targets).
    juce::Slider& getRateKnob() noexcept { return rateKnob; }
    juce::Slider& getAttackKnob() noexcept { return attackKnob; }
    juce::Slider& getReleaseKnob() noexcept { return releaseKnob; }
    juce::Component& getMiniMap() noexcept { return miniMap; }

    // The controls follow the model; returns whether the preview moved (a running LFO, a live level).
    bool refresh();
    // The clock's frame: a refresh when the panels are due. Moving while the preview moves.
    bool editorFrame (const EditorFrame&) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The preview: the LFO's shape with its phase, or the follower's level.
    class MiniMap : public juce::Component
    {
    public:
        explicit MiniMap (const varncolours::Skin& s) : skin (s) {}

        std::function<float (int)> sample; // i = 0..63
        std::function<double()> phase;
        std::function<float()> followerValue;
        std::function<bool()> envelopeView;
        std::function<juce::Colour()> colour;
        std::function<int()> followerNumber;
        std::function<void()> onClick;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
        // Repaints only when what it would draw differs from what it drew last (the marker or the
        // level moved on screen, the wave, view or colour changed), so a still map costs nothing.
        // Returns whether it repainted.
        bool repaintIfChanged();

    private:
        const varncolours::Skin& skin;
        std::uint64_t drawnKey = 0;
        std::uint64_t currentKey() const;
    };

    // The "+" ball: a press bounces it, a drag assigns the shown source.
    class DragChip : public AssignDragChip, private juce::Timer
    {
    public:
        explicit DragChip (const varncolours::Skin& s) : skin (s) {}

        void paint (juce::Graphics&) override;
        float bouncePhase() const noexcept { return phase; }
        // The colour of the source it assigns (the skin's accentB when unset).
        std::function<juce::Colour()> colour;

    private:
        void pressed() override;
        void timerCallback() override;
        const varncolours::Skin& skin;
        float phase = 1.0f;
    };

    // The unipolar sample i (0..63) of an LFO's shape as the preview draws it; an unknown wave draws Sine.
    static float waveSample (const varneq::GrandLfo& lfo, int i);
    // The triplet or dotted feel as played: 1 triplet, 2 dotted, anything else straight (0).
    static int feelOf (const varneq::GrandLfo& lfo);

private:
    class TabButton : public juce::TextButton
    {
    public:
        TabButton (GrandLFOSection& s, int i, bool env) : section (s), index (i), envelope (env) {}
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        GrandLFOSection& section;
        const int index;
        const bool envelope;
        bool dragging = false;
    };

    void setUpKnob (juce::Slider&, const juce::String& id, const juce::String& tip);
    void applySyncRange (bool synced);
    varneq::GrandLfo& lfo() noexcept { return processor.getGrandLfo (lfoIndex); }
    varneq::EnvFollower& follower() noexcept { return processor.getEnvFollower (envIndex); }
    void written() { processor.writeGrandToState (nullptr); }
    float tabX() const noexcept;
    static juce::String timeText (double seconds, bool attack);

    VarnEQProcessor& processor;
    const varncolours::Skin& skin;
    int lfoIndex = 0, envIndex = 0;
    bool envView = false;
    int dragLfo = -1, dragEnv = -1;
    bool syncShown = false;
    bool updating = false;
    float indicatorX = 2.0f;
    // What the section's own paint showed last (tab highlight, captions, read-out), to repaint only on a change.
    std::uint64_t paintedKey = 0;
    bool previewMoving = false;

    std::array<std::unique_ptr<TabButton>, 5> lfoTabs;
    std::array<std::unique_ptr<TabButton>, 3> envTabs;
    MiniMap miniMap { skin };
    ScrollCombo waveBox;
    juce::TextButton syncButton { "SYNC" }, tripButton { "TRIP" }, matrixButton { "MATRIX" }, modeButton { "ENV MODE" },
        scButton { "SC" };
    // SHIFT drags them finely; a double-click types the rate (Hz, or a division while synced) or a time.
    ValueSlider rateKnob, attackKnob, releaseKnob;
    DragChip chip { skin };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrandLFOSection)
};
