// The floating band panel: relative multi-band editing, its rows per shape and fold mode, its menus
// and wheel, delete, and how the content places it beside the band's handle.
#include "editor/bands/BandPanel.h"
#include "editor/EditorHarness.h"
#include "editor/bands/FoldText.h"
#include "editor/shell/PanelPlacement.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
// Values double as the numbers written to a band's shape parameter and, plus one, as shape menu
// item IDs, so the order here fixes which index each name stands for in every test.
enum Shape
{
    bell, flatBell, ripple, lowShelf, highShelf, tilt, brownian, runawayRes, lowCut, highCut, notch
};

// Each test gets its own harness; h is declared before panel so the harness exists when the
// reference into its content is bound.
struct PanelFixture : ::testing::Test
{
    EditorHarness h;
    BandPanel& panel = h.content().getBandPanel();

    // Band parameters are addressed by the processor's per-slot ID; value and set go through the
    // harness in the same units the tests compare against, such as Hz and dB.
    static std::string id (int slot, const char* name) { return VarnEQProcessor::bandParamID (slot, name).toStdString(); }
    float value (int slot, const char* name) { return h.param (id (slot, name).c_str()); }
    void set (int slot, const char* name, float v) { h.setParam (id (slot, name).c_str(), v); }
    // Marks the slot used and sets only these five parameters; q, range, aux2 and the rest keep
    // their previous values, so tests that depend on them set them explicitly.
    void band (int slot, float freq, float gain, int shape = bell, int foldMode = 0)
    {
        set (slot, "used", 1.0f);
        set (slot, "freq", freq);
        set (slot, "gain", gain);
        set (slot, "shape", (float) shape);
        set (slot, "foldMode", (float) foldMode);
    }
    // Selects `slots` with the first as the anchor, as a click on its handle would, and opens the panel.
    void select (std::initializer_list<int> slots)
    {
        // Starts from an empty Selection, so only the listed slots end up marked.
        Selection s;
        for (int b : slots)
            s.selected[(size_t) b] = true;
        // The list must hold at least one slot, since its first element becomes the anchor; select
        // ({ 7, 2 }) anchors band 7 with band 2 also selected.
        s.anchor = *slots.begin();
        // Tests read the panel straight after this call without pumping messages, for example
        // asserting that it is visible.
        h.content().getDisplay().setSelection (s);
    }
    juce::Slider& knob (const char* cid) { return h.findAs<juce::Slider> (cid); }
    // Formats the slider's current value through its own text function, which gives the text the
    // tests compare against.
    juce::String text (const char* cid) { auto& k = knob (cid); return k.getTextFromValue (k.getValue()); }
};

// Counts host gestures per parameter index.
struct GestureCounter : juce::AudioProcessorListener
{
    // Keyed by host parameter index so a test can check that each band's parameter got exactly one
    // gesture; changes counts every value notification of any parameter.
    std::map<int, int> begins, ends;
    int changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begins[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ends[i]; }
};
} // namespace

