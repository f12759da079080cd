/*
 * Builds the editor's whole content at a fixed W x H: the display, the master section, the
 * floating band panel and bar, the modulation section, the macro strip, the header buttons, the
 * preset bar and the overlays. The constructor wires each child's callbacks, registers with the
 * clock and runs followState once. On each clock frame, editorFrame passes the frame to every
 * child and, when panels are due, runs followState. followState brings the view in line with the
 * processor: it closes panels for bands that are gone, moves the panel, notices state loads and
 * A/B switches through counters, updates the undo buttons and rings, and restacks the floating
 * layers. Selection changes arrive through selectionChanged. The menus write flags into the
 * parameter state's tree and call back to the owner for changes that reach beyond this component.
 */
#include "editor/shell/VarnEQContent.h"
#include "editor/shell/ChangeKey.h"
#include "editor/shell/PanelPlacement.h"

#include "editor/bands/BandDeletion.h"
#include "editor/look/Animations.h"
#include "editor/shell/EditorKeys.h"
#include "editor/modulation/ModAssignParts.h"
#include "state/EditorState.h"
#include "editor/bands/BandRanges.h"
#include "editor/bands/FoldText.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnPaths.h"

#include <cstdio>
#include <vector>

namespace es = varneq::editorstate;

namespace
{
// Settings menu item ids: window sizes 10..16, skins 30..32.
constexpr int kInitialiseItem = 1, kShowUserFolderItem = 2, kReorderSerialItem = 3, kGlItem = 4, kFirstSizeItem = 10,
              kFirstSkinItem = 30;
// The help menu's ids; they belong to a separate menu, so they may share values with the settings
// ids.
constexpr int kTooltipsItem = 1, kHelpPageItem = 2;

// Width as a percentage of 1080, truncated by integer division: 1350 gives "125 %" and 1000 gives
// "92 %".
juce::String sizeLabel (int width) { return juce::String (width * 100 / 1080) + " %"; }

void setUpChromeButton (juce::TextButton& b, const juce::String& id, const juce::String& tooltip)
{
    b.setComponentID (id);
    b.setTooltip (tooltip);
    b.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
} // namespace

// The skin is made from the index stored in the state tree, and children that take the skin hold
// it by reference.
VarnEQContent::VarnEQContent (VarnEQProcessor& p)
    : processor (p), skin (varncolours::makeSkin (es::readSkin (p.getParameterState().state))),
      display (p, selection, skin), master (p, skin), bandPanel (p, selection, skin), bottomBar (p, selection, skin),
      serialPanel (p, skin), modSection (p, skin), curveEditor (p, skin), matrix (p, skin)
{
    setLookAndFeel (&mainLook);
    setOpaque (true);
    // A click on a control that takes no keyboard focus leaves it with the content, so the editor's
    // keys work after any click inside it.
    setWantsKeyboardFocus (true);
    auto& root = processor.getParameterState().state;

    // Removed again in the destructor, so no selection change reaches a destroyed content.
    selection.addListener (this);
    display.onBandClicked = [this] (int slot, juce::Point<float>) { bandClicked (slot); };
    // Turns the button off without a notification, so its onClick does not switch draw mode a
    // second time.
    display.onDrawFinished = [this] { drawButton.setToggleState (false, juce::dontSendNotification); };
    addAndMakeVisible (display);
    master.setLookAndFeel (&chromeLook);
    master.setComponentID ("master");
    addAndMakeVisible (master);
    bandPanel.onClose = [this] { closePanels(); };
    // Added hidden; they fade in only once a band is selected.
    addChildComponent (bandPanel);
    addChildComponent (bottomBar);
    addChildComponent (serialPanel);

    for (int i = 0; i < 4; ++i)
    {
        auto& knob = macroKnobs[(size_t) i];
        knob.setComponentID ("macroKnob" + juce::String (i + 1));
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setColour (juce::Slider::trackColourId, skin.warnAmber);
        knob.setColour (juce::Slider::rotarySliderFillColourId, skin.warnAmber);
        knob.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // An alt double-click returns the macro to 0.
        knob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        knob.setLookAndFeel (&chromeLook);
        knob.setTooltip ("Macro: drag the + chip onto a knob to assign");
        // Binds the knob to the parameters "macro1" to "macro4".
        macroAttachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.getParameterState(), "macro" + juce::String (i + 1), knob);
        // Typed in percent, and shown while dragged (the strip has no readout of its own).
        knob.setValueFormat (varneq::valuetext::forGlobal ((varneq::params::Global) ((int) varneq::params::Global::macro1 + i)));
        knob.showValuesInFormat();
        knob.setShowsValueWhileDragged (true);
        addAndMakeVisible (knob);

        auto& label = macroLabels[(size_t) i];
        label.setComponentID ("macroLabel" + juce::String (i + 1));
        label.setFont (varnfonts::medium (12.0f));
        label.setColour (juce::Label::textColourId, skin.chromeDim);
        label.setJustificationType (juce::Justification::centred);
        label.setBorderSize ({});
        // Edited on a double-click only, so a single click still drags the knob strip; the typed
        // text goes through renameMacro, which may rewrite it.
        label.setEditable (false, true, false);
        label.setText (es::readMacroName (root, i + 1), juce::dontSendNotification);
        label.onTextChange = [this, i] { renameMacro (i, macroLabels[(size_t) i].getText()); };
        addAndMakeVisible (label);
    }

