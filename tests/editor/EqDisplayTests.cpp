// The curve display in the editor (1032 x 522 with the footer open): its mapping, its gestures as
// parameter changes, its gestures' bookkeeping (host gestures, drag flag, undo), and when it repaints.
#include "editor/EditorHarness.h"
#include "editor/display/EqDisplay.h"
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;
namespace em = varneq::eqmap;

namespace
{
struct DisplayFixture : ::testing::Test
{
    EditorHarness h;
    EqDisplay& d = h.content().getDisplay();

    static std::string id (int slot, const char* name) { return VarnEQProcessor::bandParamID (slot, name).toStdString(); }
    float value (int slot, const char* name) { return h.param (id (slot, name).c_str()); }
    void set (int slot, const char* name, float v) { h.setParam (id (slot, name).c_str(), v); }

    void band (int slot, float freq, float gain, int shape = 0)
    {
        set (slot, "used", 1.0f);
        set (slot, "freq", freq);
        set (slot, "gain", gain);
        set (slot, "shape", (float) shape);
    }
    em::Plot plot() { return d.plot(); }
    juce::Point<float> handle (int slot) { return d.handlePosition (slot); }
    int usedCount()
    {
        int n = 0;
        for (int b = 0; b < 20; ++b)
            n += value (b, "used") > 0.5f ? 1 : 0;
        return n;
    }
    void wheel (juce::Point<float> pos, float dx, float dy)
    {
        juce::MouseWheelDetails w { dx, dy, false, false, false };
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &d, &d, juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false);
        d.mouseWheelMove (e, w);
    }
    // Ticks until the display has nothing left to animate.
    void settle()
    {
        for (int i = 0; i < 800 && d.tick(); ++i)
        {
        }
        ASSERT_FALSE (d.tick());
    }
};
} // namespace

//==================================================================================================
TEST_F (DisplayFixture, GainRangeAndItsLabels)
{
    ASSERT_EQ (d.getWidth(), 1032);
    ASSERT_EQ (d.getHeight(), 522);

    const struct { int asked, applied; } cases[] { { 3, 6 }, { 45, 30 }, { 12, 12 }, { 7, 7 } };
    for (const auto& c : cases)
    {
        d.setDispDb (c.asked, true);
        EXPECT_EQ (d.getDispDb(), c.applied);
        EXPECT_EQ ((int) h.root().getProperty ("dispDb"), c.applied);
        EXPECT_EQ (d.getRangeButton().getButtonText(), juce::String (c.applied) + " dB");
    }
    d.setDispDb (12, false);
    // A quarter of the range beyond its labels each way; the plot ends above the frequency labels
    // and the bar's dock.
    EXPECT_FLOAT_EQ (plot().dbTop, 15.0f);
    EXPECT_FLOAT_EQ (plot().dbBottom, -15.0f);
    EXPECT_FLOAT_EQ (plot().yOfDb (15.0), plot().y0);
    EXPECT_FLOAT_EQ (plot().yOfDb (-15.0), plot().y0 + plot().h);
    EXPECT_FLOAT_EQ (plot().y0 + plot().h, (float) d.getHeight() - em::Plot::kLabelRow - em::Plot::kBarDock);

    const auto labels12 = EqDisplay::gainLabels (12);
    const char* texts12[] { "+12", "+6", "0", "-6", "-12" };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (labels12[i].second, texts12[i]);
    const auto labels7 = EqDisplay::gainLabels (7);
    EXPECT_FLOAT_EQ (labels7[1].first, 3.5f);
    EXPECT_EQ (labels7[1].second, "+3");
    EXPECT_EQ (labels7[3].second, "-3");

    // The menu ticks the current range; the state tree drives the display on the next tick.
    const auto menu = d.buildRangeMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    int ticked = 0;
    while (it.next())
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    EXPECT_EQ (ticked, 12);
    h.root().setProperty ("dispDb", 30, nullptr);
    d.tick();
    EXPECT_EQ (d.getDispDb(), 30);
}