//==================================================================================================
TEST_F (PanelFixture, RelativeEditsKeepTheSelectionsLayout)
{
    // mode is passed straight to applySelectedRelative; from and to are the anchor's old and new
    // value, and expected is the other band's value afterwards.
    struct Case
    {
        const char* name;
        int mode;
        double from, to;
        float anchorValue, otherValue, expected;
        int otherRange; // range index of the other band (Time: 0 = 5 ms, 2 = 20 ms)
    } cases[] = {
        { "freq", 2, 1000, 2000, 1000, 4000, 8000, 0 },
        { "freq", 2, 1000, 2000, 1000, 200, 400, 0 },
        { "freq", 2, 1000, 2000, 1000, 15000, 20000, 0 },
        { "gain", 1, 0, 6, 0, 12, 15, 0 },
        { "gain", 1, 0, 6, 0, 20, 20, 0 },   // already beyond +15: left alone, not pulled back
        { "gain", 1, 0, -6, 0, 20, 14, 0 },  // and it still follows downwards
        { "gain", 1, 0, -6, 0, -12, -15, 0 },
        { "q", 2, 1, 2, 1, 1.5f, 3, 0 },
        { "q", 2, 1, 2, 1, 4, 6, 0 },
        { "time", 3, 0, 10, 0, 0, 2.5f, 0 },  // anchor range 20 ms, other 5 ms
        { "time", 3, 0, 10, 0, 4, 5, 0 },     // held to its own range
    };
    // The cases show three ways of following the anchor: freq and q (mode 2) scale by the anchor's
    // ratio, so 1000 to 2000 doubles 4000 to 8000, 15000 stops at 20000 and q 4 stops at 6; gain
    // (mode 1) adds the anchor's +6 dB, 12 stopping at 15; time (mode 3) moves by the same share
    // of each band's own range, 10 of 20 ms being half, so 0 becomes 2.5 of 5 ms and 4 stops at 5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " " + std::to_string (c.otherValue));
        // Both bands are rewritten on every pass because all cases share the fixture's processor.
        band (1, 1000, 0);
        band (2, 1000, 0);
        // Range matters only for the time cases: index 2 gives the anchor its 20 ms span.
        set (1, "range", 2.0f);
        set (2, "range", (float) c.otherRange);
        set (1, c.name, c.anchorValue);
        set (2, c.name, c.otherValue);
        Selection s;
        s.selected[1] = s.selected[2] = true;
        s.anchor = 1;
        // The new value comes before the old one in the argument list.
        applySelectedRelative (h.processor, s, c.name, c.mode, c.to, c.from);
        // The anchor simply takes the new value; only the other band's value is derived.
        EXPECT_NEAR (value (1, c.name), c.to, 0.02);
        EXPECT_NEAR (value (2, c.name), c.expected, 0.02);
    }
}

TEST_F (PanelFixture, NothingIsWrittenWithoutAUsedAnchor)
{
    // Only slot 2 is made used, so slot 1 is an unused anchor; neither that anchor nor anchor -1
    // may change band 2's 3 dB gain.
    band (2, 4000, 3);
    Selection s;
    s.selected[1] = s.selected[2] = true;
    s.anchor = 1; // not used
    applySelectedRelative (h.processor, s, "gain", 1, 6, 0);
    EXPECT_EQ (value (2, "gain"), 3.0f);
    s.anchor = -1;
    applySelectedRelative (h.processor, s, "gain", 1, 6, 0);
    EXPECT_EQ (value (2, "gain"), 3.0f);
}