    drawButton.setComponentID ("draw");
    drawButton.setClickingTogglesState (true);
    drawButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    drawButton.setColour (juce::TextButton::buttonOnColourId, skin.accentB.withAlpha ((juce::uint8) 0x59));
    drawButton.setTooltip ("Draw a curve, loops fold");
    // Switches the display's mode directly, unlike setDrawMode below, which also closes the panels
    // when turning draw mode on.
    drawButton.onClick = [this] { display.setDrawMode (drawButton.getToggleState()); };
    addAndMakeVisible (drawButton);

    setUpChromeButton (undoButton, "undo", "Undo");
    undoButton.getProperties().set ("undoIcon", true);
    undoButton.onClick = [this] { undoStep(); };
    setUpChromeButton (redoButton, "redo", "Redo");
    redoButton.getProperties().set ("redoIcon", true);
    redoButton.onClick = [this] { redoStep(); };
    setUpChromeButton (settingsButton, "settings", "Settings");
    settingsButton.getProperties().set ("gearIcon", true);
    settingsButton.onClick = [this]
    {
        // The menu returns asynchronously; the SafePointer drops the choice if the content was
        // deleted while the menu was open.
        buildSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton),
                                           [safe = juce::Component::SafePointer<VarnEQContent> (this)] (int id)
                                           {
                                               if (safe != nullptr)
                                                   safe->handleSettingsChoice (id);
                                           });
    };
    setUpChromeButton (helpButton, "help", "Help");
    helpButton.onClick = [this]
    {
        buildHelpMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&helpButton),
                                       [safe = juce::Component::SafePointer<VarnEQContent> (this)] (int id)
                                       {
                                           if (safe != nullptr)
                                               safe->handleHelpChoice (id);
                                       });
    };
    setUpChromeButton (soundAButton, "soundA", "Play sound A");
    setUpChromeButton (soundBButton, "soundB", "Play sound B");
    setUpChromeButton (copyABButton, "copyAB", "Copy sound A to B");
    soundAButton.getProperties().set ("segTab", 1);
    soundBButton.getProperties().set ("segTab", 3);
    // The toggle states are synced at once instead of waiting for the next followState.
    soundAButton.onClick = [this] { processor.selectSoundSlot (VarnEQProcessor::SoundSlot::a); syncSoundSlotButtons(); };
    soundBButton.onClick = [this] { processor.selectSoundSlot (VarnEQProcessor::SoundSlot::b); syncSoundSlotButtons(); };
    copyABButton.onClick = [this] { processor.copySoundAToB(); };
    for (auto* b : { &soundAButton, &soundBButton })
    {
        b->setColour (juce::TextButton::buttonOnColourId, skin.accentA.withAlpha ((juce::uint8) 0x8c));
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    // Every header button gets the chrome look; the destructor detaches each of them before the
    // looks are destroyed.
    for (auto* b : { &undoButton, &redoButton, &settingsButton, &helpButton, &soundAButton, &soundBButton, &copyABButton })
    {
        b->setLookAndFeel (&chromeLook);
        addAndMakeVisible (b);
    }

    modSection.setLookAndFeel (&chromeLook);
    addAndMakeVisible (modSection);
    // resized and applyFooterState, both run below, dereference each macroChips entry, so those
    // must be set by this point.
    setUpModulation();

    setUpChromeButton (footerButton, "footer", "Collapse footer");
    footerButton.getProperties().set ("footArrow", true);
    // A bare chevron: inside a button's box it read as an envelope.
    footerButton.getProperties().set ("flat", true);
    footerButton.setLookAndFeel (&chromeLook);
    footerButton.onClick = [this] { toggleFooter(); };
    addAndMakeVisible (footerButton);

    presetBar.setLookAndFeel (&chromeLook);
    presetBar.onStateReloaded = [this] { afterModulationReloaded(); };
    presetBar.onSaveAsNewRequested = [this] { openNamePrompt(); };
    addAndMakeVisible (presetBar);
    addChildComponent (namePrompt);
    addChildComponent (helpOverlay);
    addChildComponent (aboutOverlay);

    // The footer is open unless the state tree says otherwise.
    footerOpen = es::readFlag (root, es::footerOpen, true);

    // setBounds runs resized, and applyFooterState then lays out again for the stored footer
    // state.
    setBounds (0, 0, W, H);
    applyFooterState();
    applyTooltipState();
    display.onWantsFastFrames = [this] { clock.requestFastFrames(); };
    // The display paints the chrome behind itself through this callback, from the same paintChrome
    // that fills the cached image.
    display.paintBehind = [this] (juce::Graphics& g) { paintChrome (g); };
    // The watcher receives the mouse events of every nested child, not only this component's.
    addMouseListener (&inputWatcher, true);
    clock.add (*this);
    // tickCount is still 0 here, so this first run also refreshes the macro names and rings before
    // the first paint.
    followState();
}

