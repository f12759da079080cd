/*
 * Builds the floating band editor panel and writes its edits to the processor's band parameters.
 * Knob moves go through applySelectedRelative, which reads band views from the processor and
 * writes the anchor and every other selected band, each according to the knob's mode; the Knob
 * table holds the name, mode and last value of each knob. Views flow back the other way, through
 * editorFrame or syncFromAnchor into syncViews. syncViews sets the controls under the syncing flag
 * so the handlers skip those writes, and it rebuilds the shape rows and the height when the shape
 * or fold mode changes. Menus, wheel steps and buttons write to all selected bands and then
 * resync.
 */
#include "editor/bands/BandPanel.h"

#include "dsp/BandResponse.h"
#include "editor/bands/BandDeletion.h"
#include "editor/bands/BandFormats.h"
#include "editor/bands/BandRanges.h"
#include "editor/bands/FoldText.h"
#include "editor/look/BandItems.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"

#include <cmath>
#include <cstring>

namespace
{
namespace bi = varneq::banditems;
namespace br = varneq::bandranges;
using namespace varneq::params;

// The lookup's result goes straight to setPlain, which skips a null parameter.
juce::RangedAudioParameter* bandParam (VarnEQProcessor& p, int slot, const char* name)
{
    return p.getParameterState().getParameter (VarnEQProcessor::bandParamID (slot, name));
}

// Takes a value in the parameter's own units and maps it to 0..1 by the parameter's range before
// notifying the host, so callers pass a shape index or a fold range index as it is.
void setPlain (juce::RangedAudioParameter* param, double value)
{
    if (param != nullptr)
        param->setValueNotifyingHost (param->convertTo0to1 ((float) value));
}

// Shows the slope as a signed percent about 0.5: v 0.6 gives k = lround(0.1 × 200) = 20, so "+20
// %"; v 0.4 gives "-20 %", with the minus coming from the number itself; v 0.5 gives "classic".
juce::String flatSlopeText (double v)
{
    const int k = (int) std::lround ((v - 0.5) * 200.0);
    return k == 0 ? juce::String ("classic") : (k > 0 ? "+" : "") + juce::String (k) + " %";
}
} // namespace

void applySelectedRelative (VarnEQProcessor& processor, const Selection& selection, const char* name, int mode,
                            double newValue, double oldValue, bool sameShapeOnly)
{
    // An anchor outside the band array, or one not in use, writes nothing, not even to the
    // selected bands.
    const int a = selection.anchor;
    if (a < 0 || a >= kNumBands)
        return;
    std::array<VarnEQProcessor::BandView, kNumBands> views {};
    processor.getBandViews (views.data());
    if (! views[(size_t) a].used)
        return;

    // d is the step for offset mode and k the factor for ratio mode; the old value is floored at
    // 1e-6 so a zero does not divide. Example: a freq move from 1000 to 1200 gives k 1.2, which
    // moves a selected band at 500 Hz to 600 Hz.
    const double d = newValue - oldValue, k = newValue / std::max (oldValue, 1e-6);
    const auto& anchor = views[(size_t) a];
    // A band with no fold range yet counts as +/-5, as the time knob does.
    const double ra = anchor.range > 0.0f ? anchor.range : 5.0;
    // Freq and Q both use ratio mode; the name decides which range limits the result.
    const bool isQ = std::strcmp (name, bandParams[q].id) == 0;

    for (int i = 0; i < kNumBands; ++i)
    {
        const auto& v = views[(size_t) i];
        // The anchor is written even when it is not marked selected; any other band must be both
        // selected and in use.
        if (! selection.isSelected (i) && i != a)
            continue;
        if (i != a && (! v.used || (sameShapeOnly && v.shape != anchor.shape)))
            continue;

        double value = newValue;
        if (i != a)
        {
            switch (mode)
            {
                // Worked: a band at +18 dB moved by +2 is held to [-15, 18] and stays at 18; moved
                // by -2 it goes to 16.
                case 1:
                    // A band already beyond +/-15 dB stays where it is rather than being pulled back.
                    value = juce::jlimit (std::min ((double) v.gain, -15.0), std::max ((double) v.gain, 15.0), v.gain + d);
                    break;
                case 2:
                    value = isQ ? br::of (q).clamp (v.q * k) : br::of (freq).clamp (v.freq * k);
                    break;
                // Time moves by the same share of each band's range: with the anchor's range at
                // 10, a move of +2 moves a band whose range is 5 by 2 / 10 × 5 = 1, then the
                // result is held within that band's own +/-range.
                case 3:
                {
                    const double ri = v.range > 0.0f ? v.range : 5.0;
                    value = juce::jlimit (-ri, ri, v.time + d / ra * ri);
                    break;
                }
                // Mode 0, or any other value, writes the anchor's new value unchanged to every
                // written band.
                default: break;
            }
        }
        setPlain (bandParam (processor, i, name), value);
    }
}