TEST (EqDisplayState, StoredGainRangesAreReadSafely)
{
    const struct { juce::var stored; int expected; } cases[] { { "abc", 12 }, { 1.0e9, 30 }, { -3, 6 }, { "7", 7 } };
    for (const auto& c : cases)
    {
        EditorHarness h ([&] (juce::ValueTree& root) { root.setProperty ("dispDb", c.stored, nullptr); });
        EXPECT_EQ (h.content().getDisplay().getDispDb(), c.expected) << c.stored.toString();
    }
}

TEST (EqDisplayMapping, FoldShiftFollowsItsFormula)
{
    // k = 1 + 0.28 log10 (R / 5) above 5 ms: 20 ms at range 20 is 105 x 1.1686 px.
    EXPECT_NEAR (em::foldShift (20.0f, 20.0f), 122.70f, 0.05f);
    EXPECT_NEAR (em::foldShift (100.0f, 100.0f), 143.25f, 0.05f);
    EXPECT_FLOAT_EQ (em::foldShift (40.0f, 20.0f), em::foldShift (20.0f, 20.0f));
    EXPECT_FLOAT_EQ (em::foldShift (-5.0f, 5.0f), -105.0f);
    EXPECT_FLOAT_EQ (em::foldShift (1.0f, 1.0f), 105.0f); // FFT mode: range 1
    EXPECT_FLOAT_EQ (em::foldShift (3.0f, 0.0f), 63.0f);  // no range counts as 5
    EXPECT_FLOAT_EQ (em::foldShift (std::numeric_limits<float>::quiet_NaN(), 20.0f), 0.0f);
}

TEST_F (DisplayFixture, HandlesSitAtTheirSetValuesMovedByTheirFoldAndKeptInside)
{
    const auto p = plot();
    band (0, 1000.0f, 6.0f);
    // +6 dB of +/- 15 on a plot 373 px tall from y = 21: 21 + 373 x 9 / 30.
    EXPECT_NEAR (handle (0).x, 579.3f, 0.1f);
    EXPECT_NEAR (handle (0).y, 132.9f, 0.01f);

    set (0, "time", 20.0f); // range "+/- 20 ms"
    EXPECT_NEAR (handle (0).x - 579.3f, 122.7f, 0.1f);
    EXPECT_NEAR (132.9f - handle (0).y, 14.72f, 0.05f);

    const struct { float freq, gain, time; juce::Point<float> expected; } edges[] {
        { 20.0f, 30.0f, 0.0f, { p.x0 + 10.0f, p.y0 + 10.0f } },
        { 20000.0f, -30.0f, 0.0f, { p.x0 + p.w - 10.0f, p.y0 + p.h - 10.0f } },
        { 15000.0f, 0.0f, 1000.0f, { p.x0 + p.w - 10.0f, p.yOfDb (0.0) - 0.12f * em::foldShift (20.0f, 20.0f) } },
    };
    for (const auto& e : edges)
    {
        set (0, "freq", e.freq);
        set (0, "gain", e.gain);
        set (0, "time", e.time);
        EXPECT_NEAR (handle (0).x, e.expected.x, 0.01f);
        EXPECT_NEAR (handle (0).y, e.expected.y, 0.01f);
    }
}

//==================================================================================================
TEST_F (DisplayFixture, PressesGrabTheNearestHandleWithin24Px)
{
    band (0, 1000.0f, 0.0f);
    band (1, 1000.0f, 0.0f);
    set (1, "freq", (float) plot().freqOfX (handle (0).x + 15.0f));
    const auto h0 = handle (0);

    h.press (d, h0 + juce::Point<float> (10.0f, 0.0f)); // 10 px from slot 0, 5 px from slot 1
    EXPECT_EQ (d.getDragBand(), 1);
    EXPECT_EQ (d.getSelection().anchor, 1);
    h.release (d, h0 + juce::Point<float> (10.0f, 0.0f));
    EXPECT_EQ (h.content().getSelection().anchor, 1);

    h.press (d, h0 - juce::Point<float> (0.0f, 24.0f)); // 24 px above slot 0, off the flat curve
    EXPECT_EQ (d.getDragBand(), -1);
    h.release (d, h0 - juce::Point<float> (0.0f, 24.0f));
    EXPECT_EQ (d.getSelection().anchor, -1); // a background click deselects
    EXPECT_EQ (usedCount(), 2);
}

