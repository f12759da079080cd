/*
 * Tests for the editor shell: opening and host-driven sizes, skins, undo grouping, the footer
 * toggle, macro names, where background presses go, the editor's lifecycle, the animation helpers,
 * the shared band selection and the A/B sound slots. Most tests build an EditorHarness, some first
 * seed the state tree through its prepare callback, then drive the editor with parameter writes,
 * simulated mouse gestures or direct calls and check the state tree, the parameters and the
 * components. Work the editor does later (skin rebuilds, host resize answers, the value-tree
 * flush, animations, button clicks) is reached by pumping messages, while per-frame syncing is
 * reached by calling runFrame.
 */
#include "EditorHarness.h"
#include "editor/look/Animations.h"
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;
namespace es = varneq::editorstate;


TEST (EditorSize, OpensAtTheStoredWidthAndSnapsToAnAllowedOne)
{
    struct Case
    {
        juce::var stored;
        int first, snapped;
    };
    // Worked cases: nothing stored, zero, 899, text, a negative or an empty string all open at
    // 945; 1300 opens at 1300 but snaps to 1350; 5000 and 1e12 clamp to 2160.
    const Case cases[] = { { juce::var(), 945, 945 }, { 0, 945, 945 },       { 899, 945, 945 },
                           { 1300, 1300, 1350 },      { 5000, 2160, 2160 },   { "abc", 945, 945 },
                           { -5, 945, 945 },          { 1e12, 2160, 2160 },   { "", 945, 945 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString().toStdString());
        EXPECT_EQ (es::openingWidth (c.stored), c.first);
        // For the void case the property is never set, so the missing-key path is tested rather
        // than a stored void.
        EditorHarness h ([&] (juce::ValueTree& root)
                         {
                             if (! c.stored.isVoid())
                                 root.setProperty (es::editorW2, c.stored, nullptr);
                         });
        EXPECT_EQ (h.editor->getWidth(), c.snapped);
        // The height keeps the 1080 by 705 proportion; for 1350 that is 1350 * 705 / 1080 =
        // 881.25, rounded to 881.
        EXPECT_EQ (h.editor->getHeight(), juce::roundToInt (c.snapped * 705.0 / 1080.0));
        // The snapped width, not the stored one, is written back, so an odd stored value is
        // replaced on opening.
        EXPECT_EQ ((int) h.root()[es::editorW2], c.snapped);
    }
}

TEST (EditorSize, HostWidthsSnapToTheNearestAllowedWidthAndScaleTheContent)
{
    EditorHarness h;
    // 1485 lies exactly 135 from both 1350 and 1620 and 1890 exactly 270 from both 1620 and 2160;
    // both ties go to the smaller width. 1057 is nearer 1080 than 945, and 811 is nearer 810.
    const std::pair<int, int> cases[] = { { 1485, 1350 }, { 1890, 1620 }, { 1057, 1080 }, { 811, 810 }, { 2100, 2160 } };
    for (auto [hostWidth, snapped] : cases)
    {
        SCOPED_TRACE (hostWidth);
        h.editor->setSize (hostWidth, es::heightForWidth (hostWidth));
        EXPECT_EQ (h.editor->getWidth(), snapped);
        EXPECT_EQ (h.editor->getHeight(), es::heightForWidth (snapped));
        EXPECT_EQ ((int) h.root()[es::editorW2], snapped);
        // The content keeps its 1080 by 705 logical bounds and is scaled by a transform; for 1350
        // the factor is 1350 / 1080 = 1.25.
        EXPECT_FLOAT_EQ (h.content().getTransform().mat00, (float) snapped / 1080.0f);
        EXPECT_EQ (h.content().getBounds(), juce::Rectangle<int> (0, 0, 1080, 705));
    }
    EXPECT_EQ (es::heightForWidth (1620), 1058); // 1057.5 rounds up
}

