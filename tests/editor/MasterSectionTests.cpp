/*
 * Drives the master section through EditorHarness, which looks up child components by id, sends
 * mouse events to them and reads or sets processor parameters. Each test gets a fresh harness from
 * MasterFixture. The tests cover the clip button's cycle, SHIFT-drag gain compensation, the
 * double-click and ALT resets, the value and latency labels, when the zero-latency button is
 * enabled, and how the mix lock is stored outside undo. A value set with setParam is read back
 * from a control or label only after master.refresh() or h.pump().
 */
#include "EditorHarness.h"
#include "editor/shell/MasterSection.h"
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
struct MasterFixture : ::testing::Test
{
    EditorHarness h;
    // Members initialise in declaration order, so h must stay above master, which is looked up
    // through it.
    MasterSection& master = h.findAs<MasterSection> ("master");

    juce::Slider& knob (const char* id) { return h.findAs<juce::Slider> (id); }
    juce::TextButton& button (const char* id) { return h.findAs<juce::TextButton> (id); }
    juce::String labelText (const char* id) { return h.findAs<juce::Label> (id).getText(); }

    // Drags a gain knob up by `pixels` (250 pixels sweep the whole range) with the given modifiers.
    void dragUp (juce::Slider& k, float pixels, juce::ModifierKeys mods)
    {
        // The drag starts at the knob's centre. It passes through four evenly spaced points, a
        // quarter of the distance each, and is released at the full distance. At 250 pixels per
        // full sweep, 250/6 pixels is a sixth of the range, which the tests expect to be 4 dB.
        const auto start = k.getLocalBounds().getCentre().toFloat();
        h.press (k, start, mods);
        for (int step = 1; step <= 4; ++step)
            h.drag (k, start.translated (0.0f, -pixels * (float) step / 4.0f), mods);
        h.release (k, start.translated (0.0f, -pixels), mods, true);
        // Lets queued parameter and UI updates run before the caller reads the results.
        h.pump (30);
    }
};
} // namespace

TEST_F (MasterFixture, ClipperCyclesOffSoftHardOff)
{
    // Row 0 is the state before any click. Each later row is the state after one more click, so
    // the button goes off, soft, hard, then back to off with clipMode returned to 0.
    const struct
    {
        float clipOn, clipMode;
        const char* text;
    } steps[] = { { 0, 0, "CLIP" }, { 1, 0, "SOFT" }, { 1, 1, "HARD" }, { 0, 0, "CLIP" } };

    auto& clip = button ("clip");
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE (i);
        // No click for the first row, so the default state itself is checked.
        if (i > 0)
            h.click (clip);
        EXPECT_EQ (h.param ("clipOn"), steps[i].clipOn);
        EXPECT_EQ (h.param ("clipMode"), steps[i].clipMode);
        EXPECT_EQ (clip.getButtonText(), steps[i].text);
        // The button is lit whenever the clipper is on, whatever its mode.
        EXPECT_EQ (clip.getToggleState(), steps[i].clipOn > 0.5f);
    }
}

