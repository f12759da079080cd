// The bottom bar and the readout cells: what it shows for the anchor band, what its controls write,
// the custom range entry, the warnings, the engine switch's question, and its width and place.
#include "editor/bands/BottomBar.h"
#include "editor/EditorHarness.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
// Same order and numbering as the shape parameter; shape box item IDs are shape + 1.
enum Shape
{
    bell, flatBell, ripple, lowShelf, highShelf, tilt, brownian, runawayRes, lowCut, highCut, notch
};

// Counts host notifications of every parameter.
struct HostWatch : juce::AudioProcessorListener
{
    // Keeps totals across all parameters and counts per index, so a test can check both how many
    // gestures ran and which parameters they touched.
    int changes = 0, begins = 0, ends = 0;
    std::map<int, int> beginsOf, endsOf;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begins; ++beginsOf[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ends; ++endsOf[i]; }
};

// Same helpers as the panel tests, with the bottom bar under test; h must be declared before bar
// so that the reference binds to a live harness.
struct BarFixture : ::testing::Test
{
    EditorHarness h;
    BottomBar& bar = h.content().getBottomBar();

    static std::string id (int slot, const char* name) { return VarnEQProcessor::bandParamID (slot, name).toStdString(); }
    float value (int slot, const char* name) { return h.param (id (slot, name).c_str()); }
    void set (int slot, const char* name, float v) { h.setParam (id (slot, name).c_str(), v); }
    void band (int slot, float freq, float gain, int shape = bell, int foldMode = 0)
    {
        set (slot, "used", 1.0f);
        set (slot, "freq", freq);
        set (slot, "gain", gain);
        set (slot, "shape", (float) shape);
        set (slot, "foldMode", (float) foldMode);
    }
    void select (std::initializer_list<int> slots)
    {
        Selection s;
        for (int b : slots)
            s.selected[(size_t) b] = true;
        // The first listed slot becomes the anchor, so the list must not be empty.
        s.anchor = *slots.begin();
        h.content().getDisplay().setSelection (s);
    }
    // Clicks the custom range open, types `text` over what it shows and presses Return.
    void type (const juce::String& text)
    {
        // The first click opens the entry; an ASSERT failure here returns from this helper only,
        // so the calling test still runs its own checks.
        h.click (bar.customRange);
        auto* entry = bar.customRange.getEntry();
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry->isOpen());
        entry->getTextEditor().setText (text);
        // The text editor hands Return and Escape on as messages.
        entry->getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Pumping lets the posted Return reach the entry before its state is read.
        h.pump (20);
        // Rejected text keeps the entry open; Escape then closes it without writing, so every case
        // ends closed and the range parameter shows whether the text was taken.
        if (entry->isOpen())
        {
            entry->getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            h.pump (20);
        }
        EXPECT_FALSE (entry->isOpen());
    }
};
} // namespace

TEST_F (BarFixture, TitleAndControlsWriteToEverySelectedBand)
{
    band (0, 1000, 3);
    band (4, 2000, 3);
    band (9, 3000, 3);
    // Slot 4 is the anchor; every control below writes to all three bands.
    select ({ 4, 0, 9 });
    ASSERT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.title.getText(), "3 BANDS");

    // Choosing notch through the box also zeroes the gain of each selected band.
    bar.shapeBox.setSelectedId (notch + 1, juce::sendNotificationSync);
    for (int b : { 0, 4, 9 })
    {
        EXPECT_EQ (value (b, "shape"), (float) notch);
        EXPECT_EQ (value (b, "gain"), 0.0f);
    }
    set (0, "aux2", 0.6f);
    // Runaway res resets aux2 on every selected band, band 0's 0.6 included.
    bar.shapeBox.setSelectedId (runawayRes + 1, juce::sendNotificationSync);
    for (int b : { 0, 4, 9 })
        EXPECT_EQ (value (b, "aux2"), 0.0f);
    // The check reads band 9, a non-anchor band, to show the mode reached all selected bands.
    bar.modeBox.setSelectedId (3, juce::sendNotificationSync); // FFT
    EXPECT_EQ (value (9, "foldMode"), 3.0f);
    // One click sets parallel on band 0, which is selected but not the anchor.
    h.click (bar.parallelSwitch);
    EXPECT_EQ (value (0, "parallel"), 1.0f);
}

