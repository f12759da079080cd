/*
 * Builds the footer's modulation source section and keeps it in step with the processor's LFO and
 * envelope follower objects. The constructor wires every control so that it writes straight into
 * the shown source and then calls written(); refresh() runs the other way, pulling the model into
 * the controls under the `updating` guard so that those writes do not fire back. The clock's
 * editorFrame drives refresh(), which also glides the tab highlight and repaints only when a
 * ChangeKey differs. TabButton turns a drag into an assignment through onAssignDrag, MiniMap draws
 * the preview from callbacks, and DragChip bounces when pressed.
 */
#include "editor/modulation/GrandLFOSection.h"
#include "editor/shell/ChangeKey.h"

#include "editor/look/ModSourceColour.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnLNF.h"

#include <cmath>

namespace
{
const juce::Identifier grandTabKey ("grandTab");
constexpr int kDragThreshold = 6; // a tab press that moves further than this is an assignment drag

// Turns a mouse position into the coordinates of the event component's top-level window, or into
// screen coordinates when there is no event component; onAssignDrag expects positions in this
// form.
juce::Point<int> topLevelPosition (const juce::MouseEvent& e)
{
    auto* top = e.eventComponent != nullptr ? e.eventComponent->getTopLevelComponent() : nullptr;
    return top != nullptr ? e.getEventRelativeTo (top).getPosition() : e.getScreenPosition();
}
} // namespace

//==================================================================================================
int GrandLFOSection::feelOf (const varneq::GrandLfo& l)
{
    // The clock plays any other stored number straight, so it is shown and stepped as straight.
    const int smod = l.smod.load();
    // Example: a stored 5 gives 0, so the trip button shows and cycles from straight.
    return smod == 1 || smod == 2 ? smod : 0;
}

float GrandLFOSection::waveSample (const varneq::GrandLfo& l, int i)
{
    // Clamps i to the table's range so a custom wave never reads past the table; a is the phase in
    // 0..1 that the built-in shapes are computed from.
    i = juce::jlimit (0, varneq::GrandLfo::kTableSize - 1, i);
    const float a = (float) i / 64.0f;
    switch (l.wave.load())
    {
        // Each shape is mapped into 0..1. Triangle at a = 0 gives (1 - 2) * 0.5 + 0.5 = 0, and at
        // a = 0.5 it gives 1.
        case varneq::GrandLfo::triangle: return (1.0f - 4.0f * std::abs (a - 0.5f)) * 0.5f + 0.5f;
        case varneq::GrandLfo::sawUp: return a;
        case varneq::GrandLfo::sawDown: return 1.0f - a;
        case varneq::GrandLfo::square: return a < 0.5f ? 1.0f : 0.0f;
        // Custom table entries are clamped to 0..1, so stored values outside that range draw at
        // the edge.
        case varneq::GrandLfo::custom: return juce::jlimit (0.0f, 1.0f, l.table[(size_t) i].load());
        // Sine and any unknown wave number land here; at a = 0.25 this gives 1.
        default: return std::sin (juce::MathConstants<float>::twoPi * a) * 0.5f + 0.5f;
    }
}

