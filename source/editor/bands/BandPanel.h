#pragma once

#include "PluginProcessor.h"
#include "editor/bands/Selection.h"
#include "editor/look/ShapeIconButton.h"
#include "editor/look/ValueControls.h"
#include "editor/shell/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// Writes one knob movement to every selected band so the selection keeps its relative layout. The
// anchor gets `newValue`; each other selected band, by `mode`: 0 the same absolute value; 1 an offset
// (gain: own + d, held to +/-15 dB unless it already lay beyond); 2 a ratio (q or freq, limited to
// their ranges); 3 the same fraction of its own fold range (time). With `sameShapeOnly` only bands of
// the anchor's shape are written (shape-row knobs mean different things on different shapes).
void applySelectedRelative (VarnEQProcessor& processor, const Selection& selection, const char* name, int mode,
                            double newValue, double oldValue, bool sameShapeOnly = false);

// The small floating panel beside the selected band: shape, on and delete on top, then frequency, gain,
// Q and fold time, the fold feedback row in Time mode, and up to two rows whose meaning depends on the
// shape. It edits the anchor of its selection and, relatively, every other selected band.
class BandPanel : public juce::Component, public FramePanel
{
public:
    // The base height holds the title row, the four main rows and the row of listening switches.
    static constexpr int kWidth = 164, kBaseHeight = 126, kRowHeight = 20;

    BandPanel (VarnEQProcessor&, SelectionModel&, const varncolours::Skin&);
    ~BandPanel() override;

    const Selection& getSelection() const noexcept { return selection.get(); }

    // Writes the anchor band into the controls (held knobs stay as they are) and rebuilds the rows
    // when the shape or fold mode asks for other ones. Closes the panel when the anchor is gone.
    void syncFromAnchor();
    // The clock's frame: while shown, the controls follow the frame's snapshot of the anchor band.
    bool editorFrame (const EditorFrame&) override;

    // Called when the panel's bands were deleted or the anchor band is no longer in use.
    std::function<void()> onClose;

    // The menus as they open (drawn with the panel's look), and what their results do (for the buttons
    // and for tests).
    juce::PopupMenu buildShapeMenu() const;
    void handleShapeChoice (int itemId);
    juce::PopupMenu buildFoldRangeMenu() const;
    void handleFoldRangeChoice (int itemId);
    // The shape button's wheel: the shown shape moved by `step`, limited to the list.
    void stepShape (int step);

    // Rows below the four main ones (feedback and shape rows); the panel is 104 + 20 per row high.
    int extraRows() const noexcept { return auxRows + (fbRowVisible ? 1 : 0); }

    // Knobs the content colours with the band colour, and the on button.
    std::array<juce::Slider*, 7> sliders() noexcept { return { &freqKnob, &gainKnob, &qKnob, &timeKnob, &fbKnob, &aux1Knob, &aux2Knob }; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    // Listening to the anchor band: its solo or its delta instead of the mix, until pressed again,
    // another band is listened to, or the editor closes.
    juce::TextButton& getSoloButton() noexcept { return soloButton; }
    juce::TextButton& getDeltaButton() noexcept { return deltaButton; }
    juce::Label& getTitle() noexcept { return title; }
    ShapeIconButton& getShapeButton() noexcept { return shapeButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Knob
    {
        juce::Slider* slider;
        const char* name;
        int mode;
        double lastValue;
        bool sameShapeOnly;
    };

    void syncViews();
    void setUpKnob (juce::Slider&, const juce::String& id);
    void wireKnob (size_t index);
    void gestures (const Knob&, bool begin);
    void setShapeOnSelected (int shape);
    void rebuildShapeRows (int shape);
    void updateHeight();
    bool anchorValid() const noexcept { return selection.anchor() >= 0 && selection.anchor() < VarnEQProcessor::kNumBands; }

    VarnEQProcessor& processor;
    const varncolours::Skin& skin;
    SelectionModel& selection;
    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
    bool syncing = false;
    int timeUnit = 0, auxRows = 0, lastShape = -1;
    bool slopeRow = false, fbRowVisible = false;

    juce::Label title, freqLabel { {}, "FREQ" }, gainLabel { {}, "GAIN" }, qLabel { {}, "Q" }, fbLabel { {}, "FDBK" },
        row1Label, row2Label;
    ShapeIconButton shapeButton { skin };
    juce::TextButton onButton { "ON" }, deleteButton { "x" }, foldButton { "FOLD" };
    juce::TextButton soloButton { "SOLO" }, deltaButton { "DELTA" };
    void toggleListen (varneq::ListenMode mode);
    void syncListenButtons();
    // SHIFT drags them finely; a double-click types their value (ValueSlider).
    ValueSlider freqKnob, gainKnob, qKnob, timeKnob, fbKnob, aux1Knob, aux2Knob;
    std::array<Knob, 7> knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandPanel)
};