TEST_F (BarFixture, SyncShowsTheBandWithoutEverWritingIt)
{
    band (0, 1000, 0, bell, 1);
    set (0, "range", 3.0f);
    band (1, 1000, 0, bell, 4);
    set (1, "range", 4.0f);
    band (2, 1000, 0, bell, 2);
    select ({ 0 });

    HostWatch watch;
    h.processor.addListener (&watch);
    const struct
    {
        int slot;
        const char* rangeText;
        const char* modeText;
    } cases[] = { { 0, "+/- 200 Hz", "Freq Shift" }, { 1, "Disperse", "Transient" }, { 2, "0.15 cyc/s", "Shep" } };
    // This write happens after the listener is added, so the counter is zeroed before any sync
    // runs.
    set (2, "range", 1.0f);
    watch.changes = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        // Selects each slot alone through the bar's own selection model.
        bar.selection.selectOnly (c.slot);
        // Syncs three times per band, so a write on a later tick would also be counted.
        for (int tick = 0; tick < 3; ++tick)
            bar.syncFromAnchor();
        EXPECT_EQ (bar.rangeBox.getText(), c.rangeText);
        EXPECT_EQ (bar.modeBox.getText(), c.modeText);
    }
    // The last case is Shep: the box shows its name but selects no item.
    EXPECT_EQ (bar.modeBox.getSelectedId(), 0); // Shep: named, not a pickable item
    h.processor.removeListener (&watch);
    EXPECT_EQ (watch.changes, 0);
    EXPECT_EQ (value (0, "range"), 3.0f);
    EXPECT_EQ (value (1, "range"), 4.0f);
}

