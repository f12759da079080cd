/*
 * Builds the footer's master strip: input, output and mix knobs, six switches, a label under each
 * knob and a latency readout. The knobs and five of the switches follow their parameters through
 * attachments. The clipper's button steps two parameters itself, and the mix lock writes a flag
 * into the state tree. refresh rebuilds the labels, the clipper's text and colour and the
 * zero-latency button's enabled state from one snapshot of values, and returns early while that
 * snapshot matches the last one shown. The gain knobs record whether a drag is running and whether
 * SHIFT is held, which lets one knob move the other the opposite way.
 */
#include "editor/shell/MasterSection.h"

#include "editor/look/VarnLNF.h"
#include "state/EditorState.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"


namespace
{
// The knobs draw no text box, since their labels show the value; a double-click or an ALT-click
// resets them to resetValue, which is 0 for the gains and 100 for the mix.
void setUpKnob (juce::Slider& knob, const juce::String& id, const juce::String& tooltip, juce::Colour fill,
                double resetValue)
{
    knob.setComponentID (id);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    knob.setColour (juce::Slider::rotarySliderFillColourId, fill);
    knob.setColour (juce::Slider::trackColourId, fill);
    knob.setDoubleClickReturnValue (true, resetValue, juce::ModifierKeys::altModifier);
    knob.setTooltip (tooltip);
}

// Only the clipper passes toggles as false, because its state steps through three settings in
// stepClipper instead of flipping.
void setUpButton (juce::TextButton& button, const juce::String& id, const juce::String& tooltip, bool toggles,
                  juce::Colour onColour)
{
    button.setComponentID (id);
    button.setTooltip (tooltip);
    button.setClickingTogglesState (toggles);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setColour (juce::TextButton::buttonOnColourId, onColour.withAlpha ((juce::uint8) 0x52));
}

// Labels ignore the mouse, so a press on one reaches whatever lies under it.
void setUpLabel (juce::Label& label, float height, juce::Justification justification, juce::Colour colour)
{
    label.setFont (varnfonts::medium (height));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
    label.setBorderSize ({});
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

// shiftHeld is taken at the press and again on every drag step, so it follows SHIFT through the
// whole drag.
void MasterSection::GainKnob::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    shiftHeld = e.mods.isShiftDown();
    ValueSlider::mouseDown (e);
}

void MasterSection::GainKnob::mouseDrag (const juce::MouseEvent& e)
{
    shiftHeld = e.mods.isShiftDown();
    ValueSlider::mouseDrag (e);
}

void MasterSection::GainKnob::mouseUp (const juce::MouseEvent& e)
{
    // dragging is cleared only after the base class has handled the release, so anything that
    // release triggers still sees the drag as running.
    ValueSlider::mouseUp (e);
    dragging = false;
}

//==================================================================================================
MasterSection::MasterSection (VarnEQProcessor& p, const varncolours::Skin& s)
    : processor (p)
    , skin (s)
    , zeroLatValue (p.getParameterState().getRawParameterValue ("zeroLat"))
    , clipOnValue (p.getParameterState().getRawParameterValue ("clipOn"))
    , clipModeValue (p.getParameterState().getRawParameterValue ("clipMode"))
{
    // refresh reads the latency and the fold state only through these function members; here they
    // ask the processor.
    latencyMs = [this] { return processor.getLatencyMs(); };
    fftFoldInUse = [this] { return processor.isFftFoldInUse(); };

    setUpKnob (outKnob, "masterOut", "Output gain", skin.accentA, 0.0);
    setUpKnob (inKnob, "masterIn", "Input gain", skin.accentA, 0.0);
    setUpKnob (mixKnob, "masterMix", "Dry / wet mix (time-aligned)", skin.accentB, 100.0);
    using varneq::params::Global;
    outKnob.setValueFormat (varneq::valuetext::forGlobal (Global::outGain));
    inKnob.setValueFormat (varneq::valuetext::forGlobal (Global::inGain));
    mixKnob.setValueFormat (varneq::valuetext::forGlobal (Global::mix));

    setUpButton (lockButton, "mixLock", "Lock mix across presets", true, skin.accentA);
    lockButton.getProperties().set ("lockIcon", true);
    lockButton.getProperties().set ("flat", true);
    setUpButton (autoGainButton, "autoGain", "Auto gain: match loudness", true, skin.accentA);
    setUpButton (routeButton, "route",
                 "Band routing: parallel (tree) or serial chain. Serial runs each band into the next; folds go late-only.",
                 true, skin.accentA);
    routeButton.getProperties().set ("routeIcon", true);
    setUpButton (bypassButton, "bypass", "Bypass", true, skin.accentA);
    setUpButton (clipButton, "clip", "Clipper: off / soft / hard", false, skin.accentA);
    setUpButton (zeroLatButton, "zeroLat", "Zero latency (no early folds)", true, skin.accentA);
    // When on, zero latency lights in amber instead of the accent colour the other switches use.
    zeroLatButton.setColour (juce::TextButton::buttonOnColourId, skin.warnAmber.withAlpha ((juce::uint8) 0x52));
    setUpButton (linPhaseButton, "linPhase", "Linear phase", true, skin.accentA);

    // Each knob's name above its value ("OUT" over "-3.0 dB"), so both read at every size.
    for (auto* label : { &outLabel, &inLabel, &mixLabel })
    {
        setUpLabel (*label, 12.0f, juce::Justification::centred, skin.chromeDim);
        label->getProperties().set ("wordAbove", true);
    }
    setUpLabel (latencyLabel, 14.0f, juce::Justification::centredLeft, skin.chromeDim);
    outLabel.setComponentID ("outLabel");
    inLabel.setComponentID ("inLabel");
    mixLabel.setComponentID ("mixLabel");
    latencyLabel.setComponentID ("latency");

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &autoGainButton, &routeButton, &bypassButton, &clipButton, &linPhaseButton, &zeroLatButton, &inKnob,
             &outKnob, &mixKnob, &lockButton, &inLabel, &outLabel, &mixLabel, &latencyLabel })
        addAndMakeVisible (c);

    auto& root = processor.getParameterState().state;
    // The mix lock is not a parameter: its flag lives in the state tree, is read once here and is
    // written on every click.
    lockButton.setToggleState (varneq::editorstate::readFlag (root, varneq::editorstate::mixLock, false),
                               juce::dontSendNotification);
    lockButton.onClick = [this]
    {
        // A juce::ValueTree copy shares the same underlying tree, so writing through it changes
        // the processor's state.
        auto tree = processor.getParameterState().state;
        varneq::editorstate::write (tree, varneq::editorstate::mixLock, lockButton.getToggleState() ? 1 : 0);
    };

    clipButton.onClick = [this] { stepClipper(); };

    // SHIFT on a gain knob's own drag moves the other knob the opposite way, keeping the level.
    auto rememberStart = [this]
    {
        // Both start values are taken when either knob's drag begins, so the compensation is
        // measured from the drag's start and does not build up step by step.
        dragStartIn = inKnob.getValue();
        dragStartOut = outKnob.getValue();
    };
    inKnob.onDragStart = rememberStart;
    outKnob.onDragStart = rememberStart;
    inKnob.onValueChange = [this]
    {
        if (inKnob.isShiftDragging())
            outKnob.setValue (dragStartOut - (inKnob.getValue() - dragStartIn), juce::sendNotificationAsync);
    };
    outKnob.onValueChange = [this]
    {
        if (outKnob.isShiftDragging())
            inKnob.setValue (dragStartIn - (outKnob.getValue() - dragStartOut), juce::sendNotificationAsync);
    };

    auto& state = processor.getParameterState();
    outAttachment = std::make_unique<SliderAttachment> (state, "outGain", outKnob);
    inAttachment = std::make_unique<SliderAttachment> (state, "inGain", inKnob);
    mixAttachment = std::make_unique<SliderAttachment> (state, "mix", mixKnob);
    // Typed and read with their units, not the parameters' bare numbers the attachments gave them.
    for (auto* knob : std::initializer_list<ValueSlider*> { &outKnob, &inKnob, &mixKnob })
        knob->showValuesInFormat();
    agcAttachment = std::make_unique<ButtonAttachment> (state, "agc", autoGainButton);
    serialAttachment = std::make_unique<ButtonAttachment> (state, "bandsSerial", routeButton);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, "bypassAll", bypassButton);
    zeroLatAttachment = std::make_unique<ButtonAttachment> (state, "zeroLat", zeroLatButton);
    linPhaseAttachment = std::make_unique<ButtonAttachment> (state, "linPhase", linPhaseButton);

    // shown is still empty, so this first refresh never returns early, and the labels and the
    // clipper's text are filled before the first frame.
    refresh();
}