TEST_F (MasterFixture, ShiftDragOnAGainKnobCompensatesWithTheOther)
{
    // A SHIFT drag is also every knob's fine drag: it goes a tenth as far per pixel.
    const float fine = 1.0f / (float) ValueSlider::kFineRatio;
    dragUp (knob ("masterIn"), 250.0f / 6.0f * fine, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (h.param ("inGain"), 4.0f, 0.011f);
    // After the drag inGain is +4 dB and outGain has moved the opposite way, so their sum stays
    // zero.
    EXPECT_NEAR (h.param ("outGain"), -h.param ("inGain"), 1e-4f);

    // And the other way round, from where the knobs are now.
    dragUp (knob ("masterOut"), 250.0f / 12.0f * fine, juce::ModifierKeys::shiftModifier);
    // outGain starts at -4 dB from the first drag. Going up 2 dB brings it to -2 dB, and inGain
    // follows down from +4 to +2, so the sum stays zero.
    EXPECT_NEAR (h.param ("outGain"), -2.0f, 0.011f);
    EXPECT_NEAR (h.param ("inGain"), 2.0f, 0.011f);
}

TEST_F (MasterFixture, OnlyAShiftDragOnTheKnobItselfMovesTheOtherGain)
{
    dragUp (knob ("masterIn"), 250.0f / 6.0f, {});
    EXPECT_NEAR (h.param ("inGain"), 4.0f, 0.011f);
    // Without SHIFT, only the dragged knob's parameter changes.
    EXPECT_EQ (h.param ("outGain"), 0.0f);

    // Host automation while SHIFT happens to be held.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
    h.setParam ("inGain", -6.0f);
    h.pump (30);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (knob ("masterIn").getValue(), -6.0);
    // A change that does not come from a drag on the knob leaves the other gain alone, even with
    // SHIFT held.
    EXPECT_EQ (h.param ("outGain"), 0.0f);
}

TEST_F (MasterFixture, DoubleClickReturnsKnobsToTheirHomeValues)
{
    h.setParam ("mix", 37.0f);
    h.setParam ("inGain", 3.0f);
    h.doubleClick (knob ("masterMix"));
    h.doubleClick (knob ("masterIn"));
    // The home values are 100 for mix and 0 dB for a gain.
    EXPECT_EQ (h.param ("mix"), 100.0f);
    EXPECT_EQ (h.param ("inGain"), 0.0f);

    h.setParam ("outGain", -5.0f);
    // An ALT press and release resets the knob as well, with no double-click.
    h.press (knob ("masterOut"), juce::ModifierKeys::altModifier);
    h.release (knob ("masterOut"), juce::ModifierKeys::altModifier);
    EXPECT_EQ (h.param ("outGain"), 0.0f);
}

TEST_F (MasterFixture, ValueLabelsAndLatencyReadout)
{
    double latency = 23.2;
    // The lambda captures latency by reference, so changing the local and calling refresh() shows
    // the new value.
    master.latencyMs = [&] { return latency; };
    h.setParam ("mix", 99.9f);
    h.setParam ("outGain", -3.26f);
    master.refresh();
    EXPECT_EQ (labelText ("latency"), "LATENCY 23.20 ms");
    // 23.2 ms shows in the warning colour and 10.0 ms in the dim colour.
    EXPECT_EQ (h.find ("latency").findColour (juce::Label::textColourId), h.content().getSkin().chromeWarn);

    latency = 10.0;
    master.refresh();
    EXPECT_EQ (labelText ("latency"), "LATENCY 10.00 ms");
    EXPECT_EQ (h.find ("latency").findColour (juce::Label::textColourId), h.content().getSkin().chromeDim);

    h.setParam ("zeroLat", 1.0f);
    master.refresh();
    // With zero latency on, this text replaces the millisecond readout and uses the warning colour
    // again.
    EXPECT_EQ (labelText ("latency"), "ZERO LATENCY");
    EXPECT_EQ (h.find ("latency").findColour (juce::Label::textColourId), h.content().getSkin().chromeWarn);

    // 99.9 shows as 99, so the mix label drops the fraction instead of rounding. -3.26 dB shows
    // with one decimal as -3.3. The untouched inGain reads 0.0.
    EXPECT_EQ (labelText ("mixLabel"), "MIX 99 %");
    EXPECT_EQ (labelText ("outLabel"), "OUT -3.3 dB");
    EXPECT_EQ (labelText ("inLabel"), "IN 0.0 dB");
}

TEST_F (MasterFixture, ZeroLatencyCanAlwaysBeSwitchedOffButNotOnWhileAnFftBandPlays)
{
    // A used band folding in FFT mode, as the control tick sees it.
    h.setParam ("b0_used", 1.0f);
    h.setParam ("b0_foldMode", 3.0f);
    // One offline control tick makes the processor register that band 0 folds in FFT mode.
    h.processor.runOfflineTick (0.0, 0);
    ASSERT_TRUE (h.processor.isFftFoldInUse());

    auto& zeroLat = button ("zeroLat");
    master.refresh();
    EXPECT_FALSE (zeroLat.isEnabled());
    // A disabled button is drawn at 0.4 alpha.
    EXPECT_NEAR (zeroLat.getAlpha(), 0.4f, 0.001f);

    h.setParam ("zeroLat", 1.0f);
    master.refresh();
    // Once zero latency is on, the button is enabled so the user can turn it off, even with the
    // FFT band still playing.
    EXPECT_TRUE (zeroLat.isEnabled());
    h.click (zeroLat);
    EXPECT_EQ (h.param ("zeroLat"), 0.0f);
}

TEST_F (MasterFixture, MixLockIsStoredWithoutUndo)
{
    // Pumping first lets pending updates settle, so the undo history cleared next has nothing left
    // to pick up.
    h.pump (100);
    h.processor.getUndoManager().clearUndoHistory();
    auto& lock = button ("mixLock");
    h.click (lock);
    EXPECT_TRUE (lock.getToggleState());
    // The lock is a property on the state's root tree, read here as an int.
    EXPECT_EQ ((int) h.root()["mixLock"], 1);
    h.click (lock);
    EXPECT_EQ ((int) h.root()["mixLock"], 0);
    EXPECT_FALSE (h.processor.getUndoManager().canUndo());

    // A second harness seeds its state with the string "1" before the editor is built, and the
    // button comes up already toggled on.
    EditorHarness locked ([] (juce::ValueTree& root) { root.setProperty ("mixLock", "1", nullptr); });
    EXPECT_TRUE (locked.findAs<juce::TextButton> ("mixLock").getToggleState());
}
