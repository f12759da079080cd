/*
 * Builds the band strip's controls and keeps them in step with the anchor band, writing user edits
 * back to the processor's band parameters. Each control callback writes the selected bands through
 * applyAbsolute, which skips bands not in use and, for the shape knobs, bands of another shape.
 * The four readout cells instead pass their change and their previous value to
 * applySelectedRelative. syncFromAnchor and editorFrame fill `views` with a band snapshot, then
 * syncViews and writeReadoutCells write it into the controls. While they do, the `syncing` and
 * `cellsSyncing` flags make the callbacks ignore those writes. resized places everything at fixed
 * pixel positions and shifts the shape section left when columns are hidden; paint draws the
 * frame, the band's colour strip and the readout captions and values.
 */
#include "editor/bands/BottomBar.h"
#include "editor/shell/ChangeKey.h"

#include "editor/bands/BandFormats.h"
#include "editor/bands/BandPanel.h"
#include "editor/bands/BandRanges.h"
#include "editor/bands/FoldText.h"
#include "editor/look/BandItems.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnLNF.h"

#include <cmath>
#include <cstdio>

namespace
{
namespace bi = varneq::banditems;
namespace br = varneq::bandranges;
namespace ft = varneq::foldtext;
namespace bf = varneq::bandformats;
namespace vt = varneq::valuetext;
using namespace varneq::params;

// Up to six significant digits, no trailing zeros.
juce::String general (double v)
{
    // `%g` keeps up to six significant digits and drops trailing zeros (12.5 gives "12.5", 1234567
    // gives "1.23457e+06"); NaN and infinities print as 0.
    char text[32];
    std::snprintf (text, sizeof (text), "%g", std::isfinite (v) ? v : 0.0);
    return text;
}

void setUpLabel (juce::Label& l, const juce::String& text, float size, juce::Colour colour,
                 juce::Justification just = juce::Justification::centred)
{
    l.setText (text, juce::dontSendNotification);
    // Sizes of 14 and above get the bold face, smaller ones the medium face.
    l.setFont (size >= 14.0f ? varnfonts::bold (size) : varnfonts::medium (size));
    l.setColour (juce::Label::textColourId, colour);
    l.setJustificationType (just);
    l.setBorderSize ({});
    // The label takes no clicks, so they reach the component beneath it.
    l.setInterceptsMouseClicks (false, false);
}

// The 0..1 range with 0.001 steps holds until a caller sets the parameter's own range; an Alt
// double-click jumps to `returnValue`.
void setUpKnob (juce::Slider& s, const juce::String& id, double returnValue, juce::Slider::SliderStyle style)
{
    s.setComponentID (id);
    s.setSliderStyle (style);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setRange (0.0, 1.0, 0.001);
    s.setDoubleClickReturnValue (true, returnValue, juce::ModifierKeys::altModifier);
    s.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
} // namespace

BottomBar::BottomBar (VarnEQProcessor& p, SelectionModel& s, const varncolours::Skin& sk)
    : selection (s), processor (p), skin (sk)
{
    setComponentID ("bottomBar");

    setUpLabel (title, {}, 16.0f, skin.textBright, juce::Justification::centredLeft);
    title.setComponentID ("barTitle");
    setUpLabel (warning, {}, 13.0f, skin.warnAmber, juce::Justification::centredLeft);
    warning.setComponentID ("barWarning");
    setUpLabel (shapeCaption, "BAND TYPE", 11.0f, skin.textDim);
    setUpLabel (modeCaption, "FOLD MODE", 11.0f, skin.textDim);
    setUpLabel (rangeCaption, "FOLD RANGE", 11.0f, skin.textDim);
    setUpLabel (engineCaption, "FIR/SMOOTH", 11.0f, skin.textDim);
    setUpLabel (shapeTitle, {}, 15.0f, skin.textMid);
    shapeTitle.setComponentID ("barShapeTitle");
    setUpLabel (aux1Value, {}, 13.0f, skin.textDim);
    aux1Value.setComponentID ("barAux1Value");
    setUpLabel (aux2Value, {}, 13.0f, skin.textDim);
    aux2Value.setComponentID ("barAux2Value");
    for (auto* l : { &title, &warning, &shapeCaption, &modeCaption, &rangeCaption, &engineCaption, &shapeTitle,
                     &aux1Value, &aux2Value })
        addAndMakeVisible (l);
    // The feedback caption and value start hidden; syncViews shows them together with the feedback
    // knob.
    setUpLabel (fbCaption, "FDBK", 11.0f, skin.textDim);
    fbCaption.setFont (varnfonts::medium (11.0f));
    setUpLabel (fbValue, {}, 12.0f, skin.textMid);
    fbValue.setComponentID ("barFbValue");
    addChildComponent (fbCaption);
    addChildComponent (fbValue);

    onSwitch.setComponentID ("barOn");
    onSwitch.setClickingTogglesState (true);
    onSwitch.setColour (juce::TextButton::buttonOnColourId, skin.accentA.withAlpha ((juce::uint8) 0x66));
    onSwitch.setTooltip ("Band on / off");
    onSwitch.onClick = [this]
    {
        // Ignored while syncViews writes the switch, so a snapshot is never sent back to the
        // parameters.
        if (! syncing)
            applyAbsolute ("on", onSwitch.getToggleState() ? 1.0f : 0.0f, false);
    };

    shapeBox.setComponentID ("barShape");
    bi::fillShapeBox (shapeBox);
    shapeBox.setTooltip ("Band type");
    shapeBox.getProperties().set ("fontSize", 15.0); // "Runaway Res" and "High Shelf" fit the 114 px box
    shapeBox.onChange = [this]
    {
        if (syncing)
            return;
        // For 500 ms after a pick, combosFree reports the boxes busy, so syncViews does not
        // overwrite the box with a snapshot taken before the change.
        comboHold = juce::Time::getMillisecondCounter() + 500;
        const int shape = bi::shapeOfItem (shapeBox.getSelectedId());
        // Items that map to no shape give a negative value and write nothing.
        if (shape < 0)
            return;
        applyAbsolute ("shape", (float) shape, false);
        // Choosing Runaway Res also zeroes aux2 on every selected band, and choosing Notch zeroes
        // their gain, each as its own write after the shape.
        if (shape == runawayRes)
            applyAbsolute ("aux2", 0.0f, false);
        if (shape == notch)
            applyAbsolute ("gain", 0.0f, false);
    };

    modeBox.setComponentID ("barMode");
    bi::fillFoldModeBox (modeBox);
    modeBox.setTooltip ("Fold mode");
    modeBox.onChange = [this]
    {
        if (syncing)
            return;
        comboHold = juce::Time::getMillisecondCounter() + 500;
        const int mode = bi::foldModeOfItem (modeBox.getSelectedId());
        if (mode >= 0)
            applyAbsolute ("foldMode", (float) mode, false);
    };

    rangeBox.setComponentID ("barRange");
    fillRangeBox (foldTime);
    rangeBox.setTooltip ("Fold range");
    rangeBox.onChange = [this]
    {
        if (syncing)
            return;
        comboHold = juce::Time::getMillisecondCounter() + 500;
        const int id = rangeBox.getSelectedId();
        // Item ids are the range index plus one (id 3 writes range 2); id 0, no selection, writes
        // nothing.
        if (id >= 1)
            applyAbsolute ("range", (float) (id - 1), false);
    };
    for (auto* c : { &shapeBox, &modeBox, &rangeBox })
    {
        c->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (c);
    }

    // setUpKnob's 0..1 range is a placeholder; br::setUp, called after it, replaces it with the
    // feedback parameter's range, step and default.
    setUpKnob (fbKnob, "barFb", br::of (fb).defaultValue, juce::Slider::RotaryVerticalDrag);
    br::setUp (fbKnob, fb, false);
    fbKnob.setTooltip ("Fold feedback: repeats at the fold spacing");
    fbKnob.setValueFormat (vt::forBand (fb));
    fbKnob.onValueChange = [this]
    {
        if (! syncing)
            applyAbsolute ("fb", (float) fbKnob.getValue(), false);
    };
    addChildComponent (fbKnob);

    customRange.setComponentID ("barCustomRange");
    customRange.setTooltip ("Custom fold range: click to type");
    // The field's commit result is whatever commitCustomRange returns, false when the text does
    // not parse.
    customRange.onCommit = [this] (const juce::String& typed) { return commitCustomRange (typed); };
    addChildComponent (customRange);

    engineSwitch.setComponentID ("barEngine");
    engineSwitch.setColour (juce::TextButton::buttonOnColourId, skin.accentA.withAlpha ((juce::uint8) 0x8c));
    // The engine switch does not toggle itself on click; engineClicked writes smoothFold, and
    // syncViews sets the toggle state from the band.
    engineSwitch.onClick = [this] { engineClicked(); };
    parallelSwitch.setComponentID ("barParallel");
    parallelSwitch.setName ("PAR");
    parallelSwitch.setClickingTogglesState (true);
    parallelSwitch.setColour (juce::TextButton::buttonOnColourId, skin.accentB.withAlpha ((juce::uint8) 0x8c));
    parallelSwitch.setTooltip ("50/50 parallel fold");
    parallelSwitch.onClick = [this]
    {
        if (! syncing)
            applyAbsolute ("parallel", parallelSwitch.getToggleState() ? 1.0f : 0.0f, false);
    };
    for (auto* b : { &onSwitch, &engineSwitch, &parallelSwitch })
    {
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (b);
    }

    // The shape knobs keep the 0..1 range and write only to selected bands of the anchor's shape,
    // since their value formats depend on the shape.
    setUpKnob (aux1Knob, "barAux1", br::of (aux1).defaultValue, juce::Slider::RotaryHorizontalVerticalDrag);
    aux1Knob.onValueChange = [this]
    {
        if (! syncing)
            applyAbsolute ("aux1", (float) aux1Knob.getValue(), true);
    };
    setUpKnob (aux2Knob, "barAux2", br::of (aux2).defaultValue, juce::Slider::RotaryHorizontalVerticalDrag);
    // The shape knobs are typed in what their value labels show for the anchor's shape.
    const auto anchorShape = [this]
    {
        const int a = selection.anchor();
        // Without an anchor in range, the knobs use the bell shape's formats.
        return a >= 0 && a < kNumBands ? views[(size_t) a].shape : (int) bell;
    };
    aux1Knob.valueFormat = [anchorShape] { return bf::aux (anchorShape(), aux1); };
    aux2Knob.valueFormat = [anchorShape] { return bf::aux (anchorShape(), aux2); };
    aux2Knob.onValueChange = [this]
    {
        if (! syncing)
            applyAbsolute ("aux2", (float) aux2Knob.getValue(), true);
    };
    addChildComponent (aux1Knob);
    addChildComponent (aux2Knob);

    // The default question: an asynchronous warning box tied to the bar while it exists; its
    // result goes straight to `answer`, and engineClicked acts only on 1, the first button
    // ("Great!").
    askSwitchToFir = [safe = juce::Component::SafePointer<BottomBar> (this)] (std::function<void (int)> answer)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle ("Switch to FIR?")
                           .withMessage ("Automating Freq or Fold in FIR mode may result in unpleasing artifacts")
                           .withButton ("Great!")
                           .withButton ("Cancel")
                           .withAssociatedComponent (safe.getComponent());
        juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result); });
    };

    setUpReadoutCells();
    setSize (600, kHeight);
}