//==================================================================================================
BandPanel::BandPanel (VarnEQProcessor& p, SelectionModel& s, const varncolours::Skin& sk)
    : processor (p), skin (sk), selection (s)
{
    setComponentID ("bandPanel");

    title.setComponentID ("panelTitle");
    title.setFont (varnfonts::bold (15.0f));
    title.setJustificationType (juce::Justification::centredLeft);
    title.setBorderSize ({});
    // A long title ("12 BANDS") is set smaller rather than squeezed sideways.
    title.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (title);

    // All six labels start hidden and only the three main row labels are shown here; syncViews and
    // rebuildShapeRows show the feedback and shape-row labels.
    for (auto* l : { &freqLabel, &gainLabel, &qLabel, &fbLabel, &row1Label, &row2Label })
    {
        l->setFont (varnfonts::medium (11.0f));
        l->setColour (juce::Label::textColourId, skin.textDim);
        l->setJustificationType (juce::Justification::centredLeft);
        l->setBorderSize ({});
        l->setInterceptsMouseClicks (false, false);
        addChildComponent (l);
    }
    for (auto* l : { &freqLabel, &gainLabel, &qLabel })
        l->setVisible (true);

    addAndMakeVisible (shapeButton);
    bi::mark (shapeButton, bi::Kind::shapes);
    shapeButton.setTooltip ("Band type (wheel steps)");
    shapeButton.onClick = [this]
    {
        // The menu answers asynchronously; the SafePointer makes the result do nothing if the
        // panel is deleted before it arrives.
        buildShapeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&shapeButton),
                                        [safe = juce::Component::SafePointer<BandPanel> (this)] (int r)
                                        {
                                            if (safe != nullptr)
                                                safe->handleShapeChoice (r);
                                        });
    };
    shapeButton.onWheel = [this] (int step) { stepShape (step); };

    onButton.setComponentID ("panelOn");
    onButton.setClickingTogglesState (true);
    onButton.setTooltip ("Band on / off");
    onButton.onClick = [this]
    {
        // Writes the button's new toggle state to every selected band; clicks made while syncing,
        // or with no valid anchor, are ignored.
        if (syncing || ! anchorValid())
            return;
        for (int i = 0; i < kNumBands; ++i)
            if (selection.isSelected (i))
                setPlain (bandParam (processor, i, "on"), onButton.getToggleState() ? 1.0 : 0.0);
    };

    deleteButton.setComponentID ("panelDelete");
    deleteButton.getProperties().set ("danger", true);
    deleteButton.setTooltip ("Delete band");
    deleteButton.onClick = [this]
    {
        if (syncing || ! anchorValid())
            return;
        // Deletes the selected bands, then asks the owner to close the panel, since its anchor is
        // gone.
        deleteSelectedBands (processor, selection);
        if (onClose != nullptr)
            onClose();
    };

    foldButton.setComponentID ("panelFold");
    foldButton.getProperties().set ("menu", true);
    foldButton.setTooltip ("Fold range");
    foldButton.onClick = [this]
    {
        buildFoldRangeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&foldButton),
                                            [safe = juce::Component::SafePointer<BandPanel> (this)] (int r)
                                            {
                                                if (safe != nullptr)
                                                    safe->handleFoldRangeChoice (r);
                                            });
    };
    for (auto* b : { &onButton, &deleteButton, &foldButton })
    {
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (b);
    }

    soloButton.setComponentID ("panelSolo");
    soloButton.setTooltip ("Solo: hear only what this band selects, where its fold puts it (press again for the mix)");
    // Both switches go through toggleListen, so pressing the active one returns to the mix.
    soloButton.onClick = [this] { toggleListen (varneq::ListenMode::solo); };
    deltaButton.setComponentID ("panelDelta");
    deltaButton.setTooltip ("Delta: hear what this band adds or takes away (press again for the mix)");
    deltaButton.onClick = [this] { toggleListen (varneq::ListenMode::delta); };
    for (auto* b : { &soloButton, &deltaButton })
    {
        b->setColour (juce::TextButton::buttonOnColourId, skin.warnAmber.withAlpha ((juce::uint8) 0x59));
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (b);
    }

    setUpKnob (freqKnob, "panelFreq");
    // Freq and Q put their default at mid-travel through setUp's skew; gain, feedback and the aux
    // knobs are linear.
    br::setUp (freqKnob, freq, true);
    // Above 1000 Hz the text is in kHz with two decimals: 1234.5 reads "1.23 kHz", while 999.6
    // rounds to "1000 Hz".
    freqKnob.textFromValueFunction = [] (double v)
    {
        // Rounded, not truncated: a stored 999 reads back as 998.99...
        return v < 1000.0 ? juce::String (juce::roundToInt (v)) + " Hz" : juce::String (v / 1000.0, 2) + " kHz";
    };

    setUpKnob (gainKnob, "panelGain");
    br::setUp (gainKnob, gain, false);
    gainKnob.textFromValueFunction = [] (double v) { return juce::String (v, 1) + " dB"; };

    setUpKnob (qKnob, "panelQ");
    br::setUp (qKnob, q, true);
    qKnob.textFromValueFunction = [] (double v) { return juce::String (v, 2); };

    // The time knob spans the band's fold range (5 until a band is shown), in the parameter's steps.
    setUpKnob (timeKnob, "panelTime");
    timeKnob.setRange (-5.0, 5.0, br::of (varneq::params::time).interval);
    timeKnob.setValue (br::of (varneq::params::time).defaultValue, juce::dontSendNotification);
    // Reads timeUnit when the text is drawn, so the unit follows the fold mode that syncViews last
    // stored.
    timeKnob.textFromValueFunction = [this] (double v) { return varneq::foldtext::foldValueText (timeUnit, v); };

    setUpKnob (fbKnob, "panelFb");
    br::setUp (fbKnob, fb, false);
    fbKnob.setTooltip ("Fold feedback: repeats at the fold spacing (fold right only)");
    // Truncates rather than rounds, so 0.999 reads "99 %".
    fbKnob.textFromValueFunction = [] (double v) { return juce::String ((int) (v * 100.0)) + " %"; };

    setUpKnob (aux1Knob, "panelAux1");
    br::setUp (aux1Knob, aux1, false);
    setUpKnob (aux2Knob, "panelAux2");
    br::setUp (aux2Knob, aux2, false);
    for (auto* s : { &freqKnob, &gainKnob, &qKnob, &timeKnob })
        s->setVisible (true);

    // The units each knob is typed in: the parameter's, the fold mode's, the shape row's.
    namespace vt = varneq::valuetext;
    namespace bf = varneq::bandformats;
    freqKnob.setValueFormat (vt::forBand (freq));
    gainKnob.setValueFormat (vt::forBand (gain));
    qKnob.setValueFormat (vt::forBand (q));
    // The time and shape-row formats are lambdas, so they follow timeUnit and lastShape as these
    // change rather than keeping their values at construction.
    timeKnob.valueFormat = [this] { return bf::foldTime (timeUnit); };
    fbKnob.setValueFormat (vt::forBand (fb));
    aux1Knob.valueFormat = [this] { return bf::aux (lastShape, aux1); };
    aux2Knob.valueFormat = [this] { return bf::aux (lastShape, aux2); };

    // Each entry holds the parameter id, the write mode and the default as its first last value;
    // only the aux knobs are limited to bands of the anchor's shape.
    const auto knob = [] (juce::Slider& s, BandParam p, int mode, bool sameShapeOnly)
    { return Knob { &s, bandParams[(size_t) p].id, mode, br::of (p).defaultValue, sameShapeOnly }; };
    // The order is fixed: syncViews updates lastValue by index 0 to 6 (freq, gain, q, time, fb,
    // aux1, aux2), so any reorder here must be matched there.
    knobs = { knob (freqKnob, freq, 2, false), knob (gainKnob, gain, 1, false), knob (qKnob, q, 2, false),
              knob (timeKnob, varneq::params::time, 3, false), knob (fbKnob, fb, 0, false),     knob (aux1Knob, aux1, 0, true),
              knob (aux2Knob, aux2, 0, true) };
    for (size_t i = 0; i < knobs.size(); ++i)
        wireKnob (i);

    setSize (kWidth, kBaseHeight);
}