TEST_F (PanelFixture, HeightFollowsShapeAndFoldMode)
{
    const struct
    {
        int shape, foldMode, height;
    } cases[] = { { bell, 0, 146 }, { runawayRes, 0, 166 }, { notch, 1, 126 }, { brownian, 2, 166 },
                  { lowCut, 0, 166 }, { ripple, 3, 146 } }; // rows of the shape, then the listening row
    // Heights differ in steps of 20 px, one per row: bell shows 146, the runaway res, brownian in
    // mode 2 and low cut cases add a row (166), and notch in mode 1 shows one fewer (126).
    band (0, 1000, 0);
    select ({ 0 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        set (0, "shape", (float) c.shape);
        set (0, "foldMode", (float) c.foldMode);
        // syncFromAnchor re-reads the anchor band and resizes; positioning the panel afterwards
        // must keep that height.
        panel.syncFromAnchor();
        EXPECT_EQ (panel.getHeight(), c.height);
        h.content().positionPanel();
        EXPECT_EQ (panel.getHeight(), c.height);
        // The listening switches close the panel, below every row it shows.
        int lowestRow = 0;
        // Finds the lowest visible row, leaving out the two listening buttons themselves.
        for (auto* child : panel.getChildren())
            if (child->isVisible() && child != &panel.getSoloButton() && child != &panel.getDeltaButton())
                lowestRow = std::max (lowestRow, child->getBottom());
        EXPECT_GT (panel.getSoloButton().getY(), lowestRow);
        // The solo button must sit below that row and end at least 3 px above the panel's bottom
        // edge.
        EXPECT_LE (panel.getSoloButton().getBottom(), panel.getHeight() - 3);
    }
}

TEST_F (PanelFixture, SoloAndDeltaSwitchesListenToTheAnchorBand)
{
    band (0, 1000, 6);
    band (3, 200, -4);
    select ({ 3 });
    auto& solo = panel.getSoloButton();
    auto& delta = panel.getDeltaButton();
    // Length of the undo history before any press; listening must not add to it.
    const auto steps = h.processor.getUndoManager().getUndoDescriptions().size();

    // A press listens, a second press goes back to the mix; the delta replaces a solo.
    const struct
    {
        juce::TextButton* pressed;
        varneq::ListenTarget expected;
    } presses[] = { { &solo, varneq::ListenTarget::of (varneq::ListenMode::solo, 3) }, { &solo, varneq::ListenTarget::none() },
                    { &delta, varneq::ListenTarget::of (varneq::ListenMode::delta, 3) },
                    { &solo, varneq::ListenTarget::of (varneq::ListenMode::solo, 3) } };
    // The last two presses show delta replacing solo and then solo replacing delta, with no return
    // to the mix in between.
    for (const auto& p : presses)
    {
        p.pressed->triggerClick();
        // Lets queued messages run before the target and the toggles are read.
        h.pump (5);
        EXPECT_EQ (h.processor.getListenTarget(), p.expected);
        EXPECT_EQ (solo.getToggleState(), p.expected.isSoloOf (3));
        EXPECT_EQ (delta.getToggleState(), p.expected.isDeltaOf (3));
        EXPECT_EQ (h.processor.getUndoManager().getUndoDescriptions().size(), steps) << "listening is not an edit";
    }

    // Another band's panel shows its own switches off while band 4's solo plays; closing the editor stops it.
    select ({ 0 });
    panel.syncFromAnchor();
    EXPECT_FALSE (solo.getToggleState());
    // Destroying the editor must clear the listening target.
    h.editor.reset();
    EXPECT_TRUE (h.processor.getListenTarget().isOff());
}


TEST_F (PanelFixture, ShapeRowTexts)
{
    const struct
    {
        int shape;
        float aux2;
        const char* text;
    } cases[] = { { lowCut, 0.375f, "24 dB/oct" }, { highCut, 1.0f, "96 dB/oct" }, { flatBell, 0.5f, "classic" },
                  { flatBell, 0.75f, "+50 %" },    { flatBell, 0.2f, "-60 %" },    { runawayRes, 0.5f, "50 %" } };
    // aux2 holds each shape's own parameter: the cut cases read as slopes, flat bell 0.5 as
    // classic with values either side as signed percentages, and runaway res as a plain
    // percentage.
    band (0, 1000, 0);
    select ({ 0 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        set (0, "shape", (float) c.shape);
        set (0, "aux2", c.aux2);
        panel.syncFromAnchor();
        EXPECT_TRUE (knob ("panelAux2").isVisible());
        EXPECT_EQ (text ("panelAux2"), c.text);
    }
    // A cut's slope steps in eighths and its gain is off.
    set (0, "shape", (float) lowCut);
    panel.syncFromAnchor();
    EXPECT_EQ (knob ("panelAux2").getInterval(), 0.125);
    EXPECT_FALSE (knob ("panelGain").isEnabled());
    // Besides being disabled, the gain knob is dimmed to 166 of 255 alpha.
    EXPECT_NEAR (knob ("panelGain").getAlpha(), 166.0f / 255.0f, 1e-3f);
}

TEST_F (PanelFixture, FoldTextAndFeedbackRowByMode)
{
    const struct
    {
        int mode;
        float time;
        const char* text;
    } cases[] = { { 0, 1.25f, "+1.25 ms" }, { 1, -2.5f, "-2.5 Hz" }, { 2, 0.1f, "+0.10 c/s" }, { 3, 0.25f, "25 %" },
                  { 4, -0.5f, "-50 %" } };
    // Each fold mode shows time in its own unit: signed ms with two decimals, signed Hz, signed
    // c/s with two decimals, and percentages for modes 3 and 4; the feedback row appears only in
    // mode 0.
    band (0, 1000, 0);
    select ({ 0 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        set (0, "foldMode", (float) c.mode);
        set (0, "time", c.time);
        panel.syncFromAnchor();
        EXPECT_EQ (text ("panelTime"), c.text);
        EXPECT_EQ (knob ("panelFb").isVisible(), c.mode == 0);
    }
    // The feedback knob warns from 75 % and dims while there is no late fold.
    set (0, "foldMode", 0.0f);
    set (0, "time", 0.0f);
    set (0, "fb", 0.8f);
    panel.syncFromAnchor();
    // 0.8 lies over the threshold, so warnText is set, and time 0 dims the knob to 0.4.
    EXPECT_TRUE ((bool) knob ("panelFb").getProperties()["warnText"]);
    EXPECT_FLOAT_EQ (knob ("panelFb").getAlpha(), 0.4f);
    set (0, "time", 1.0f);
    set (0, "fb", 0.5f);
    // With 1 ms of late fold and fb 0.5 under the threshold, both the warning and the dimming go
    // away.
    panel.syncFromAnchor();
    EXPECT_FALSE ((bool) knob ("panelFb").getProperties()["warnText"]);
    EXPECT_FLOAT_EQ (knob ("panelFb").getAlpha(), 1.0f);
}

TEST_F (PanelFixture, FoldTimeBeyondTheRangeIsShownClampedAndNotWritten)
{
    band (0, 1000, 0);
    set (0, "range", 0.0f); // +/- 5 ms
    // The test compares against what was stored, not against 50, so it holds whatever the
    // parameter itself keeps.
    set (0, "time", 50.0f);
    const float stored = value (0, "time");
    // Opening the panel on this band limits the knob to the 5 ms range but must not write the
    // clamped value back.
    select ({ 0 });
    EXPECT_EQ (knob ("panelTime").getMaximum(), 5.0);
    EXPECT_LE (knob ("panelTime").getValue(), 5.0);
    EXPECT_EQ (value (0, "time"), stored);
}

TEST_F (PanelFixture, ShapeChangesThroughMenuAndWheelResetTheirParameter)
{
    band (0, 1000, 6);
    band (1, 2000, 4);
    set (0, "aux2", 0.7f);
    set (1, "aux2", 0.7f);
    select ({ 0, 1 });

    // Menu item IDs are shape + 1; the choice applies to every selected band and resets aux2 to 0
    // on both, although each held 0.7.
    panel.handleShapeChoice (runawayRes + 1);
    for (int b : { 0, 1 })
    {
        EXPECT_EQ (value (b, "shape"), (float) runawayRes);
        EXPECT_EQ (value (b, "aux2"), 0.0f);
    }
    // Choosing notch zeroes the gain of every selected band.
    panel.handleShapeChoice (notch + 1);
    for (int b : { 0, 1 })
        EXPECT_EQ (value (b, "gain"), 0.0f);

    // The wheel from High Cut up (previous shape) and back.
    panel.handleShapeChoice (highCut + 1);
    // stepShape (+1) moves to the next shape in enum order, high cut to notch; at notch, the last,
    // it stays put.
    panel.stepShape (+1);
    EXPECT_EQ (value (0, "shape"), (float) notch);
    panel.stepShape (+1); // already the last: nothing
    EXPECT_EQ (value (0, "shape"), (float) notch);
    set (0, "gain", 5.0f);
    panel.handleShapeChoice (bell + 1);
    // Bell's aux2 of 0.6 must not survive a wheel step into runaway res: stepping resets it just
    // as the menu does.
    set (0, "aux2", 0.6f);
    panel.handleShapeChoice (brownian + 1);
    panel.stepShape (+1);
    EXPECT_EQ (value (0, "shape"), (float) runawayRes);
    EXPECT_EQ (value (0, "aux2"), 0.0f);

    // The menu ticks the shown shape; a dismissed menu changes nothing.
    auto menu = panel.buildShapeMenu();
    int ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    EXPECT_EQ (ticked, runawayRes + 1);
    panel.handleShapeChoice (0);
    EXPECT_EQ (value (0, "shape"), (float) runawayRes);
}

TEST_F (PanelFixture, ShapeButtonWheelStepsOncePerNinetyMilliseconds)
{
    band (0, 1000, 0, lowShelf);
    select ({ 0 });
    auto& button = panel.getShapeButton();
    // The injected clock replaces real time, so now alone drives the throttle.
    juce::uint32 now = 1000;
    button.clock = [&now] { return now; };
    // Builds a mouse event on the button and sends it a vertical wheel delta of dy, negative for
    // down.
    auto wheel = [&] (float dy)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &button, &button, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(),
                                  1, false);
        button.mouseWheelMove (e, { 0.0f, dy, false, false, false });
    };
    wheel (-0.2f); // down: next shape
    now += 50;
    wheel (-0.2f); // too soon
    // The ignored event at 1050 ms does not restart the 90 ms wait: the step at 1100 comes 100 ms
    // after the last accepted one at 1000 and goes through, which it would not if the ignored
    // event had reset the timer.
    EXPECT_EQ (value (0, "shape"), (float) highShelf);
    now += 50;
    wheel (0.2f); // up: previous
    EXPECT_EQ (value (0, "shape"), (float) lowShelf);
    now += 100;
    wheel (0.001f); // too small to count
    EXPECT_EQ (value (0, "shape"), (float) lowShelf);
}

TEST_F (PanelFixture, ShapeKnobWritesOnlyToBandsOfTheAnchorsShape)
{
    band (0, 100, 0, lowCut);
    band (1, 1000, 0, runawayRes);
    set (0, "aux2", 0.25f);
    set (1, "aux2", 0.3f);
    select ({ 0, 1 });
    // The anchor is the low cut band, so only band 0 takes 0.5; the runaway res band keeps 0.3
    // although it is selected.
    knob ("panelAux2").setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (value (0, "aux2"), 0.5f);
    EXPECT_NEAR (value (1, "aux2"), 0.3f, 1e-6f);
}

TEST_F (PanelFixture, DeleteRemovesEverySelectedBandAndCloses)
{
    band (0, 100, 0);
    band (3, 1000, 2);
    band (5, 5000, 2);
    // Band 3 is the anchor; band 5 is used but unselected and must survive the delete.
    select ({ 3, 0 });
    ASSERT_TRUE (panel.isVisible());
    h.click (h.find ("panelDelete"));
    EXPECT_EQ (value (0, "used"), 0.0f);
    EXPECT_EQ (value (3, "used"), 0.0f);
    EXPECT_EQ (value (5, "used"), 1.0f);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (h.content().getSelection().anchor, -1);
    EXPECT_EQ (h.content().getDisplay().getSelection().count(), 0);
}

TEST_F (PanelFixture, AnchorDeletedElsewhereClosesWithoutWriting)
{
    band (2, 1000, 3);
    band (4, 2000, -3);
    select ({ 2, 4 });
    ASSERT_TRUE (panel.isVisible());
    ASSERT_TRUE (h.content().getBottomBar().isVisible());
    set (2, "used", 0.0f); // automation, or an undo, takes the band away

    // The listener is added after the outside write, so it counts only what the editor does while
    // reacting to it.
    GestureCounter counter;
    h.processor.addListener (&counter);
    // One frame plus the two syncs is the editor's reaction; none of it may notify the host, so
    // slot 4 keeps its values.
    h.content().runFrame();
    panel.syncFromAnchor();
    h.content().getBottomBar().syncFromAnchor();
    h.processor.removeListener (&counter);

    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (h.content().getBottomBar().isVisible());
    EXPECT_FALSE (h.content().getReadoutCell (0).isVisible());
    EXPECT_EQ (h.content().getSelection().anchor, -1);
    EXPECT_EQ (counter.changes, 0);
}

TEST_F (PanelFixture, KnobDragOpensOneGesturePerSelectedBand)
{
    band (0, 1000, 0);
    band (1, 2000, 0);
    band (2, 3000, 0); // not selected
    select ({ 0, 1 });
    GestureCounter counter;
    h.processor.addListener (&counter);
    auto& q = knob ("panelQ");
    // Presses at the knob's centre and drags 20 px upward, which raises q.
    const auto start = q.getLocalBounds().getCentre().toFloat();
    h.press (q, start);
    h.drag (q, start.translated (0, -20));
    h.release (q, start.translated (0, -20), {}, true);
    h.processor.removeListener (&counter);

    // Maps a slot's q to the host parameter index that the listener receives.
    auto index = [&] (int slot) { return h.processor.getParameterState().getParameter (id (slot, "q").c_str())->getParameterIndex(); };
    EXPECT_EQ (counter.begins[index (0)], 1);
    EXPECT_EQ (counter.ends[index (0)], 1);
    EXPECT_EQ (counter.begins[index (1)], 1);
    // Uses count, not operator[], so the check itself adds no entry for slot 2.
    EXPECT_EQ (counter.begins.count (index (2)), 0u);
    EXPECT_GT (value (0, "q"), 1.0f);
    // Neither band's q was set, so both start from the default; moving together keeps their ratio
    // at 1.
    EXPECT_NEAR (value (1, "q") / value (0, "q"), 1.0f, 1e-3f);
}

TEST_F (PanelFixture, FoldRangeMenuPerModeShowsTheBandsRangeWithoutRewritingIt)
{
    const struct
    {
        int mode, rangeIndex, ticked;
        const char* tickedText;
    } cases[] = { { 1, 3, 4, "+/- 200 Hz" }, { 4, 4, 4, "Disperse" }, { 0, 3, 4, "+/- 100 ms" },
                  { 2, 1, 2, "0.15 cyc/s" },  { 3, 4, 5, "Custom" } };
    // The menu labels the same range index by mode: index 4 is Disperse in mode 4 and Custom in
    // mode 3, and index 3 is +/- 200 Hz in mode 1 and +/- 100 ms in mode 0.
    band (0, 1000, 0);
    select ({ 0 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tickedText);
        set (0, "foldMode", (float) c.mode);
        set (0, "range", (float) c.rangeIndex);
        panel.syncFromAnchor();
        auto menu = panel.buildFoldRangeMenu();
        juce::String ticked;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                ticked = it.getItem().text;
        EXPECT_EQ (ticked, c.tickedText);
        // Syncing and building the menu must leave the stored index untouched.
        EXPECT_EQ (value (0, "range"), (float) c.rangeIndex);
    }
    // Range choices are index + 1, so item 2 writes range index 1.
    panel.handleFoldRangeChoice (2);
    EXPECT_EQ (value (0, "range"), 1.0f);
}

//==================================================================================================
TEST_F (PanelFixture, PanelNeverCoversItsHandleOrAnotherHandle)
{
    // Each scene: the bands in use (freq, gain), the first selected. Edges, extremes, and crowds
    // around the selected band on both sides.
    struct Scene
    {
        const char* what;
        std::vector<std::pair<float, float>> bands;
    };
    const Scene scenes[] = {
        { "a boost", { { 1000, 6 } } },
        { "at the top", { { 1000, 29 } } },
        { "at the bottom", { { 1000, -29 } } },
        { "at the left edge", { { 20, 0 }, { 40, 12 }, { 40, -12 } } },
        { "at the right edge", { { 20000, 6 }, { 12000, 0 }, { 16000, -8 } } },
        { "a ring of neighbours", { { 1000, 0 }, { 500, 6 }, { 2000, 6 }, { 500, -6 }, { 2000, -6 }, { 700, 10 }, { 1400, -10 }, { 300, 0 }, { 3000, 0 } } },
        { "a row along 0 dB", { { 1000, 0 }, { 100, 0 }, { 200, 0 }, { 400, 0 }, { 2500, 0 }, { 5000, 0 }, { 10000, 0 } } },
        { "a cut under a boost", { { 1000, -9 }, { 1000, 9 }, { 800, 4 }, { 1300, 4 } } },
    };
    auto& display = h.content().getDisplay();
    const auto& bar = h.content().getBottomBar();
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.what);
        // Clears slots 0 to 19 so that bands from the previous scene do not linger.
        for (int b = 0; b < 20; ++b)
            set (b, "used", 0.0f);
        for (size_t i = 0; i < scene.bands.size(); ++i)
            band ((int) i, scene.bands[i].first, scene.bands[i].second);
        // Band 0 is always the scene's first pair, the band the panel belongs to.
        select ({ 0 });
        h.content().positionPanel();

        const auto panelBounds = panel.getBounds();
        // Handle positions are in display coordinates; adding the display's origin puts them in
        // the same space as the panel's bounds.
        const auto origin = display.getPosition().toFloat();
        for (size_t i = 0; i < scene.bands.size(); ++i)
            EXPECT_TRUE (varneq::layout::clearOf (panelBounds, display.handlePosition ((int) i) + origin)) << "band " << i + 1;
        EXPECT_TRUE (display.getBounds().contains (panelBounds));
        EXPECT_FALSE (panelBounds.intersects (bar.getBounds()));
        // Near its band: within a panel's width and height of the handle.
        const auto handle = display.handlePosition (0) + origin;
        EXPECT_LT (panelBounds.toFloat().getCentre().getDistanceFrom (handle), 164.0f + 144.0f) << panelBounds.toString() << " / " << handle.toString();
    }
}