GrandLFOSection::GrandLFOSection (VarnEQProcessor& p, const varncolours::Skin& s) : processor (p), skin (s)
{
    setComponentID ("modSection");
    // segTab is 1 on the first LFO tab, 3 on the last and 2 between them, which marks each tab's
    // place in its segmented row.
    for (int i = 0; i < 5; ++i)
    {
        auto& tab = lfoTabs[(size_t) i];
        tab = std::make_unique<TabButton> (*this, i, false);
        tab->setButtonText (juce::String (i + 1));
        tab->setComponentID ("lfoTab" + juce::String (i + 1));
        tab->getProperties().set ("segTab", i == 0 ? 1 : i == 4 ? 3 : 2);
        tab->setTooltip ("LFO " + juce::String (i + 1) + ": click to edit, drag to assign");
        addAndMakeVisible (*tab);
    }
    for (int i = 0; i < 3; ++i)
    {
        auto& tab = envTabs[(size_t) i];
        tab = std::make_unique<TabButton> (*this, i, true);
        tab->setButtonText (juce::String (i + 1));
        tab->setComponentID ("envTab" + juce::String (i + 1));
        // The three follower tabs get 1, 2 and 3, so they are first, middle and last in their own
        // row.
        tab->getProperties().set ("segTab", i + 1);
        tab->setTooltip ("Env follower " + juce::String (i + 1) + ": click to edit, drag to assign");
        addAndMakeVisible (*tab);
    }
    // The section paints the selected tab's highlight itself (it glides); the tabs only change text.
    for (auto* tab : { lfoTabs[0].get(), lfoTabs[1].get(), lfoTabs[2].get(), lfoTabs[3].get(), lfoTabs[4].get(),
                       envTabs[0].get(), envTabs[1].get(), envTabs[2].get() })
    {
        tab->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        tab->setColour (juce::TextButton::textColourOnId, skin.chromeText);
        tab->setColour (juce::TextButton::textColourOffId, skin.chromeDim);
    }
    // These are added hidden; updateViewVisibility shows the ones that belong to the open view.
    // The matrix button is the one made visible below.
    for (auto* b : { &syncButton, &tripButton, &matrixButton, &modeButton, &scButton })
    {
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addChildComponent (b);
    }
    // The switches light up in the accent while on, as every other on-switch of the editor does.
    for (auto* b : { &syncButton, &tripButton, &scButton })
        b->setColour (juce::TextButton::buttonOnColourId, skin.accentA.withAlpha ((juce::uint8) 0x66));

    miniMap.setComponentID ("miniMap");
    // Each callback goes through lfo() or follower() when it is called, so the preview follows the
    // current tab without being rewired.
    miniMap.sample = [this] (int i) { return waveSample (lfo(), i); };
    miniMap.phase = [this] { return lfo().phase.load(); };
    miniMap.followerValue = [this] { return follower().value.load(); };
    miniMap.envelopeView = [this] { return envView; };
    miniMap.colour = [this] { return modSourceColour (skin, selectedSource()); };
    miniMap.followerNumber = [this] { return envIndex + 1; };
    // Clicking the preview opens the curve editor only in the LFO view.
    miniMap.onClick = [this]
    {
        if (! envView && onEditCurve != nullptr)
            onEditCurve (lfoIndex);
    };
    addAndMakeVisible (miniMap);

    waveBox.setComponentID ("lfoWave");
    waveBox.addItemList ({ "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Custom" }, 1);
    waveBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    waveBox.getProperties().set ("fontSize", 13.0);
    waveBox.onChange = [this]
    {
        // Item ids 1..6 stand for waves 0..5. Id 0 means nothing is selected and writes nothing.
        if (updating || waveBox.getSelectedId() <= 0)
            return;
        lfo().wave.store (juce::jlimit (0, 5, waveBox.getSelectedId() - 1));
        written();
    };
    addChildComponent (waveBox);

    syncButton.setComponentID ("lfoSync");
    syncButton.setClickingTogglesState (true);
    syncButton.setTooltip ("Beat sync");
    syncButton.onClick = [this]
    {
        if (updating)
            return;
        // Turning sync on stores division 7. refresh() then sees a sync value of at least 1 and
        // swaps the rate knob to the division range.
        lfo().sync.store (syncButton.getToggleState() ? 7 : 0);
        written();
        refresh();
    };
    tripButton.setComponentID ("lfoTrip");
    tripButton.setTooltip ("Triplet / dotted feel for the synced rate");
    tripButton.onClick = [this]
    {
        if (updating)
            return;
        // Cycles the feel 0 → 1 → 2 → 0, starting from the feel as played, so an unreadable stored
        // value steps to 1.
        lfo().smod.store ((feelOf (lfo()) + 1) % 3);
        written();
        refresh();
    };
    matrixButton.setComponentID ("matrixButton");
    matrixButton.setTooltip ("Modulation matrix");
    matrixButton.onClick = [this]
    {
        if (onMatrix != nullptr)
            onMatrix();
    };
    matrixButton.setVisible (true);
    modeButton.setComponentID ("envMode");
    modeButton.setTooltip ("Envelope mode: level follower / transient pops");
    modeButton.onClick = [this]
    {
        if (updating)
            return;
        follower().mode.store (follower().mode.load() == 1 ? 0 : 1);
        written();
        refresh();
    };
    scButton.setComponentID ("envSC");
    scButton.setClickingTogglesState (true);
    scButton.setTooltip ("Follow the SIDECHAIN input");
    scButton.onClick = [this]
    {
        if (updating)
            return;
        follower().sidechain.store (scButton.getToggleState());
        written();
    };

    setUpKnob (rateKnob, "lfoRate", {});
    rateKnob.onValueChange = [this]
    {
        if (updating)
            return;
        const double v = rateKnob.getValue();
        // While synced, knob steps 0..10 map to sync values 1..11. Example: a knob value of 3
        // stores sync 4. Otherwise the knob value is the rate in hertz, clamped to 0.02..20.
        if (syncShown)
            lfo().sync.store (juce::jlimit (0, 11, (int) v + 1));
        else
            lfo().rate.store ((float) juce::jlimit (0.02, 20.0, v));
        written();
        repaint();
    };
    // Sets up the hertz range first; refresh() at the end of the constructor switches to the
    // division range when the LFO is synced.
    applySyncRange (false);
    // Typed as the section shows it: a division name while synced, else hertz.
    rateKnob.valueFormat = [this]
    {
        if (! syncShown)
            return varneq::valuetext::plain (varneq::valuetext::Unit::hertz);
        varneq::valuetext::Format divisions;
        // Each division name is paired with its knob value (sync - 1), so typing a name sets the
        // matching step.
        for (int sync = 1; sync <= 11; ++sync)
            divisions.names.push_back ({ varneq::modnames::divisionName (sync), (double) (sync - 1) });
        divisions.namesOnly = true;
        return divisions;
    };
    rateKnob.textFromValueFunction = [this] (double v)
    {
        return syncShown ? varneq::modnames::divisionName (juce::jlimit (1, 11, (int) v + 1)) : juce::String (v, 2) + " Hz";
    };

    setUpKnob (attackKnob, "envAttack", "Envelope attack");
    attackKnob.setRange (0.001, 1.0);
    attackKnob.setSkewFactorFromMidPoint (0.03);
    attackKnob.getProperties().set ("centreLabel", "A");
    attackKnob.onValueChange = [this]
    {
        if (updating)
            return;
        follower().attack.store ((float) juce::jlimit (0.001, 1.0, attackKnob.getValue()));
        written();
        repaint();
    };
    attackKnob.setValueFormat (varneq::valuetext::secondsInMilliseconds());
    attackKnob.textFromValueFunction = [] (double v) { return timeText (v, true); };
    setUpKnob (releaseKnob, "envRelease", "Envelope release");
    releaseKnob.setValueFormat (varneq::valuetext::secondsInMilliseconds());
    releaseKnob.textFromValueFunction = [] (double v) { return timeText (v, false); };
    releaseKnob.setRange (0.05, 5.0);
    releaseKnob.setSkewFactorFromMidPoint (0.4);
    releaseKnob.getProperties().set ("centreLabel", "R");
    releaseKnob.onValueChange = [this]
    {
        if (updating)
            return;
        follower().release.store ((float) juce::jlimit (0.05, 5.0, releaseKnob.getValue()));
        written();
        repaint();
    };

    chip.setComponentID ("dragChip");
    chip.colour = [this] { return modSourceColour (skin, selectedSource()); };
    chip.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    chip.onDrag = [this] (juce::Point<int> pos, bool released)
    {
        if (onAssignDrag != nullptr)
            onAssignDrag (pos, released);
    };
    addAndMakeVisible (chip);

    // The tab shown last time; anything unreadable opens LFO 1.
    const auto stored = processor.getParameterState().state[grandTabKey];
    int tab = 0;
    if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isString())
    {
        const double v = stored.isString() ? stored.toString().getDoubleValue() : (double) stored;
        // The value is clamped before the int cast so that a huge or non-finite stored value
        // cannot overflow the cast.
        tab = std::isfinite (v) ? (int) juce::jlimit (-1.0e6, 1.0e6, v) : 0;
    }
    // Examples: 102 opens follower 2, 57 opens LFO 4 and -3 opens LFO 1.
    if (tab >= 100)
    {
        envView = true;
        envIndex = juce::jlimit (0, 2, tab - 100);
    }
    else
        lfoIndex = juce::jlimit (0, 4, tab);
    // Starting the highlight at its target means it does not glide when the section opens.
    indicatorX = tabX();

    setSize (250, 114);
    updateViewVisibility();
    refresh();
}