TEST_F (DisplayFixture, APressOnTheCurveAddsABandThatFollowsTheMouse)
{
    const struct { double freq; int shape; float aux2; } cases[] { { 12000.0, 9, 0.375f }, { 30.0, 8, 0.375f }, { 1000.0, 0, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.freq);
        const juce::Point<float> at (plot().xOfFreq (c.freq), plot().yOfDb (0.0) + 5.0f);
        h.press (d, at);
        const int slot = d.getSelection().anchor;
        ASSERT_GE (slot, 0);
        EXPECT_TRUE (d.getSelection().isSelected (slot));
        EXPECT_EQ ((int) value (slot, "shape"), c.shape);
        EXPECT_FLOAT_EQ (value (slot, "aux2"), c.aux2);
        EXPECT_FLOAT_EQ (value (slot, "gain"), 0.0f);
        EXPECT_NEAR (value (slot, "freq"), c.freq, c.freq * 0.002);
        EXPECT_TRUE (h.processor.isDisplayDrag());

        // Straight away, before the 4 px threshold.
        h.drag (d, at + juce::Point<float> (2.0f, -2.0f));
        EXPECT_NEAR (value (slot, "freq"), plot().freqOfX (at.x + 2.0f), c.freq * 0.002);
        h.release (d, at + juce::Point<float> (2.0f, -2.0f));
        EXPECT_FALSE (h.processor.isDisplayDrag());
        set (slot, "used", 0.0f);
    }
}

TEST_F (DisplayFixture, WithEverySlotUsedTheCurveAddsNothingAndShowsNoHint)
{
    for (int b = 0; b < 20; ++b)
        band (b, 20000.0f, 0.0f, 9);
    set (19, "freq", 19000.0f);
    const juce::Point<float> at (plot().xOfFreq (300.0), plot().yOfDb (0.0));
    const juce::MouseEvent move (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &d, &d,
                                 juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 0, false);
    d.mouseMove (move);
    EXPECT_FALSE (d.isCurveHintShown());
    h.click (d, at);
    h.doubleClick (d);
    EXPECT_EQ (usedCount(), 20);

    set (3, "used", 0.0f);
    d.mouseMove (move);
    EXPECT_TRUE (d.isCurveHintShown());
}

TEST_F (DisplayFixture, SelectionByPressCommandAndRubberBand)
{
    band (1, 200.0f, 3.0f);
    band (4, 2000.0f, -3.0f);
    const auto h1 = handle (1), h4 = handle (4);
    const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);

    h.click (d, h1);
    h.press (d, h4, cmd);
    h.release (d, h4, cmd);
    EXPECT_EQ (d.getSelection().count(), 2);

    // A plain press on one of several selected bands keeps them all and drags them all.
    h.press (d, h4);
    h.drag (d, h4 + juce::Point<float> (0.0f, -30.0f));
    h.release (d, h4 + juce::Point<float> (0.0f, -30.0f));
    EXPECT_EQ (d.getSelection().count(), 2);
    EXPECT_NEAR (value (1, "gain") - 3.0f, value (4, "gain") + 3.0f, 0.01f);
    EXPECT_GT (value (1, "gain"), 3.0f);

    // COMMAND on a selected band of several removes it; the anchor goes to the lowest left.
    h.press (d, handle (4), cmd);
    h.release (d, handle (4), cmd);
    EXPECT_FALSE (d.getSelection().isSelected (4));
    EXPECT_EQ (d.getSelection().anchor, 1);
    EXPECT_EQ (h.content().getSelection().anchor, 1);

    // Rubber band: the right and bottom edges lie outside; COMMAND adds to the selection.
    const auto a = handle (1), b = handle (4);
    const juce::Point<float> start (a.x - 30.0f, std::min (a.y, b.y) - 40.0f);
    h.press (d, start);
    h.drag (d, { b.x, b.y + 30.0f });
    h.release (d, { b.x, b.y + 30.0f });
    EXPECT_TRUE (d.getSelection().isSelected (1));
    EXPECT_FALSE (d.getSelection().isSelected (4)); // on the right edge
    h.press (d, start, cmd);
    h.drag (d, { b.x + 1.0f, b.y + 30.0f }, cmd);
    h.release (d, { b.x + 1.0f, b.y + 30.0f }, cmd);
    EXPECT_EQ (d.getSelection().count(), 2);
    EXPECT_EQ (d.getSelection().anchor, 1);
}

