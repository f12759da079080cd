// The modulation matrix: rows and what their boxes offer, target ids and labels, the handlers with
// their refusals and undo rules, the add menu, the timer that follows the model without overwriting
// edits, and closing by an outside press.
#include "editor/EditorHarness.h"
#include "editor/modulation/MatrixPanel.h"
#include "support/AssignRows.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;
using varneq::test::row;

namespace
{
// These are source indices as the assign model stores them. The combo ids are offset from them: a
// source box id is source + 1, and an aux box id is source + 2, with id 1 meaning no aux.
constexpr int Lfo1 = 0, Lfo2 = 1, Lfo3 = 2, Macro1 = 5, Env1 = 9;

struct MatrixFixture : ::testing::Test
{
    EditorHarness h;
    // This is bound after h, since members initialise in declaration order.
    MatrixPanel& matrix = h.content().getMatrix();

    // The editor gets a fixed size, so the heights and positions checked below do not depend on
    // its default size.
    MatrixFixture() { h.editor->setSize (1080, 705); }

    const varneq::GrandAssignList& assigns() { return h.processor.getGrandAssigns(); }
    // Each row's target is resolved from its param name. The list is then replaced, written to the
    // state, and the matrix opened so it builds rows from that list. A new undo step begins, so a
    // test's own edits form a separate transaction.
    void setRows (std::vector<varneq::GrandAssign> rows)
    {
        for (auto& r : rows)
            r.target = varneq::ModTarget::resolve (r.param);
        h.processor.editGrandAssigns().replaceAll (std::move (rows));
        h.processor.writeGrandToState (nullptr);
        h.content().openMatrix();
        h.processor.beginUndoStep();
    }
    static std::vector<int> ids (const juce::ComboBox& box)
    {
        std::vector<int> out;
        for (int i = 0; i < box.getNumItems(); ++i)
            out.push_back (box.getItemId (i));
        return out;
    }
    // The height the matrix is growing to (it zoom-opens).
    int openedHeight() { return juce::Desktop::getInstance().getAnimator().getComponentDestination (&matrix).getHeight(); }
    static bool offers (const juce::ComboBox& box, int id) { return box.indexOfItemId (id) >= 0; }
    // Builds a left-button press with c as both the event and original component, so it can be
    // passed straight to the outside-click listener's mouseDown.
    juce::MouseEvent pressOn (juce::Component& c)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier, 1.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    }
};
} // namespace

TEST_F (MatrixFixture, WithoutAssignmentsOnlyTheHintAndAOneRowHolder)
{
    setRows ({});
    EXPECT_EQ (matrix.getNumRows(), 0);
    // With no rows the holder still keeps the height of one row, 26 px.
    EXPECT_EQ (matrix.getRowsHolder().getHeight(), 26);
    // openHeight gives 150 for no rows and 162 for three, and is capped at 420, so 40 rows still
    // give 420.
    EXPECT_EQ (openedHeight(), 150);
    EXPECT_EQ (MatrixPanel::openHeight (3), 162);
    EXPECT_EQ (MatrixPanel::openHeight (40), 420);
}

TEST_F (MatrixFixture, TargetIdsAndLabels)
{
    const struct
    {
        const char* param;
        int id;
        const char* label;
    } cases[] = {
        { "outGain", 1, "OUT GAIN" },   { "mix", 2, "MIX" },          { "macro3", 12, "MACRO 3" },
        { "grate4", 24, "LFO 5 RATE" }, { "envatk1", 31, "ENV 2 ATTACK" }, { "envrel2", 42, "ENV 3 RELEASE" },
        { "b2_time", 1023, "BAND 3  FOLD" }, { "b19_aux2", 1195, "BAND 20  AUX 2" }, { "b2_fb", 1026, "BAND 3  FDBK" },
        { "b2_shape", 0, "" },          { "b-1_freq", 0, "" },        { "b123_freq", 0, "" },
        { "", 0, "" },                  { "gain", 0, "" },
    };
    for (const auto& c : cases)
    {
        // Examples: outGain is 1, mix is 2, macro3 is 12 and grate4 is 24. Band parameters sit in
        // the thousands, with b2_time at 1023 and b3's frequency ten further at 1030. Unknown
        // names, and bands below 0 or past the last one, give id 0 and an empty label.
        EXPECT_EQ (MatrixPanel::targetIdFor (c.param), c.id) << c.param;
        EXPECT_EQ (MatrixPanel::targetLabel (c.id), c.label) << c.param;
        if (c.id > 0)
        {
            // Only real ids are checked for the round trip back to the parameter name.
            EXPECT_EQ (MatrixPanel::paramForTargetId (c.id), c.param);
        }
    }
}

