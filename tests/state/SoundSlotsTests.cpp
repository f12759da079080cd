// A/B: two whole sound states in the plug-in's state. Switching plays the other sound (parameters,
// modulation, band order, names) as one undo step; both sounds survive a save and load, which reopens
// on the slot it was saved on; a state from before A/B loads as A = B; a preset loads into the slot
// that plays and a preset file holds one sound; the mix lock keeps the mix. No audio plays here, so
// every change is made at once.

#include "PluginProcessor.h"
#include "modulation/GrandModState.h"
#include "presets/PresetState.h"
#include "presets/PresetTestFolder.h"
#include "state/SoundSlots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Slot = VarnEQProcessor::SoundSlot;

void setPlain (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

float plainOf (const VarnEQProcessor& p, const juce::String& id)
{
    return const_cast<VarnEQProcessor&> (p).getParameterState().getRawParameterValue (id)->load();
}

juce::MemoryBlock saveState (VarnEQProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Every parameter's plain value, in host order.
std::vector<float> allValues (VarnEQProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (plainOf (p, ranged->paramID));
    return values;
}

juce::String rootText (VarnEQProcessor& p, const char* key) { return p.getParameterState().state[key].toString(); }

// One sound in every part of what a slot holds.
struct Sound
{
    float freq, gain, mix;
    int lfoSource;
    const char* target;
    const char* serialOrder;
    const char* macroName;
};
constexpr Sound kSoundA { 440.0f, 6.0f, 80.0f, 1, "b0_freq", "2,0,1", "WARMTH" };
constexpr Sound kSoundB { 2500.0f, -4.5f, 35.0f, 9, "b0_gain", "1,2,0", "BITE" };

void dialIn (VarnEQProcessor& p, const Sound& s)
{
    p.beginUndoStep();
    setPlain (p, "b0_used", 1.0f);
    setPlain (p, "b0_freq", s.freq);
    setPlain (p, "b0_gain", s.gain);
    setPlain (p, "mix", s.mix);
    while (! p.getGrandAssigns().empty())
        p.removeGrandAssign (0);
    p.addGrandAssign (s.lfoSource, s.target, 0.0f);
    auto root = p.getParameterState().state;
    root.setProperty ("serialOrder", s.serialOrder, nullptr);
    root.setProperty ("macroName1", s.macroName, nullptr);
    p.beginUndoStep();
}

void expectSound (VarnEQProcessor& p, const Sound& s)
{
    EXPECT_FLOAT_EQ (plainOf (p, "b0_freq"), s.freq);
    EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), s.gain);
    EXPECT_FLOAT_EQ (plainOf (p, "mix"), s.mix);
    ASSERT_EQ (p.getGrandAssigns().size(), 1u);
    EXPECT_EQ (p.getGrandAssigns()[0].source, s.lfoSource);
    EXPECT_EQ (p.getGrandAssigns()[0].param, s.target);
    EXPECT_EQ (p.getSerialOrderStr(), s.serialOrder);
    EXPECT_EQ (rootText (p, "macroName1"), s.macroName);
}

// A processor playing B = kSoundB with A = kSoundA in the other slot.
void makeBothSounds (VarnEQProcessor& p)
{
    dialIn (p, kSoundA);
    p.switchSoundSlot();
    dialIn (p, kSoundB);
}
} // namespace

TEST (SoundSlots, SwitchingPlaysTheOtherSoundAsOneUndoStep)
{
    VarnEQProcessor p;
    p.getParameterState().state.setProperty ("skinIdx", 2, nullptr);
    dialIn (p, kSoundA);
    EXPECT_EQ (p.getSoundSlot(), Slot::a);

    // The first switch finds no other sound yet: B starts as A.
    p.switchSoundSlot();
    EXPECT_EQ (p.getSoundSlot(), Slot::b);
    EXPECT_FALSE (p.isSoundSwitchPending());
    expectSound (p, kSoundA);

    dialIn (p, kSoundB);
    p.switchSoundSlot();
    EXPECT_EQ (p.getSoundSlot(), Slot::a);
    expectSound (p, kSoundA);
    EXPECT_EQ (rootText (p, "skinIdx"), "2"); // the editor's settings belong to no slot

    // One undo takes the whole switch back, one redo makes it again.
    auto& undo = p.getUndoManager();
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (p.getSoundSlot(), Slot::b);
    expectSound (p, kSoundB);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (p.getSoundSlot(), Slot::a);
    expectSound (p, kSoundA);

    // Asking for the slot that plays changes nothing; asking for the other switches.
    const int stepsBefore = undo.getNumActionsInCurrentTransaction();
    p.selectSoundSlot (Slot::a);
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), stepsBefore);
    p.selectSoundSlot (Slot::b);
    EXPECT_EQ (p.getSoundSlot(), Slot::b);
    expectSound (p, kSoundB);
}

TEST (SoundSlots, ASessionSavedOnBReopensOnBWithBothSounds)
{
    VarnEQProcessor source;
    makeBothSounds (source);
    const auto block = saveState (source);

    VarnEQProcessor reopened;
    reopened.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (reopened.getSoundSlot(), Slot::b);
    expectSound (reopened, kSoundB);
    EXPECT_EQ (saveState (reopened), block); // saved again, the same block byte for byte

    reopened.switchSoundSlot();
    EXPECT_EQ (reopened.getSoundSlot(), Slot::a);
    expectSound (reopened, kSoundA);
    reopened.switchSoundSlot();
    expectSound (reopened, kSoundB);
}