GrandLFOSection::~GrandLFOSection() = default;

bool GrandLFOSection::editorFrame (const EditorFrame& frame)
{
    // refresh() runs only on frames where the panels are due. Frames in between report the last
    // known preview movement, so the clock keeps calling while something moves.
    if (frame.panelsDue)
        previewMoving = refresh();
    return previewMoving;
}

void GrandLFOSection::setUpKnob (juce::Slider& s, const juce::String& id, const juce::String& tip)
{
    s.setComponentID (id);
    s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    s.setTooltip (tip);
    addChildComponent (s);
}

void GrandLFOSection::applySyncRange (bool synced)
{
    // setRange can move the knob's value and fire onValueChange; the guard keeps that change from
    // being written back into the LFO.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    syncShown = synced;
    if (synced)
    {
        // Whole steps 0..10, one for each of the 11 divisions.
        rateKnob.setRange (0.0, 10.0, 1.0);
        rateKnob.setSkewFactor (1.0);
        rateKnob.setTooltip ("LFO rate (synced)");
    }
    else
    {
        rateKnob.setRange (0.02, 20.0);
        rateKnob.setSkewFactorFromMidPoint (1.0);
        rateKnob.setTooltip ("LFO rate");
    }
}

int GrandLFOSection::draggedTabSource() const noexcept
{
    // Followers are numbered 9 + n, as in selectedSource. dragLfo is -1 when no LFO tab is being
    // dragged.
    if (dragEnv >= 0)
        return 9 + dragEnv;
    return dragLfo;
}