BandPanel::~BandPanel() = default;

// Every knob is a rotary vertical drag with no text box and is added hidden; the constructor and
// the row logic decide which knobs are shown.
void BandPanel::setUpKnob (juce::Slider& s, const juce::String& id)
{
    s.setComponentID (id);
    s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setMouseDragSensitivity (120);
    s.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    s.getProperties().set ("cell", true);
    addChildComponent (s);
}

void BandPanel::wireKnob (size_t index)
{
    auto& slider = *knobs[index].slider;
    // Drag start and drag end open and close host gestures on the bands the edits go to.
    slider.onDragStart = [this, index]
    {
        if (! syncing && anchorValid())
            gestures (knobs[index], true);
    };
    slider.onDragEnd = [this, index]
    {
        if (! syncing && anchorValid())
            gestures (knobs[index], false);
    };
    slider.onValueChange = [this, index]
    {
        auto& k = knobs[index];
        if (syncing || ! anchorValid())
            return;
        const double v = k.slider->getValue();
        // Each change is sent as a move from lastValue to the new value; lastValue is then updated
        // so the next step is relative to this one. syncViews also resets lastValue when it writes
        // the knob.
        applySelectedRelative (processor, selection.get(), k.name, k.mode, v, k.lastValue, k.sameShapeOnly);
        k.lastValue = v;
    };
}