TEST_F (BarFixture, CustomRangeEntry)
{
    // Typed in the fold mode's unit (a bare number counts in it), clamped to what the mode takes;
    // text that does not read as a range, or names another unit, leaves the range as it was (7).
    const struct
    {
        int mode;
        const char* text;
        const char* param;
        float expected;
    } cases[] = { { 0, "5000", "rangeMs", 1000 },   { 1, "5000", "rangeHz", 2000 },    { 3, "5000", "rangeHz", 5000 },
                  { 0, "0", "rangeMs", 1 },         { 0, "abc", "rangeMs", 7 },        { 2, "0.5", "rangeHz", 50 },
                  { 0, "", "rangeMs", 7 },          { 0, "..", "rangeMs", 7 },         { 0, "1e5", "rangeMs", 7 },
                  { 1, "0.0000001", "rangeHz", 1 }, { 0, "12.5", "rangeMs", 12.5f },   { 0, "0.25 s", "rangeMs", 250 },
                  { 0, "40ms", "rangeMs", 40 },     { 0, "12 Hz", "rangeMs", 7 },      { 1, "1.5k", "rangeHz", 1500 },
                  { 1, "120 Hz", "rangeHz", 120 },  { 2, "0.4 c/s", "rangeHz", 40 },   { 3, "3000 smp", "rangeHz", 3000 },
                  { 3, "2k", "rangeHz", 7 } };
    // Each case seeds the mode's custom range parameter with 7, so an unchanged 7 marks refused
    // text; in mode 0, 5000 ms clamps to 1000 and 0 rises to 1; in mode 1, 5000 Hz clamps to 2000,
    // while mode 3 keeps it; Shep stores c/s times 100, so 0.5 becomes 50 and 0.4 c/s 40; units
    // convert, 0.25 s giving 250 ms and 1.5k giving 1500 Hz; 12 Hz in mode 0 and 2k in mode 3 are
    // refused.
    band (0, 1000, 0);
    select ({ 0 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + c.text);
        set (0, "foldMode", (float) c.mode);
        set (0, "range", 4.0f);
        set (0, c.param, 7.0f);
        bar.syncFromAnchor();
        type (c.text);
        EXPECT_NEAR (value (0, c.param), c.expected, 0.05f);
    }

    // The range shows its unit, and the entry opens on that text.
    set (0, "foldMode", 0.0f);
    set (0, "rangeMs", 33.0f);
    bar.syncFromAnchor();
    ASSERT_TRUE (bar.customRange.isVisible());
    EXPECT_EQ (bar.customRange.getText(), "33 ms");
    h.click (bar.customRange);
    ASSERT_TRUE (bar.customRange.isEntryOpen());
    auto& entry = *bar.customRange.getEntry();
    EXPECT_EQ (entry.getTextEditor().getText(), "33 ms");
    // "33 ms" is five characters, so the whole text is highlighted.
    EXPECT_TRUE (entry.getTextEditor().getHighlightedRegion().getLength() == 5); // selected: typing replaces it

    // What does not read as a range stays open in the warning colour; Escape leaves the band alone.
    entry.getTextEditor().setText ("12 parsecs");
    entry.pressReturn();
    EXPECT_TRUE (entry.isOpen());
    EXPECT_TRUE (entry.showsInvalid());
    entry.pressEscape();
    EXPECT_FALSE (entry.isOpen());
    EXPECT_EQ (value (0, "rangeMs"), 33.0f);

    // A click elsewhere commits what reads as a range.
    h.click (bar.customRange);
    entry.getTextEditor().setText ("48.5");
    entry.clickedElsewhere();
    EXPECT_FALSE (entry.isOpen());
    EXPECT_NEAR (value (0, "rangeMs"), 48.5f, 0.05f);

    // Shep shows cycles per second, the other modes their own units.
    set (0, "foldMode", 2.0f);
    set (0, "rangeHz", 50.0f);
    bar.syncFromAnchor();
    EXPECT_EQ (bar.customRange.getText(), "0.5 c/s");
    set (0, "foldMode", 1.0f);
    set (0, "rangeHz", 120.0f);
    bar.syncFromAnchor();
    EXPECT_EQ (bar.customRange.getText(), "120 Hz");
}

TEST_F (BarFixture, Warnings)
{
    band (0, 1000, 0);
    select ({ 0 });
    const struct
    {
        int mode, range;
        float zeroLat;
        const char* startsWith;
    } cases[] = { { 3, 3, 0, "FFT > 2048: HIGH LATENCY" }, { 3, 1, 0, "FFT MODE: HIGH LATENCY " },
                  { 3, 1, 1, "FFT MODE: HIGH LATENCY " },  { 0, 0, 1, "ZERO-LAT: no prelay" },
                  { 0, 3, 0, "HIGH LATENCY: " },           { 0, 2, 0, "" } };
    // Fold mode 3 always warns, of a size over 2048 at range 3 and with the latency in ms at range
    // 1, with zeroLat on or off; mode 0 warns of no prelay with zeroLat at range 0, of high
    // latency at range 3, and not at all at range 2.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.startsWith);
        set (0, "foldMode", (float) c.mode);
        set (0, "range", (float) c.range);
        // zeroLat is a global parameter, set in every case so that one case's value does not carry
        // into the next.
        h.setParam ("zeroLat", c.zeroLat);
        bar.syncFromAnchor();
        const auto text = bar.warning.getText();
        EXPECT_TRUE (text.startsWith (c.startsWith)) << text;
        // An empty expected prefix means no warning at all.
        if (*c.startsWith == 0)
        {
            EXPECT_TRUE (text.isEmpty());
        }
        else if (juce::String (c.startsWith).contains ("LATENCY "))
        {
            // Only prefixes ending in "LATENCY " with its space are followed by a millisecond
            // figure; the FFT > 2048 text is checked by its prefix alone.
            EXPECT_TRUE (text.endsWith (" ms"));
        }
    }
}