TEST_F (DisplayFixture, DragsMoveFrequencyByRatioGainByDbAndCutsByQ)
{
    band (0, 1000.0f, 0.0f);
    band (1, 4000.0f, 2.0f, 10); // Notch
    set (1, "q", 1.5f);
    const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    h.click (d, handle (1));
    h.press (d, handle (0), cmd);
    const auto from = handle (0);
    const float sixDbUp = plot().yOfDb (6.0) - plot().yOfDb (0.0);
    const auto to = from + juce::Point<float> (plot().xOfFreq (2000.0) - plot().xOfFreq (1000.0), sixDbUp);
    h.drag (d, to, cmd);
    h.release (d, to, cmd);
    EXPECT_NEAR (value (0, "gain"), 6.0f, 0.02f);
    EXPECT_NEAR (value (0, "freq"), 2000.0f, 2.0f);
    EXPECT_NEAR (value (1, "q"), 3.0f, 0.01f);     // 2x per 6 dB
    EXPECT_NEAR (value (1, "freq"), 8000.0f, 8.0f); // same ratio
    EXPECT_FLOAT_EQ (value (1, "gain"), 2.0f);

    // A folded handle is dragged where it is drawn: the pointer's fold and lift are taken off.
    set (0, "time", 10.0f);
    const auto folded = handle (0);
    h.click (d, folded);
    h.press (d, folded);
    h.drag (d, folded + juce::Point<float> (0.0f, 20.0f));
    h.release (d, folded + juce::Point<float> (0.0f, 20.0f));
    EXPECT_NEAR (handle (0).y, folded.y + 20.0f, 0.15f); // gain steps of 0.01 dB
    EXPECT_NEAR (handle (0).x, folded.x, 0.05f);
}

TEST_F (DisplayFixture, ShiftDragsMoveFoldsByEachBandsOwnRange)
{
    band (0, 500.0f, 4.0f);  // range index 2: 20 ms
    band (1, 3000.0f, 4.0f);
    set (1, "range", 0.0f); // 5 ms
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    h.click (d, handle (1));
    h.press (d, handle (0), juce::ModifierKeys (juce::ModifierKeys::commandModifier));
    h.release (d, handle (0), juce::ModifierKeys (juce::ModifierKeys::commandModifier));
    ASSERT_EQ (d.getSelection().anchor, 0);

    const auto start = handle (0);
    h.press (d, start, shift);
    h.drag (d, start - juce::Point<float> (105.0f, 0.0f), shift);
    h.release (d, start - juce::Point<float> (105.0f, 0.0f), shift);
    EXPECT_NEAR (value (0, "time"), -17.11f, 0.01f);
    EXPECT_NEAR (value (1, "time"), -4.28f, 0.01f);
    EXPECT_FLOAT_EQ (value (0, "freq"), 500.0f);
    EXPECT_FLOAT_EQ (value (0, "gain"), 4.0f);

    // The handle follows the pointer, and a drag past the range stops at it.
    EXPECT_NEAR (handle (0).x, start.x - 105.0f, 0.1f);
    const auto now = handle (0);
    h.press (d, now, shift);
    h.drag (d, now + juce::Point<float> (400.0f, 0.0f), shift);
    h.release (d, now + juce::Point<float> (400.0f, 0.0f), shift);
    EXPECT_FLOAT_EQ (value (0, "time"), 20.0f);
    EXPECT_FLOAT_EQ (value (1, "time"), 5.0f);
}

