// Setting values finely and exactly: the shared parser of typed values (every kind of unit, named
// values, what it refuses), SHIFT drags on every knob and cell of the editor, and the typed entry:
// how it opens, what Return, Escape and a click elsewhere do, one undo step with the host's gesture,
// clamping, and the value a macro knob shows while it is dragged.
#include "editor/EditorHarness.h"
#include "editor/OnScreenEditor.h"
#include "editor/bands/BandFormats.h"
#include "editor/look/ValueControls.h"
#include "editor/look/ValueText.h"
#include "editor/look/VarnLNF.h"
#include "support/AssignRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

using varneq::test::EditorHarness;
namespace vt = varneq::valuetext;
namespace bf = varneq::bandformats;
namespace vp = varneq::params;

namespace
{
// The Unicode minus sign, as a keyboard layout or a copied value gives it.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");

struct Case
{
    juce::String text;
    double value; // NAN: refused
};

void expectReads (const vt::Format& format, std::initializer_list<Case> cases, const char* what)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (what) + ": \"" + c.text + "\"");
        const auto parsed = vt::parse (c.text, format);
        if (std::isnan (c.value))
            EXPECT_FALSE (parsed.has_value()) << *parsed;
        else
        {
            ASSERT_TRUE (parsed.has_value());
            EXPECT_NEAR (*parsed, c.value, 1.0e-9 + std::abs (c.value) * 1.0e-9);
        }
    }
}

constexpr double refused = std::numeric_limits<double>::quiet_NaN();

// Counts host notifications per parameter index.
struct HostWatch : juce::AudioProcessorListener
{
    std::map<int, int> changes, begins, ends;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { ++changes[i]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begins[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ends[i]; }
};
} // namespace

//==================================================================================================
// The parser

TEST (ValueText, HertzTakeKilohertzInEveryCommonSpelling)
{
    expectReads (vt::forBand (vp::freq),
                 { { "2.5k", 2500 }, { "2k5", 2500 }, { "2.5 kHz", 2500 }, { "2.5KHZ", 2500 }, { " 2,5 k ", 2500 },
                   { "70", 70 }, { "70 Hz", 70 }, { "70hz", 70 }, { ".5k", 500 }, { "1,000.5 Hz", 1000.5 },
                   { "12k", 12000 }, { "2k5 Hz", 2500 }, { "-12.5 Hz", -12.5 }, { minus + "12.5 Hz", -12.5 },
                   { "", refused }, { "k", refused }, { "abc", refused }, { "2.5 dB", refused }, { "2.5 ms", refused },
                   { "2.5kk", refused }, { "1e3", refused }, { "--3", refused }, { "2k5k", refused }, { "3 4", 34 } },
                 "Hz");
}

TEST (ValueText, DecibelsTakeBothMinusSigns)
{
    expectReads (vt::forBand (vp::gain),
                 { { "-3 dB", -3 }, { minus + "3 dB", -3 }, { minus + "3", -3 }, { "+4.5", 4.5 }, { "4.5db", 4.5 },
                   { "0", 0 }, { juce::String::fromUTF8 ("\xe2\x80\x93") + "6 dB", -6 }, { "-0.25 dB", -0.25 },
                   { "3 Hz", refused }, { "dB", refused }, { "-", refused }, { "3 dBu", refused }, { "3%", refused } },
                 "dB");
    expectReads (vt::forGlobal (vp::Global::outGain), { { minus + "4.5 dB", -4.5 }, { "12", 12 } }, "out dB");
}

TEST (ValueText, MillisecondsTakeSeconds)
{
    expectReads (bf::foldTime (vp::foldTime),
                 { { "12 ms", 12 }, { "12", 12 }, { "+1.25 ms", 1.25 }, { minus + "2 ms", -2 }, { "0.004 s", 4 },
                   { "12 Hz", refused }, { "ms", refused } },
                 "fold ms");
    // An envelope time is held in seconds and read in milliseconds.
    expectReads (vt::secondsInMilliseconds(), { { "30 ms", 0.03 }, { "0.4 s", 0.4 }, { "250", 0.25 }, { "1.5s", 1.5 } }, "s");
}