TEST_F (PanelFixture, TheBarIsDockedBelowThePlotAndItsLabels)
{
    auto& display = h.content().getDisplay();
    // -29 dB puts the handle near the bottom of the plot, where it is most likely to meet the bar.
    band (0, 1000, -29);
    select ({ 0 });
    const auto& bar = h.content().getBottomBar();
    ASSERT_TRUE (bar.isVisible());
    const auto plot = display.plot();
    // Bottom of the plot in content coordinates: the display's top plus the plot's own top offset
    // and height; the bar must start a label row below it.
    const float plotBottom = (float) display.getY() + plot.y0 + plot.h;
    EXPECT_GE ((float) bar.getY(), plotBottom + varneq::eqmap::Plot::kLabelRow);
    EXPECT_LE (bar.getBottom(), display.getBottom());
    // The lowest handle the plot can show stays above the bar.
    EXPECT_LT ((display.handlePosition (0) + display.getPosition().toFloat()).y, (float) bar.getY());
}

TEST_F (PanelFixture, TitleAndStripFollowTheSelection)
{
    band (2, 1000, 0);
    band (7, 2000, 0);
    select ({ 2 });
    // Titles count bands from one, so slot 2 is BAND 3; a multi-band selection shows its count
    // instead.
    EXPECT_EQ (panel.getTitle().getText(), "BAND 3");
    select ({ 7, 2 });
    EXPECT_EQ (panel.getTitle().getText(), "2 BANDS");
}