void BandPanel::gestures (const Knob& k, bool begin)
{
    // Refreshes views to read the band shapes; the anchor's entry is read without a range check,
    // and both callers check anchorValid first.
    processor.getBandViews (views.data());
    const int anchorShape = views[(size_t) selection.anchor()].shape;
    for (int i = 0; i < kNumBands; ++i)
    {
        // Skips unselected bands and, for shape-row knobs, bands whose shape differs from the
        // anchor's, as applySelectedRelative does with sameShapeOnly.
        if (! selection.isSelected (i) || (k.sameShapeOnly && i != selection.anchor() && views[(size_t) i].shape != anchorShape))
            continue;
        if (auto* param = bandParam (processor, i, k.name))
            begin ? param->beginChangeGesture() : param->endChangeGesture();
    }
}

//==================================================================================================
juce::PopupMenu BandPanel::buildShapeMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    bi::addShapeItems (menu, shapeButton.getShape());
    return menu;
}

void BandPanel::handleShapeChoice (int itemId)
{
    const int shape = bi::shapeOfItem (itemId);
    // A result that maps to no shape changes nothing.
    if (shape < 0 || ! anchorValid())
        return;
    setShapeOnSelected (shape);
}

void BandPanel::stepShape (int step)
{
    if (! anchorValid())
        return;
    const int shown = shapeButton.getShape();
    // Clamped, not wrapped: a step past the first or last shape leaves next equal to shown, so
    // nothing is written.
    const int next = juce::jlimit (0, bi::numShapes() - 1, shown + step);
    if (next != shown)
        setShapeOnSelected (next);
}

void BandPanel::setShapeOnSelected (int shape)
{
    // The undo step is opened before any of the writes to the selected bands.
    processor.beginUndoStep();
    for (int i = 0; i < kNumBands; ++i)
    {
        if (! selection.isSelected (i))
            continue;
        setPlain (bandParam (processor, i, "shape"), shape);
        // Choosing Notch also writes 0 dB gain, and choosing Runaway Res writes aux2 at 0, on
        // every selected band.
        if (shape == notch)
            setPlain (bandParam (processor, i, "gain"), 0.0);
        if (shape == runawayRes)
            setPlain (bandParam (processor, i, "aux2"), 0.0);
    }
    // The button and controls are refreshed from the processor at once rather than at the next
    // frame.
    shapeButton.setShape (shape);
    syncFromAnchor();
}