TEST (ValueText, PercentagesOfWhatAKnobHolds)
{
    expectReads (vt::forBand (vp::fb), { { "50%", 0.5 }, { "50 %", 0.5 }, { "50", 0.5 }, { "12.5%", 0.125 }, { "50 dB", refused } }, "fb");
    expectReads (vt::forGlobal (vp::Global::mix), { { "75%", 75 }, { "99.9", 99.9 } }, "mix");
    expectReads (vt::forGlobal (vp::Global::macro2), { { "42 %", 0.42 }, { "100", 1.0 } }, "macro");
    expectReads (bf::foldTime (vp::foldFft), { { "25 %", 0.25 }, { "-40%", -0.4 } }, "FFT fold");
}

TEST (ValueText, PlainNumbersAndTheShapeRowsUnits)
{
    expectReads (vt::forBand (vp::q), { { "1.4", 1.4 }, { ".7", 0.7 }, { "1.4 Hz", refused }, { "Q", refused } }, "Q");
    expectReads (bf::foldTime (vp::foldShep), { { "0.15 c/s", 0.15 }, { "0.4 cyc/s", 0.4 }, { "+0.2", 0.2 } }, "Shep");
    expectReads (bf::foldTime (vp::foldFreqShift), { { minus + "12.5 Hz", -12.5 }, { "0.1k", 100 } }, "shift");
    expectReads (bf::aux (vp::ripple, vp::aux1), { { "3.5", 0.5 }, { "1", 0.0 } }, "rings");
    expectReads (bf::aux (vp::brownian, vp::aux1), { { "2 oct", 0.5 }, { "1", 0.25 }, { "2 Hz", refused } }, "wander");
    expectReads (bf::aux (vp::brownian, vp::aux2), { { "1 Hz", std::log (20.0) / std::log (400.0) }, { "-1 Hz", refused } }, "rate");
    expectReads (bf::aux (vp::runawayRes, vp::aux1), { { "1", 0.5 }, { "10", 1.0 } }, "bite");
    expectReads (bf::aux (vp::runawayRes, vp::aux2), { { "85 %", 0.85 } }, "pain");
    // A cut's slope is one of the slopes it has: the nearest.
    expectReads (bf::aux (vp::lowCut, vp::aux2), { { "24 dB/oct", 0.375 }, { "48", 0.75 }, { "20 dB", 0.25 }, { "96dB/oct", 1.0 } },
                 "slope");
}