BottomBar::~BottomBar() = default;

//==================================================================================================
void BottomBar::setUpReadoutCells()
{
    namespace vp = varneq::params;
    namespace br = varneq::bandranges;
    // Parallel tables indexed by cell: parameter, move mode for applySelectedRelative (frequency
    // and Q share mode 2), tooltip and component id.
    static constexpr vp::BandParam param[] { vp::freq, vp::gain, vp::q, vp::time };
    static constexpr int mode[] { 2, 1, 2, 3 };
    static const char* const tips[] { "Band frequency", "Band gain", "Band width (Q)", "Fold: early / late arrival" };
    static const char* const ids[] { "cellFreq", "cellGain", "cellQ", "cellTime" };

    for (int i = 0; i < 4; ++i)
    {
        auto& cell = cells[(size_t) i];
        // The parameter's id suffix from the table; bandParamID combines it with each band's index
        // to find that band's parameter.
        const char* const suffix = vp::bandParams[param[i]].id;
        cell.setComponentID (ids[i]);
        cell.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        cell.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        cell.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        cell.setTooltip (tips[i]);
        cell.setDoubleClickReturnValue (true, br::of (param[i]).defaultValue, juce::ModifierKeys::altModifier);
        // One host gesture per selected band spans the whole drag, begun here and ended in
        // onDragEnd over the same selection test.
        cell.onDragStart = [this, suffix]
        {
            for (int b = 0; b < kNumBands; ++b)
                if (selection.isSelected (b))
                    if (auto* p = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (b, suffix)))
                        p->beginChangeGesture();
        };
        cell.onDragEnd = [this, suffix]
        {
            for (int b = 0; b < kNumBands; ++b)
                if (selection.isSelected (b))
                    if (auto* p = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (b, suffix)))
                        p->endChangeGesture();
        };
        cell.onValueChange = [this, i, suffix]
        {
            // Skipped while writeReadoutCells sets the cells from a snapshot.
            if (cellsSyncing)
                return;
            const double v = cells[(size_t) i].getValue();
            // The new value and the value before it go to applySelectedRelative, so each step
            // moves the bands by the change alone; a gain drag from 2.0 to 2.5 passes 2.5 with
            // 2.0.
            applySelectedRelative (processor, selection.get(), suffix, mode[i], v, cellLast[(size_t) i]);
            cellLast[(size_t) i] = v;
        };
        addChildComponent (cell);
    }
    cells[0].setValueFormat (vt::forBand (vp::freq));
    cells[1].setValueFormat (vt::forBand (vp::gain));
    cells[2].setValueFormat (vt::forBand (vp::q));
    // The fold cell's format follows cellFoldMode, which writeReadoutCells updates from the anchor
    // band.
    cells[3].valueFormat = [this] { return bf::foldTime (cellFoldMode); };
    // Frequency and Q are skewed so their defaults sit at mid-travel; gain is not.
    br::setUp (cells[0], vp::freq, true);
    cells[0].textFromValueFunction = [] (double v)
    {
        // Values of 1000 and above show in kHz with two decimals (1500 gives "1.50 kHz"); lower
        // ones use `%g` (440 gives "440 Hz").
        if (v >= 1000.0)
            return juce::String (v / 1000.0, 2) + " kHz";
        char text[32]; // six significant digits, no trailing zeros
        std::snprintf (text, sizeof (text), "%g", v);
        return juce::String (text) + " Hz";
    };
    br::setUp (cells[1], vp::gain, false);
    cells[1].textFromValueFunction = [] (double v) { return juce::String (v, 1) + " dB"; };
    br::setUp (cells[2], vp::q, true);
    cells[2].textFromValueFunction = [] (double v) { return juce::String (v, 2); };
    // The fold cell spans the band's fold range (5 until a band is shown), in the parameter's steps.
    cells[3].setRange (-5.0, 5.0, br::of (vp::time).interval);
    cells[3].setValue (br::of (vp::time).defaultValue, juce::dontSendNotification);
    cells[3].textFromValueFunction = [this] (double v) { return varneq::foldtext::foldValueText (cellFoldMode, v); };
    // Seeds each cell's last value with its parameter's default, matching the values the cells
    // were set to above.
    for (size_t i = 0; i < cells.size(); ++i)
        cellLast[i] = br::of (param[i]).defaultValue;
}