TEST_F (DisplayFixture, WheelStepsQOrCutSlope)
{
    band (0, 15000.0f, 0.0f, 9);
    set (0, "aux2", 1.0f); // 96 dB/oct
    band (1, 800.0f, 3.0f);
    const auto cut = handle (0), bell = handle (1);

    const struct { juce::Point<float> at; float dx, dy; const char* name; int slot; float expected; } cases[] {
        { cut, 0.0f, 1.0f, "aux2", 0, 1.0f },      // already at the top
        { cut, 0.0f, -1.0f, "aux2", 0, 0.875f },   // 72 dB/oct
        { cut, 1.0f, 0.0f, "aux2", 0, 0.875f },    // horizontal only: nothing
        { cut, 0.0f, -50.0f, "aux2", 0, 0.75f },   // a huge delta is one step
        { bell, 0.0f, 1.0f, "q", 1, 1.25f },
        { bell, 0.0f, 0.005f, "q", 1, 1.25f },     // too small to count
        { bell, 0.0f, -40.0f, "q", 1, 0.9375f },   // limited to one step down, never Q <= 0
        { cut + juce::Point<float> (0.0f, 60.0f), 0.0f, 1.0f, "aux2", 0, 0.75f }, // over no band
    };
    for (const auto& c : cases)
    {
        wheel (c.at, c.dx, c.dy);
        EXPECT_NEAR (value (c.slot, c.name), c.expected, 1.0e-4f) << c.name << " dy " << c.dy;
    }
}

