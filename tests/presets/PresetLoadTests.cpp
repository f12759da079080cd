/*
 * Tests how presets are loaded into VarnEQProcessor through pr::loadPresetFile, and also
 * pr::initialisePreset and pr::writePresetFile. Each test gets a fresh PresetLoad fixture: a new
 * processor and a PresetTestFolder whose root does not exist until something is written into it.
 * The fixture's helpers read and set parameters in plain units and give access to the state tree,
 * where the session keys live. Each test builds a state, writes a file, loads it, and then checks
 * which parameters and properties changed and which did not.
 */
#include "PluginProcessor.h"
#include "state/EditorState.h"
#include "presets/PresetState.h"
#include "presets/PresetTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace pr = varneq::presets;
namespace es = varneq::editorstate;
using varneq::test::minimalPreset;
using varneq::test::PresetTestFolder;

namespace
{
struct PresetLoad : ::testing::Test
{
    // Reads the raw atomic value, which is in plain units: after setParam ("mix", 35) this returns
    // 35.
    float param (const char* id) { return processor.getParameterState().getRawParameterValue (id)->load(); }
    void setParam (const char* id, float plain)
    {
        auto* p = processor.getParameterState().getParameter (id);
        // setValueNotifyingHost takes a normalised value, so the plain value goes through the
        // parameter's own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    juce::ValueTree root() { return processor.getParameterState().state; }
    // The whole state serialised as XML, so comparing two snapshots catches a change to any
    // parameter or property.
    juce::String stateText() { return processor.getParameterState().copyState().toXmlString(); }

    PresetTestFolder folder;
    VarnEQProcessor processor;
};
} // namespace

// A preset replaces the sound but not the session: the window width, the skin, the renderer, the
// tooltips and the footer stay as they are, and a locked mix keeps its value; parameters the file
// does not hold end at their defaults, and the name shown is the file's.
TEST_F (PresetLoad, KeepsTheSessionAndALockedMix)
{
    // Each session key gets a value that the file below contradicts, so a key that was overwritten
    // would show up.
    for (auto [key, value] : { std::pair { &es::editorW2, 1350 }, { &es::skinIdx, 2 }, { &es::glUI, 1 }, { &es::tipsOn, 0 },
                               { &es::footerOpen, 0 }, { &es::mixLock, 1 } })
        root().setProperty (*key, value, nullptr);
    setParam ("mix", 35.0f);
    // Band 3 is used and set only here, so it shows that parameters missing from the file go back
    // to their defaults.
    setParam ("b3_used", 1.0f);
    setParam ("b3_gain", -7.0f);

    const auto file = folder.write (
        "Loud.xml", "<PARAMS presetName=\"other\" editorW2=\"810\" skinIdx=\"0\" glUI=\"0\" tipsOn=\"1\" footerOpen=\"1\" "
                    "mixLock=\"0\" macroName1=\"Bright\">"
                    "<PARAM id=\"mix\" value=\"100\"/><PARAM id=\"b0_used\" value=\"1\"/><PARAM id=\"b0_gain\" value=\"6\"/>"
                    "<GRANDMOD><ASSIGN lfo=\"5\" param=\"b0_gain\" depth=\"0.25\"/></GRANDMOD></PARAMS>");
    ASSERT_TRUE (pr::loadPresetFile (processor, file));

    // The file says 100, but mixLock was 1 before the load, so 35 stays.
    EXPECT_FLOAT_EQ (param ("mix"), 35.0f);
    EXPECT_EQ ((int) root()[es::mixLock], 1);
    EXPECT_EQ ((int) root()[es::editorW2], 1350);
    EXPECT_EQ (es::readSkin (root()), 2);
    EXPECT_TRUE (es::readFlag (root(), es::glUI, false));
    EXPECT_FALSE (es::readFlag (root(), es::tipsOn, true));
    EXPECT_FALSE (es::readFlag (root(), es::footerOpen, true));
    EXPECT_EQ (param ("b3_used"), 0.0f);
    EXPECT_EQ (param ("b3_gain"), 0.0f);
    EXPECT_FLOAT_EQ (param ("b0_gain"), 6.0f);
    // The shown name is taken from the file name "Loud", not from the presetName attribute
    // "other".
    EXPECT_EQ (pr::currentPresetName (root()), "Loud");
    EXPECT_EQ (es::readMacroName (root(), 1), "Bright");
    // The file's one GRANDMOD ASSIGN becomes one assign with its depth of 0.25.
    ASSERT_EQ (processor.getGrandAssigns().size(), 1u);
    EXPECT_FLOAT_EQ (processor.getGrandAssigns()[0].depth, 0.25f);
}

// A load is a state load for the engine: the band control waits a second before switching engines
// by itself, and the next tick rebuilds kernel and latency.
TEST_F (PresetLoad, HoldsOffAutoSmoothingAndMarksTheKernel)
{
    processor.prepareToPlay (48000.0, 512);
    // One tick after preparing clears the kernel flag, so the dirty flag checked after the load
    // can only come from the load.
    processor.runTimerTick (juce::Time::getMillisecondCounter());
    ASSERT_FALSE (processor.isKernelDirty());
    const auto before = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pr::loadPresetFile (processor, folder.write ("P.xml", minimalPreset())));
    // The hold-off is a millisecond-counter time at least 1000 ms after a time read before the
    // load started.
    EXPECT_GE (processor.getAutoSmoothHoldOff(), before + 1000);
    EXPECT_TRUE (processor.isKernelDirty());
}