void BottomBar::syncReadoutCells()
{
    // Takes a fresh snapshot from the processor rather than waiting for the next frame.
    processor.getBandViews (views.data());
    writeReadoutCells();
}

void BottomBar::writeReadoutCells()
{
    const int a = selection.anchor();
    // The cells are hidden while there is no anchor in range or its band is not in use.
    const bool show = a >= 0 && a < kNumBands && views[(size_t) a].used;
    for (auto& cell : cells)
        cell.setVisible (show);
    if (! show)
        return;

    // cellsSyncing stays set for the rest of this method, so onValueChange ignores the writes
    // below.
    const juce::ScopedValueSetter<bool> guard (cellsSyncing, true);
    const auto& v = views[(size_t) a];
    // Band colours repeat every five bands: band index 7 uses colour 2.
    const auto colour = skin.bandCols[a % 5];
    const double values[] { v.freq, v.gain, v.q };
    for (int i = 0; i < 4; ++i)
    {
        auto& cell = cells[(size_t) i];
        cell.setColour (juce::Slider::trackColourId, colour);
        cell.setColour (juce::Slider::rotarySliderFillColourId, colour);
        // The fold cell is written after its range below; a cell under the mouse keeps the user's
        // drag.
        if (i == 3 || cell.isMouseButtonDown())
            continue;
        cell.setValue (values[i], juce::dontSendNotification);
        // cellLast takes the cell's value, which the slider may have snapped to its step, so the
        // next relative move starts from what the cell holds.
        cellLast[(size_t) i] = cell.getValue();
    }
    // A band with no positive range uses ±5.
    const double r = v.range > 0.0f ? v.range : 5.0;
    auto& timeCell = cells[3];
    // The range is replaced only when its end moves by more than 0.001, not on every frame.
    if (std::abs (timeCell.getMaximum() - r) > 0.001)
        timeCell.setRange (-r, r, varneq::bandranges::of (varneq::params::time).interval);
    // Set before the value, so the fold text is made for the band's current mode.
    cellFoldMode = v.foldMode;
    if (! timeCell.isMouseButtonDown())
    {
        // The fold time is clamped into ±range before it is shown.
        timeCell.setValue (juce::jlimit (-r, r, (double) v.time), juce::dontSendNotification);
        cellLast[3] = timeCell.getValue();
    }
}