TEST_F (MatrixFixture, BandTargetsShowTheirWordsAndABandNotInUseGetsItsOwnItem)
{
    h.setParam ("b2_used", 1.0f);
    setRows ({ row (Lfo1, "b2_time", 0.5f), row (Lfo1, "b2_fb", 0.5f) });
    EXPECT_EQ (matrix.getRow (0).targetBox.getText(), "BAND 3  FOLD");
    EXPECT_EQ (matrix.getRow (1).targetBox.getText(), "BAND 3  FDBK");
    EXPECT_EQ (matrix.getRow (1).targetBox.getSelectedId(), 1026);

    // Band 3 is no longer in use, so its target is missing from the box's normal items. The box
    // appends its own item with id 1023 as the last entry, and its label reads TIME instead of
    // FOLD.
    h.setParam ("b2_used", 0.0f);
    matrix.rebuildRows();
    auto& box = matrix.getRow (0).targetBox;
    EXPECT_EQ (box.getItemId (box.getNumItems() - 1), 1023);
    EXPECT_EQ (box.getText(), "BAND 3  TIME");
}

TEST_F (MatrixFixture, BoxesOfferOnlyWhatTheTargetAccepts)
{
    setRows ({ row (Lfo2, "macro1", 0.5f), row (Lfo1, "envatk0", 0.5f), row (Lfo1, "grate2", 0.5f) });
    const auto& m = matrix.getRow (0);
    // A macro target takes only the five LFOs, source ids 1 to 5. LFO 2 cannot also be the aux
    // source, and neither can the macro being modulated.
    EXPECT_EQ (ids (m.sourceBox), (std::vector<int> { 1, 2, 3, 4, 5 }));
    EXPECT_FALSE (offers (m.auxBox, Lfo2 + 2));
    EXPECT_FALSE (offers (m.auxBox, Macro1 + 2));
    EXPECT_TRUE (offers (m.auxBox, Lfo1 + 2));
    const auto& e = matrix.getRow (1);
    // Env 1 may not modulate its own attack (envatk0) as source or aux, but Env 2 is offered as
    // aux.
    EXPECT_FALSE (offers (e.sourceBox, Env1 + 1));
    EXPECT_FALSE (offers (e.auxBox, Env1 + 2));
    EXPECT_TRUE (offers (e.auxBox, Env1 + 3));
    // LFO 3 is not offered as aux on grate2, LFO 3's own rate.
    EXPECT_FALSE (offers (matrix.getRow (2).auxBox, Lfo3 + 2));

    // The handlers refuse the same choices: Macro 1 as the source of a macro target.
    matrix.sourceChanged (0, Macro1 + 1);
    EXPECT_EQ (assigns()[0].source, Lfo2);
    matrix.sourceChanged (1, Env1 + 1);
    EXPECT_EQ (assigns()[1].source, Lfo1);
    matrix.sourceChanged (1, Lfo3 + 1);
    EXPECT_EQ (assigns()[1].source, Lfo3);
    h.processor.getUndoManager().undo();
    EXPECT_EQ (assigns()[1].source, Lfo1);
}

TEST_F (MatrixFixture, AMacroTargetKeepsAnLfoSourceAndGivesOtherSourcesLfo1)
{
    setRows ({ row (Lfo2, "mix", 0.5f, Macro1, 0.3f), row (Env1, "mix", 0.5f) });
    // Id 10 is macro1. Row 0 keeps its LFO 2 source and loses its Macro 1 aux. Row 1's Env 1 is
    // replaced by LFO 1, because only LFOs may drive a macro.
    matrix.targetChanged (0, 10);
    matrix.targetChanged (1, 10);
    EXPECT_EQ (assigns()[0].param, "macro1");
    EXPECT_EQ (assigns()[0].source, Lfo2);
    EXPECT_EQ (assigns()[0].auxSrc, -1); // Macro 1 cannot scale a modulation of itself
    EXPECT_EQ (assigns()[1].source, Lfo1);
    h.processor.getUndoManager().undo();
    EXPECT_EQ (assigns()[1].param, "mix");
}

TEST_F (MatrixFixture, MovingATargetOntoATimeFoldsFrequencySwitchesTheBandToTheSmoothEngine)
{
    h.setParam ("b3_used", 1.0f);
    h.setParam ("b3_foldMode", 0.0f);
    h.setParam ("b3_smoothFold", 0.0f);
    setRows ({ row (Lfo1, "mix", 0.5f) });
    // Id 1030 is b3_freq. Band 3 folds with foldMode 0 and smoothFold off, and moving a target
    // onto it turns smoothFold on.
    matrix.targetChanged (0, 1030);
    EXPECT_EQ (assigns()[0].param, "b3_freq");
    EXPECT_GT (h.param ("b3_smoothFold"), 0.5f);
}