TEST_F (BarFixture, EngineSwitch)
{
    band (0, 1000, 0);
    select ({ 0 });
    set (0, "smoothFold", 1.0f);

    // With the bands serial, the switch still names the engine, SMOOTH for smoothFold 1, but is
    // disabled and dimmed to 0.4.
    h.setParam ("bandsSerial", 1.0f);
    bar.syncFromAnchor();
    EXPECT_EQ (bar.engineSwitch.getButtonText(), "SMOOTH");
    EXPECT_FALSE (bar.engineSwitch.isEnabled());
    EXPECT_FLOAT_EQ (bar.engineSwitch.getAlpha(), 0.4f);
    h.setParam ("bandsSerial", 0.0f);

    // Captures the question instead of showing it, so the test answers by calling pending with 0
    // for Cancel or 1 to switch.
    std::function<void (int)> pending;
    int asked = 0;
    bar.askSwitchToFir = [&] (std::function<void (int)> answer)
    {
        ++asked;
        pending = std::move (answer);
    };

    // Still band: switches at once.
    bar.syncFromAnchor();
    // With no LFO depth and no modulation assignment the band is still, so the switch flips both
    // ways without asking.
    bar.engineClicked();
    EXPECT_EQ (asked, 0);
    EXPECT_EQ (value (0, "smoothFold"), 0.0f);
    bar.engineClicked(); // FIR back to smooth at once
    EXPECT_EQ (value (0, "smoothFold"), 1.0f);

    // Moving band (its LFO): asks; Cancel keeps it, Great! switches.
    set (0, "lfoDepth", 0.5f);
    // LFO depth 0.5 makes the band move, so smooth to FIR asks; Cancel keeps smoothFold at 1, and
    // the next click asks again because nothing has changed.
    bar.engineClicked();
    ASSERT_EQ (asked, 1);
    pending (0);
    EXPECT_EQ (value (0, "smoothFold"), 1.0f);
    bar.engineClicked();
    pending (1);
    EXPECT_EQ (value (0, "smoothFold"), 0.0f);

    // Moving through a modulation assignment on its frequency: asks too.
    set (0, "lfoDepth", 0.0f);
    set (0, "smoothFold", 1.0f);
    // Depth is back at 0, but a modulation assignment on freq still makes the band move: this is
    // the third question, left unanswered, so smooth stays.
    h.processor.addGrandAssign (0, VarnEQProcessor::bandParamID (0, "freq"), 0.0f);
    bar.engineClicked();
    EXPECT_EQ (asked, 3);
    EXPECT_EQ (value (0, "smoothFold"), 1.0f);
}

TEST (BarLifetime, AnswerAfterTheBarIsGoneDoesNothing)
{
    VarnEQProcessor processor;
    auto* used = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (0, "used"));
    // setValueNotifyingHost takes normalised values, so used and smoothFold are set with 1.0,
    // while the LFO depth is converted from 0.5.
    used->setValueNotifyingHost (1.0f);
    auto* smooth = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (0, "smoothFold"));
    smooth->setValueNotifyingHost (1.0f);
    auto* depth = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (0, "lfoDepth"));
    depth->setValueNotifyingHost (depth->convertTo0to1 (0.5f));

    std::function<void (int)> pending;
    {
        // The bar and its selection live only inside this block; the answer callback is kept
        // beyond it.
        SelectionModel selection;
        const auto skin = varncolours::makeSkin (0);
        BottomBar bar (processor, selection, skin);
        bar.selection.selectOnly (0);
        bar.askSwitchToFir = [&] (std::function<void (int)> answer) { pending = std::move (answer); };
        bar.engineClicked();
    }
    ASSERT_TRUE (pending != nullptr);
    // Answering "switch" after the bar is destroyed must leave smoothFold at 1.
    pending (1);
    EXPECT_EQ (smooth->getValue(), 1.0f);
}