TEST (EditorSize, AHostThatRefusesTheSnapGetsScaledContentInsteadOfAResizeLoop)
{
    EditorHarness h;
    // A host that always puts its own width back.
    struct StubbornHost : juce::ComponentListener
    {
        int width = 1485, resizes = 0;
        void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
        {
            // The cap of 100 resizes keeps a real loop from hanging the test; the expectation
            // below demands far fewer.
            if (wasResized && ++resizes < 100 && c.getWidth() != width)
                c.setSize (width, es::heightForWidth (width));
        }
    } host;
    h.editor->addComponentListener (&host);
    h.editor->setSize (1485, es::heightForWidth (1485));
    h.editor->removeComponentListener (&host);

    // The editor ends up accepting the host's width and scales the content by 1485 / 1080 = 1.375
    // instead of snapping again.
    EXPECT_LT (host.resizes, 5);
    EXPECT_EQ (h.editor->getWidth(), 1485);
    EXPECT_FLOAT_EQ (h.content().getTransform().mat00, 1485.0f / 1080.0f);

    // Hosts usually answer a size request later, from their own message: the same holds.
    struct LateHost : juce::ComponentListener
    {
        int width = 1250, resizes = 0;
        void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
        {
            if (! wasResized || ++resizes >= 100 || c.getWidth() == width)
                return;
            // The width is captured by value and the component by reference, so the editor must
            // still exist when the pump below runs these calls.
            juce::MessageManager::callAsync ([&c, w = width] { c.setSize (w, es::heightForWidth (w)); });
        }
    } lateHost;
    h.editor->addComponentListener (&lateHost);
    h.editor->setSize (1250, es::heightForWidth (1250));
    // Gives the queued host answers time to run and to trigger any further resize.
    h.pump (200);
    h.editor->removeComponentListener (&lateHost);
    EXPECT_LT (lateHost.resizes, 5);
    EXPECT_EQ (h.editor->getWidth(), 1250);
    EXPECT_FLOAT_EQ (h.content().getTransform().mat00, 1250.0f / 1080.0f);
}

TEST (Skins, MakeSkinClampsAndPopupTextFollowsChromeText)
{
    // Requests clamp to the range 0 to 2: -3 gives 0 and 7 gives 2; only skin 2 has light chrome.
    const std::pair<int, int> cases[] = { { -3, 0 }, { 0, 0 }, { 1, 1 }, { 2, 2 }, { 7, 2 } };
    for (auto [requested, applied] : cases)
    {
        const auto skin = varncolours::makeSkin (requested);
        EXPECT_EQ (skin.index, applied);
        EXPECT_EQ (skin.chromeIsDark, applied != 2);
        EXPECT_EQ (skin.popupText, skin.chromeText);
    }
    const auto classic = varncolours::makeSkin (2);
    // Two exact colours of skin 2 are pinned, so a change to that palette shows up here.
    EXPECT_EQ (classic.bg, juce::Colour (0xff121317));
    EXPECT_EQ (classic.bandCols[4], juce::Colour (0xff4a9fe0));
}

TEST (Skins, ASkinRequestRebuildsTheContentAsynchronouslyAndKeepsParameters)
{
    EditorHarness h;
    h.setParam ("outGain", 5.0f);
    auto* before = &h.content();
    // The build counter tells a rebuild apart from a repaint of the same content.
    const int builds = h.editor->getContentBuilds();

    h.root().setProperty (es::skinIdx, 2, nullptr);
    // The request is only queued; the rebuild waits for the message loop.
    h.content().onSkinChange();
    EXPECT_EQ (h.editor->getContentBuilds(), builds); // nothing happens until the message runs
    EXPECT_EQ (&h.content(), before);

    h.pump (50);
    EXPECT_EQ (h.editor->getContentBuilds(), builds + 1);
    EXPECT_EQ (h.content().getSkin().index, 2);
    EXPECT_FLOAT_EQ (h.param ("outGain"), 5.0f);
    // The rebuilt slider reads the current outGain, so the new content picks up parameter values
    // rather than defaults.
    EXPECT_FLOAT_EQ ((float) h.findAs<juce::Slider> ("masterOut").getValue(), 5.0f);
}