TEST_F (DisplayFixture, DoubleClicksAltClicksAndDelete)
{
    band (0, 1000.0f, 5.0f);
    set (0, "time", 3.0f);
    auto at = handle (0);
    h.press (d, at, {}, 2);
    h.release (d, at);
    EXPECT_FLOAT_EQ (value (0, "time"), 0.0f);
    EXPECT_FLOAT_EQ (value (0, "gain"), 5.0f);
    at = handle (0);
    h.press (d, at, {}, 2);
    h.release (d, at);
    EXPECT_FLOAT_EQ (value (0, "gain"), 0.0f);

    // ALT toggles `on` and neither drags nor changes the selection; on the background it adds nothing.
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    h.click (d, handle (0));
    h.press (d, handle (0), alt);
    EXPECT_EQ (d.getDragBand(), -1);
    h.drag (d, handle (0) + juce::Point<float> (40.0f, 40.0f), alt);
    h.release (d, handle (0) + juce::Point<float> (40.0f, 40.0f), alt);
    EXPECT_FLOAT_EQ (value (0, "on"), 0.0f);
    EXPECT_NEAR (value (0, "freq"), 1000.0f, 0.01f);
    EXPECT_EQ (d.getSelection().anchor, 0);
    const juce::Point<float> onCurve (plot().xOfFreq (100.0), plot().yOfDb (0.0));
    h.press (d, onCurve, alt);
    h.release (d, onCurve, alt);
    EXPECT_EQ (usedCount(), 1);

    // A double-click on the background adds a band at the gain under the mouse.
    const juce::Point<float> empty (plot().xOfFreq (300.0), plot().yOfDb (9.0));
    h.press (d, empty);
    h.release (d, empty);
    h.press (d, empty, {}, 2);
    h.release (d, empty);
    ASSERT_EQ (usedCount(), 2);
    EXPECT_NEAR (value (1, "gain"), 9.0f, 0.02f);
    EXPECT_EQ (d.getSelection().anchor, 1);

    // Delete clears the selected bands; with nothing selected it is still taken.
    EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_FLOAT_EQ (value (1, "used"), 0.0f);
    EXPECT_EQ (d.getSelection().anchor, -1);
    EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (usedCount(), 1);
    EXPECT_FALSE (d.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (d.keyPressed (juce::KeyPress ('a')));
}

TEST_F (DisplayFixture, ADoubleClickOnARaisedCurveAddsExactlyOneBand)
{
    band (0, 1000.0f, 6.0f);
    // 1.414 kHz: the curve is at 3.64 dB there, and a new band's 0 dB handle ~46 px below the pointer.
    const double f = 1414.2;
    const juce::Point<float> at (plot().xOfFreq (f), plot().yOfDb (6.0 * std::exp (-0.5)));
    h.press (d, at);
    h.release (d, at);
    h.press (d, at, {}, 2);
    h.release (d, at);
    EXPECT_EQ (usedCount(), 2);
    EXPECT_NEAR (value (1, "freq"), f, 2.0);
    // Made where it was double-clicked, at the curve's height there.
    EXPECT_NEAR (value (1, "gain"), 6.0 * std::exp (-0.5), 0.05);
    // One undo step: undo takes the new band away (it does not leave it flat), redo brings it back.
    h.content().undoStep();
    EXPECT_EQ (usedCount(), 1);
    h.content().redoStep();
    EXPECT_EQ (usedCount(), 2);
    EXPECT_NEAR (value (1, "gain"), 6.0 * std::exp (-0.5), 0.05);
}

TEST_F (DisplayFixture, NewBandsStartWithoutFoldFeedback)
{
    set (0, "fb", 0.9f);
    set (1, "fb", 0.9f);
    set (2, "fb", 0.9f);
    h.click (d, { plot().xOfFreq (500.0), plot().yOfDb (0.0) });      // on the curve
    h.press (d, { plot().xOfFreq (3000.0), plot().yOfDb (10.0) });    // background double-click
    h.release (d, { plot().xOfFreq (3000.0), plot().yOfDb (10.0) });
    h.press (d, { plot().xOfFreq (3000.0), plot().yOfDb (10.0) }, {}, 2);
    h.release (d, { plot().xOfFreq (3000.0), plot().yOfDb (10.0) });
    ASSERT_EQ (usedCount(), 2);
    EXPECT_FLOAT_EQ (value (0, "fb"), 0.0f);
    EXPECT_FLOAT_EQ (value (1, "fb"), 0.0f);
    EXPECT_FLOAT_EQ (value (2, "fb"), 0.9f); // untouched free slot
}

//==================================================================================================
TEST_F (DisplayFixture, GesturesEndAndTheDragFlagClearsAfterEveryDrag)
{
    band (0, 1000.0f, 0.0f);
    band (1, 5000.0f, 0.0f);
    auto& undo = h.processor.getUndoManager();
    h.processor.beginUndoStep();
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    const struct { juce::ModifierKeys mods; const char* moved; } drags[] { { {}, "gain" }, { shift, "time" } };
    for (const auto& g : drags)
    {
        SCOPED_TRACE (g.moved);
        const auto start = handle (0);
        const float before = value (0, g.moved);
        undo.clearUndoHistory();
        h.press (d, start, g.mods);
        EXPECT_GT (h.processor.getGestureCount (0), 0);
        EXPECT_TRUE (h.processor.isDisplayDrag());
        for (int i = 1; i <= 5; ++i)
            h.drag (d, start + juce::Point<float> (8.0f * i, -8.0f * i), g.mods);
        h.release (d, start + juce::Point<float> (40.0f, -40.0f), g.mods);
        EXPECT_EQ (h.processor.getGestureCount (0), 0);
        EXPECT_FALSE (h.processor.isDisplayDrag());
        EXPECT_NE (value (0, g.moved), before);

        // The whole drag is one undo step.
        undo.undo();
        EXPECT_NEAR (value (0, g.moved), before, 1.0e-3f);
        EXPECT_FALSE (undo.canUndo());
    }

    // A band added by the press and dragged undoes at once too.
    undo.clearUndoHistory();
    const juce::Point<float> onCurve (plot().xOfFreq (300.0), plot().yOfDb (0.0));
    h.press (d, onCurve);
    h.drag (d, onCurve + juce::Point<float> (30.0f, -60.0f));
    h.release (d, onCurve + juce::Point<float> (30.0f, -60.0f));
    EXPECT_EQ (usedCount(), 3);
    undo.undo();
    EXPECT_EQ (usedCount(), 2);

    // The editor closed mid-drag: the host hears the gestures end and the engine the drag.
    h.press (d, handle (1));
    h.drag (d, handle (1) + juce::Point<float> (20.0f, 20.0f));
    EXPECT_GT (h.processor.getGestureCount (1), 0);
    h.editor.reset();
    EXPECT_EQ (h.processor.getGestureCount (1), 0);
    EXPECT_FALSE (h.processor.isDisplayDrag());
}

//==================================================================================================
TEST_F (DisplayFixture, RepaintsOnlyWhenSomethingItDrawsChanged)
{
    band (0, 5000.0f, 0.0f, 9);
    band (1, 300.0f, 4.0f);
    settle();

    const struct { const char* what; std::function<void()> change; } changes[] {
        { "slope step by wheel", [&] { wheel (handle (0), 0.0f, -1.0f); } },
        { "fold range", [&] { set (1, "range", 3.0f); } },
        { "modulated gain", [&] {
              h.processor.addGrandAssign (5, "b1_gain", 0.0f); // macro 1
              d.tick();
              h.setParam ("macro1", 0.8f);
          } },
        { "selection", [&] { d.setSelection ([] { Selection s; s.selected[1] = true; return s; }()); } },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        c.change();
        EXPECT_TRUE (d.tick());
        settle();
    }

    // Silence arriving (a host that keeps processing while stopped) repaints nothing.
    h.processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (h.processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    settle();
    buffer.clear();
    h.processor.processBlock (buffer, midi);
    EXPECT_FALSE (d.tick());

    // Sound does, for a while after it stops. The kernel arrives from its own thread, so blocks run
    // until the analyser has heard something.
    const int silentPos = h.processor.getAnalyserRing().getWriteIndex();
    auto heard = [&]
    {
        std::vector<float> ring (4096);
        h.processor.getAnalyserRing().copyOrdered (ring.data());
        return std::any_of (ring.begin(), ring.end(), [] (float v) { return std::abs (v) > 0.01f; })
               && h.processor.getAnalyserRing().getWriteIndex() != silentPos;
    };
    for (int block = 0; block < 200 && ! heard(); ++block)
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, std::sin (0.3f * (float) i));
        h.processor.processBlock (buffer, midi);
        h.pump (10);
    }
    ASSERT_TRUE (heard());
    EXPECT_TRUE (d.tick());
    settle();
}