MasterSection::~MasterSection() = default;

void MasterSection::paint (juce::Graphics& g)
{
    g.setColour (skin.chromeDim);
    g.setFont (varnfonts::bold (13.0f));
    g.drawText ("MASTER", juce::Rectangle<int> (0, 0, 90, 15), juce::Justification::centredLeft, false);
}

void MasterSection::resized()
{
    // Two columns of switches, 86 and 44 wide, on rows 26 apart, then the three knobs 60 apart to
    // their right, with the lock at the mix knob's corner.
    autoGainButton.setBounds (0, 18, 86, 20);
    routeButton.setBounds (91, 18, 44, 20);
    bypassButton.setBounds (0, 44, 86, 20);
    clipButton.setBounds (91, 44, 44, 20);
    linPhaseButton.setBounds (0, 70, 86, 20);
    zeroLatButton.setBounds (91, 70, 44, 20);
    inKnob.setBounds (156, 6, 44, 44);
    outKnob.setBounds (216, 6, 44, 44);
    mixKnob.setBounds (276, 6, 44, 44);
    lockButton.setBounds (318, 4, 14, 15);
    // The value labels sit 60 apart under their knobs; 60 wide (not 68) so that neighbours never touch.
    inLabel.setBounds (148, 51, 60, 26);
    outLabel.setBounds (208, 51, 60, 26);
    mixLabel.setBounds (268, 51, 60, 26);
    latencyLabel.setBounds (156, 80, 170, 16);
}