// The request of a closed editor runs into nothing: no other editor is rebuilt or takes its skin.
TEST (Skins, ASkinRequestForAClosedEditorDoesNothing)
{
    EditorHarness other;
    const int otherBuilds = other.editor->getContentBuilds();
    auto h = std::make_unique<EditorHarness>();
    h->root().setProperty (es::skinIdx, 1, nullptr);
    h->content().onSkinChange();
    // The editor is destroyed while its rebuild request is still queued, so the message runs with
    // no editor behind it.
    h->editor.reset();
    h->pump (50);
    EXPECT_EQ (other.editor->getContentBuilds(), otherBuilds);
    EXPECT_EQ (other.content().getSkin().index, 0);
}

TEST (Skins, OddStoredSkinsAreClamped)
{
    // Text that is not a number reads as 0, 99 clamps to 2, -4 to 0, the string "1" reads as 1 and
    // 1.7 becomes 1, not 2.
    const std::pair<juce::var, int> cases[] = { { "x", 0 }, { 99, 2 }, { -4, 0 }, { "1", 1 }, { 1.7, 1 } };
    for (const auto& [stored, applied] : cases)
    {
        EditorHarness h ([&] (juce::ValueTree& root) { root.setProperty (es::skinIdx, stored, nullptr); });
        EXPECT_EQ (h.content().getSkin().index, applied) << stored.toString();
    }
}

TEST (EditorUndo, ADragIsOneUndoStepEvenWhenTheStateFlushesDuringIt)
{
    EditorHarness h;
    h.pump (100);
    // History is cleared after the opening pump, so the only step that can remain is the one the
    // drag makes.
    h.processor.getUndoManager().clearUndoHistory();
    auto& knob = h.findAs<juce::Slider> ("macroKnob2");
    const auto start = knob.getLocalBounds().getCentre().toFloat();

    h.press (knob, start);
    // The value-tree state writes into its tree on its own timer while the drag goes on.
    for (float dy : { 20.0f, 45.0f, 70.0f })
    {
        h.drag (knob, start.translated (0.0f, -dy));
        // Each long pump lets the value-tree state's timer write into the tree in the middle of
        // the gesture, which is the case under test.
        h.pump (600);
    }
    h.drag (knob, start.translated (0.0f, -90.0f));
    const float final = h.param ("macro2");
    // The release is flagged as dragged, as the end of a real drag would be.
    h.release (knob, start.translated (0.0f, -90.0f), {}, true);
    h.pump (600);

    // The upward drag of 90 pixels must move macro2 clearly away from 0, or the undo checks below
    // would prove nothing.
    ASSERT_GT (final, 0.3f);
    auto& undo = h.processor.getUndoManager();
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (h.param ("macro2"), 0.0f);
    // One undo returns to 0 and leaves nothing more to undo: the whole drag, flushes included, is
    // a single step.
    EXPECT_FALSE (undo.canUndo());
    ASSERT_TRUE (undo.redo());
    EXPECT_FLOAT_EQ (h.param ("macro2"), final);
}

TEST (EditorUndo, UndoAndRedoButtonsFollowTheUndoManager)
{
    EditorHarness h;
    h.pump (100);
    auto& undo = h.processor.getUndoManager();
    undo.clearUndoHistory();
    auto& undoButton = h.find ("undo");
    auto& redoButton = h.find ("redo");
    // Button states are refreshed by a frame, so each check follows a runFrame.
    h.content().runFrame();
    EXPECT_FALSE (undoButton.isEnabled());

    // Beginning a step before and after the write brackets the mix change as its own undo step.
    h.processor.beginUndoStep();
    h.setParam ("mix", 40.0f);
    h.processor.beginUndoStep();
    h.content().runFrame();
    EXPECT_TRUE (undoButton.isEnabled());
    EXPECT_FALSE (redoButton.isEnabled());

    h.click (undoButton);
    // Undo brings mix back to 100, its value before the step.
    EXPECT_FLOAT_EQ (h.param ("mix"), 100.0f);
    h.content().runFrame();
    EXPECT_TRUE (redoButton.isEnabled());
    h.click (redoButton);
    EXPECT_FLOAT_EQ (h.param ("mix"), 40.0f);
}