bool BottomBar::anchorUsed() const noexcept
{
    return selection.anchor() >= 0 && selection.anchor() < kNumBands && views[(size_t) selection.anchor()].used;
}

void BottomBar::fillRangeBox (int foldMode)
{
    // Clearing without notification keeps onChange quiet; shownRangeList records which mode's list
    // the box holds, for syncViews to compare.
    rangeBox.clear (juce::dontSendNotification);
    for (const auto& item : ft::rangeItems (foldMode))
        rangeBox.addItem (item.text, item.id);
    shownRangeList = foldMode;
}

juce::Rectangle<int> BottomBar::cellRect (int i) const
{
    // Cell index to screen slot: frequency, gain, fold, Q from left to right. Q (i = 2) takes slot
    // 3, giving a 34 px square at x 388, y 33, centred on y = 50.
    static constexpr int slot[] { 0, 1, 3, 2 }, sx[] { 208, 256, 322, 388 }, sz[] { 34, 52, 52, 34 };
    // Indices outside 0..3 are clamped.
    const int k = slot[juce::jlimit (0, 3, i)];
    return { sx[k], 50 - sz[k] / 2, sz[k], sz[k] };
}

//==================================================================================================
void BottomBar::applyAbsolute (const char* name, float value, bool sameShapeOnly)
{
    const int a = selection.anchor();
    if (a < 0 || a >= kNumBands)
        return;
    // A fresh snapshot, so the in-use and same-shape tests use the bands' current state.
    processor.getBandViews (views.data());
    if (! views[(size_t) a].used)
        return;
    for (int i = 0; i < kNumBands; ++i)
    {
        if (! selection.isSelected (i) || (sameShapeOnly && views[(size_t) i].shape != views[(size_t) a].shape))
            continue;
        if (auto* param = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (i, name)))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
}