// The selection listener and the clock are unregistered first, so no callback reaches members that
// are being torn down. Each component is then detached from mainLook and chromeLook, because JUCE
// asserts when a LookAndFeel is deleted while in use.
VarnEQContent::~VarnEQContent()
{
    selection.removeListener (this);
    clock.remove (*this);
    removeMouseListener (&inputWatcher);
    ringOverlays.clear();
    tooltipWindow.reset();
    for (auto& knob : macroKnobs)
        knob.setLookAndFeel (nullptr);
    for (auto* c : std::initializer_list<juce::Component*> { &master, &undoButton, &redoButton, &settingsButton,
                                                              &soundAButton, &soundBButton, &copyABButton,
                                                              &helpButton, &modSection, &footerButton, &presetBar,
                                                              &curveEditor, &matrix })
        c->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==================================================================================================
// The background, header and footer change only with the scale, the footer and the skin: drawn once
// into an opaque image on the device's pixel grid, and copied from it on every paint (the gradients
// cost several times a copy per pixel).
void VarnEQContent::paint (juce::Graphics& g)
{
    // The physical scale is floored at 0.5, which keeps the image at a bounded size.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.5f);
    const ChromeKey key { scale, footerOpen, skin.index };
    // At a scale of 2 the image is 2W x 2H, painted under a 2x transform and drawn back at 1/2, so
    // gradients land on device pixels.
    if (! chromeImage.isValid() || ! (key == chromeKey))
    {
        chromeKey = key;
        // No alpha channel; the chrome fills the whole content, which is opaque.
        chromeImage = juce::Image (juce::Image::RGB, std::max (1, (int) std::ceil (W * scale)),
                                   std::max (1, (int) std::ceil (H * scale)), false);
        juce::Graphics cg (chromeImage);
        cg.addTransform (juce::AffineTransform::scale (scale));
        paintChrome (cg);
    }
    g.drawImageTransformed (chromeImage, juce::AffineTransform::scale (1.0f / scale));
}

void VarnEQContent::setPixelsPerUnit (float pixelsPerUnit)
{
    const float before = mainLook.getMinTextHeight();
    mainLook.setPixelsPerUnit (pixelsPerUnit);
    chromeLook.setPixelsPerUnit (pixelsPerUnit);
    // Only a change in the minimum text height needs new fonts and a new layout; otherwise the
    // cost of the broadcast is skipped.
    if (mainLook.getMinTextHeight() == before)
        return;
    // Labels keep their own fonts and the bar and panels measure text for their layout.
    sendLookAndFeelChange();
    resized();
    repaint();
}

void VarnEQContent::paintChrome (juce::Graphics& g)
{
    const float w = (float) W;
    g.fillAll (skin.bg);

    // Header.
    g.setGradientFill (juce::ColourGradient (skin.chromeBgHi, 0.0f, 0.0f, skin.chromeBgLo, 0.0f, 48.0f, false));
    g.fillRect (0.0f, 0.0f, w, 48.0f);
    // A highlight along the header's top edge, fainter on dark chrome.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (skin.chromeIsDark ? 0x0d : 0x8c)));
    g.fillRect (0.0f, 0.0f, w, 1.0f);
    g.setColour (skin.chromeBorder);
    // The border line on the last row of the 48 px header.
    g.fillRect (0.0f, 47.0f, w, 1.0f);

    const auto& logo = braskLogo();
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit (logo.getBounds(), { 38.0f - 16.0f, 24.0f - 12.0f, 32.0f, 24.0f });
    g.setColour (skin.chromeIsDark ? varncolours::lightened (skin.accentA, 20.0f / 27.0f) : skin.chromeText);
    g.fillPath (logo, fit);

    const auto titleFont = varnfonts::bold (20.0f).withExtraKerningFactor (0.42f);
    g.setFont (titleFont);
    // A shadow copy drawn 1 px lower, then the title at y 0, gives an embossed title.
    g.setColour ((skin.chromeIsDark ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 0x8c));
    g.drawText ("VARN EQ", juce::Rectangle<int> (64, 1, 300, 48), juce::Justification::centredLeft, false);
    g.setColour (skin.chromeText);
    g.drawText ("VARN EQ", juce::Rectangle<int> (64, 0, 300, 48), juce::Justification::centredLeft, false);

    // Footer.
    const int f = footerHeight();
    // f already reflects the footer state, so y0 is the footer's top edge in either state.
    const float y0 = (float) (H - f);
    g.setGradientFill (juce::ColourGradient (skin.chromeBgHi, 0.0f, y0, skin.chromeBgLo, 0.0f, (float) H, false));
    g.fillRect (0.0f, y0, w, (float) f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (0.0f, y0, w, 1.0f);
    g.setColour (skin.chromeBorder);
    g.fillRect (0.0f, y0 - 1.0f, w, 1.0f);

    if (footerOpen)
    {
        // Two dividers drawn only in the open footer, still in the chromeBorder colour set above.
        g.fillRect (402.0f, y0 + 12.0f, 1.0f, 93.0f);
        g.fillRect (666.0f, y0 + 12.0f, 1.0f, 93.0f);
        g.setColour (skin.chromeDim);
        g.setFont (varnfonts::medium (13.0f));
        g.drawText ("MACROS", juce::Rectangle<float> (24.0f, y0 + 9.0f, 120.0f, 15.0f), juce::Justification::centredLeft,
                    false);
    }
}

void VarnEQContent::resized()
{
    namespace lay = varneq::layout;
    const int f = footerHeight();
    // The display fills the space between the top band of the content and the footer, so its
    // height follows the footer state.
    display.setBounds (lay::kDisplaySide, lay::kDisplayTop, W - 2 * lay::kDisplaySide, H - lay::kDisplayTop - f);
    footerButton.setBounds ((footerOpen ? lay::kFooterChevronOpen : lay::kFooterChevronFolded).rect());

    undoButton.setBounds (lay::kUndo.rect());
    redoButton.setBounds (lay::kRedo.rect());
    soundAButton.setBounds (lay::kSoundA.rect());
    soundBButton.setBounds (lay::kSoundB.rect());
    copyABButton.setBounds (lay::kCopyAB.rect());
    drawButton.setBounds (display.getRight() - lay::kDrawFromRight, display.getY() + lay::kDrawTop, lay::kDrawWidth,
                          lay::kDrawHeight);
    master.setBounds (lay::kMaster.rect());
    presetBar.setBounds (lay::kPresetBar.rect());
    // The prompt and the overlays are sized only while shown; hidden ones are given bounds when
    // they open.
    if (namePrompt.isVisible())
        namePrompt.setBounds (promptBounds());
    for (auto* overlay : { &helpOverlay, &aboutOverlay })
        if (overlay->isVisible())
            overlay->setBounds (0, 0, W, H);
    modSection.setBounds (lay::kModSection.rect());
    settingsButton.setBounds (lay::kSettings.rect());
    helpButton.setBounds (lay::kHelp.rect());
    for (int i = 0; i < 4; ++i)
    {
        macroKnobs[(size_t) i].setBounds (lay::kMacroKnob.step (i, lay::kMacroPitch));
        macroLabels[(size_t) i].setBounds (lay::kMacroLabel.step (i, lay::kMacroPitch));
        // Dereferences each chip, so macroChips must be set before any layout.
        macroChips[(size_t) i]->setBounds (lay::kMacroChip.step (i, lay::kMacroPitch));
    }
    for (auto* ring : ringOverlays)
        ring->place (*this);

    // Floating panels keep their size (no larger than the content) and move the least needed to
    // stay inside it; the band panels follow the display.
    if (curveEditor.isVisible() && ! juce::Desktop::getInstance().getAnimator().isAnimating (&curveEditor))
        curveEditor.setBounds (lay::kCurveEditor.rect());
    // Skipped while the animator moves the component, so the layout does not fight the animation.
    if (matrix.isVisible() && ! juce::Desktop::getInstance().getAnimator().isAnimating (&matrix))
        matrix.setBounds (matrix.getBounds().withSize (std::min (matrix.getWidth(), W), std::min (matrix.getHeight(), H))
                              .constrainedWithin (getLocalBounds()));
    if (serialPanel.isVisible())
        serialPanel.setBounds (serialPanel.getBounds().withSize (std::min (serialPanel.getWidth(), W), std::min (serialPanel.getHeight(), H))
                                   .constrainedWithin (getLocalBounds()));
    if (bottomBar.isVisible())
        layoutFloatingBar();
    if (bandPanel.isVisible())
        positionPanel();
}

void VarnEQContent::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();

    // In draw mode a press outside the plot ends drawing and does nothing else.
    if (display.isDrawMode() && ! display.getBounds().contains (pos))
    {
        drawButton.setToggleState (false, juce::dontSendNotification);
        setDrawMode (false);
        return;
    }

    // A popup-menu click on the background has no knob to assign to.
    if (e.mods.isPopupMenu())
        return;

    // A press on the background gives the rings back to the modulation section's source.
    if (ringSource >= 0)
        setRingSource (-1);

    // The left 220 x 48 of the header opens the about page; the owner is also told, if it listens.
    if (pos.x < 220 && pos.y < 48)
    {
        showAbout();
        if (onAboutRequested != nullptr)
            onAboutRequested();
    }
    else if (pos.y < H - footerHeight())
    {
        for (auto* panel : std::initializer_list<juce::Component*> { &bandPanel, &bottomBar })
            if (panel->isVisible())
                juce::Desktop::getInstance().getAnimator().fadeOut (panel, 150);
        if (onBackgroundPressed != nullptr)
            onBackgroundPressed();
    }
}

bool VarnEQContent::keyPressed (const juce::KeyPress& key)
{
    using varneq::editorkeys::Command;
    // Unmapped keys return false, so the key passes on to the parent.
    const auto command = varneq::editorkeys::commandFor (key);
    if (command == Command::none)
        return false;
    // Wakes the clock before the command changes state, so the next frames follow the change.
    clock.wake();
    // Any command other than delete and undo is taken as redo.
    if (command == Command::deleteBands)
        deleteSelectedBands (processor, selection);
    else if (command == Command::undo)
        undoStep();
    else
        redoStep();
    return true;
}

void VarnEQContent::undoStep()
{
    // A change still waiting to be written into the state is a step of its own, undone first.
    processor.beginUndoStep();
    processor.getUndoManager().undo();
    followUndo();
}

void VarnEQContent::redoStep()
{
    processor.beginUndoStep();
    processor.getUndoManager().redo();
    followUndo();
}

// Undo and redo can add or remove bands: keepUsed drops slots that are no longer used from the
// selection, then the names, the preset label and the rings follow the restored state.
void VarnEQContent::followUndo()
{
    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
    processor.getBandViews (views.data());
    selection.keepUsed (views);
    refreshMacroNames();
    presetBar.syncLabel();
    refreshModRings();
}

void VarnEQContent::descendantMouseDown (const juce::MouseEvent& e)
{
    // A press on macro knob i, or on one of its children, shows that macro's rings as source 5 +
    // i; the third knob, i = 2, gives 7.
    for (int i = 0; i < 4; ++i)
        if (e.eventComponent == &macroKnobs[(size_t) i] || e.eventComponent->getParentComponent() == &macroKnobs[(size_t) i])
            setRingSource (5 + i);

    // A popup-menu click on any descendant except a ring overlay opens the assign menu; the
    // owner's callback takes precedence over the built-in one.
    if (e.mods.isPopupMenu() && e.eventComponent != nullptr && dynamic_cast<ModRingOverlay*> (e.eventComponent) == nullptr)
    {
        if (onAssignMenuRequested != nullptr)
            onAssignMenuRequested (*e.eventComponent);
        else
            openAssignMenuFor (*e.eventComponent);
    }
}

void VarnEQContent::setDrawMode (bool on)
{
    // A stroke draws over the whole plot: the panels step out of its way.
    if (on)
        closePanels();
    display.setDrawMode (on);
    display.repaint();
}

void VarnEQContent::selectionChanged (const Selection& s)
{
    // With no anchor both floating panels fade out, and otherwise showPanels recolours and places
    // them.
    if (s.anchor < 0)
    {
        varneq::anim::fadeHide (bandPanel);
        varneq::anim::fadeHide (bottomBar);
    }
    else
        showPanels();
    bottomBar.syncReadoutCells();
    repaint();
}

// Out-of-range slots are ignored. A click on an unselected band replaces the selection with that
// band alone, while a click on a selected band keeps the rest and makes it the anchor.
void VarnEQContent::bandClicked (int slot)
{
    if (slot < 0 || slot >= EqDisplay::kBands)
        return;
    auto s = selection.get();
    if (! s.isSelected (slot))
        s.clear();
    s.selected[(size_t) slot] = true;
    s.anchor = slot;
    // An identical selection is not set again; its panels are shown directly, so a click brings
    // back panels that were faded out.
    if (s == selection.get())
        showPanels(); // the same selection, its panels shown again
    else
        selection.set (s);
}

void VarnEQContent::showPanels()
{
    const int a = selection.anchor();
    if (a < 0 || a >= EqDisplay::kBands)
        return;

    // Colours cycle over five: slot 7 uses bandCols[2].
    const auto c = skin.bandCols[a % 5];
    for (auto* s : bandPanel.sliders())
    {
        s->setColour (juce::Slider::trackColourId, c);
        s->setColour (juce::Slider::rotarySliderFillColourId, c);
        s->setColour (juce::Slider::backgroundColourId, skin.panel.interpolatedWith (c, 0.08f));
    }
    bandPanel.getOnButton().setColour (juce::TextButton::buttonOnColourId, c.withAlpha ((juce::uint8) 0x4c));
    const int n = selection.count();
    auto& title = bandPanel.getTitle();
    // "3 BANDS" for a multiple selection, or "BAND 4" for slot 3, which is shown one-based.
    title.setText (n > 1 ? juce::String (n) + " BANDS" : "BAND " + juce::String (a + 1), juce::dontSendNotification);
    title.setColour (juce::Label::textColourId, n > 1 ? skin.textBright : c);
    bandPanel.syncFromAnchor();
    bandPanel.repaint();

    // Syncing may have found the anchor gone and closed the panels.
    if (selection.anchor() < 0)
        return;

    for (auto* knob : { &bottomBar.aux1Knob, &bottomBar.aux2Knob })
        knob->setColour (juce::Slider::rotarySliderFillColourId, c);
    for (auto* box : { &bottomBar.shapeBox, &bottomBar.rangeBox })
        box->setColour (juce::ComboBox::backgroundColourId, skin.panel.interpolatedWith (c, 0.08f));
    bottomBar.syncFromAnchor();
    layoutFloatingBar();
    bottomBar.repaint();
    // The bar is raised before the band panel, so the panel ends up above the bar.
    varneq::anim::fadeIn (bottomBar);
    bottomBar.toFront (false);
    bottomBar.syncReadoutCells();

    positionPanel();
    varneq::anim::fadeIn (bandPanel);
    bandPanel.toFront (false);
}

void VarnEQContent::positionPanel()
{
    // Returns without moving the panel when the anchor is out of range or its band is no longer
    // used.
    const int a = display.getSelection().anchor;
    if (a < 0 || a >= EqDisplay::kBands)
        return;
    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
    processor.getBandViews (views.data());
    if (! views[(size_t) a].used)
        return;

    namespace lay = varneq::layout;
    // The panel grows by kRowHeight for each extra row it shows.
    const int h = BandPanel::kBaseHeight + BandPanel::kRowHeight * bandPanel.extraRows();
    // Over the plot, clear of the frequency labels and the bar's dock below it.
    const auto plot = display.plot();
    // Inset from the display's sides and top; the bottom lies kPanelMargin below the plot's
    // bottom, with plot.y0 + plot.h measured inside the display.
    const auto area = juce::Rectangle<int>::leftTopRightBottom (display.getX() + lay::kPanelInset, display.getY() + lay::kPanelInset,
                                                                display.getRight() - lay::kPanelInset,
                                                                display.getY() + juce::roundToInt (plot.y0 + plot.h) + lay::kPanelMargin);

    // Placed again only when what it avoids has changed: the bands, the panel's size, the display.
    ChangeKey key;
    for (int b = 0; b < EqDisplay::kBands; ++b)
    {
        const auto& v = views[(size_t) b];
        const float values[] { v.freq, v.gain, v.q, v.time, v.effectiveTime, v.range, v.freqMod, v.gainMod, v.qMod };
        const int ints[] { (int) v.used, v.shape };
        // Every band's position, modulation, use and shape go into the key, so any change to them
        // places the panel again.
        key.add (values).add (ints);
    }
    const int geometry[] { a, h, area.getX(), area.getY(), area.getWidth(), area.getHeight(), display.getX(), display.getY() };
    key.add (geometry);
    // An unchanged key is not enough on its own: a panel whose height differs from h is still
    // placed again.
    if (key.value() == panelPlacementKey && bandPanel.getHeight() == h)
        return;
    panelPlacementKey = key.value();

    lay::PanelScene scene;
    scene.area = area;
    const auto origin = display.getPosition().toFloat();
    // Beside where the band rests; where modulation has moved it to is a handle to keep clear of.
    scene.anchor = display.restingHandlePosition (a) + origin;
    for (int b = 0; b < EqDisplay::kBands; ++b)
        if (views[(size_t) b].used)
        {
            // Other bands count with both their resting and their modulated handles; the anchor
            // adds only its modulated one, since placePanel already keeps clear of scene.anchor.
            if (b != a)
                scene.handles.push_back (display.restingHandlePosition (b) + origin);
            scene.handles.push_back (display.handlePosition (b) + origin);
        }
    // 240 points sampled along the summed curve.
    for (auto p : display.curvePoints (240))
        scene.curve.push_back (p + origin);

    // While its band moves a little (a drag, a slow automation) the panel stays where it is if that
    // is still a good place; for another band, or one that jumped, it is placed afresh.
    std::optional<juce::Rectangle<int>> current;
    // The current bounds are offered for keeping only for the same band moved less than 60 px
    // since it was last placed; placePanel then keeps them while their cost stays within its bonus
    // of the best.
    if (bandPanel.isVisible() && a == placedFor && scene.anchor.getDistanceFrom (placedAt) < 60.0f)
        current = bandPanel.getBounds();
    placedFor = a;
    placedAt = scene.anchor;
    bandPanel.setBounds (lay::placePanel (scene, { BandPanel::kWidth, h }, current));
}

void VarnEQContent::syncSoundSlotButtons()
{
    const bool b = processor.getSoundSlot() == VarnEQProcessor::SoundSlot::b;
    soundAButton.setToggleState (! b, juce::dontSendNotification);
    soundBButton.setToggleState (b, juce::dontSendNotification);
}

void VarnEQContent::closePanels()
{
    // Clearing the selection and fading both panels out together also covers a band that vanished.
    selection.clear();
    varneq::anim::fadeHide (bandPanel);
    varneq::anim::fadeHide (bottomBar);
    bottomBar.syncReadoutCells();
}

bool VarnEQContent::anchorUsed()
{
    const int a = display.getSelection().anchor;
    if (a < 0 || a >= EqDisplay::kBands)
        return false;
    // Reads fresh band views from the processor on every call.
    processor.getBandViews (anchorViews.data());
    return anchorViews[(size_t) a].used;
}

void VarnEQContent::layoutFloatingBar()
{
    namespace lay = varneq::layout;
    // Suppose the display is at x 10 and 1000 wide, w is 300 and kBarInset is 8. A resting handle
    // at x 50 gives x = max(18, min(-90, 702)) = 18, so the bar stops at the left inset.
    const int w = bottomBar.preferredWidth();
    float centre = (float) display.getWidth() * 0.5f;
    // Handle positions are local to the display, like the display-centre fallback; display.getX()
    // is added below.
    if (anchorUsed())
        centre = display.restingHandlePosition (display.getSelection().anchor).x;
    const int left = display.getX() + lay::kBarInset;
    const int x = std::max (left, std::min (display.getX() + juce::roundToInt (centre) - w / 2, display.getRight() - w - lay::kBarInset));
    bottomBar.setBounds (x, display.getBottom() - lay::kBarRise, w, BottomBar::kHeight);
}

//==================================================================================================
void VarnEQContent::toggleFooter()
{
    // The footer state is stored in the state tree, so it persists with the plugin's state.
    footerOpen = ! footerOpen;
    auto root = processor.getParameterState().state;
    es::write (root, es::footerOpen, footerOpen);
    applyFooterState();
}

void VarnEQContent::applyFooterState()
{
    // The chrome image's key includes footerOpen, so the repaint below redraws the footer and the
    // dividers.
    footerButton.setButtonText (footerOpen ? "x" : "^");
    footerButton.setTooltip (footerOpen ? "Collapse footer" : "Expand footer");
    master.setVisible (footerOpen);
    modSection.setVisible (footerOpen);
    for (int i = 0; i < 4; ++i)
    {
        macroKnobs[(size_t) i].setVisible (footerOpen);
        macroLabels[(size_t) i].setVisible (footerOpen);
        macroChips[(size_t) i]->setVisible (footerOpen);
    }
    // The display's height and the chevron's place depend on the footer, so everything is laid out
    // again.
    resized();
    refreshModRings();
    repaint();
}

void VarnEQContent::applyTooltipState()
{
    const bool on = es::readFlag (processor.getParameterState().state, es::tipsOn, true);
    if (on && tooltipWindow == nullptr)
    {
        // The window shows a tooltip after 60 ms of hovering and uses the main look; turning
        // tooltips off detaches that look before destroying the window.
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 60);
        tooltipWindow->setLookAndFeel (&mainLook);
    }
    else if (! on && tooltipWindow != nullptr)
    {
        tooltipWindow->setLookAndFeel (nullptr);
        tooltipWindow.reset();
    }
}