TEST (EditorFooter, TogglingHidesTheFooterPanelsAndIsStoredWithoutUndo)
{
    EditorHarness h;
    h.pump (100);
    h.processor.getUndoManager().clearUndoHistory();
    auto& display = h.find ("display");
    // The display is 522 high with the footer open and 609 with it closed, 87 pixels more.
    EXPECT_EQ (display.getHeight(), 522);

    h.click (h.find ("footer"));
    EXPECT_FALSE (h.content().isFooterOpen());
    EXPECT_EQ (display.getHeight(), 609);
    for (auto id : { "master", "modSection", "macroKnob1", "macroLabel4" })
        EXPECT_FALSE (h.find (id).isVisible()) << id;
    EXPECT_FALSE ((bool) h.root()[es::footerOpen]);
    // Closed, the footer toggle is centred at the bottom: x = 540 - 32 = 508, y = 705 - 15 = 690,
    // 64 by 13.
    EXPECT_EQ (h.find ("footer").getBounds(), juce::Rectangle<int> (1080 / 2 - 32, 705 - 15, 64, 13));

    h.click (h.find ("footer"));
    EXPECT_EQ (display.getHeight(), 522);
    for (auto id : { "master", "modSection", "macroKnob1", "macroLabel4" })
        EXPECT_TRUE (h.find (id).isVisible()) << id;
    EXPECT_TRUE ((bool) h.root()[es::footerOpen]);
    // Two toggles leave no undo step, as the flag is a view setting stored outside the history.
    EXPECT_FALSE (h.processor.getUndoManager().canUndo());
}

TEST (EditorFooter, OddStoredFooterFlagsReadAsTheirDefault)
{
    // Worked cases: 0, "0" and "false" read as closed; "maybe", 7 and nothing stored read as open.
    const std::pair<juce::var, bool> cases[] = { { "maybe", true }, { 0, false }, { "0", false },
                                                 { "false", false }, { 7, true }, { juce::var(), true } };
    for (const auto& [stored, open] : cases)
    {
        EditorHarness h ([&] (juce::ValueTree& root) { root.setProperty (es::footerOpen, stored, nullptr); });
        EXPECT_EQ (h.content().isFooterOpen(), open) << stored.toString();
    }
}