bool BottomBar::commitCustomRange (const juce::String& typed)
{
    processor.getBandViews (views.data());
    // Without an anchor band in use, the time fold mode's custom range is used.
    const int mode = anchorUsed() ? views[(size_t) selection.anchor()].foldMode : foldTime;
    const auto custom = bf::customRange (mode);
    const auto parsed = vt::parse (typed, custom.format);
    // Text that does not parse in the mode's format returns false and writes nothing.
    if (! parsed.has_value())
        return false;
    // Out-of-range entries are clamped to the mode's bounds, so a value above `high` writes
    // `high`.
    const double v = juce::jlimit (custom.low, custom.high, *parsed);
    const char* const name = bandParams[(size_t) custom.param].id;
    // The gesture begin, the write to every selected band and the gesture end go into one undo
    // step.
    varneq::valueedit::asOneUndoStep (customRange,
                                      [this, name, v]
                                      {
                                          const auto gestures = [this, name] (bool begin)
                                          {
                                              for (int b = 0; b < kNumBands; ++b)
                                                  if (selection.isSelected (b))
                                                      if (auto* p = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (b, name)))
                                                          begin ? p->beginChangeGesture() : p->endChangeGesture();
                                          };
                                          gestures (true);
                                          applyAbsolute (name, (float) v, false);
                                          gestures (false);
                                      });
    return true;
}

void BottomBar::engineClicked()
{
    if (syncing || selection.anchor() < 0 || selection.anchor() >= kNumBands)
        return;
    processor.getBandViews (views.data());
    const int a = selection.anchor();
    const auto& v = views[(size_t) a];
    if (! v.used)
        return;

    // A band counts as moving when its LFO depth is above 0.001 or its automation run length is
    // above 3, or, below, when any grand assignment with depth beyond 0.001 drives its freq or
    // time.
    bool moving = v.lfoDepth > 0.001f || processor.getAutomationRunLength (a) > 3;
    const auto freqId = VarnEQProcessor::bandParamID (a, "freq"), timeId = VarnEQProcessor::bandParamID (a, "time");
    for (const auto& assign : processor.getGrandAssigns())
        if (std::abs (assign.depth) > 0.001f && (assign.param == freqId || assign.param == timeId))
            moving = true;

    // Only a switch from the smooth engine to FIR on a moving band asks first; any other click
    // flips smoothFold at once.
    if (! v.smoothFold || ! moving)
    {
        applyAbsolute ("smoothFold", v.smoothFold ? 0.0f : 1.0f, false);
        return;
    }
    // With no question set, the click does nothing; the answer writes FIR only if the bar still
    // exists and the result is 1.
    if (askSwitchToFir != nullptr)
        askSwitchToFir ([safe = juce::Component::SafePointer<BottomBar> (this)] (int result)
                        {
                            if (safe != nullptr && result == 1)
                                safe->applyAbsolute ("smoothFold", 0.0f, false);
                        });
}

//==================================================================================================
bool BottomBar::combosFree (juce::uint32 now)
{
    // The signed difference keeps the test right across wraps of the millisecond counter: a hold
    // of 100 set just after a wrap, read at 4294967000, gives 396, so the boxes are still held.
    if ((juce::int32) (comboHold - now) > 0)
        return false;
    // The boxes are checked in turn, and the first busy one returns false.
    for (auto* box : { &shapeBox, &rangeBox, &modeBox })
    {
        if (box->isPopupActive())
        {
            // While a popup is open the box is busy; it is marked so the first check after it
            // closes can start a hold.
            box->menuWasOpen = true;
            return false;
        }
        if (box->menuWasOpen)
        {
            box->menuWasOpen = false;
            // For 900 ms after a menu closes, the box stays busy.
            box->menuHoldUntilMs = now + 900;
            return false;
        }
        if (box->isHeld (now))
            return false;
    }
    return true;
}

void BottomBar::syncFromAnchor()
{
    const int a = selection.anchor();
    if (a < 0 || a >= kNumBands)
        return;
    processor.getBandViews (views.data());
    syncViews();
    writeReadoutCells();
}

