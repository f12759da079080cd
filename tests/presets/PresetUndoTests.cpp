// Loading a preset and initialising are each one undo step that brings everything back: the
// parameters, the modulation (assignments and source settings), the preset and macro names and the
// other root properties. Neither clears the undo history, and neither touches the A/B slot that
// does not play.
#include "PluginProcessor.h"
#include "modulation/GrandModState.h"
#include "presets/PresetState.h"
#include "presets/PresetTestFolder.h"
#include "state/EditorState.h"
#include "state/SoundSlots.h"

#include <gtest/gtest.h>

namespace pr = varneq::presets;
namespace es = varneq::editorstate;
using varneq::test::PresetTestFolder;

namespace
{
struct PresetUndo : ::testing::Test
{
    float param (const char* id) { return processor.getParameterState().getRawParameterValue (id)->load(); }
    void setParam (const char* id, float plain)
    {
        auto* p = processor.getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    juce::ValueTree root() { return processor.getParameterState().state; }
    juce::UndoManager& undo() { return processor.getUndoManager(); }

    // What a user hears and sees of the sound: every parameter's value, the assignment rows, the LFO
    // and follower settings as the model holds them, and the names, the band order and the display
    // range.
    juce::String sound()
    {
        juce::String s;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                s << ranged->paramID << "=" << ranged->getValue() << ";";
        for (const auto& a : processor.getGrandAssigns())
            s << "[" << a.source << ">" << a.param << "@" << a.depth << "]";
        for (int k = 0; k < 5; ++k)
        {
            const auto& lfo = processor.getGrandLfo (k);
            // The state keeps a table to 4 decimal places.
            s << "lfo" << k << ":" << lfo.wave.load() << "," << lfo.rate.load() << "," << lfo.sync.load() << ","
              << juce::String (lfo.table[7].load(), 4) << ";";
        }
        for (int k = 0; k < 3; ++k)
            s << "env" << k << ":" << processor.getEnvFollower (k).attack.load() << ";";
        s << pr::currentPresetName (root()) << "|" << es::readMacroName (root(), 2) << "|"
          << root()["serialOrder"].toString() << "|" << root()[es::dispDb].toString();
        return s;
    }

    // A sound of its own, built as a user builds it (each change its own undo step).
    void makeASound()
    {
        processor.beginUndoStep();
        setParam ("b0_used", 1.0f);
        setParam ("b0_gain", 5.0f);
        setParam ("b1_used", 1.0f);
        setParam ("b1_freq", 300.0f);
        setParam ("outGain", -4.0f);
        processor.beginUndoStep();
        processor.addGrandAssign (0, "b0_gain", 0.0f);
        processor.beginUndoStep();
        processor.addGrandAssign (6, "b1_freq", 0.0f);
        processor.beginUndoStep();
        // Source settings the editor writes without undo; a preset or initialising replaces them.
        processor.getGrandLfo (0).wave.store (2);
        processor.getGrandLfo (0).rate.store (3.5f);
        processor.getGrandLfo (0).table[7].store (0.125f);
        processor.getEnvFollower (1).attack.store (0.2f);
        processor.writeGrandToState (nullptr);
        for (auto [key, value] : { std::pair<juce::Identifier, juce::var> { pr::presetNameKey, "Mine" },
                                   { es::macroNameKey (2), "Wobble" }, { "serialOrder", "1,0" }, { es::dispDb, 24 } })
            root().setProperty (key, value, nullptr);
        processor.beginUndoStep();
    }

    PresetTestFolder folder;
    VarnEQProcessor processor;
};

const char* const kPresetText =
    "<PARAMS presetName=\"stored\" macroName2=\"Sweep\" dispDb=\"6\">"
    "<PARAM id=\"b3_used\" value=\"1\"/><PARAM id=\"b3_gain\" value=\"-6\"/><PARAM id=\"b3_shape\" value=\"4\"/>"
    "<GRANDMOD wave1=\"3\" envAtk0=\"0.5\"><ASSIGN lfo=\"1\" param=\"b3_gain\" depth=\"0.4\"/></GRANDMOD></PARAMS>";
} // namespace

TEST_F (PresetUndo, ALoadAndAnInitialisationAreEachOneStepThatUndoesEverything)
{
    const auto preset = folder.write ("Shelf.xml", kPresetText);
    struct Case
    {
        const char* what;
        std::function<void (VarnEQProcessor&)> change;
    };
    const Case cases[] = {
        { "preset load", [&] (VarnEQProcessor& p) { ASSERT_TRUE (pr::loadPresetFile (p, preset)); } },
        { "initialise", [] (VarnEQProcessor& p) { pr::initialisePreset (p); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        undo().clearUndoHistory();
        makeASound();
        const auto before = sound();

        c.change (processor);
        const auto after = sound();
        ASSERT_NE (after, before);

        ASSERT_TRUE (undo().canUndo());
        undo().undo();
        EXPECT_EQ (sound(), before);

        undo().redo();
        EXPECT_EQ (sound(), after);

        // The history from before the change is still there: the steps that built the sound undo
        // one by one after it.
        undo().undo();
        ASSERT_TRUE (undo().undo()); // the second assignment
        EXPECT_EQ (processor.getGrandAssigns().size(), 1u);
        ASSERT_TRUE (undo().undo()); // the first assignment
        EXPECT_TRUE (processor.getGrandAssigns().empty());
        EXPECT_FLOAT_EQ (param ("b0_gain"), 5.0f);
        ASSERT_TRUE (undo().undo()); // the parameters
        EXPECT_FLOAT_EQ (param ("b0_gain"), 0.0f);
        EXPECT_FLOAT_EQ (param ("b0_used"), 0.0f);
    }
}

// What the load brings in and what initialising leaves, before the undo above takes it back.
TEST_F (PresetUndo, TheLoadedAndInitialisedSoundsAreComplete)
{
    makeASound();
    ASSERT_TRUE (pr::loadPresetFile (processor, folder.write ("Shelf.xml", kPresetText)));
    EXPECT_FLOAT_EQ (param ("b0_gain"), 0.0f); // not in the file: its default
    EXPECT_FLOAT_EQ (param ("b0_used"), 0.0f);
    EXPECT_FLOAT_EQ (param ("b3_gain"), -6.0f);
    EXPECT_FLOAT_EQ (param ("outGain"), 0.0f);
    ASSERT_EQ (processor.getGrandAssigns().size(), 1u);
    EXPECT_EQ (processor.getGrandAssigns()[0].param, "b3_gain");
    EXPECT_EQ (processor.getGrandLfo (1).wave.load(), 3);
    // What the file does not set is at its initial state, not left from the sound before.
    EXPECT_EQ (processor.getGrandLfo (0).wave.load(), 0);
    EXPECT_FLOAT_EQ (processor.getGrandLfo (0).rate.load(), 0.25f);
    EXPECT_NE (processor.getGrandLfo (0).table[7].load(), 0.125f);
    EXPECT_FLOAT_EQ (processor.getEnvFollower (0).attack.load(), 0.5f);
    EXPECT_EQ (pr::currentPresetName (root()), "Shelf");
    EXPECT_EQ (es::readMacroName (root(), 2), "Sweep");
    EXPECT_EQ ((int) root()[es::dispDb], 6);
    EXPECT_FALSE (root().hasProperty ("serialOrder"));

    makeASound();
    pr::initialisePreset (processor);
    EXPECT_FLOAT_EQ (param ("b0_gain"), 0.0f);
    EXPECT_TRUE (processor.getGrandAssigns().empty());
    EXPECT_EQ (processor.getGrandLfo (0).wave.load(), 0);
    EXPECT_NE (processor.getGrandLfo (0).table[7].load(), 0.125f);
    EXPECT_FLOAT_EQ (processor.getEnvFollower (1).attack.load(), 0.2f); // followers stay
    EXPECT_EQ (es::readMacroName (root(), 2), "MACRO 2");
    EXPECT_EQ (root()["serialOrder"].toString(), "1,0"); // the band order stays
    EXPECT_EQ ((int) root()[es::dispDb], 24);
}

// A preset loads into the A/B slot that plays; the other slot is not part of the load or its undo.
TEST_F (PresetUndo, TheSlotThatDoesNotPlayStaysThroughALoadAndItsUndo)
{
    makeASound();
    varneq::soundslots::ensureOtherSlot (root());
    const auto other = root().getChildWithName (varneq::soundslots::otherType).createCopy();
    const auto playing = varneq::soundslots::playingSlot (root());

    ASSERT_TRUE (pr::loadPresetFile (processor, folder.write ("Shelf.xml", kPresetText)));
    EXPECT_TRUE (root().getChildWithName (varneq::soundslots::otherType).isEquivalentTo (other));
    EXPECT_EQ (varneq::soundslots::playingSlot (root()), playing);
    EXPECT_FLOAT_EQ (param ("b3_gain"), -6.0f);

    undo().undo();
    EXPECT_TRUE (root().getChildWithName (varneq::soundslots::otherType).isEquivalentTo (other));
    EXPECT_FLOAT_EQ (param ("b0_gain"), 5.0f);
}