TEST (MacroNames, TypedNamesAreTrimmedCutAndStoredWithoutUndo)
{
    EditorHarness h;
    h.pump (100);
    h.processor.getUndoManager().clearUndoHistory();
    struct Case
    {
        int index;
        juce::String typed, shown;
    };
    // Twenty characters are cut to twelve, blank or empty names fall back to the default "MACRO
    // n", and tab, newline and bell characters are dropped, not replaced by spaces.
    const Case cases[] = { { 0, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKL" },
                           { 1, "   ", "MACRO 2" },
                           { 2, "  Air  ", "Air" },
                           { 3, "", "MACRO 4" },
                           { 0, "Tab\tand\nbell\a", "Tabandbell" } };
    for (const auto& c : cases)
    {
        auto& label = h.findAs<juce::Label> ("macroLabel" + juce::String (c.index + 1));
        label.showEditor();
        ASSERT_NE (label.getCurrentTextEditor(), nullptr);
        label.getCurrentTextEditor()->setText (c.typed, false);
        // Passing false keeps the typed text, so the label commits it as a user edit would.
        label.hideEditor (false);
        h.pump (20);
        EXPECT_EQ (label.getText(), c.shown) << c.typed;
        // Names are stored under a one-based key, so macro index 0 is stored as name 1.
        EXPECT_EQ (h.root()[es::macroNameKey (c.index + 1)].toString(), c.shown);
    }
    EXPECT_FALSE (h.processor.getUndoManager().canUndo());
}

TEST (MacroNames, StoredNamesOfAnyKindShowCleaned)
{
    // A 10240-character name shows its first twelve characters, control bytes around "Low" are
    // stripped, a number shows as its text and nothing stored gives the default.
    const std::pair<juce::var, juce::String> cases[] = { { juce::String::repeatedString ("x", 10240), "xxxxxxxxxxxx" },
                                                         { "\x01\x02Low\x7f", "Low" },
                                                         { 42, "42" },
                                                         { juce::var(), "MACRO 1" } };
    for (const auto& [stored, shown] : cases)
    {
        EditorHarness h ([&] (juce::ValueTree& root) { root.setProperty ("macroName1", stored, nullptr); });
        EXPECT_EQ (h.findAs<juce::Label> ("macroLabel1").getText(), shown);
    }
}

TEST (ContentMouse, PressesOnTheBackgroundGoWhereTheyBelong)
{
    EditorHarness h;
    int about = 0, background = 0, assign = 0;
    auto& content = h.content();
    content.onAboutRequested = [&] { ++about; };
    content.onBackgroundPressed = [&] { ++background; };
    content.onAssignMenuRequested = [&] (juce::Component&) { ++assign; };

    // Points are in the content's logical 1080 by 705 coordinates; of these four presses, one asks
    // for the about box and two count as background presses.
    h.click (content, juce::Point<float> (100.0f, 20.0f)); // logo and title
    h.click (content, juce::Point<float> (700.0f, 20.0f)); // header right of the title
    h.click (content, juce::Point<float> (12.0f, 300.0f)); // gutter beside the display
    h.click (content, juce::Point<float> (300.0f, 650.0f)); // footer background
    EXPECT_EQ (about, 1);
    EXPECT_EQ (background, 2);

    juce::Component* assignedTo = nullptr;
    content.onAssignMenuRequested = [&] (juce::Component& c)
    {
        ++assign;
        assignedTo = &c;
    };
    // A right-button press is treated as a popup-menu press, so the harness adds no left-button
    // flag and the press asks for the assign menu.
    const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);
    h.press (h.find ("masterMix"), rightButton);
    h.release (h.find ("masterMix"), rightButton);
    EXPECT_EQ (assign, 1);
    EXPECT_EQ (assignedTo, &h.find ("masterMix"));
    // The right-button press neither counts as a background press nor reaches the about callback.
    EXPECT_EQ (background, 2);

    // A plain press on a macro knob shows that macro's depth rings.
    h.press (h.find ("macroKnob3"));
    h.release (h.find ("macroKnob3"));
    // The expected ring source is 5 plus the knob's zero-based index, 2 for the third knob.
    EXPECT_EQ (content.getRingSource(), 5 + 2);
}

TEST (ContentMouse, DrawModeEndsWithAPressOutsideTheDisplay)
{
    EditorHarness h;
    auto& draw = h.findAs<juce::TextButton> ("draw");
    h.click (draw);
    EXPECT_TRUE (draw.getToggleState());
    EXPECT_TRUE (h.content().getDisplay().isDrawMode());

    // This point lies in the header, outside the display, so the press ends draw mode and turns
    // the draw button off.
    h.click (h.content(), juce::Point<float> (500.0f, 30.0f));
    EXPECT_FALSE (draw.getToggleState());
    EXPECT_FALSE (h.content().getDisplay().isDrawMode());
}

TEST (EditorLifecycle, TheProcessorKnowsWhileTheEditorIsOpen)
{
    auto h = std::make_unique<EditorHarness>();
    // The processor's flag follows the editor's construction and destruction directly.
    EXPECT_TRUE (h->processor.isEditorOpen());
    h->editor.reset();
    EXPECT_FALSE (h->processor.isEditorOpen());
}