TEST (SoundSlots, AStateFromBeforeABLoadsWithASoundInBothSlots)
{
    // A session of version 0.1.0 (one sound, no slots): it plays A, saves back as it was, and B is
    // the same sound.
    const auto old = juce::File (VARNEQ_TEST_DATA_DIR).getChildFile ("varneq-0.1.0-state.bin");
    juce::MemoryBlock block;
    ASSERT_TRUE (old.loadFileAsData (block));

    VarnEQProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.getSoundSlot(), Slot::a);
    const auto loaded = allValues (p);
    const auto assigns = p.getGrandAssigns().size();
    const auto saved = saveState (p);
    EXPECT_FALSE (juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9).contains ("ABOTHER"));

    p.switchSoundSlot();
    EXPECT_EQ (p.getSoundSlot(), Slot::b);
    EXPECT_EQ (allValues (p), loaded);
    EXPECT_EQ (p.getGrandAssigns().size(), assigns);
}

TEST (SoundSlots, APresetLoadsIntoTheSlotThatPlaysAndAPresetFileHoldsOneSound)
{
    varneq::test::PresetTestFolder folder;
    ASSERT_TRUE (folder.root.createDirectory());

    // The preset: a third sound, written by another instance that has both slots in use.
    VarnEQProcessor author;
    makeBothSounds (author);
    setPlain (author, "b0_gain", 9.0f);
    const auto file = folder.root.getChildFile ("Third.xml");
    ASSERT_TRUE (varneq::presets::writePresetFile (author, file));
    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.contains ("ABOTHER"));
    EXPECT_FALSE (text.contains ("abSlot"));
    EXPECT_EQ (varneq::presets::readPresetFile (file).getChildWithName (varneq::soundslots::otherType).isValid(), false);

    // Loaded while B plays, it replaces B and leaves A alone.
    VarnEQProcessor p;
    makeBothSounds (p);
    ASSERT_TRUE (varneq::presets::loadPresetFile (p, file));
    EXPECT_EQ (p.getSoundSlot(), Slot::b);
    EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), 9.0f);
    EXPECT_EQ (rootText (p, "presetName"), "Third");
    p.switchSoundSlot();
    expectSound (p, kSoundA);
}

TEST (SoundSlots, CopyingAToBMakesBTheSameSoundInEitherSlot)
{
    struct Case
    {
        const char* name;
        Slot playing;
    };
    for (const Case c : { Case { "A plays", Slot::a }, Case { "B plays", Slot::b } })
    {
        SCOPED_TRACE (c.name);
        VarnEQProcessor p;
        makeBothSounds (p); // B plays
        if (c.playing == Slot::a)
            p.switchSoundSlot();

        p.copySoundAToB();
        EXPECT_EQ (p.getSoundSlot(), c.playing);
        expectSound (p, kSoundA);
        p.switchSoundSlot();
        expectSound (p, kSoundA);

        // One step: undone, B's own sound is back where it was.
        ASSERT_TRUE (p.getUndoManager().undo()); // the switch
        ASSERT_TRUE (p.getUndoManager().undo()); // the copy
        EXPECT_EQ (p.getSoundSlot(), c.playing);
        if (c.playing == Slot::b)
            expectSound (p, kSoundB);
        else
        {
            p.switchSoundSlot();
            expectSound (p, kSoundB);
        }
    }
}

TEST (SoundSlots, TheMixLockKeepsTheMixThroughSwitches)
{
    VarnEQProcessor p;
    makeBothSounds (p); // B plays at mix 35, A was set to 80
    p.getParameterState().state.setProperty ("mixLock", 1, nullptr);
    setPlain (p, "mix", 50.0f);
    p.switchSoundSlot();
    EXPECT_FLOAT_EQ (plainOf (p, "mix"), 50.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), kSoundA.gain);

    p.getParameterState().state.setProperty ("mixLock", 0, nullptr);
    p.switchSoundSlot();
    EXPECT_FLOAT_EQ (plainOf (p, "mix"), 50.0f); // B took the locked mix with it
    setPlain (p, "mix", 20.0f);
    p.switchSoundSlot();
    EXPECT_FLOAT_EQ (plainOf (p, "mix"), 50.0f);
}

TEST (SoundSlots, UnusableValuesInTheOtherSlotAreHeldOrLeftAlone)
{
    // A hostile or damaged state: the other slot holds a value beyond its range, one that is not a
    // number, one for a parameter that does not exist, and lacks the rest. Switching clamps the
    // first, skips the others, and leaves every parameter it lacks as it is.
    VarnEQProcessor source;
    dialIn (source, kSoundA);
    auto xml = source.getParameterState().copyState().createXml();
    auto* other = xml->createNewChildElement ("ABOTHER");
    const auto addParam = [other] (const char* id, const char* value)
    {
        auto* param = other->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    };
    addParam ("b0_gain", "1e9");
    addParam ("b0_freq", "not a number");
    addParam ("b99_gain", "3");
    xml->setAttribute ("abSlot", "A");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    VarnEQProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    p.switchSoundSlot();
    EXPECT_EQ (p.getSoundSlot(), Slot::b);
    const auto* gain = p.getParameterState().getParameter ("b0_gain");
    EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), gain->getNormalisableRange().end);
    EXPECT_FLOAT_EQ (plainOf (p, "b0_freq"), kSoundA.freq);
    EXPECT_FLOAT_EQ (plainOf (p, "mix"), kSoundA.mix);
    for (float v : allValues (p))
        EXPECT_TRUE (std::isfinite (v));
}