TEST_F (DisplayFixture, ExtremeBandsDrawInsideThePlotWithoutFailing)
{
    // Every shape at the ends of every range, folds far beyond their range, long custom ranges.
    for (int b = 0; b < 20; ++b)
    {
        band (b, b % 2 == 0 ? 20.0f : 20000.0f, b % 3 == 0 ? 30.0f : -30.0f, b % 11);
        set (b, "q", b % 4 < 2 ? 0.3f : 6.0f);
        set (b, "time", b % 2 == 0 ? 1000.0f : -1000.0f);
        set (b, "foldMode", (float) (b % 5));
        set (b, "range", (float) (b % 5));
        set (b, "rangeMs", 1000.0f);
        set (b, "aux1", (float) (b % 2));
        set (b, "aux2", (float) ((b + 1) % 2));
    }
    h.setParam ("zeroLat", 1.0f);
    Selection all;
    all.selected.fill (true);
    all.anchor = 0;
    d.setSelection (all);

    const auto p = plot();
    for (int b = 0; b < 20; ++b)
    {
        const auto pos = handle (b);
        EXPECT_TRUE (pos.x >= p.x0 + 10.0f && pos.x <= p.x0 + p.w - 10.0f) << b;
        EXPECT_TRUE (pos.y >= p.y0 + 10.0f && pos.y <= p.y0 + p.h - 10.0f) << b;
    }
    const auto image = d.createComponentSnapshot (d.getLocalBounds(), true, 2.0f);
    ASSERT_TRUE (image.isValid());
    // The corners outside the rounded panel show the window's background (the display paints it
    // there itself, being opaque), with nothing of the curves on it; the plot is drawn on.
    EXPECT_EQ (image.getPixelAt (0, 0), h.content().getSkin().bg);
    EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, 0), h.content().getSkin().bg);
    EXPECT_EQ (image.getPixelAt (2 * 45, 2 * 300).getAlpha(), 255);
}