TEST (ValueText, NamedValues)
{
    expectReads (bf::aux (vp::flatBell, vp::aux2),
                 { { "classic", 0.5 }, { "CLASSIC", 0.5 }, { " Classic ", 0.5 }, { "+50 %", 0.75 }, { "-60%", 0.2 } }, "slope");
    vt::Format divisions;
    for (const char* name : { "8/1", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128" })
        divisions.names.push_back ({ name, (double) divisions.names.size() });
    divisions.namesOnly = true;
    expectReads (divisions, { { "1/8", 6 }, { "1 / 16", 7 }, { "8/1", 0 }, { "2 Hz", refused }, { "6", refused } }, "sync");
    // Choice parameters read their labels.
    expectReads (vt::forBand (vp::shape), { { "notch", 10 }, { "Low Cut", 8 } }, "shape");
}

TEST (ValueText, WhatTheEntryShowsReadsBack)
{
    const struct
    {
        vt::Format format;
        double value;
        const char* text;
    } cases[] = { { vt::forBand (vp::freq), 1234.0, "1.23 kHz" },   { vt::forBand (vp::freq), 70.0, "70.0 Hz" },
                  { vt::forBand (vp::gain), -3.0, "-3.0 dB" },       { vt::forGlobal (vp::Global::macro1), 0.42, "42 %" },
                  { vt::secondsInMilliseconds(), 0.03, "30.0 ms" },  { vt::secondsInMilliseconds(), 1.5, "1.50 s" },
                  { bf::aux (vp::flatBell, vp::aux2), 0.5, "classic" }, { bf::aux (vp::lowCut, vp::aux2), 0.375, "24 dB/oct" },
                  { vt::forGlobal (vp::Global::mix), 99.5, "99.5 %" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (vt::show (c.value, c.format), c.text);
        const auto back = vt::parse (vt::show (c.value, c.format), c.format);
        ASSERT_TRUE (back.has_value()) << c.text;
        EXPECT_NEAR (*back, c.value, std::abs (c.value) * 0.01) << c.text;
    }
    EXPECT_EQ (vt::unitHint (vt::forBand (vp::freq)), juce::String::fromUTF8 ("Hz \xc2\xb7 kHz"));
}

//==================================================================================================
// The editor's knobs and cells

namespace
{
struct ValueFixture : ::testing::Test
{
    EditorHarness h;
    const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };

    ValueFixture()
    {
        h.editor->setSize (1080, 705);
        // One Brownian band, selected, so that both shape knobs show; a modulation row for the matrix.
        h.setBandParam (0, "used", 1.0f);
        h.setBandParam (0, "freq", 1000.0f);
        h.setBandParam (0, "gain", 6.0f);
        h.setBandParam (0, "shape", (float) vp::brownian);
        Selection s;
        s.selected[0] = true;
        s.anchor = 0;
        h.content().getDisplay().setSelection (s);
        h.content().runFrame();
    }

    ValueSlider& slider (const juce::String& id) { return h.findAs<ValueSlider> (id); }

    // A vertical drag of `pixels` upwards from the slider's centre, with `mods` held throughout.
    void dragUp (ValueSlider& s, float pixels, juce::ModifierKeys mods)
    {
        const auto c = s.getLocalBounds().getCentre().toFloat();
        h.press (s, c, mods);
        h.drag (s, c.translated (0.0f, -pixels * 0.5f), mods);
        h.drag (s, c.translated (0.0f, -pixels), mods);
        h.release (s, c.translated (0.0f, -pixels), mods, true);
    }

    void shiftDoubleClick (juce::Component& c)
    {
        h.click (c, shift);
        h.press (c, shift, 2);
        h.release (c, shift);
    }

    // Types `text` into the slider's open entry and presses Return (the key goes on as a message).
    void typeAndReturn (ValueSlider& s, const juce::String& text)
    {
        ASSERT_TRUE (s.isEntryOpen());
        s.getEntry()->getTextEditor().setText (text);
        s.getEntry()->getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        h.pump (20);
    }

    int indexOf (const char* id) { return h.processor.getParameterState().getParameter (id)->getParameterIndex(); }
};
} // namespace

TEST_F (ValueFixture, AShiftDragMovesATenthAsFarOnEveryKnobAndCell)
{
    h.processor.editGrandAssigns().replaceAll ({ varneq::test::row (0, "mix", 0.1f) });
    h.processor.writeGrandToState (nullptr);
    h.content().openMatrix();
    auto& matrix = h.content().getMatrix();
    ASSERT_GE (matrix.getNumRows(), 1);

    std::vector<std::pair<juce::String, ValueSlider*>> widgets;
    for (const char* id : { "panelFreq", "panelGain", "panelQ", "panelTime", "panelAux1", "panelAux2", "cellFreq", "cellGain",
                            "cellQ", "cellTime", "barAux1", "barAux2", "masterIn", "masterOut", "masterMix", "macroKnob1",
                            "lfoRate", "envAttack", "envRelease" })
        widgets.push_back ({ id, &slider (id) });
    widgets.push_back ({ "matrix depth", &matrix.getRow (0).depthCell });
    // The feedback knobs show in Time mode for shapes other than Brownian; the drag does not care.
    widgets.push_back ({ "panelFb", &slider ("panelFb") });
    widgets.push_back ({ "barFb", &slider ("barFb") });

    for (const auto& [name, s] : widgets)
    {
        SCOPED_TRACE (name);
        const auto start = s->proportionOfLengthToValue (0.3);
        const auto moved = [&] (juce::ModifierKeys mods)
        {
            s->setValue (start, juce::sendNotificationSync);
            const double before = s->valueToProportionOfLength (s->getValue());
            dragUp (*s, 30.0f, mods);
            return s->valueToProportionOfLength (s->getValue()) - before;
        };
        const double plain = moved ({}), fine = moved (shift);
        EXPECT_GT (plain, 0.05);
        EXPECT_NEAR (fine / plain, ValueSlider::kFineRatio, 0.02);
    }
}

TEST_F (ValueFixture, ShiftTakesEffectMidDragWithoutAJump)
{
    auto& s = slider ("panelGain");
    s.setValue (0.0, juce::sendNotificationSync);
    const auto c = s.getLocalBounds().getCentre().toFloat();
    h.press (s, c);
    h.drag (s, c.translated (0.0f, -12.0f));
    const double plain = s.getValue(); // 12 of the 120 px of the full 60 dB
    EXPECT_NEAR (plain, 6.0, 0.02);
    h.drag (s, c.translated (0.0f, -12.0f), shift);
    EXPECT_NEAR (s.getValue(), plain, 0.011);
    h.drag (s, c.translated (0.0f, -24.0f), shift);
    EXPECT_NEAR (s.getValue(), plain + 0.6, 0.02);
    h.release (s, c.translated (0.0f, -24.0f), shift, true);
}

TEST_F (ValueFixture, TheShiftWheelStepsFinely)
{
    auto& s = slider ("panelQ");
    const auto wheel = [&] (juce::ModifierKeys mods)
    {
        s.setValue (1.0, juce::sendNotificationSync);
        const double before = s.valueToProportionOfLength (s.getValue());
        juce::MouseWheelDetails details {};
        details.deltaY = 0.2f;
        juce::ModifierKeys::currentModifiers = mods;
        // A distinct time for each event: the slider skips a wheel event it has seen.
        const auto when = juce::Time::getCurrentTime() + juce::RelativeTime::seconds (mods.isShiftDown() ? 1.0 : 2.0);
        s.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 1.0f, 0.0f, 0.0f,
                                            0.0f, 0.0f, &s, &s, when, {}, when, 1, false),
                          details);
        juce::ModifierKeys::currentModifiers = {};
        return s.valueToProportionOfLength (s.getValue()) - before;
    };
    const double plain = wheel ({}), fine = wheel (shift);
    EXPECT_GT (plain, 0.0);
    EXPECT_NEAR (fine / plain, ValueSlider::kFineRatio, 0.01);
}