void BottomBar::syncViews()
{
    const int a = selection.anchor();
    // The caller has checked that the anchor is in range.
    const auto& v = views[(size_t) a];
    if (! v.used)
        return;
    const juce::ScopedValueSetter<bool> guard (syncing, true);
    const auto bandColour = skin.bandCols[a % 5];

    // 1. Title.
    const int n = selection.count();
    // Two or more selected bands show a count ("3 BANDS"); one shows the anchor's 1-based number
    // ("BAND 4" for index 3).
    title.setText (n >= 2 ? juce::String (n) + " BANDS" : "BAND " + juce::String (a + 1), juce::dontSendNotification);
    title.setColour (juce::Label::textColourId, n >= 2 ? skin.textBright : bandColour);

    // 2. Combo boxes, unless the user is using one.
    const bool free = combosFree (juce::Time::getMillisecondCounter());
    if (free)
    {
        shapeBox.setSelectedId (bi::shapeItemId (v.shape), juce::dontSendNotification);
        if (v.foldMode == foldShep)
        {
            // Shep is reached from elsewhere; the box names it without offering it.
            const auto shep = bi::foldModeLabel (foldShep);
            // Shep has no item, so the box shows its label with no selected id; both are rewritten
            // only when they differ.
            if (modeBox.getSelectedId() != 0 || modeBox.getText() != shep)
            {
                modeBox.setSelectedId (0, juce::dontSendNotification);
                modeBox.setText (shep, juce::dontSendNotification);
            }
        }
        else
            modeBox.setSelectedId (bi::foldModeItemId (v.foldMode), juce::dontSendNotification);
    }

    // 3. Switches.
    parallelSwitch.setToggleState (v.parallel, juce::dontSendNotification);
    onSwitch.setToggleState (v.on, juce::dontSendNotification);

    const bool timeMode = v.foldMode == foldTime;
    // The engine and parallel switches appear only in the time fold mode, and never for Brownian,
    // Runaway Res or Notch.
    const bool engineShown = timeMode && v.shape != brownian && v.shape != runawayRes && v.shape != notch;
    engineSwitch.setVisible (engineShown);
    engineCaption.setVisible (engineShown);
    parallelSwitch.setVisible (engineShown);

    // 4. Feedback.
    const bool fbShown = timeMode && v.shape != brownian && v.shape != runawayRes;
    fbKnob.setVisible (fbShown);
    fbValue.setVisible (fbShown);
    fbCaption.setVisible (fbShown);
    if (fbShown)
    {
        if (! fbKnob.isMouseButtonDown())
            fbKnob.setValue (v.fb, juce::dontSendNotification);
        fbKnob.setColour (juce::Slider::rotarySliderFillColourId, bandColour);
        // The feedback knob is dimmed while the fold time is 0.01 or less.
        fbKnob.setAlpha (v.time > 0.01f ? 1.0f : 0.4f);
        // Feedback shows as a truncated percentage (0.756 gives "75 %"), in the danger colour from
        // 0.75 up.
        fbValue.setText (juce::String ((int) (v.fb * 100.0f)) + " %", juce::dontSendNotification);
        fbValue.setColour (juce::Label::textColourId, v.fb >= 0.75f ? skin.danger : skin.textMid);
    }

    // 5. Engine switch.
    const bool serial = processor.getParameterState().getRawParameterValue ("bandsSerial")->load() > 0.5f;
    engineSwitch.setEnabled (! serial);
    engineSwitch.setAlpha (serial ? 0.4f : 1.0f);
    const juce::String engineText = serial || v.smoothFold ? "SMOOTH" : "FIR";
    if (engineSwitch.getButtonText() != engineText)
        engineSwitch.setButtonText (engineText);
    engineSwitch.setToggleState (serial || v.smoothFold, juce::dontSendNotification);
    engineSwitch.setTooltip (v.smoothFold ? "Smooth engine: artifact-free motion"
                                          : "FIR engine: signature character, may artifact in motion");

    // 6. Range box: the band's range is shown, never rewritten.
    const int listMode = v.foldMode >= 0 && v.foldMode < foldModeList.size ? v.foldMode : foldTime;
    // A changed list is refilled and selected even while the boxes are busy; an unchanged list is
    // selected only when they are free.
    if (listMode != shownRangeList)
    {
        fillRangeBox (listMode);
        rangeBox.setSelectedId (ft::rangeItemId (listMode, v.rangeIndex), juce::dontSendNotification);
    }
    else if (free)
        rangeBox.setSelectedId (ft::rangeItemId (listMode, v.rangeIndex), juce::dontSendNotification);

    // 7. Custom range, with its unit (an entry typed into it holds its own text).
    const bool custom = v.rangeIndex == 4 && v.foldMode != foldTransient;
    customRange.setVisible (custom);
    if (custom)
    {
        // The FFT fold mode shows its FFT size, the others the band's range.
        customRange.setText (bf::customRangeText (v.foldMode, v.foldMode == foldFft ? (double) v.fftSize : (double) v.range));
        customRange.hint = vt::unitHint (bf::customRange (v.foldMode).format);
    }

    // 8. Warning line.
    juce::String warn;
    const double latency = processor.getLatencyMs();
    // One warning at most, in priority order: FFT mode, where sizes of 2049 and up get their own
    // line, then zero latency, then a time fold range above 20; otherwise the line is empty.
    if (v.foldMode == foldFft)
        warn = v.fftSize >= 2049 ? "FFT > 2048: HIGH LATENCY - LFOs MAY CAUSE ARTIFACTS"
                                 : "FFT MODE: HIGH LATENCY " + general (latency) + " ms";
    else if (processor.getParameterState().getRawParameterValue ("zeroLat")->load() > 0.5f)
        warn = "ZERO-LAT: no prelay";
    else if (timeMode && v.range > 20.0f)
        warn = "HIGH LATENCY: " + general (latency) + " ms";
    warning.setText (warn, juce::dontSendNotification);

    // 9. Shape knobs and their texts.
    if (! aux1Knob.isMouseButtonDown())
        aux1Knob.setValue (v.aux1, juce::dontSendNotification);
    if (! aux2Knob.isMouseButtonDown())
        aux2Knob.setValue (v.aux2, juce::dontSendNotification);
    aux1Knob.setColour (juce::Slider::rotarySliderFillColourId, bandColour);
    aux2Knob.setColour (juce::Slider::rotarySliderFillColourId, bandColour);
    // Ripple shows only the first knob, Flat Bell only the second, and Brownian and Runaway Res
    // both.
    const bool first = v.shape == ripple || v.shape == brownian || v.shape == runawayRes;
    const bool second = v.shape == flatBell || v.shape == brownian || v.shape == runawayRes;
    aux1Knob.setVisible (first);
    aux1Value.setVisible (first);
    aux2Knob.setVisible (second);
    aux2Value.setVisible (second);
    shapeTitle.setVisible (first || second);
    const int packing[] { (int) engineShown, (int) fbShown, (int) first, (int) second };
    // packingKey holds the four visibility flags from the last layout; a new set lays the bar out
    // again.
    if (ChangeKey().add (packing).value() != packingKey)
    {
        packingKey = ChangeKey().add (packing).value();
        resized();
    }
    // The second label's colour and tooltip are reset here; the shapes that need them set them
    // again below.
    aux2Value.setColour (juce::Label::textColourId, skin.textDim);
    aux2Knob.setTooltip ({});

    const double av = v.aux1, bv = v.aux2;
    if (first || second)
        shapeTitle.setText (bi::shapeLabel (v.shape).toUpperCase(), juce::dontSendNotification);
    switch (v.shape)
    {
        case flatBell:
        {
            // The slope maps aux2 0..1 to -100..+100 %, with a plus sign from 1 up: 0.75 gives
            // "SLOPE +50 %", 0.5 gives "SLOPE 0 %".
            const int k = (int) std::round ((bv - 0.5) * 200.0);
            aux2Value.setText ("SLOPE " + juce::String (k >= 1 ? "+" : "") + juce::String (k) + " %", juce::dontSendNotification);
            aux2Knob.setTooltip ("SLOPE: - rounder, + squarer");
            break;
        }
        case ripple:
            // aux1 spans 1 to 6 ripples: 0.4 gives "RIPPLES 3.0".
            aux1Value.setText ("RIPPLES " + juce::String (av * 5.0 + 1.0, 1), juce::dontSendNotification);
            break;
        case brownian:
            aux1Value.setText ("WANDER " + juce::String (av * 4.0, 1) + " oct", juce::dontSendNotification);
            // The rate is exponential in aux2: 0 gives 0.05 Hz, 0.5 gives 1.00 Hz and 1 gives
            // 20.00 Hz.
            aux2Value.setText ("RATE " + juce::String (std::pow (400.0, bv) * 0.05, 2) + " Hz", juce::dontSendNotification);
            break;
        case runawayRes:
            // The bite is exponential in aux1: 0 gives 0.1, 0.5 gives 1.0 and 1 gives 10.0; pain
            // is aux2 as a truncated percentage, in the danger colour above 0.85.
            aux1Value.setText ("BITE " + juce::String (std::pow (100.0, av) * 0.1, 1), juce::dontSendNotification);
            aux2Value.setText ("PAIN " + juce::String ((int) (bv * 100.0)) + " %", juce::dontSendNotification);
            if (bv > 0.85)
                aux2Value.setColour (juce::Label::textColourId, skin.danger);
            aux2Knob.setTooltip ("PAIN: it actually hurts");
            break;
        default: break;
    }

    resized();
}