// Without the lock the preset's mix applies; a width that was never stored is not invented.
TEST_F (PresetLoad, AnUnlockedMixFollowsThePresetAndNoWidthIsInvented)
{
    setParam ("mix", 35.0f);
    // With no width stored, the file's editorW2 of 2160 must not appear afterwards.
    root().removeProperty (es::editorW2, nullptr);
    const auto file = folder.write ("Half.xml", "<PARAMS editorW2=\"2160\"><PARAM id=\"mix\" value=\"50\"/></PARAMS>");
    ASSERT_TRUE (pr::loadPresetFile (processor, file));
    EXPECT_FLOAT_EQ (param ("mix"), 50.0f);
    EXPECT_FALSE (root().hasProperty (es::editorW2));
    EXPECT_FALSE (root().hasProperty (es::mixLock));
}

// Files that are not presets of this product load nothing: state, name and undo history stay.
TEST_F (PresetLoad, MalformedFilesChangeNothing)
{
    setParam ("b0_used", 1.0f);
    // Two undo steps build a history whose size is compared after the failed loads.
    processor.beginUndoStep();
    setParam ("b0_gain", 4.0f);
    processor.beginUndoStep();
    pr::setPresetName (processor, "Before");
    const auto before = stateText();
    const int undoUnits = processor.getUndoManager().getNumberOfUnitsTakenUpByStoredCommands();
    ASSERT_TRUE (processor.getUndoManager().canUndo());

    juce::String nested;
    // 10000 opening tags with no closing tags: a file that is both malformed and deeply nested.
    for (int i = 0; i < 10000; ++i)
        nested << "<PARAMS>";
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    // Copies the string's UTF-8 bytes without the terminating null.
    auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    const auto valid = minimalPreset();
    std::vector<Case> cases {
        { "empty", {} },
        { "truncated", text (valid.substring (0, valid.length() / 2)) },
        { "not XML", text ("just some words") },
        { "entities", text ("<!DOCTYPE PARAMS [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><PARAMS x=\"&b;\"/>") },
        { "deep nesting", text (nested) },
        { "processing instruction then text", text ("<?xml version=\"1.0\"?><?pi?>text<PARAMS/>") },
        { "root not PARAMS", text ("<PRESET><PARAM id=\"b0_gain\" value=\"9\"/></PRESET>") },
    };
    const char badUtf8[] = "<PARAMS presetName=\"\xff\xfe\xc3\"/>";
    // sizeof minus 1 drops the array's terminating null, so only the tag and its invalid bytes are
    // written.
    cases.push_back ({ "non-UTF-8 bytes", juce::MemoryBlock (badUtf8, sizeof (badUtf8) - 1) });
    juce::MemoryOutputStream utf16;
    // The bytes 0xff 0xfe open the text as a UTF-16 byte-order mark, and writeShort then writes
    // each character as 16 bits, little-endian, as JUCE streams do.
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    for (auto c : juce::String ("<PARAMS><PARAM id=\"b0_gain\" value=\"9\"/></PARAMS>"))
        utf16.writeShort ((short) c);
    cases.push_back ({ "UTF-16 with BOM", utf16.getMemoryBlock() });

    for (const auto& c : cases)
    {
        const auto file = folder.root.getChildFile ("case.xml");
        // The root does not exist until something is written into it, so it is created before the
        // first case file.
        folder.root.createDirectory();
        // Each case reuses the same file name, and its whole content is replaced each time.
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        EXPECT_FALSE (pr::loadPresetFile (processor, file)) << c.what;
    }

    // Far larger than any state: refused by its size, without reading it (a sparse file).
    const auto huge = folder.root.getChildFile ("huge.xml");
    huge.replaceWithText (minimalPreset());
    // Grows the file to 200 × 1024 × 1024 = 209,715,200 bytes; the added part is a hole that takes
    // no disk space, so only a size check can refuse it quickly.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), 200u * 1024u * 1024u);
    EXPECT_FALSE (pr::loadPresetFile (processor, huge));
    const auto directory = folder.root.getChildFile ("dir.xml");
    directory.createDirectory();
    // A folder named like a preset and a path that does not exist must both fail too.
    EXPECT_FALSE (pr::loadPresetFile (processor, directory));
    EXPECT_FALSE (pr::loadPresetFile (processor, folder.root.getChildFile ("missing.xml")));

    // The state, the name and the undo history must all match what they were before any of the
    // failed loads.
    EXPECT_EQ (stateText(), before);
    EXPECT_EQ (pr::currentPresetName (root()), "Before");
    EXPECT_EQ (processor.getUndoManager().getNumberOfUnitsTakenUpByStoredCommands(), undoUnits);
    EXPECT_TRUE (processor.getUndoManager().canUndo());
}