TEST_F (ValueFixture, DoubleClickTypesWhereItResetsNothingAndShiftDoubleClickTypesEverywhere)
{
    // The band panel's cells return to no default: a double-click opens the entry on the value's text.
    auto& freq = slider ("panelFreq");
    h.doubleClick (freq);
    ASSERT_TRUE (freq.isEntryOpen());
    EXPECT_EQ (freq.getEntry()->getTextEditor().getText(), freq.getTextFromValue (freq.getValue())); // "1000 Hz"
    EXPECT_EQ (freq.getEntry()->getParentComponent(), &h.content()); // above the panels, not inside one
    EXPECT_NE (dynamic_cast<VarnLNF*> (&freq.getEntry()->getLookAndFeel()), nullptr);
    typeAndReturn (freq, "2k5");
    EXPECT_FALSE (freq.isEntryOpen());
    EXPECT_NEAR (h.bandParam (0, "freq"), 2500.0f, 0.5f);

    // The readout cells' double-click still returns to the default; SHIFT + double-click types.
    auto& gain = slider ("cellGain");
    h.doubleClick (gain);
    EXPECT_FALSE (gain.isEntryOpen());
    EXPECT_EQ (h.bandParam (0, "gain"), 0.0f);
    shiftDoubleClick (gain);
    ASSERT_TRUE (gain.isEntryOpen());
    typeAndReturn (gain, minus + "3 dB");
    EXPECT_NEAR (h.bandParam (0, "gain"), -3.0f, 0.001f);

    // The master section and the macros too, each in its unit.
    shiftDoubleClick (slider ("masterMix"));
    typeAndReturn (slider ("masterMix"), "62.5%");
    EXPECT_NEAR (h.param ("mix"), 62.5f, 0.01f);
    shiftDoubleClick (slider ("macroKnob3"));
    EXPECT_EQ (slider ("macroKnob3").getEntry()->getTextEditor().getText(), "0 %");
    typeAndReturn (slider ("macroKnob3"), "40");
    EXPECT_NEAR (h.param ("macro3"), 0.4f, 0.001f);

    // Opening another entry commits the first.
    h.doubleClick (slider ("panelQ"));
    slider ("panelQ").getEntry()->getTextEditor().setText ("2.2");
    h.doubleClick (slider ("panelTime"));
    EXPECT_FALSE (slider ("panelQ").isEntryOpen());
    EXPECT_TRUE (slider ("panelTime").isEntryOpen());
    EXPECT_NEAR (h.bandParam (0, "q"), 2.2f, 0.001f);
    EXPECT_EQ (ValueEntry::current(), slider ("panelTime").getEntry());
}