TEST_F (PanelFixture, MainCellsAtTheExtremesAndTheOnButton)
{
    const struct
    {
        float freq, gain, q;
        const char *freqText, *gainText, *qText;
    } cases[] = { { 20, -30, 0.3f, "20 Hz", "-30.0 dB", "0.30" },
                  { 20000, 30, 6, "20.00 kHz", "30.0 dB", "6.00" },
                  { 999, 0, 1, "999 Hz", "0.0 dB", "1.00" } };
    // Frequencies below 1 kHz read as whole Hz and 20000 as kHz with two decimals; gain shows one
    // decimal and q two.
    band (0, 1000, 0);
    band (1, 2000, 0);
    select ({ 0, 1 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.freqText);
        set (0, "freq", c.freq);
        set (0, "gain", c.gain);
        set (0, "q", c.q);
        panel.syncFromAnchor();
        EXPECT_EQ (text ("panelFreq"), c.freqText);
        EXPECT_EQ (text ("panelGain"), c.gainText);
        EXPECT_EQ (text ("panelQ"), c.qText);
    }
    EXPECT_NEAR (value (1, "freq"), 2000.0f, 0.01f); // syncing moved nothing else

    auto& on = h.findAs<juce::TextButton> ("panelOn");
    ASSERT_TRUE (on.getToggleState());
    // The on button writes to every selected band, not only the anchor.
    h.click (on);
    EXPECT_EQ (value (0, "on"), 0.0f);
    EXPECT_EQ (value (1, "on"), 0.0f);
}