TEST (EditorLifecycle, OpenGlThatCannotStartLeavesTheEditorPainting)
{
    // An odd glUI value still creates a GL context; the snapshot checks that the editor paints its
    // own chrome anyway.
    EditorHarness h ([] (juce::ValueTree& root) { root.setProperty (es::glUI, 7, nullptr); });
    ASSERT_NE (h.editor->getGlContext(), nullptr);
    const auto image = h.editor->createComponentSnapshot (h.editor->getLocalBounds(), true, 1.0f);
    // The header's left end is chrome, not black.
    EXPECT_EQ (image.getPixelAt (5, 40).getAlpha(), 255);
    // A pixel in the header must not be opaque black, which is what an unpainted GL surface would
    // show.
    EXPECT_NE (image.getPixelAt (800, 25), juce::Colour (0xff000000));

    h.root().setProperty (es::glUI, 0, nullptr);
    // applyGlSetting reads glUI again, and 0 removes the context.
    h.editor->applyGlSetting();
    EXPECT_EQ (h.editor->getGlContext(), nullptr);
}

TEST (Animations, ZoomOpenFadeInAndFadeHideEndWhereTheyShould)
{
    juce::Component parent, panel;
    parent.setBounds (0, 0, 400, 300);
    parent.addChildComponent (panel);
    panel.setBounds (50, 50, 100, 80);

    // fadeIn makes the panel visible at once; the pump lets the fade reach full opacity without
    // moving the panel.
    varneq::anim::fadeIn (panel);
    EXPECT_TRUE (panel.isVisible());
    varneq::test::pumpMessages (400);
    EXPECT_FLOAT_EQ (panel.getAlpha(), 1.0f);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (50, 50, 100, 80));

    varneq::anim::zoomOpen (panel, { 10, 10, 20, 10 }, { 100, 60, 200, 150 });
    // zoomOpen jumps to the start rectangle at once, so its first state can be checked before any
    // message runs.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (10, 10, 20, 10)); // starts small and see-through
    EXPECT_LT (panel.getAlpha(), 0.5f);
    varneq::test::pumpMessages (400);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (100, 60, 200, 150));
    EXPECT_FLOAT_EQ (panel.getAlpha(), 1.0f);

    varneq::anim::fadeHide (panel);
    // fadeHide hides the panel at once; the pump afterwards lets any queued animation step run
    // while both components still exist.
    EXPECT_FALSE (panel.isVisible());
    varneq::test::pumpMessages (300);
}

// The display, the content, the band panel and the bottom bar share one selection: bands taken away
// elsewhere (an undo, a preset, the host) leave it for all of them at the next frame, and the anchor
// taken away closes the panels.
TEST (EditorSelection, OneSelectionFollowsBandsTakenAwayElsewhere)
{
    EditorHarness h;
    auto& content = h.content();
    for (int b = 0; b < 4; ++b)
    {
        h.setBandParam (b, "used", 1.0f);
        h.setBandParam (b, "freq", 100.0f * (float) (b + 1));
    }
    Selection four;
    for (int b = 0; b < 4; ++b)
        four.selected[(size_t) b] = true;
    // Four bands selected with band 0 as the anchor; the panel title then counts them.
    four.anchor = 0;
    content.getDisplay().setSelection (four);
    content.runFrame();
    EXPECT_EQ (content.getBandPanel().getTitle().getText(), "4 BANDS");
    // All four views return the same object by address, so one update reaches all of them.
    EXPECT_EQ (&content.getSelection(), &content.getDisplay().getSelection());
    EXPECT_EQ (&content.getSelection(), &content.getBottomBar().selection.get());
    EXPECT_EQ (&content.getSelection(), &content.getBandPanel().getSelection());

    h.setBandParam (2, "used", 0.0f);
    h.setBandParam (3, "used", 0.0f);
    content.runFrame();
    EXPECT_EQ (content.getSelection().count(), 2);
    // Removing bands 2 and 3 drops them from the selection but keeps the anchor, band 0.
    EXPECT_EQ (content.getSelection().anchor, 0);
    EXPECT_EQ (content.getBandPanel().getTitle().getText(), "2 BANDS");

    h.setBandParam (0, "used", 0.0f);
    // Removing the anchor empties the selection although band 1 is still in use, and the anchor
    // becomes -1.
    content.runFrame();
    EXPECT_EQ (content.getSelection().count(), 0);
    EXPECT_EQ (content.getSelection().anchor, -1);
}