juce::Component& GrandLFOSection::dragOrigin() noexcept
{
    if (dragEnv >= 0)
        return *envTabs[(size_t) dragEnv];
    if (dragLfo >= 0)
        return *lfoTabs[(size_t) dragLfo];
    return chip;
}

void GrandLFOSection::selectTab (int index, bool envelope)
{
    if (envelope)
        envIndex = juce::jlimit (0, 2, index);
    else
        lfoIndex = juce::jlimit (0, 4, index);
    envView = envelope;
    storeTab();
    updateViewVisibility();
    refresh();
}

void GrandLFOSection::storeTab()
{
    // The null undo manager keeps this write out of the undo history.
    processor.getParameterState().state.setProperty (grandTabKey, envView ? 100 + envIndex : lfoIndex, nullptr);
}

void GrandLFOSection::updateViewVisibility()
{
    for (auto* c : std::initializer_list<juce::Component*> { &waveBox, &syncButton, &tripButton, &rateKnob })
        c->setVisible (! envView);
    for (auto* c : std::initializer_list<juce::Component*> { &attackKnob, &releaseKnob, &modeButton, &scButton })
        c->setVisible (envView);
    miniMap.setMouseCursor (envView ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    repaint();
}

// These offsets match the tab bounds set in resized(), so the highlight lands exactly on a tab.
float GrandLFOSection::tabX() const noexcept { return envView ? 134.0f + 24.0f * (float) envIndex : 2.0f + 24.0f * (float) lfoIndex; }

bool GrandLFOSection::refresh()
{
    using namespace varncolours;
    // Every setter below that could fire a control's callback runs under this guard, so following
    // the model never writes back to it.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    const auto now = juce::Time::getMillisecondCounter();
    auto& l = lfo();
    auto& f = follower();

    // The wave list: left alone while open and for 900 ms after it closed.
    if (waveBox.isPopupActive())
        waveBox.menuWasOpen = true;
    else if (waveBox.menuWasOpen)
    {
        waveBox.menuWasOpen = false;
        waveBox.menuHoldUntilMs = now + 900;
    }
    else if (! waveBox.isHeld (now))
    {
        const int wave = l.wave.load();
        // A wave number outside 0..5 clears the selection (id 0) instead of showing a wrong item.
        waveBox.setSelectedId (wave >= 0 && wave <= 5 ? wave + 1 : 0, juce::dontSendNotification);
    }

    const int sync = l.sync.load();
    const bool synced = sync >= 1;
    // The range is swapped only when sync turns on or off, because a swap resets the knob's range
    // and skew.
    if (synced != syncShown)
        applySyncRange (synced);
    syncButton.setToggleState (synced, juce::dontSendNotification);
    const int smod = feelOf (l);
    tripButton.setButtonText (smod == 2 ? "DOT" : "TRIP");
    // The feel only applies to a synced rate, so the button is dimmed and disabled otherwise.
    tripButton.setEnabled (synced);
    tripButton.setAlpha (synced ? 1.0f : 0.4f);
    const auto tripColour = smod == 0 ? skin.textDim : lightened (modSourceColour (skin, lfoIndex), 0.7692308f);
    tripButton.setColour (juce::TextButton::textColourOffId, tripColour);
    tripButton.setColour (juce::TextButton::textColourOnId, tripColour);

    // A knob the user is holding is not moved, so the model does not fight the drag.
    if (! rateKnob.isMouseButtonDown())
        rateKnob.setValue (synced ? (double) juce::jlimit (0, 10, sync - 1) : (double) l.rate.load(), juce::dontSendNotification);
    if (! attackKnob.isMouseButtonDown())
        attackKnob.setValue (f.attack.load(), juce::dontSendNotification);
    if (! releaseKnob.isMouseButtonDown())
        releaseKnob.setValue (f.release.load(), juce::dontSendNotification);
    modeButton.setButtonText (f.mode.load() == 1 ? "TRANSIENT" : "ENV MODE");
    scButton.setToggleState (f.sidechain.load(), juce::dontSendNotification);

    for (int i = 0; i < 5; ++i)
        lfoTabs[(size_t) i]->setToggleState (! envView && i == lfoIndex, juce::dontSendNotification);
    for (int i = 0; i < 3; ++i)
        envTabs[(size_t) i]->setToggleState (envView && i == envIndex, juce::dontSendNotification);
    const float target = tabX();
    // Each refresh moves the highlight 35% of the way that is left, then snaps it within half a
    // pixel. Example: going from 2 to 26, it moves to 10.4, then to about 15.9, and so on.
    indicatorX += (target - indicatorX) * 0.35f;
    if (std::abs (target - indicatorX) < 0.5f)
        indicatorX = target;

    const auto lfoColour = modSourceColour (skin, lfoIndex), envColour = modSourceColour (skin, 9 + envIndex);
    rateKnob.setColour (juce::Slider::rotarySliderFillColourId, lfoColour);
    for (auto* k : { &attackKnob, &releaseKnob })
        k->setColour (juce::Slider::rotarySliderFillColourId, envColour);
    const bool previewMoved = miniMap.repaintIfChanged();

    // The key covers everything paint() draws: the highlight position, the view, the source
    // colour, the caption colour and the read-out values. A repaint happens only when one of them
    // changes.
    ChangeKey key;
    key.add (indicatorX).add (envView).add (selectedSource()).add (modSourceColour (skin, selectedSource()).getARGB())
        .add (skin.chromeDim.getARGB());
    if (envView)
        key.add (f.attack.load()).add (f.release.load());
    else
        key.add (juce::jlimit (0, 11, sync)).add (l.rate.load());
    if (key.value() != paintedKey)
    {
        paintedKey = key.value();
        repaint();
    }
    return previewMoved;
}

juce::String GrandLFOSection::timeText (double seconds, bool attack)
{
    // Times under 0.1 s are shown in milliseconds, with one decimal for attack and none for
    // release. Example: 0.0125 in attack gives "12.5 ms", and 0.25 gives "0.25 s".
    if (seconds < 0.1)
        return juce::String (seconds * 1000.0, attack ? 1 : 0) + " ms";
    return juce::String (seconds, 2) + " s";
}

//==================================================================================================
void GrandLFOSection::paint (juce::Graphics& g)
{
    const auto panelFill = juce::Colours::black.withAlpha ((juce::uint8) (skin.chromeIsDark ? 0x59 : 0x1a));
    g.setColour (panelFill);
    // These are the backing strips behind the two tab rows. The LFO strip is 124 wide (five
    // 24-pixel tabs plus margins), and the follower strip starts at 132.
    g.fillRoundedRectangle (0.0f, 10.0f, 124.0f, 20.0f, 5.0f);
    g.fillRoundedRectangle (132.0f, 10.0f, 76.0f, 20.0f, 5.0f);

    g.setFont (VarnLNF::mediumFor (*this, 10.0f));
    // The caption of the open group is bright and the other is dim.
    g.setColour (envView ? skin.chromeDim : skin.chromeText);
    g.drawText ("LFO", juce::Rectangle<int> (4, 0, 60, 9), juce::Justification::centredLeft, false);
    g.setColour (envView ? skin.chromeText : skin.chromeDim);
    g.drawText ("ENV", juce::Rectangle<int> (136, 0, 60, 9), juce::Justification::centredLeft, false);

    const auto c = modSourceColour (skin, selectedSource());
    g.setColour (c.withAlpha ((juce::uint8) 0x47));
    // The highlight is drawn at indicatorX, which is still gliding, instead of at the selected
    // tab's own bounds.
    g.fillRoundedRectangle (indicatorX, 11.0f, 24.0f, 17.0f, 2.0f);
    g.setColour (c);
    g.fillRect (indicatorX + 2.0f, 28.0f, 20.0f, 2.0f);

    g.setFont (VarnLNF::mediumFor (*this, 11.0f));
    g.setColour (skin.chromeDim);
    if (envView)
    {
        g.drawText (timeText (follower().attack.load(), true), juce::Rectangle<int> (92, 73, 60, 13),
                    juce::Justification::centred, false);
        g.drawText (timeText (follower().release.load(), false), juce::Rectangle<int> (140, 73, 60, 13),
                    juce::Justification::centred, false);
    }
    else
    {
        const int sync = lfo().sync.load();
        // The read-out is a division name while synced, else the rate in hertz, matching the
        // knob's text.
        const auto text = sync >= 1 ? varneq::modnames::divisionName (juce::jlimit (1, 11, sync))
                                    : juce::String (lfo().rate.load(), 2) + " Hz";
        g.drawText (text, juce::Rectangle<int> (184, 75, 48, 13), juce::Justification::centred, false);
    }
}

void GrandLFOSection::resized()
{
    for (int i = 0; i < 5; ++i)
        lfoTabs[(size_t) i]->setBounds (2 + 24 * i, 11, 24, 17);
    for (int i = 0; i < 3; ++i)
        envTabs[(size_t) i]->setBounds (134 + 24 * i, 11, 24, 17);
    miniMap.setBounds (0, 36, 96, 42);
    // The LFO and follower controls share the area from x = 104. Only one view's controls are
    // visible at a time, so they never show together.
    waveBox.setBounds (104, 36, 78, 19);
    syncButton.setBounds (104, 58, 78, 19);
    tripButton.setBounds (104, 80, 78, 19);
    rateKnob.setBounds (190, 37, 36, 36);
    chip.setBounds (232, 44, 18, 18);
    matrixButton.setBounds (0, 84, 96, 19);
    attackKnob.setBounds (104, 36, 36, 36);
    releaseKnob.setBounds (152, 36, 36, 36);
    modeButton.setBounds (104, 88, 84, 19);
    scButton.setBounds (194, 88, 36, 19);
}

//==================================================================================================
void GrandLFOSection::TabButton::mouseDown (const juce::MouseEvent& e)
{
    // Each press starts as a plain click until the drag passes the threshold.
    dragging = false;
    juce::TextButton::mouseDown (e);
}

void GrandLFOSection::TabButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag (e);
    // Past 6 pixels the press becomes an assignment drag. The section records which tab is
    // dragged, so draggedTabSource and dragOrigin report it while the drag lasts.
    if (! dragging && e.getDistanceFromDragStart() > kDragThreshold)
    {
        dragging = true;
        (envelope ? section.dragEnv : section.dragLfo) = index;
    }
    if (dragging && section.onAssignDrag != nullptr)
        section.onAssignDrag (topLevelPosition (e), false);
}