TEST_F (ValueFixture, ATypedValueIsOneUndoStepWithTheHostsGesture)
{
    for (const auto& [id, param, text, expected] : { std::tuple { "panelGain", "b0_gain", minus + "4.5 dB", -4.5f },
                                                     std::tuple { "masterOut", "outGain", juce::String ("-7 dB"), -7.0f } })
    {
        SCOPED_TRACE (id);
        auto& s = slider (id);
        const float before = h.param (param);
        h.processor.beginUndoStep(); // what was set before lands in the state now, not in the step
        h.processor.getUndoManager().clearUndoHistory();
        HostWatch watch;
        h.processor.addListener (&watch);
        shiftDoubleClick (s);
        typeAndReturn (s, text);
        h.processor.removeListener (&watch);

        EXPECT_NEAR (h.param (param), expected, 0.001f);
        const int index = indexOf (param);
        EXPECT_GE (watch.changes[index], 1); // the host heard the value
        EXPECT_EQ (watch.begins[index], watch.ends[index]);
        EXPECT_GE (watch.begins[index], 1);

        auto& undo = h.processor.getUndoManager();
        ASSERT_TRUE (undo.canUndo());
        ASSERT_TRUE (undo.undo());
        EXPECT_NEAR (h.param (param), before, 0.001f);
        EXPECT_FALSE (undo.canUndo()); // one step
        ASSERT_TRUE (undo.redo());
        EXPECT_NEAR (h.param (param), expected, 0.001f);
    }
}

TEST_F (ValueFixture, EscapeAndBadTextLeaveTheValueAndAClickElsewhereCommits)
{
    auto& gain = slider ("panelGain");
    h.doubleClick (gain);
    gain.getEntry()->getTextEditor().setText ("12 dB");
    gain.getEntry()->getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    h.pump (20);
    EXPECT_FALSE (gain.isEntryOpen());
    EXPECT_EQ (h.bandParam (0, "gain"), 6.0f);

    h.doubleClick (gain);
    typeAndReturn (gain, "loud");
    EXPECT_TRUE (gain.isEntryOpen()); // stays for another try, in the warning colour
    EXPECT_TRUE (gain.getEntry()->showsInvalid());
    EXPECT_EQ (h.bandParam (0, "gain"), 6.0f);
    typeAndReturn (gain, "3 Hz"); // another unit
    EXPECT_TRUE (gain.isEntryOpen());
    EXPECT_EQ (h.bandParam (0, "gain"), 6.0f);

    // A click elsewhere commits what reads as a value, and drops what does not.
    gain.getEntry()->getTextEditor().setText ("-1.5");
    gain.getEntry()->clickedElsewhere();
    EXPECT_FALSE (gain.isEntryOpen());
    EXPECT_NEAR (h.bandParam (0, "gain"), -1.5f, 0.001f);
    h.doubleClick (gain);
    gain.getEntry()->getTextEditor().setText ("quiet");
    gain.getEntry()->clickedElsewhere();
    EXPECT_FALSE (gain.isEntryOpen());
    EXPECT_NEAR (h.bandParam (0, "gain"), -1.5f, 0.001f);
}