bool BottomBar::editorFrame (const EditorFrame& frame)
{
    // Every path returns false; nothing is done unless the frame has panels due and the bar is
    // shown.
    if (! frame.panelsDue || ! isVisible())
        return false;
    const int a = selection.anchor();
    if (a < 0 || a >= kNumBands)
        return false;
    // This uses the frame's snapshot rather than a fresh one from the processor.
    views = frame.bands;
    syncViews();
    writeReadoutCells();
    if (! anchorUsed())
        return false;
    const auto& v = views[(size_t) a];
    ChangeKey key;
    // The key covers everything paint draws in the readouts, so the bar repaints only when one of
    // these changes.
    key.add (v.freq).add (v.gain).add (v.q).add (v.time).add (a).add (v.foldMode);
    if (key.value() != readoutKey)
    {
        readoutKey = key.value();
        if (getWidth() > 180 && getHeight() > 0)
            repaint (180, 0, std::min (getWidth(), 440) - 180, getHeight());
    }
    return false;
}

//==================================================================================================
void BottomBar::resized()
{
    for (int i = 0; i < 4; ++i)
        cells[(size_t) i].setBounds (cellRect (i));
    title.setBounds (14, 26, 70, 16);
    onSwitch.setBounds (16, 48, 44, 21);
    warning.setBounds (14, 80, 178, 13);
    shapeCaption.setBounds (86, 26, 114, 12);
    shapeBox.setBounds (86, 40, 114, 25);
    modeCaption.setBounds (436, 7, 104, 12);
    modeBox.setBounds (436, 20, 104, 24);
    rangeCaption.setBounds (436, 51, 104, 12);
    rangeBox.setBounds (436, 64, 104, 24);
    fbCaption.setBounds (534, 7, 68, 12);
    fbKnob.setBounds (549, 22, 38, 38);
    fbValue.setBounds (534, 62, 68, 13);
    customRange.setBounds (542, 77, 56, 18);
    engineCaption.setBounds (600, 7, 96, 12);
    engineSwitch.setBounds (600, 20, 96, 24);
    parallelSwitch.setBounds (600, 64, 96, 24);
    // The shape's own knobs follow the last column shown, so no hole is left where the feedback
    // and engine columns are hidden. The section title stays inside the bar when it is narrower
    // than the title's full width.
    const int dx = shapeSectionX() - 716;
    // The title's width is what remains to the bar's right edge less 8 px, held to 0..170.
    shapeTitle.setBounds (716 + dx, 6, juce::jlimit (0, 170, getWidth() - 716 - dx - 8), 16);
    aux1Knob.setBounds (718 + dx, 24, 46, 46);
    aux1Value.setBounds (696 + dx, 72, 90, 16);
    aux2Knob.setBounds (796 + dx, 24, 46, 46);
    aux2Value.setBounds (774 + dx, 72, 90, 16);
    // No divider while the first shape knob is hidden; paint draws one only for a positive x.
    dividerX = aux1Knob.isVisible() ? 704 + dx : -1;
}