void VarnEQContent::refreshMacroNames()
{
    const auto& root = processor.getParameterState().state;
    std::array<bool, 4> used {};
    // A macro counts as in use when any assignment from it has a non-zero depth; a zero-depth one
    // leaves the label dimmed.
    for (const auto& a : processor.getGrandAssigns())
        if (varneq::mod::isMacro (a.source) && a.depth != 0.0f)
            used[(size_t) (a.source - varneq::mod::kFirstMacro)] = true;
    for (int i = 0; i < 4; ++i)
    {
        auto& label = macroLabels[(size_t) i];
        // A label that is being edited keeps the text the user is typing.
        if (! label.isBeingEdited())
            label.setText (es::readMacroName (root, i + 1), juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, used[(size_t) i] ? skin.chromeText : skin.chromeDim);
    }
}

void VarnEQContent::renameMacro (int index, const juce::String& typed)
{
    // The index is clamped to 0..3, and the cleaned name is both shown and stored under the key
    // for macro index + 1.
    index = juce::jlimit (0, 3, index);
    const auto name = es::cleanMacroName (typed, index + 1);
    macroLabels[(size_t) index].setText (name, juce::dontSendNotification);
    auto root = processor.getParameterState().state;
    es::write (root, es::macroNameKey (index + 1), name);
}