juce::PopupMenu BandPanel::buildFoldRangeMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // With no valid anchor the menu is empty; otherwise its items come from the anchor's fold mode
    // in the stored views, and the anchor's current range index is ticked.
    if (! anchorValid())
        return menu;
    const auto& v = views[(size_t) selection.anchor()];
    const int ticked = varneq::foldtext::rangeItemId (v.foldMode, v.rangeIndex);
    for (const auto& item : varneq::foldtext::rangeItems (v.foldMode))
        menu.addItem (item.id, item.text, true, item.id == ticked);
    return menu;
}

void BandPanel::handleFoldRangeChoice (int itemId)
{
    // Item ids are the range index + 1, so a dismissed menu's 0 is ignored and id 3 writes range
    // index 2.
    if (itemId < 1 || ! anchorValid())
        return;
    processor.beginUndoStep();
    for (int i = 0; i < kNumBands; ++i)
        if (selection.isSelected (i))
            setPlain (bandParam (processor, i, "range"), itemId - 1);
    syncFromAnchor();
}

//==================================================================================================
bool BandPanel::editorFrame (const EditorFrame& frame)
{
    // A frame updates the panel only when it marks panels due, the panel is shown and the anchor
    // is valid; its band snapshot replaces views whole. The method always returns false.
    if (frame.panelsDue && isVisible() && anchorValid())
    {
        views = frame.bands;
        syncViews();
    }
    return false;
}

void BandPanel::toggleListen (varneq::ListenMode mode)
{
    if (! anchorValid())
        return;
    const int band = selection.anchor();
    // Pressing while this band already has that mode as the target switches listening off;
    // otherwise listening switches to that mode for this band.
    const bool listening = processor.getListenTarget() == varneq::ListenTarget::of (mode, band);
    processor.setBandListen (band, listening ? varneq::ListenMode::off : mode);
    syncListenButtons();
}

void BandPanel::syncListenButtons()
{
    const auto target = processor.getListenTarget();
    const int band = selection.anchor();
    // Set without notification from the processor's target, so the toggles also reflect a target
    // set elsewhere.
    soloButton.setToggleState (target.isSoloOf (band), juce::dontSendNotification);
    deltaButton.setToggleState (target.isDeltaOf (band), juce::dontSendNotification);
}

void BandPanel::syncFromAnchor()
{
    if (! anchorValid())
        return;
    // Reads fresh views from the processor, where editorFrame uses the frame's snapshot.
    processor.getBandViews (views.data());
    syncViews();
}