TEST (SoundSlots, TheHeaderSwitchesBetweenAAndBAndCopiesAToB)
{
    EditorHarness h;
    auto& a = h.findAs<juce::TextButton> ("soundA");
    auto& b = h.findAs<juce::TextButton> ("soundB");
    auto& copy = h.findAs<juce::TextButton> ("copyAB");
    using Slot = VarnEQProcessor::SoundSlot;
    // Band slot 0 is band 1 in the user's terms.
    auto gainOfBand1 = [&h] { return h.param (VarnEQProcessor::bandParamID (0, "gain").toRawUTF8()); };

    h.setBandParam (0, "used", 1.0f);
    h.setBandParam (0, "gain", 4.0f);
    EXPECT_TRUE (a.getToggleState());

    // B starts as A's sound; an edit there stays on B.
    b.triggerClick();
    h.pump (5);
    EXPECT_EQ (h.processor.getSoundSlot(), Slot::b);
    h.content().runFrame();
    EXPECT_TRUE (b.getToggleState());
    EXPECT_FALSE (a.getToggleState());
    EXPECT_FLOAT_EQ (gainOfBand1(), 4.0f);
    // This edit is made on B, so A must still read 4 after switching back.
    h.setBandParam (0, "gain", -7.0f);

    a.triggerClick();
    h.pump (5);
    EXPECT_EQ (h.processor.getSoundSlot(), Slot::a);
    EXPECT_FLOAT_EQ (gainOfBand1(), 4.0f);

    // Undo takes the switch back as one step; the header follows at the next frame.
    h.processor.getUndoManager().undo();
    h.content().runFrame();
    EXPECT_EQ (h.processor.getSoundSlot(), Slot::b);
    EXPECT_TRUE (b.getToggleState());
    EXPECT_FLOAT_EQ (gainOfBand1(), -7.0f);

    // Copy A to B, then B plays A's sound.
    copy.triggerClick();
    h.pump (5);
    b.triggerClick();
    h.pump (5);
    EXPECT_EQ (h.processor.getSoundSlot(), Slot::b);
    EXPECT_FLOAT_EQ (gainOfBand1(), 4.0f);
}

// An A/B switch keeps the selected band (now in the other sound) and shows the other sound's macro
// names; a host's state load is a load like a preset's: nothing stays selected.
TEST (SoundSlots, TheEditorFollowsASwitchAndAHostsStateLoad)
{
    EditorHarness h;
    auto& macroName = h.findAs<juce::Label> ("macroLabel1");
    h.setBandParam (0, "used", 1.0f);
    // Sound A's first macro is named "Air" and band 0 is selected before the switch.
    h.content().renameMacro (0, "Air");
    h.content().bandClicked (0);
    h.content().runFrame();

    h.findAs<juce::TextButton> ("soundB").triggerClick();
    h.pump (5);
    // This name goes to sound B, so switching back to A must show "Air" again.
    h.content().renameMacro (0, "Body");
    h.findAs<juce::TextButton> ("soundA").triggerClick();
    h.pump (5);
    h.content().runFrame();
    EXPECT_EQ (macroName.getText(), "Air");
    EXPECT_EQ (h.content().getSelection().anchor, 0);
    EXPECT_TRUE (h.content().getBandPanel().isVisible());

    juce::MemoryBlock state;
    h.processor.getStateInformation (state);
    // The state is saved and loaded back as a host would do it, and the load clears the selection
    // as a preset load does.
    h.processor.setStateInformation (state.getData(), (int) state.getSize());
    h.content().runFrame();
    EXPECT_EQ (h.content().getSelection().count(), 0);
}
