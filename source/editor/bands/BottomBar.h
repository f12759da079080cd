#pragma once

#include "PluginProcessor.h"
#include "editor/look/ScrollCombo.h"
#include "editor/look/ValueControls.h"
#include "editor/look/VarnColours.h"
#include "editor/bands/Selection.h"
#include "editor/shell/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The floating strip along the bottom of the curve display while a band is selected: band type, fold
// mode and range (with a custom range entry), fold feedback, the engine and parallel switches, the
// band's on switch and the shape's own knobs; four readout cells (frequency, gain, Q, fold) with their
// captions and values; and a line of latency warnings. Every write of its controls goes to all
// selected bands at once, as one absolute value; the readout cells move them relatively.
class BottomBar : public juce::Component, public FramePanel
{
public:
    static constexpr int kHeight = 96;
    // As wide as the columns and shape knobs the anchor band shows.
    int preferredWidth() const noexcept;

    BottomBar (VarnEQProcessor&, SelectionModel&, const varncolours::Skin&);
    ~BottomBar() override;

    // Writes the anchor band into every control; combo boxes the user is using are left alone.
    void syncFromAnchor();
    // The clock's frame: while shown, the controls follow the frame's snapshot, and the readouts
    // repaint when what they show changed.
    bool editorFrame (const EditorFrame&) override;
    // Sets band parameter `name` to `value` on every selected band (with `sameShapeOnly`, only on
    // those of the anchor's shape), host-notifying, without gestures.
    void applyAbsolute (const char* name, float value, bool sameShapeOnly);
    // The square of readout i (0 frequency, 1 gain, 2 Q, 3 fold) in the bar's coordinates.
    juce::Rectangle<int> cellRect (int i) const;
    // Readout cell i: a knob without a face over its square that moves every selected band by the
    // same step (frequency and Q by the same ratio); the bar paints its caption and value.
    juce::Slider& getReadoutCell (int i) noexcept { return cells[(size_t) juce::jlimit (0, 3, i)]; }
    // Shows the cells while the anchor band is in use and writes it into them (held cells stay).
    void syncReadoutCells();

    // Writes a typed custom fold range to every selected band (one undo step, with host gestures),
    // clamped to what the fold mode takes; false, writing nothing, when it does not read as one.
    bool commitCustomRange (const juce::String& typed);
    // The engine switch's click.
    void engineClicked();
    // Asks the user whether to switch a moving band to the FIR engine and calls back with 1 for yes.
    // Tests replace it to answer the question themselves.
    std::function<void (std::function<void (int)> answer)> askSwitchToFir;

    // The editor's selection: the bar edits its anchor and, where a control says so, every selected band.
    SelectionModel& selection;

    ValueSlider aux1Knob, aux2Knob;
    ScrollCombo shapeBox, modeBox, rangeBox;
    // The custom fold range with its unit; a click types it in the editor's value entry.
    ValueField customRange;
    juce::TextButton onSwitch { "ON" }, engineSwitch { "FIR" }, parallelSwitch { "Parallel" };
    ValueSlider fbKnob;
    juce::Label title, warning, shapeTitle, aux1Value, aux2Value, fbValue;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void syncViews();
    void setUpReadoutCells();
    void writeReadoutCells();
    bool combosFree (juce::uint32 now);
    void fillRangeBox (int foldMode);
    bool anchorUsed() const noexcept;

    VarnEQProcessor& processor;
    const varncolours::Skin& skin;
    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
    bool syncing = false;
    std::uint64_t readoutKey = 0;
    int dividerX = -1;
    int shapeSectionX() const noexcept;
    std::uint64_t packingKey = 0; // which columns were shown when the bar was last laid out
    juce::uint32 comboHold = 0;
    int shownRangeList = -1;

    juce::Label shapeCaption, modeCaption, rangeCaption, fbCaption, engineCaption;

    std::array<ValueSlider, 4> cells;
    std::array<double, 4> cellLast {}; // set to the band defaults with the cells
    int cellFoldMode = 0;
    bool cellsSyncing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};