void GrandLFOSection::TabButton::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);
    // The release is reported while the drag index is still set, so the handler can still read
    // which source is being assigned.
    if (dragging && section.onAssignDrag != nullptr)
        section.onAssignDrag (topLevelPosition (e), true);
    dragging = false;
    section.dragLfo = section.dragEnv = -1;
    // A release always selects the tab, whether the press was a click or a drag.
    section.selectTab (index, envelope);
}

//==================================================================================================
void GrandLFOSection::MiniMap::paint (juce::Graphics& g)
{
    using namespace varncolours;
    const auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (skin.chromeIsDark ? 0x59 : 0x1a)));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (skin.chromeBorder);
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    const auto c = colour != nullptr ? colour() : skin.accentB;
    const auto inner = area.reduced (5.0f, 6.0f);

    // In the follower view, the preview is a level bar with the follower's number in place of a
    // wave.
    if (envelopeView != nullptr && envelopeView())
    {
        const float v = followerValue != nullptr ? juce::jlimit (0.0f, 1.0f, followerValue()) : 0.0f;
        const juce::Rectangle<float> track (inner.getX(), inner.getBottom() - 10.0f, inner.getWidth(), 8.0f);
        g.setColour (skin.chromeBorder);
        g.fillRoundedRectangle (track, 3.0f);
        // No bar is drawn for a zero or non-finite level. Any positive level draws at least 3
        // pixels, so a small level stays visible.
        if (std::isfinite (v) && v > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (c, track.getX(), 0.0f, lightened (c, 0.625f), track.getRight(), 0.0f, false));
            g.fillRoundedRectangle (track.withWidth (juce::jmax (3.0f, track.getWidth() * v)), 3.0f);
        }
        g.setColour (skin.chromeText);
        g.setFont (varnfonts::medium (12.0f));
        g.drawText ("ENV " + juce::String (followerNumber != nullptr ? followerNumber() : 1),
                    inner.withHeight (16.0f), juce::Justification::centredLeft, false);
        return;
    }

    if (sample == nullptr)
        return;
    juce::Path line;
    for (int i = 0; i < 64; ++i)
    {
        // Dividing by 63 puts sample 0 at the left edge and sample 63 at the right edge.
        const float x = inner.getX() + inner.getWidth() * (float) i / 63.0f;
        const float y = inner.getBottom() - inner.getHeight() * juce::jlimit (0.0f, 1.0f, sample (i));
        if (i == 0)
            line.startNewSubPath (x, y);
        else
            line.lineTo (x, y);
    }
    g.setColour (c);
    g.strokePath (line, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    double ph = phase != nullptr ? phase() : 0.0;
    // Only the fractional part of the phase is used. Example: 2.3 becomes 0.3, which picks sample
    // 19. The marker's x follows the exact phase, while the dot's height uses that sample.
    ph = std::isfinite (ph) ? ph - std::floor (ph) : 0.0;
    const int idx = juce::jlimit (0, 63, (int) (ph * 64.0));
    const float mx = inner.getX() + inner.getWidth() * (float) ph;
    const float my = inner.getBottom() - inner.getHeight() * juce::jlimit (0.0f, 1.0f, sample (idx));
    g.setColour (c.withAlpha ((juce::uint8) 0x59));
    g.fillRect (mx - 0.5f, inner.getY(), 1.0f, inner.getHeight());
    g.setColour (juce::Colours::white);
    g.fillEllipse (mx - 3.0f, my - 3.0f, 6.0f, 6.0f);
}