void BandPanel::syncViews()
{
    const auto& v = views[(size_t) selection.anchor()];
    // An anchor no longer in use closes the panel and leaves the controls untouched.
    if (! v.used)
    {
        if (onClose != nullptr)
            onClose();
        return;
    }

    // syncing stays true until return, so the value and click handlers skip the writes made below.
    const juce::ScopedValueSetter<bool> guard (syncing, true);

    // If any of the four main knobs is held, none of them is updated, so the frame does not
    // overwrite a drag and the knobs keep the drag's own lastValue.
    const bool mainHeld = freqKnob.isMouseButtonDown() || gainKnob.isMouseButtonDown() || qKnob.isMouseButtonDown()
                          || timeKnob.isMouseButtonDown();
    if (! mainHeld)
    {
        freqKnob.setValue (v.freq, juce::dontSendNotification);
        gainKnob.setValue (v.gain, juce::dontSendNotification);
        qKnob.setValue (v.q, juce::dontSendNotification);
        knobs[0].lastValue = v.freq;
        knobs[1].lastValue = v.gain;
        knobs[2].lastValue = v.q;
        // The time knob's range is reset only when the band's range has changed by more than
        // 0.001; the time is then clamped into it, and lastValue takes the clamped value shown.
        const double r = v.range > 0.0f ? v.range : 5.0;
        if (std::abs (timeKnob.getMaximum() - r) > 0.001)
            timeKnob.setRange (-r, r, br::of (varneq::params::time).interval);
        timeKnob.setValue (juce::jlimit (-r, r, (double) v.time), juce::dontSendNotification);
        knobs[3].lastValue = timeKnob.getValue();
    }

    onButton.setToggleState (v.on, juce::dontSendNotification);
    syncListenButtons();
    shapeButton.setShape (v.shape);
    if (timeUnit != v.foldMode)
    {
        timeUnit = v.foldMode;
        timeKnob.repaint();
    }

    // Cuts and notch have no gain, so the gain knob is disabled and dimmed.
    const bool noGain = v.shape == lowCut || v.shape == highCut || v.shape == notch;
    gainKnob.setEnabled (! noGain);
    gainKnob.setAlpha (noGain ? 166.0f / 255.0f : 1.0f);

    bool relayout = false;
    // Shape rows are rebuilt only when the shape changes; lastShape starts at -1, so the first
    // sync always builds them.
    if (v.shape != lastShape)
    {
        lastShape = v.shape;
        rebuildShapeRows (v.shape);
        relayout = true;
    }

    // Feedback shows only in Time fold mode and not for Brownian or Runaway Res; showing or hiding
    // it changes the height.
    const bool fbWanted = v.foldMode == foldTime && v.shape != brownian && v.shape != runawayRes;
    if (fbWanted != fbRowVisible)
    {
        fbRowVisible = fbWanted;
        fbLabel.setVisible (fbWanted);
        fbKnob.setVisible (fbWanted);
        relayout = true;
    }
    if (fbRowVisible)
    {
        if (! fbKnob.isMouseButtonDown())
            fbKnob.setValue (v.fb, juce::dontSendNotification);
        knobs[4].lastValue = fbKnob.getValue();
        // Feedback is dimmed when the fold time is 0.01 or less; from 0.75 up the warnText
        // property is set, and the knob repaints only when that flag flips.
        fbKnob.setAlpha (v.time > 0.01f ? 1.0f : 0.4f);
        const bool warn = v.fb >= 0.75f;
        if ((bool) fbKnob.getProperties().getWithDefault ("warnText", false) != warn)
        {
            fbKnob.getProperties().set ("warnText", warn);
            fbKnob.repaint();
        }
    }

    // Each aux knob is skipped only while it is held itself; its lastValue takes the knob's value
    // either way.
    if (! aux1Knob.isMouseButtonDown())
        aux1Knob.setValue (v.aux1, juce::dontSendNotification);
    if (! aux2Knob.isMouseButtonDown())
        aux2Knob.setValue (v.aux2, juce::dontSendNotification);
    knobs[5].lastValue = aux1Knob.getValue();
    knobs[6].lastValue = aux2Knob.getValue();

    if (relayout)
        updateHeight();
}

void BandPanel::rebuildShapeRows (int shape)
{
    // Tooltips and aux2's range are reset first, because the cut shapes give aux2 a coarser
    // interval and two shapes set tooltips; every other shape then starts plain.
    aux2Knob.setTooltip ({});
    aux1Knob.setTooltip ({});
    const auto auxRange = br::of (aux2);
    aux2Knob.setRange (auxRange.start, auxRange.end, auxRange.interval);
    slopeRow = false;
    auxRows = 0;
    std::function<juce::String (double)> text1, text2;
    juce::String name1, name2;

    switch (shape)
    {
        case ripple:
            auxRows = 1;
            name1 = "RINGS";
            // Rings are 1 + 5v: v 0 reads 1.0 and v 1 reads 6.0.
            text1 = [] (double v) { return juce::String (1.0 + 5.0 * v, 1); };
            break;
        case brownian:
            auxRows = 2;
            name1 = "WANDER";
            text1 = [] (double v) { return juce::String (4.0 * v, 1) + " oct"; };
            name2 = "RATE";
            // Rate is 0.05 × 400^v: v 0 reads 0.05 Hz, v 0.5 reads 1.00 Hz and v 1 reads 20.00 Hz.
            text2 = [] (double v) { return juce::String (0.05 * std::pow (400.0, v), 2) + " Hz"; };
            break;
        case runawayRes:
            auxRows = 2;
            name1 = "BITE";
            // Bite is 0.1 × 100^v, from 0.1 at v 0 to 10.0 at v 1.
            text1 = [] (double v) { return juce::String (0.1 * std::pow (100.0, v), 1); };
            name2 = "PAIN";
            text2 = [] (double v) { return juce::String ((int) (v * 100.0)) + " %"; };
            aux2Knob.setTooltip ("PAIN: it actually hurts");
            break;
        case lowCut:
        case highCut:
            auxRows = 1;
            // A slope row shows aux2 in the first row under row1Label's name, and aux1 stays
            // hidden.
            slopeRow = true;
            name1 = "SLOPE";
            // One step of travel per slope.
            aux2Knob.setRange (auxRange.start, auxRange.end, (auxRange.end - auxRange.start) / (double) (VarnEQProcessor::kCutSlopes.size() - 1));
            // The text rounds the slope that cutSlopeOf gives for v to whole dB/oct.
            text2 = [] (double v) { return juce::String (juce::roundToInt (varneq::cutSlopeOf ((float) v))) + " dB/oct"; };
            break;
        case flatBell:
            auxRows = 1;
            slopeRow = true;
            name1 = "SLOPE";
            text2 = flatSlopeText;
            aux2Knob.setTooltip ("SLOPE: - rounder, + squarer");
            break;
        // Other shapes show no rows and keep empty text functions.
        default: break;
    }

    aux1Knob.textFromValueFunction = text1;
    aux2Knob.textFromValueFunction = text2;
    row1Label.setText (name1, juce::dontSendNotification);
    row2Label.setText (name2, juce::dontSendNotification);
    row1Label.setVisible (auxRows >= 1);
    row2Label.setVisible (auxRows >= 2);
    // aux1 shows for one or two plain rows; aux2 shows for the slope row or a second row.
    aux1Knob.setVisible (auxRows >= 1 && ! slopeRow);
    aux2Knob.setVisible (slopeRow || auxRows >= 2);
    aux1Knob.updateText();
    aux2Knob.updateText();
}