TEST_F (BarFixture, ShapeKnobsAndWidths)
{
    const struct
    {
        int shape;
        int width;
        const char* title;
    } cases[] = { { bell, 708, nullptr }, { ripple, 820, "RIPPLE" }, { flatBell, 898, "FLAT BELL" },
                  { runawayRes, 744, "RUNAWAY RES" }, { brownian, 744, "BROWNIAN" } }; // no feedback or engine columns
    band (0, 1000, 0);
    select ({ 0 });
    // The bar's width follows the shape: 708 for bell, 820 for ripple, 898 for flat bell and 744
    // for runaway res and brownian; in each case it sits 104 px above the display's bottom.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        set (0, "shape", (float) c.shape);
        bar.syncFromAnchor();
        h.content().layoutFloatingBar();
        EXPECT_EQ (bar.getWidth(), c.width);
        EXPECT_EQ (bar.getY(), h.content().getDisplay().getBottom() - 104);
        EXPECT_TRUE (h.content().getDisplay().getBounds().contains (bar.getBounds()));
        if (c.title != nullptr)
        {
            EXPECT_EQ (bar.shapeTitle.getText(), c.title);
            // The title fits inside the bar.
            EXPECT_LE (bar.shapeTitle.getRight(), bar.getWidth());
            // The title label is at least as wide as its text in its font, so nothing is cut off.
            EXPECT_GE (bar.shapeTitle.getWidth(), bar.shapeTitle.getFont().getStringWidth (c.title));
        }
    }
    // Mixed selection: the slope knob only moves bands of the anchor's shape.
    band (1, 100, 0, flatBell);
    band (2, 1000, 0, runawayRes);
    set (2, "aux2", 0.3f);
    // Band 1 is the anchor; its flat bell shape decides which bands the slope knob moves.
    set (1, "shape", (float) flatBell);
    select ({ 1, 2 });
    bar.aux2Knob.setValue (0.75, juce::sendNotificationSync);
    EXPECT_NEAR (value (1, "aux2"), 0.75f, 1e-6f);
    EXPECT_NEAR (value (2, "aux2"), 0.3f, 1e-6f);
    bar.syncFromAnchor();
    // 0.75 on a flat bell reads as +50 %, as in the panel's text.
    EXPECT_EQ (bar.aux2Value.getText(), "SLOPE +50 %");
}

TEST_F (BarFixture, ReadoutCellsMoveEverySelectedBandWithOneGesturePair)
{
    band (0, 1000, 0);
    band (1, 2000, 0);
    set (0, "q", 1.0f);
    set (1, "q", 2.0f);
    select ({ 0, 1 });
    // Readout cell 2 is the q cell, and the bar places it at cellRect (2).
    auto& q = h.content().getReadoutCell (2);
    ASSERT_TRUE (q.isVisible());
    EXPECT_EQ (q.getParentComponent(), &bar); // the bar owns its cells
    EXPECT_EQ (q.getBounds(), bar.cellRect (2));

    HostWatch watch;
    h.processor.addListener (&watch);
    const auto start = q.getLocalBounds().getCentre().toFloat();
    // Two drag steps still give one begin and one end per selected band: 2 each for the two bands.
    h.press (q, start);
    h.drag (q, start.translated (0, -15));
    h.drag (q, start.translated (0, -30));
    h.release (q, start.translated (0, -30), {}, true);
    h.processor.removeListener (&watch);
    EXPECT_EQ (watch.begins, 2);
    EXPECT_EQ (watch.ends, 2);
    EXPECT_GT (value (0, "q"), 1.0f);
    // q started at 1 and 2, so moving together keeps the ratio at 2.
    EXPECT_NEAR (value (1, "q") / value (0, "q"), 2.0f, 0.01f);

    // Texts by fold mode, and the cells leave with the bar.
    set (0, "foldMode", 3.0f);
    set (0, "time", 0.25f);
    // syncReadoutCells refreshes the cells alone; in fold mode 3, time 0.25 reads 25 %.
    bar.syncReadoutCells();
    auto& t = h.content().getReadoutCell (3);
    EXPECT_EQ (t.getTextFromValue (t.getValue()), "25 %");
    auto& f = h.content().getReadoutCell (0);
    // The frequency cell shows 146.23456 as 146.235 Hz and 2500 as 2.50 kHz.
    EXPECT_EQ (f.getTextFromValue (146.23456), "146.235 Hz");
    EXPECT_EQ (f.getTextFromValue (2500.0), "2.50 kHz");
    // closePanels must hide all four readout cells along with the bar.
    h.content().closePanels();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (h.content().getReadoutCell (i).isVisible());
}