//==================================================================================================
juce::PopupMenu VarnEQContent::buildSettingsMenu()
{
    const auto& root = processor.getParameterState().state;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&chromeLook);
    menu.addItem (kInitialiseItem, "Initialize preset");
    menu.addItem (kShowUserFolderItem, "Show user presets folder");
    const auto* serial = processor.getParameterState().getRawParameterValue ("bandsSerial");
    // Enabled only while the "bandsSerial" parameter reads above 0.5, and greyed out when the
    // parameter is missing.
    menu.addItem (kReorderSerialItem, "Reorder serial bands...", serial != nullptr && serial->load() > 0.5f);
    menu.addItem (kGlItem, "GPU-accelerated UI (OpenGL)", true, es::readFlag (root, es::glUI, false));

    // The parent editor's width picks the ticked size item; a width that matches none of kWidths
    // leaves all of them unticked.
    const int currentWidth = getParentComponent() != nullptr ? getParentComponent()->getWidth() : W;
    juce::PopupMenu sizes;
    for (int i = 0; i < (int) std::size (es::kWidths); ++i)
        sizes.addItem (kFirstSizeItem + i, sizeLabel (es::kWidths[i]), true, currentWidth == es::kWidths[i]);
    menu.addSubMenu ("Window size", sizes);

    juce::PopupMenu skins;
    for (int s = 0; s < varncolours::kNumSkins; ++s)
        skins.addItem (kFirstSkinItem + s, varncolours::skinName (s), true, skin.index == s);
    menu.addSubMenu ("Skin", skins);
    return menu;
}