std::uint64_t GrandLFOSection::MiniMap::currentKey() const
{
    const auto c = colour != nullptr ? colour() : skin.accentB;
    ChangeKey key;
    key.add (c.getARGB()).add (skin.chromeBorder.getARGB()).add (getWidth());
    // Positions to a quarter of a logical pixel: finer than any scale the editor draws at.
    const float width = (float) getWidth() - 10.0f;
    const auto quarterPixels = [width] (double fraction) { return juce::roundToInt (fraction * width * 4.0); };
    if (envelopeView != nullptr && envelopeView())
    {
        const float v = followerValue != nullptr ? followerValue() : 0.0f;
        // Tags 1 and 2 tell the two views apart, so switching views changes the key even when the
        // other values match.
        return key.add (1).add (followerNumber != nullptr ? followerNumber() : 1)
            .add (quarterPixels (std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f))
            .value();
    }
    if (sample == nullptr)
        return key.value();
    double ph = phase != nullptr ? phase() : 0.0;
    ph = std::isfinite (ph) ? ph - std::floor (ph) : 0.0;
    key.add (2).add (quarterPixels (ph));
    // The wave: the 64 values the line is drawn from.
    for (int i = 0; i < 64; ++i)
        key.add (sample (i));
    return key.value();
}

bool GrandLFOSection::MiniMap::repaintIfChanged()
{
    const auto key = currentKey();
    if (key == drawnKey)
        return false;
    drawnKey = key;
    repaint();
    return true;
}