TEST_F (ValueFixture, TypedValuesAreClampedToTheRange)
{
    const struct
    {
        const char* id;
        const char* text;
        const char* param;
        float expected;
    } cases[] = { { "panelFreq", "50 kHz", "b0_freq", 20000.0f }, { "panelFreq", "3 Hz", "b0_freq", 20.0f },
                  { "panelGain", "-100 dB", "b0_gain", -30.0f },   { "panelQ", "60", "b0_q", 6.0f },
                  { "masterIn", "+40 dB", "inGain", 12.0f },       { "masterMix", "250%", "mix", 100.0f },
                  { "panelTime", "+80 ms", "b0_time", 20.0f } }; // the fold range (+/- 20 ms)
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        shiftDoubleClick (slider (c.id));
        typeAndReturn (slider (c.id), c.text);
        EXPECT_FALSE (slider (c.id).isEntryOpen());
        EXPECT_NEAR (h.param (c.param), c.expected, 0.01f);
    }
}

TEST_F (ValueFixture, ShapeRowsAndTheLfoTakeTheirOwnUnitsAndNames)
{
    // Brownian: wander in octaves, rate in hertz.
    auto& wander = slider ("panelAux1");
    h.doubleClick (wander);
    EXPECT_EQ (wander.getEntry()->getTextEditor().getText(), wander.getTextFromValue (wander.getValue()));
    typeAndReturn (wander, "3 oct");
    EXPECT_NEAR (h.bandParam (0, "aux1"), 0.75f, 0.001f);
    shiftDoubleClick (slider ("barAux2"));
    typeAndReturn (slider ("barAux2"), "1 Hz");
    EXPECT_NEAR (h.bandParam (0, "aux2"), (float) (std::log (20.0) / std::log (400.0)), 0.001f);

    // A synced LFO rate is a division; a free one hertz.
    auto& lfo = h.processor.getGrandLfo (0);
    lfo.sync.store (7);
    h.content().getModSection().refresh();
    auto& rate = slider ("lfoRate");
    h.doubleClick (rate);
    EXPECT_EQ (rate.getEntry()->getTextEditor().getText(), "1/8");
    typeAndReturn (rate, "3 Hz");
    EXPECT_TRUE (rate.isEntryOpen()); // not a division
    typeAndReturn (rate, "1/4");
    EXPECT_EQ (lfo.sync.load(), 6);
    lfo.sync.store (0);
    h.content().getModSection().refresh();
    h.doubleClick (rate);
    typeAndReturn (rate, "2.5 Hz");
    EXPECT_NEAR (lfo.rate.load(), 2.5f, 0.001f);

    // A follower's times are held in seconds and typed in ms or s.
    h.content().getModSection().selectTab (0, true);
    auto& release = slider ("envRelease");
    h.doubleClick (release);
    typeAndReturn (release, "750 ms");
    EXPECT_NEAR (h.processor.getEnvFollower (0).release.load(), 0.75f, 0.001f);
}

TEST_F (ValueFixture, AKnobWithoutGainTakesNoEntry)
{
    h.setBandParam (0, "shape", (float) vp::notch);
    h.content().getBandPanel().syncFromAnchor();
    auto& gain = slider ("panelGain");
    ASSERT_FALSE (gain.isEnabled());
    h.doubleClick (gain);
    EXPECT_FALSE (gain.isEntryOpen());
}

TEST_F (ValueFixture, TheEntryStaysAboveThePanelsAndClosesWithThem)
{
    auto& q = slider ("panelQ");
    h.doubleClick (q);
    ASSERT_TRUE (q.isEntryOpen());
    auto* entry = q.getEntry();
    for (int i = 0; i < 3; ++i)
        h.content().runFrame();
    auto& content = h.content();
    EXPECT_GT (content.getIndexOfChildComponent (entry), content.getIndexOfChildComponent (&content.getBandPanel()));
    EXPECT_TRUE (entry->getBounds().contains (content.getLocalArea (&q, q.getLocalBounds()).getCentre()));

    // The panel closing (the selection cleared) takes the entry with it, writing nothing.
    entry->getTextEditor().setText ("3");
    content.closePanels();
    h.pump (400); // the fade
    content.getBandPanel().setVisible (false);
    EXPECT_FALSE (q.isEntryOpen());
    EXPECT_NE (h.bandParam (0, "q"), 3.0f);
}