// A dismissed menu returns 0, which matches none of the branches.
void VarnEQContent::handleSettingsChoice (int id)
{
    auto root = processor.getParameterState().state;
    if (id == kInitialiseItem)
        presetBar.initialise();
    else if (id == kShowUserFolderItem)
        presetBar.getLibrary().userPresetDir().revealToUser();
    else if (id == kReorderSerialItem)
    {
        const auto* serial = processor.getParameterState().getRawParameterValue ("bandsSerial");
        // Checked again, because the serial setting may have changed while the menu was open.
        if (serial != nullptr && serial->load() > 0.5f)
            serialPanel.open();
    }
    else if (id == kGlItem)
    {
        // The flag is flipped and stored as 0 or 1; the owner is told so it can switch rendering.
        es::write (root, es::glUI, es::readFlag (root, es::glUI, false) ? 0 : 1);
        if (onGlChange != nullptr)
            onGlChange();
    }
    else if (id >= kFirstSizeItem && id < kFirstSizeItem + (int) std::size (es::kWidths))
    {
        // Resizes the parent editor, with its height derived from the chosen width.
        const int width = es::kWidths[id - kFirstSizeItem];
        if (auto* editor = getParentComponent())
            editor->setSize (width, es::heightForWidth (width));
    }
    else if (id >= kFirstSkinItem && id < kFirstSkinItem + varncolours::kNumSkins)
    {
        // Only the index is written here; the skin this content was built with stays until the
        // owner acts on onSkinChange.
        es::write (root, es::skinIdx, id - kFirstSkinItem);
        if (onSkinChange != nullptr)
            onSkinChange();
    }
}