void GrandLFOSection::MiniMap::mouseUp (const juce::MouseEvent& e)
{
    // The click counts only when the button is released inside the preview, so a press that is
    // dragged off does nothing.
    if (getLocalBounds().contains (e.getPosition()) && onClick != nullptr)
        onClick();
}

//==================================================================================================
void GrandLFOSection::DragChip::paint (juce::Graphics& g)
{
    using namespace varncolours;
    const float p = phase;
    // This is a damped wobble for phase < 0.7, then a steady scale of 1. The radius uses scale *
    // 0.8, clamped to 0.5..1 of the half size. At rest, an 18-pixel chip has a radius of 7.2.
    const float scale = p < 0.7f ? 1.0f + 0.45f * std::exp (-5.0f * p / 0.7f) * std::sin (12.0f * p / 0.7f) : 1.0f;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float r = juce::jmin ((float) getWidth(), (float) getHeight()) * 0.5f * juce::jlimit (0.5f, 1.0f, scale * 0.8f);
    const auto c = colour != nullptr ? colour() : skin.accentB;
    g.setGradientFill (juce::ColourGradient (lightened (c, 0.625f), centre.x, centre.y - r, c, centre.x, centre.y + r, false));
    g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    g.setColour (juce::Colours::white);
    const float a = r * 0.5f;
    g.drawLine (centre.x - a, centre.y, centre.x + a, centre.y, 1.8f);
    g.drawLine (centre.x, centre.y - a, centre.x, centre.y + a, 1.8f);
}

void GrandLFOSection::DragChip::pressed()
{
    // Phase starts at 1 when the chip is created, so it sits still until the first press.
    phase = 0.0f;
    startTimer (16);
}

void GrandLFOSection::DragChip::timerCallback()
{
    // Each 16 ms tick adds 1/60, and the timer stops once the phase passes 0.7, which is after
    // about 42 ticks.
    phase += 1.0f / 60.0f;
    if (phase > 0.7f)
        stopTimer();
    repaint();
}