TEST_F (MatrixFixture, OnlyAnAuxSourceChangeIsAnUndoStep)
{
    setRows ({ row (Lfo1, "mix", 0.5f) });
    auto& r = matrix.getRow (0);
    // Widget values are set without notification, so the direct auxChanged call reads them as a
    // user's edit would leave them.
    r.auxCell.setValue (30.0, juce::dontSendNotification);
    r.auxBox.setSelectedId (Lfo3 + 2, juce::dontSendNotification);
    matrix.auxChanged (r);
    EXPECT_EQ (assigns()[0].auxSrc, Lfo3);
    // The cell is in percent, so 30 becomes an aux amount of 0.3. Changing the aux source also
    // made an undo step.
    EXPECT_FLOAT_EQ (assigns()[0].auxAmt, 0.3f);
    EXPECT_TRUE (h.processor.getUndoManager().canUndo());

    h.processor.getUndoManager().clearUndoHistory();
    h.processor.beginUndoStep();
    // An amount-only change, -60 becoming -0.6, leaves the freshly cleared history empty.
    r.auxCell.setValue (-60.0, juce::dontSendNotification);
    matrix.auxChanged (r);
    EXPECT_FLOAT_EQ (assigns()[0].auxAmt, -0.6f);
    EXPECT_FALSE (h.processor.getUndoManager().canUndo());

    // Turning the aux off is a source change again.
    r.auxBox.setSelectedId (1, juce::dontSendNotification);
    matrix.auxChanged (r);
    EXPECT_EQ (assigns()[0].auxSrc, -1);
    EXPECT_TRUE (h.processor.getUndoManager().canUndo());
}