juce::PopupMenu VarnEQContent::buildHelpMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&chromeLook);
    menu.addItem (kTooltipsItem, "Tooltips", true, es::readFlag (processor.getParameterState().state, es::tipsOn, true));
    menu.addSeparator();
    menu.addItem (kHelpPageItem, "What everything does...");
    return menu;
}

void VarnEQContent::handleHelpChoice (int id)
{
    if (id == kHelpPageItem)
        showHelp();
    // The help-page item and a dismissed menu stop here; only the tooltips item flips its stored
    // flag.
    if (id != kTooltipsItem)
        return;
    auto root = processor.getParameterState().state;
    es::write (root, es::tipsOn, es::readFlag (root, es::tipsOn, true) ? 0 : 1);
    applyTooltipState();
}

//==================================================================================================
bool VarnEQContent::editorFrame (const EditorFrame& frame)
{
    // Every child's result is ORed in with the call placed first, so a child is always called even
    // once moving is already true.
    bool moving = display.editorFrame (frame);
    if (frame.panelsDue)
    {
        // Selected slots that the frame's band views show as unused are dropped before followState
        // works from the selection.
        selection.keepUsed (frame.bands);
        followState();
    }
    bandPanel.editorFrame (frame);
    bottomBar.editorFrame (frame);
    serialPanel.editorFrame (frame);
    matrix.editorFrame (frame);
    moving = modSection.editorFrame (frame) || moving;
    moving = master.editorFrame (frame) || moving;
    moving = curveEditor.editorFrame (frame) || moving;
    for (auto* ring : ringOverlays)
        moving = ring->editorFrame (frame) || moving;
    return moving;
}