TEST_F (ValueFixture, AMacroKnobShowsItsValueWhileDragged)
{
    auto& knob = slider ("macroKnob2");
    const auto c = knob.getLocalBounds().getCentre().toFloat();
    h.press (knob, c);
    h.drag (knob, c.translated (0.0f, -25.0f));
    auto* bubble = knob.getValueBubble();
    ASSERT_NE (bubble, nullptr);
    EXPECT_TRUE (bubble->isVisible());
    EXPECT_EQ (bubble->getText(), vt::show (knob.getValue(), vt::forGlobal (vp::Global::macro2)));
    EXPECT_TRUE (bubble->getText().endsWith (" %"));
    EXPECT_GT (h.param ("macro2"), 0.0f);
    EXPECT_FALSE (bubble->getBounds().intersects (h.content().getLocalArea (&knob, knob.getLocalBounds()).reduced (4)));
    h.release (knob, c.translated (0.0f, -25.0f), {}, true);
    EXPECT_FALSE (bubble->isVisible());
}

TEST_F (ValueFixture, TooltipsSayHowToMoveFinelyAndType)
{
    EXPECT_TRUE (slider ("cellFreq").getTooltip().startsWith ("Band frequency"));
    EXPECT_TRUE (slider ("cellFreq").getTooltip().contains ("SHIFT + double-click: type"));
    EXPECT_TRUE (slider ("panelFreq").getTooltip().contains ("double-click: type"));
    EXPECT_TRUE (slider ("panelFreq").getTooltip().contains ("SHIFT: fine"));
}

// The whole way a user goes, on a window on the (virtual) screen: JUCE's own mouse handling tells the
// double-click, the keys go to the focused entry, and a press anywhere else commits it.
TEST_F (ValueFixture, OnScreenTheUserTypesAValueAndAClickElsewhereCommitsAnother)
{
    varneq::test::OnScreenEditor screen (h);
    auto& peer = screen.peer();
    juce::int64 time = juce::Time::getMillisecondCounter();
    const auto event = [&] (juce::Component& c, juce::ModifierKeys mods)
    {
        const auto at = h.editor->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
        time += 40;
        // The window reads the keys held from the keyboard's state, as X reports it with each event.
        juce::ModifierKeys::currentModifiers = mods;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, 0.0f, 0.0f, time);
    };
    const auto shiftDown = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const auto doubleClickWithShift = [&] (juce::Component& c)
    {
        event (c, shift);
        for (int click = 0; click < 2; ++click)
        {
            event (c, shiftDown);
            event (c, shift);
        }
        juce::ModifierKeys::currentModifiers = {};
        h.pump (20);
    };

    // SHIFT + double-click on a readout cell types (its plain double-click resets); the keys replace
    // the selected text, Return commits.
    auto& cell = slider ("cellFreq");
    doubleClickWithShift (cell);
    ASSERT_TRUE (cell.isEntryOpen());
    EXPECT_NEAR (h.bandParam (0, "freq"), 1000.0f, 0.5f);
    EXPECT_TRUE (cell.getEntry()->getTextEditor().hasKeyboardFocus (false));
    screen.type ("2k5");
    screen.key (juce::KeyPress (juce::KeyPress::returnKey));
    h.pump (30);
    EXPECT_FALSE (cell.isEntryOpen());
    EXPECT_NEAR (h.bandParam (0, "freq"), 2500.0f, 0.5f);

    // Escape leaves the value.
    auto& gain = slider ("cellGain");
    doubleClickWithShift (gain);
    ASSERT_TRUE (gain.isEntryOpen());
    screen.type ("-9");
    screen.key (juce::KeyPress (juce::KeyPress::escapeKey));
    h.pump (30);
    EXPECT_FALSE (gain.isEntryOpen());
    EXPECT_EQ (h.bandParam (0, "gain"), 6.0f);

    // A press on another control commits what was typed.
    doubleClickWithShift (gain);
    screen.type (minus + "2.5 dB");
    auto& q = slider ("panelQ");
    event (q, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    event (q, {});
    h.pump (20);
    EXPECT_FALSE (gain.isEntryOpen());
    EXPECT_NEAR (h.bandParam (0, "gain"), -2.5f, 0.001f);
}