void BandPanel::updateHeight()
{
    // The height is the base plus 20 per extra row, so feedback plus two shape rows gives 126 + 60
    // = 186. resized is called directly so the rows are laid out again even when the height has
    // not changed.
    setSize (kWidth, kBaseHeight + kRowHeight * extraRows());
    resized();
}

//==================================================================================================
void BandPanel::resized()
{
    const int w = getWidth();
    title.setBounds (8, 4, 62, 15);
    shapeButton.setBounds (w - 92, 4, 28, 15);
    onButton.setBounds (w - 60, 4, 32, 15);
    deleteButton.setBounds (w - 24, 4, 18, 15);

    // The fold button labels the time row.
    juce::Component* rowLabels[] { &freqLabel, &gainLabel, &qLabel, &foldButton };
    juce::Slider* rowKnobs[] { &freqKnob, &gainKnob, &qKnob, &timeKnob };
    for (int i = 0; i < 4; ++i)
    {
        rowLabels[i]->setBounds (8, 23 + 20 * i, 46, 18);
        rowKnobs[i]->setBounds (56, 23 + 20 * i, w - 64, 18);
    }

    // Extra rows start below the four main rows at 23 + 4 × 20 = 103; a shown feedback row pushes
    // the shape rows down to 123.
    int y = 103;
    if (fbRowVisible)
    {
        fbLabel.setBounds (8, y, 46, 18);
        fbKnob.setBounds (56, y, w - 64, 18);
        y = 123;
    }
    row1Label.setBounds (8, y, 46, 18);
    (slopeRow ? aux2Knob : aux1Knob).setBounds (56, y, w - 64, 18);
    if (! slopeRow)
    {
        row2Label.setBounds (8, y + 20, 46, 18);
        aux2Knob.setBounds (56, y + 20, w - 64, 18);
    }

    // The listening switches along the bottom edge, below whatever rows the shape shows.
    const int listenY = getHeight() - 22;
    // Two equal halves with a 4 px gap: a width of 164 gives 72 px each, at x 8 and x 84.
    soloButton.setBounds (8, listenY, (w - 20) / 2, 17);
    deltaButton.setBounds (12 + (w - 20) / 2, listenY, (w - 20) / 2, 17);
}

void BandPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (skin.header);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 9.0f);
    g.setColour (skin.gridLine.withAlpha ((juce::uint8) 0xE6));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 9.0f, 1.2f);
    if (anchorValid())
    {
        // The left stripe takes the anchor's band colour, cycling through five skin colours by
        // band index.
        g.setColour (skin.bandCols[selection.anchor() % 5].withAlpha ((juce::uint8) 0xE6));
        g.fillRoundedRectangle (0.0f, 9.0f, std::min (w, 3.5f), std::max (h - 18.0f, 0.0f), 1.75f);
    }
}