TEST_F (PresetLoad, AnUnreadableFileChangesNothing)
{
    // The superuser can read a file whatever its permission bits say, so the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    const auto file = folder.write ("locked.xml", minimalPreset (9.0f));
    file.setReadOnly (true);
    // Mode 0 also takes away read permission; setReadOnly alone only removes write permission.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
    EXPECT_FALSE (pr::loadPresetFile (processor, file));
    // The file holds a gain of 9, so 0 shows nothing was applied.
    EXPECT_EQ (param ("b0_gain"), 0.0f);
}

// Well-formed files with odd values load safely: numbers that are not finite fall back, values out
// of range are held to it, and garbage modulation reads as its defaults.
TEST_F (PresetLoad, OddValuesLoadSafely)
{
    // The file mixes a NaN, an overflowing 1e999, a Q below its range, an unknown id, unparseable
    // LFO fields, an assign without a param and with an infinite depth, and an unknown child
    // element.
    const auto file = folder.write (
        "Odd.xml", "<PARAMS><PARAM id=\"b0_used\" value=\"1\"/><PARAM id=\"b0_gain\" value=\"nan\"/>"
                   "<PARAM id=\"b0_freq\" value=\"1e999\"/><PARAM id=\"b0_q\" value=\"-5\"/><PARAM id=\"nope\" value=\"3\"/>"
                   "<GRANDMOD rate0=\"zz\" table0=\"x,,1e999\" sync0=\"99999999999\"><ASSIGN lfo=\"abc\" depth=\"inf\"/>"
                   "<JUNK/></GRANDMOD></PARAMS>");
    ASSERT_TRUE (pr::loadPresetFile (processor, file));
    EXPECT_EQ (param ("b0_gain"), 0.0f);
    EXPECT_TRUE (std::isfinite (param ("b0_freq")));
    // −5 is held to 0.3, the lowest Q the parameter takes.
    EXPECT_FLOAT_EQ (param ("b0_q"), 0.3f);
    // Checks the first 64 entries of LFO 0's table.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (std::isfinite (processor.getGrandLfo (0).table[(size_t) i].load()));
    const auto& assigns = processor.getGrandAssigns();
    for (size_t i = 0; i < assigns.size(); ++i)
        EXPECT_TRUE (std::isfinite (assigns[i].depth));
}

// Initialising: every parameter at its default, no modulation, "Default" and the four default macro
// names; the session settings and the serial order stay.
TEST_F (PresetLoad, InitialiseResetsTheSoundAndKeepsTheSession)
{
    struct Kept
    {
        const char* key;
        juce::var value;
    };
    // serialOrder counts as session state, just like the display keys.
    const Kept kept[] = { { "skinIdx", 1 },       { "editorW2", 1215 }, { "footerOpen", 0 },
                          { "tipsOn", 0 },        { "glUI", 1 },        { "serialOrder", "2,0,1" } };
    for (const auto& k : kept)
        root().setProperty (k.key, k.value, nullptr);
    root().setProperty (es::macroNameKey (2), "Wobble", nullptr);
    pr::setPresetName (processor, "Loud");
    setParam ("b0_used", 1.0f);
    setParam ("b0_gain", 5.0f);
    setParam ("outGain", -4.0f);
    // One assign, so that its removal can be seen afterwards.
    processor.addGrandAssign (0, "b0_gain", 0.0f);

    pr::initialisePreset (processor);

    // Only ranged parameters have a default to compare with; each is compared in normalised form.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->paramID;
    EXPECT_TRUE (processor.getGrandAssigns().empty());
    EXPECT_EQ (pr::currentPresetName (root()), "Default");
    // Every macro name, including slot 2's "Wobble", goes back to "MACRO n".
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ (es::readMacroName (root(), n), "MACRO " + juce::String (n));
    for (const auto& k : kept)
        EXPECT_EQ (root()[k.key], k.value) << k.key;
}

TEST_F (PresetLoad, SavedPresetsLoadBackTheSameSound)
{
    setParam ("b2_used", 1.0f);
    setParam ("b2_freq", 440.0f);
    processor.addGrandAssign (9, "b2_gain", 0.0f);
    const auto file = folder.root.getChildFile ("Round.xml");
    folder.root.createDirectory();
    ASSERT_TRUE (pr::writePresetFile (processor, file));
    // The file is written with an XML declaration in front.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));

    // Resetting first proves that the values read afterwards come from the file.
    pr::initialisePreset (processor);
    ASSERT_TRUE (pr::loadPresetFile (processor, file));
    EXPECT_NEAR (param ("b2_freq"), 440.0f, 0.01f);
    ASSERT_EQ (processor.getGrandAssigns().size(), 1u);
    EXPECT_EQ (processor.getGrandAssigns()[0].param, "b2_gain");
    // The write fails when the parent folder is missing; no folders are created for it.
    EXPECT_FALSE (pr::writePresetFile (processor, folder.root.getChildFile ("no/such/folder.xml")));
}