TEST_F (DisplayFixture, AnalyserFramesLayTheCachedBandsOverTheSpectrumAsTheyWouldBeDrawn)
{
    band (0, 200.0f, 6.0f);
    band (1, 3000.0f, -5.0f, 2);
    set (1, "time", 8.0f);
    d.setSelection ([] { Selection s; s.selected[0] = true; s.anchor = 0; return s; }());
    settle();

    h.processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (h.processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    juce::Random noise (3);
    bool layered = false;
    for (int block = 0; block < 400 && ! layered; ++block)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * (noise.nextFloat() - 0.5f));
        h.processor.processBlock (buffer, midi);
        h.pump (5);
        layered = d.tick() && d.repaintsOnlyTheSpectrum();
    }
    ASSERT_TRUE (layered);

    // The same frame painted through the layer, then directly: the same picture but for the rounding
    // of antialiased edges, with the curves at full strength.
    const auto fromLayer = d.createComponentSnapshot (d.getLocalBounds(), true, 2.0f);
    ASSERT_FALSE (d.repaintsOnlyTheSpectrum());
    const auto direct = d.createComponentSnapshot (d.getLocalBounds(), true, 2.0f);
    int largest = 0, curvePixels = 0;
    const auto curve = h.content().getSkin().curve;
    for (int y = 0; y < direct.getHeight(); ++y)
        for (int x = 0; x < direct.getWidth(); ++x)
        {
            const auto a = fromLayer.getPixelAt (x, y), b = direct.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()) });
            curvePixels += b == curve ? 1 : 0;
        }
    EXPECT_LE (largest, 3);
    EXPECT_GT (curvePixels, direct.getWidth());
}

TEST_F (DisplayFixture, AltShiftHeldOnAHandleSolosItsBandAndTheRestFadesBack)
{
    band (0, 1000.0f, 6.0f);
    band (1, 150.0f, -5.0f);
    settle();
    const auto before = d.createComponentSnapshot (d.getLocalBounds());
    const auto gain = value (0, "gain");

    const juce::ModifierKeys altShift (juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
    h.press (d, handle (0), altShift);
    EXPECT_EQ (h.processor.getListenTarget(), varneq::ListenTarget::of (varneq::ListenMode::solo, 0));
    EXPECT_TRUE (d.tick());
    const auto held = d.createComponentSnapshot (d.getLocalBounds());
    h.drag (d, handle (0) + juce::Point<float> (0.0f, 40.0f), altShift);
    EXPECT_EQ (value (0, "gain"), gain) << "holding to listen moves nothing";

    // The other band's handle fades back; the soloed band's handle keeps its colour.
    auto brightness = [] (const juce::Image& im, juce::Point<float> at)
    {
        float sum = 0.0f;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                sum += im.getPixelAt (juce::roundToInt (at.x) + dx, juce::roundToInt (at.y) + dy).getPerceivedBrightness();
        return sum;
    };
    EXPECT_LT (brightness (held, handle (1)), 0.8f * brightness (before, handle (1)));
    EXPECT_GT (brightness (held, handle (0)), 0.8f * brightness (before, handle (0)));

    h.release (d, handle (0), altShift);
    EXPECT_TRUE (h.processor.getListenTarget().isOff());
    EXPECT_TRUE (d.tick());
}