int BottomBar::shapeSectionX() const noexcept
{
    // The shape section starts after the last column shown: engine 716, feedback 622, otherwise
    // 562.
    return engineSwitch.isVisible() ? 716 : fbKnob.isVisible() ? 622 : 562;
}

int BottomBar::preferredWidth() const noexcept
{
    // The widths follow the shape knobs' right edges: 898 with the second knob, 820 with only the
    // first; with neither, and no engine or feedback column, 554.
    const int dx = shapeSectionX() - 716;
    if (aux2Knob.isVisible())
        return 898 + dx;
    if (aux1Knob.isVisible())
        return 820 + dx;
    return shapeSectionX() - 8;  // 12 px past the last column
}

void BottomBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (skin.header);
    // Background and outline share the 7.5 px corner radius; the outline is inset half a pixel so
    // its 1.2 px line stays inside.
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 7.5f);
    g.setColour (skin.gridLine.withAlpha ((juce::uint8) 0xe6));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 7.5f, 1.2f);
    const int a = selection.anchor();
    if (a < 0 || a >= kNumBands)
        return;
    g.setColour (skin.bandCols[a % 5].withAlpha ((juce::uint8) 0xcc));
    // The band's colour strip runs down the left edge, 7.5 px from top and bottom, with its height
    // kept non-negative.
    g.fillRoundedRectangle (0.0f, 7.5f, 4.5f, std::max (h - 15.0f, 0.0f), 2.2f);

    if (dividerX > 0 && shapeTitle.isVisible())
    {
        g.setColour (skin.gridLine);
        g.fillRect (dividerX, 12, 1, getHeight() - 24);
    }
    // Runaway Res gets a warning triangle with "!" just right of its second knob.
    if (aux2Knob.isVisible() && views[(size_t) a].shape == runawayRes)
    {
        const float x0 = (float) aux2Knob.getRight() + 3.0f, y0 = (float) aux2Knob.getY() + 2.0f;
        juce::Path t;
        t.addTriangle (x0 + 6.0f, y0, x0, y0 + 11.0f, x0 + 12.0f, y0 + 11.0f);
        g.setColour (skin.warnAmber);
        g.fillPath (t);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
        g.setFont (varnfonts::bold (9.0f));
        g.drawText ("!", juce::Rectangle<float> (x0, y0 + 1.0f, 12.0f, 11.0f), juce::Justification::centred);
    }

    // The readout captions and values are painted only for a band in use.
    if (! views[(size_t) a].used)
        return;
    const auto& v = views[(size_t) a];
    const juce::String captions[] { "FREQ", "GAIN", "Q", "FOLD" };
    const juce::String values[] {
        // Below 1 kHz, paint shows whole hertz (440.4 gives "440 Hz").
        v.freq >= 1000.0f ? juce::String (v.freq / 1000.0f, 2) + " kHz" : juce::String (juce::roundToInt (v.freq)) + " Hz",
        juce::String (v.gain, 1) + " dB", juce::String (v.q, 2), ft::foldValueText (v.foldMode, v.time)
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto r = cellRect (i);
        g.setFont (VarnLNF::mediumFor (*this, 11.0f));
        g.setColour (skin.textDim);
        // Each caption sits 14 px above its cell, widened 14 px to each side; its value sits 2 px
        // below, widened 18 px to each side.
        g.drawText (captions[i], r.getX() - 14, r.getY() - 14, r.getWidth() + 28, 12, juce::Justification::centred);
        g.setFont (varnfonts::medium (12.0f));
        g.setColour (skin.textMid);
        g.drawText (values[i], r.getX() - 18, r.getBottom() + 2, r.getWidth() + 36, 13, juce::Justification::centred);
    }
}