void VarnEQContent::followState()
{
    // A band taken away elsewhere (undo, automation of "used") closes its panels.
    if (selection.anchor() >= 0 && (bandPanel.isVisible() || bottomBar.isVisible()) && ! anchorUsed())
        closePanels();
    // The panel follows its band (dragged on the display, automated) unless the user is holding it.
    if (selection.anchor() >= 0 && bandPanel.isVisible() && ! bandPanel.isMouseButtonDown (true))
        positionPanel();
    // The bar follows its band unless the user is pressing its first readout cell.
    if (bottomBar.isVisible() && ! bottomBar.getReadoutCell (0).isMouseButtonDown())
        layoutFloatingBar();
    bottomBar.syncReadoutCells();

    // A host's state load is a load like a preset's. An A/B switch keeps the selection (the same
    // band, now in the other sound) and shows the other sound's names and modulation.
    if (const int loads = processor.getStateLoads(); loads != seenStateLoads)
    {
        seenStateLoads = loads;
        afterModulationReloaded();
    }
    if (const int changes = processor.getSoundChanges(); changes != seenSoundChanges)
    {
        seenSoundChanges = changes;
        refreshMacroNames();
        presetBar.syncLabel();
        refreshModRings();
    }

    auto& undo = processor.getUndoManager();
    undoButton.setEnabled (undo.canUndo());
    redoButton.setEnabled (undo.canRedo());
    syncSoundSlotButtons();

    const auto signature = layoutSignature();
    // The rings are rebuilt when the layout signature changes and on every tenth call, since
    // tickCount cycles 0..9; otherwise they are only moved.
    if (tickCount == 0 || signature != lastLayoutSignature)
    {
        lastLayoutSignature = signature;
        refreshModRings();
    }
    else
    {
        // The bottom bar and its cells follow the band without changing the signature.
        for (auto* ring : ringOverlays)
            ring->place (*this);
    }
    if (tickCount == 0)
        refreshMacroNames();
    tickCount = (tickCount + 1) % 10;

    updateLiveValues();

    presetBar.syncLabel();
    bringFloatingLayersToFront();
    focusReturn.giveBackIfLost();
}

//==================================================================================================
void VarnEQContent::afterModulationReloaded()
{
    refreshMacroNames();
    presetBar.syncLabel();
    // The slots hold the new sound's bands, not the ones that were selected: nothing stays selected
    // and the panels close, as after a load of any kind.
    closePanels();
    // The depth rings follow the new assignments, on the controls now shown.
    refreshModRings();
}

void VarnEQContent::showHelp()
{
    // Zooms open from the help button to the whole content.
    varneq::anim::zoomOpen (helpOverlay, helpButton.getBounds(), getLocalBounds());
}

void VarnEQContent::showAbout()
{
    // Zooms open from the header area that holds the logo and title.
    varneq::anim::zoomOpen (aboutOverlay, { 24, 8, 180, 32 }, getLocalBounds());
}

void VarnEQContent::openNamePrompt()
{
    const auto target = promptBounds();
    namePrompt.editor.setText ({}, true);
    // The prompt's text is cleared first, and it zooms from the save button: the bar-local bounds
    // plus the bar's position give content coordinates.
    varneq::anim::zoomOpen (namePrompt, presetBar.saveButton.getBounds() + presetBar.getPosition(), target);
    namePrompt.toFront (true);
    namePrompt.takeTypingFocus();
}

void VarnEQContent::bringFloatingLayersToFront()
{
    // Bottom to top; the panels that join later slot in around the footer button. Reordering
    // repaints, so nothing moves when the top of the stack is already in this order.
    std::vector<juce::Component*> layers;
    for (auto* panel : std::initializer_list<juce::Component*> { &bottomBar, &bandPanel })
        if (panel->isVisible())
            layers.push_back (panel);
    // Depth rings lie over the controls they belong to, the band panels included.
    for (auto* ring : ringOverlays)
        layers.push_back (ring);
    if (curveEditor.isVisible())
        layers.push_back (&curveEditor);
    if (matrix.isVisible())
        layers.push_back (&matrix);
    if (serialPanel.isVisible())
        layers.push_back (&serialPanel);
    layers.push_back (&footerButton);
    if (namePrompt.isVisible())
        layers.push_back (&namePrompt);
    // The help and about pages cover everything but a modulation drag's line.
    for (auto* overlay : { &helpOverlay, &aboutOverlay })
        if (overlay->isVisible())
            layers.push_back (overlay);
    // The drag's line is the topmost layer.
    if (dragging)
        layers.push_back (dragOverlay.get());

    const int n = getNumChildComponents(), k = (int) layers.size();
    // The stack is in order when the last k children already equal the layers: with 20 children
    // and 3 layers, children 17, 18 and 19 must match. Fewer children than layers counts as out of
    // order.
    bool inOrder = n >= k;
    for (int i = 0; i < k && inOrder; ++i)
        inOrder = getChildComponent (n - k + i) == layers[(size_t) i];
    if (! inOrder)
        for (auto* layer : layers)
            layer->toFront (false);
}