TEST_F (MatrixFixture, AddingMixTwiceLeavesOneRowBackAtHalfDepth)
{
    setRows ({});
    // Add choice 2 is the mix target id. Adding mix again does not add a second row. It resets the
    // existing row's depth from -0.2 back to 0.5. Choice 0 adds nothing.
    matrix.handleAddChoice (2);
    ASSERT_EQ (matrix.getNumRows(), 1);
    matrix.getRow (0).depthCell.setValue (-20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (assigns()[0].depth, -0.2f);
    matrix.handleAddChoice (2);
    ASSERT_EQ (assigns().size(), 1u);
    EXPECT_FLOAT_EQ (assigns()[0].depth, 0.5f);
    matrix.handleAddChoice (0);
    EXPECT_EQ (assigns().size(), 1u);

    // The add menu lists the bands in use, FDBK included.
    h.setParam ("b7_used", 1.0f);
    bool fdbk = false;
    const auto menu = matrix.buildAddMenu();
    // The iterator's second argument makes it search submenus too. Id 1076 is band 8's FDBK,
    // following the ten-per-band spacing in TargetIdsAndLabels, where b2_fb is 1026.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        fdbk = fdbk || it.getItem().itemID == 1076;
    EXPECT_TRUE (fdbk);
}

TEST_F (MatrixFixture, TheTimerFollowsTheModelButLeavesEditsAlone)
{
    setRows ({ row (Lfo1, "mix", 0.5f) });
    auto& r = matrix.getRow (0);

    // A depth cell just edited keeps its value until its hold is over.
    r.depthCell.setValue (70.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (assigns()[0].depth, 0.7f);
    // Editing the cell writes 0.7 to the model and starts a hold that ends in the future. The
    // int32 cast keeps the difference signed if the counter wraps.
    EXPECT_GT ((juce::int32) (r.editHoldUntilMs - juce::Time::getMillisecondCounter()), 0);
    // The hold is pushed a minute ahead, so the model's -0.4 is ignored while it lasts. Once the
    // hold has passed, followModel shows -40.
    r.editHoldUntilMs = juce::Time::getMillisecondCounter() + 60000; // still being edited, however slow this machine
    h.processor.editGrandAssigns().set (0, row (Lfo1, "mix", -0.4f));
    matrix.followModel();
    EXPECT_EQ (r.depthCell.getValue(), 70.0);
    r.editHoldUntilMs = juce::Time::getMillisecondCounter() - 1;
    matrix.followModel();
    EXPECT_EQ (r.depthCell.getValue(), -40.0);

    // A combo whose list just closed is held, then follows the model.
    r.auxBox.menuWasOpen = true;
    h.processor.editGrandAssigns().set (0, row (Lfo1, "mix", -0.4f, Lfo2, 0.2f));
    matrix.followModel();
    EXPECT_FALSE (r.auxBox.menuWasOpen);
    EXPECT_TRUE (r.auxBox.isHeld (juce::Time::getMillisecondCounter()));
    EXPECT_EQ (r.auxBox.getSelectedId(), 1);
    r.auxBox.menuHoldUntilMs = juce::Time::getMillisecondCounter() - 1;
    matrix.followModel();
    EXPECT_EQ (r.auxBox.getSelectedId(), Lfo2 + 2);

    // A count change rebuilds.
    h.processor.addGrandAssign (Lfo2, "outGain", 0.0f);
    matrix.followModel();
    EXPECT_EQ (matrix.getNumRows(), 2);

    // Removing is undoable.
    h.processor.beginUndoStep();
    matrix.removeRow (0);
    EXPECT_EQ (matrix.getNumRows(), 1);
    h.processor.getUndoManager().undo();
    EXPECT_EQ (assigns().size(), 2u);
}

TEST_F (MatrixFixture, APressOutsideClosesButNotOnThePanelOrAPopup)
{
    setRows ({ row (Lfo1, "mix", 0.5f) });
    ASSERT_TRUE (matrix.isVisible());
    ASSERT_TRUE (matrix.isOutsideClickRegistered());
    auto& outside = matrix.getOutsideClick();

    // Presses on a row's cell, on the panel itself, and on a component inside a popup menu's
    // custom item all leave the matrix open.
    outside.mouseDown (pressOn (matrix.getRow (0).depthCell));
    outside.mouseDown (pressOn (matrix));
    struct Item : juce::PopupMenu::CustomComponent
    {
        void getIdealSize (int& w, int& h) override { w = h = 10; }
    } item;
    juce::Label inside;
    item.addAndMakeVisible (inside);
    outside.mouseDown (pressOn (inside));
    EXPECT_TRUE (matrix.isVisible());

    // A press on the display closes the matrix and unregisters its outside-click listener.
    outside.mouseDown (pressOn (h.content().getDisplay()));
    EXPECT_FALSE (matrix.isVisible());
    EXPECT_FALSE (matrix.isOutsideClickRegistered());
}

TEST_F (MatrixFixture, ThousandsOfAssignmentsBuildABoundedList)
{
    std::vector<varneq::GrandAssign> many;
    // 5000 rows are built as at most kMaxRows, with the height at its 420 cap. A later followModel
    // does not add more.
    for (int i = 0; i < 5000; ++i)
        many.push_back (row (i % 5, i % 2 ? "mix" : "outGain", 0.1f));
    setRows (std::move (many));
    EXPECT_EQ (matrix.getNumRows(), MatrixPanel::kMaxRows);
    EXPECT_EQ (openedHeight(), 420);
    matrix.followModel();
    EXPECT_EQ (matrix.getNumRows(), MatrixPanel::kMaxRows);
}

TEST_F (MatrixFixture, ThePanelGrowsWithItsRowsUpToItsScrollingHeightAndScrollsInTheSkin)
{
    setRows ({});
    // Cancelling with true jumps animations to their end, so getHeight and getY read final bounds.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    ASSERT_TRUE (matrix.isVisible());
    const int top = matrix.getY();
    int lastHeight = matrix.getHeight();
    for (int added = 1; added <= 24; ++added)
    {
        setRows ([&] {
            std::vector<varneq::GrandAssign> rows;
            for (int i = 0; i < added; ++i)
                rows.push_back (row (i % 5, "b0_freq", 0.1f + 0.01f * (float) i));
            return rows;
        }());
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        matrix.followModel();
        matrix.followModel();
        SCOPED_TRACE (added);
        // For each count from 1 to 24, the panel's height matches openHeight, its top stays put,
        // and it never shrinks.
        EXPECT_EQ (matrix.getHeight(), MatrixPanel::openHeight (matrix.getNumRows()));
        EXPECT_EQ (matrix.getY(), top);
        EXPECT_GE (matrix.getHeight(), lastHeight);
        lastHeight = matrix.getHeight();
    }
    // Past its scrolling height the rows scroll, with a scrollbar in the skin's dim text colour.
    EXPECT_EQ (matrix.getHeight(), 420);
    // At 24 rows the height is capped, so the vertical scrollbar must show. Its thumb colour is
    // compared with alpha forced to 1.
    auto* bar = matrix.getViewport().getVerticalScrollBar().isVisible() ? &matrix.getViewport().getVerticalScrollBar() : nullptr;
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->findColour (juce::ScrollBar::thumbColourId).withAlpha (1.0f), h.content().getSkin().textDim);
}