TEST_F (BarFixture, BoxesInUseAreNotOverwritten)
{
    band (0, 1000, 0);
    set (0, "range", 0.0f);
    select ({ 0 });
    bar.syncFromAnchor();
    // Item IDs are index + 1: bell is shape 0 and range index 0 is item 1.
    ASSERT_EQ (bar.shapeBox.getSelectedId(), bell + 1);
    ASSERT_EQ (bar.rangeBox.getSelectedId(), 1);

    // A list that has just closed holds all three boxes; the switches still follow.
    bar.rangeBox.menuHoldUntilMs = juce::Time::getMillisecondCounter() + 1000000;
    set (0, "shape", (float) tilt);
    set (0, "range", 2.0f);
    set (0, "on", 0.0f);
    bar.syncFromAnchor();
    EXPECT_EQ (bar.shapeBox.getSelectedId(), bell + 1);
    EXPECT_EQ (bar.rangeBox.getSelectedId(), 1);
    EXPECT_FALSE (bar.onSwitch.getToggleState());

    // A hold ending now releases the boxes: tilt shows as item tilt + 1 and range index 2 as item
    // 3.
    bar.rangeBox.menuHoldUntilMs = juce::Time::getMillisecondCounter();
    bar.syncFromAnchor();
    EXPECT_EQ (bar.shapeBox.getSelectedId(), tilt + 1);
    EXPECT_EQ (bar.rangeBox.getSelectedId(), 3);
}

TEST_F (BarFixture, TheBarPacksTheColumnsItsBandShowsWithoutHoles)
{
    // Shapes that hide the feedback and engine columns, or show no, one or two knobs of their own.
    for (int shape : { bell, runawayRes, brownian, flatBell, ripple, notch, lowCut })
    {
        SCOPED_TRACE (shape);
        band (0, 1000, 3, shape);
        select ({ 0 });
        bar.syncFromAnchor();
        h.content().runFrame();

        // Collects the horizontal extent of every visible child wider than zero.
        std::vector<juce::Range<int>> spans;
        for (auto* child : bar.getChildren())
            if (child->isVisible() && child->getWidth() > 0)
                spans.push_back (child->getBounds().getHorizontalRange());
        std::sort (spans.begin(), spans.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        // reach is the furthest right edge so far; starting it at the first span's end makes the
        // first gap negative, so that gap never counts. With spans 0-50 and 60-100, the gap is 10
        // and reach ends at 100.
        int reach = spans.front().getEnd(), widestGap = 0;
        for (const auto& span : spans)
        {
            widestGap = std::max (widestGap, span.getStart() - reach);
            reach = std::max (reach, span.getEnd());
        }
        // No hole of 40 px or more, the last column within 8 px of the right edge, and less than
        // 60 px of empty space at the end.
        EXPECT_LT (widestGap, 40);
        EXPECT_LE (reach, bar.getWidth() - 8);
        EXPECT_GT (reach, bar.getWidth() - 60) << "no empty end";
    }
}