juce::String MasterSection::latencyText (double ms, bool zeroLatency)
{
    // Example: 3.456 ms reads "LATENCY 3.46 ms"; with zero latency on, no figure is shown at all.
    return zeroLatency ? juce::String ("ZERO LATENCY") : "LATENCY " + juce::String (ms, 2) + " ms";
}

void MasterSection::setPlainValue (const char* id, float value)
{
    // The plain value is mapped into the parameter's 0..1 range before it is set, and the host is
    // told of the change; an unknown id does nothing.
    if (auto* parameter = processor.getParameterState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void MasterSection::stepClipper()
{
    // The clipper cycles from off, to on with mode 0, to on with mode 1, and back to off; a stored
    // value above 0.5 counts as on or as mode 1. Turning it off also resets the mode, so the next
    // press always starts at mode 0.
    const bool on = clipOnValue->load() > 0.5f, hard = clipModeValue->load() > 0.5f;
    if (! on)
    {
        setPlainValue ("clipOn", 1.0f);
        setPlainValue ("clipMode", 0.0f);
    }
    else if (! hard)
        setPlainValue ("clipMode", 1.0f);
    else
    {
        setPlainValue ("clipOn", 0.0f);
        setPlainValue ("clipMode", 0.0f);
    }
    // Runs at once, so the button's text and colour follow the press without waiting for the next
    // frame.
    refresh();
}

void MasterSection::refresh()
{
    // The knobs' pointer glow lives in the live values of the look the section is drawn with.
    if (auto* live = VarnLNF::liveValuesOf (*this))
        for (auto* knob : std::initializer_list<juce::Slider*> { &inKnob, &outKnob, &mixKnob })
            live->stepGlow (*knob);

    // Everything below is built from these values; when none changed there is nothing to do.
    const Readout now { zeroLatValue->load() > 0.5f,
                        fftFoldInUse(),
                        clipOnValue->load() > 0.5f,
                        clipModeValue->load() > 0.5f,
                        latencyMs(),
                        inKnob.getValue(),
                        outKnob.getValue(),
                        mixKnob.getValue() };
    if (shown.has_value() && *shown == now)
        return;
    // The knob values are part of the snapshot, so turning any knob rebuilds its label on the next
    // refresh.
    shown = now;

    // Zero latency can't be switched on while an FFT fold plays (its frame needs the latency), but it
    // can always be switched off.
    const bool blockZeroLat = ! now.zeroLat && now.fftFold;
    zeroLatButton.setEnabled (! blockZeroLat);
    // The opacity of a disabled button is 1 - 153/255 = 0.4.
    zeroLatButton.setAlpha (blockZeroLat ? 1.0f - 153.0f / 255.0f : 1.0f); // transparency 153

    latencyLabel.setText (latencyText (now.latencyMs, now.zeroLat), juce::dontSendNotification);
    // The comparison is strict: 20.00 ms stays dim and 20.01 ms shows in the warning colour.
    latencyLabel.setColour (juce::Label::textColourId,
                            now.zeroLat || now.latencyMs > 20.0 ? skin.chromeWarn : skin.chromeDim);

    outLabel.setText ("OUT " + juce::String (now.out, 1) + " dB", juce::dontSendNotification);
    inLabel.setText ("IN " + juce::String (now.in, 1) + " dB", juce::dontSendNotification);
    // The cast truncates the mix, so 99.7 reads "MIX 99 %"; the gains keep one decimal, so -3.04
    // reads "-3.0 dB".
    mixLabel.setText ("MIX " + juce::String ((int) now.mix) + " %", juce::dontSendNotification);

    clipButton.setToggleState (now.clipOn, juce::dontSendNotification);
    // The clip mode's label in capitals while the clipper is on; "CLIP" while it is off, so the
    // button never names a mode that is not playing.
    const auto& clipModes = varneq::params::clipModeList;
    clipButton.setButtonText (now.clipOn ? juce::String (clipModes.labels[now.clipHard ? 1 : 0]).toUpperCase() : juce::String ("CLIP"));
    // Mode 1 takes the danger colour and mode 0 the accent, at alpha 0x73, which is stronger than
    // the 0x52 the other switches use.
    clipButton.setColour (juce::TextButton::buttonOnColourId,
                          (now.clipHard ? skin.danger : skin.accentA).withAlpha ((juce::uint8) 0x73));
}
