// Plug-in state persistence: the byte layout of the state block, round trips, blocks that load
// nothing (and what still happens then), values a block does not hold, and the serial band order.

#include "PluginProcessor.h"
#include "state/PluginState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
// Builds a state block in the layout the loader reads: a four-byte magic, a four-byte length, the
// UTF-8 text and one zero byte. The defaults give a block that loads. A wrong magic or a length
// that does not match the text lets a test build blocks that must be rejected.
juce::MemoryBlock blockWithText (const juce::String& text, juce::uint32 magic = 0x21324356,
                                 std::optional<juce::uint32> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    // The length counts only the text bytes, not the closing zero. For "abc" the block is 4 + 4 +
    // 3 + 1 = 12 bytes with a length field of 3, which is why the tests take the text as size
    // minus 9.
    out.writeInt ((int) lengthField.value_or ((juce::uint32) text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Assembles the four bytes at offset lowest first. This checks the little-endian header that
// writeInt produces, whatever the host's byte order is.
juce::uint32 littleEndianAt (const juce::MemoryBlock& block, size_t offset)
{
    const auto* b = static_cast<const juce::uint8*> (block.getData()) + offset;
    return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
}

// Converts the plain value to 0..1 through the parameter's own range and sets it with host
// notification, the same path as automation. The id must name an existing parameter.
void setPlain (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// Reads the plain value, not the normalised one, so expectations can be written in the parameter's
// own units.
float plainOf (VarnEQProcessor& p, const juce::String& id)
{
    return p.getParameterState().getRawParameterValue (id)->load();
}

juce::MemoryBlock saveState (VarnEQProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A processor with something in every part of its state: parameters, root properties of the
// editor (one of them unknown to this version) and the modulation model.
void fillState (VarnEQProcessor& p)
{
    setPlain (p, "b0_used", 1.0f);
    setPlain (p, "b0_freq", 440.0f);
    setPlain (p, "b0_shape", 9.0f);
    setPlain (p, "b7_gain", -6.5f);
    setPlain (p, "mix", 42.5f);
    setPlain (p, "linPhase", 0.0f);
    // A reference to the live tree. The properties below are set without an undo manager, so no
    // undo step records them.
    auto& root = p.getParameterState().state;
    root.setProperty ("serialOrder", "2,0,1", nullptr);
    root.setProperty ("skinIdx", 2, nullptr);
    // Quotes, ampersand, angle brackets and a newline force XML escaping. BlockLayout relies on
    // the newline being escaped to keep the text on one line.
    root.setProperty ("presetName", "Bright \"air\" & <space>\nline two", nullptr);
    // A property this version does not use; the round trip must keep it unchanged.
    root.setProperty ("someFutureSetting", "kept as it is", nullptr);
    p.addGrandAssign (1, "b0_freq", 0.0f);
    p.addGrandAssign (9, "mix", 0.0f);
    p.getGrandLfo (1).table[3].store (0.3333f);
    // Runs after the assigns and the table write so the tree holds them when the state is saved;
    // BlockLayout then expects a GRANDMOD child.
    p.writeGrandToState (nullptr);
}
} // namespace

TEST (PluginState, BlockLayout)
{
    VarnEQProcessor p;
    fillState (p);
    const auto block = saveState (p);
    // Anything not larger than the 8 header bytes plus the closing zero would hold no text.
    ASSERT_GT (block.getSize(), 9u);

    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    EXPECT_EQ (littleEndianAt (block, 0), 0x21324356u);
    // The length field is the whole size minus 8 header bytes and the closing zero.
    EXPECT_EQ (littleEndianAt (block, 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // Reads only the bytes between the header and the closing zero, so the zero is not parsed as
    // part of the XML.
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
    EXPECT_FALSE (text.containsAnyOf ("\r\n")); // one line, also with a newline inside a property
    EXPECT_TRUE (text.startsWith ("<?xml"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    EXPECT_EQ (xml->getNumChildElements(), 395 + 1);
    EXPECT_NE (xml->getChildByName ("GRANDMOD"), nullptr);
    // Unknown root properties travel as attributes of the root element.
    EXPECT_EQ (xml->getStringAttribute ("someFutureSetting"), "kept as it is");
}

TEST (PluginState, RoundTripGivesTheSameStateIncludingUnknownRootProperties)
{
    VarnEQProcessor source;
    fillState (source);
    const auto first = saveState (source);

    VarnEQProcessor target;
    // A fresh processor, so every value checked below can only have come from the block.
    target.setStateInformation (first.getData(), (int) first.getSize());

    EXPECT_FLOAT_EQ (plainOf (target, "b0_freq"), 440.0f);
    EXPECT_FLOAT_EQ (plainOf (target, "b0_shape"), 9.0f);
    EXPECT_FLOAT_EQ (plainOf (target, "b7_gain"), -6.5f);
    EXPECT_FLOAT_EQ (plainOf (target, "mix"), 42.5f);
    EXPECT_FLOAT_EQ (plainOf (target, "linPhase"), 0.0f);
    EXPECT_EQ (target.getParameterState().state["someFutureSetting"].toString(), "kept as it is");
    EXPECT_EQ (target.getParameterState().state["presetName"].toString(), "Bright \"air\" & <space>\nline two");
    EXPECT_EQ (target.getSerialOrderStr(), "2,0,1");
    ASSERT_EQ (target.getGrandAssigns().size(), 2u);
    EXPECT_EQ (target.getGrandAssigns()[1].source, 9);
    // Compared with a tolerance because the table value goes through text and back.
    EXPECT_NEAR (target.getGrandLfo (1).table[3].load(), 0.3333f, 1e-7);

    // Saved again, the block is the same byte for byte.
    EXPECT_EQ (saveState (target), first);
}

TEST (PluginState, BlocksThatLoadNothingStillRebuildTheModel)
{
    VarnEQProcessor source;
    fillState (source);
    const auto valid = saveState (source);
    const auto validText = juce::String::fromUTF8 (static_cast<const char*> (valid.getData()) + 8,
                                                   (int) valid.getSize() - 9);

    // One hundred thousand opening tags and no closing ones, 300000 characters in all, nested far
    // deeper than any real state.
    juce::String deep;
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    } cases[] = {
        { "empty", {} },
        { "header only", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", blockWithText (validText, 0x21324357) },
        { "length 0", blockWithText (validText, 0x21324356, 0) },
        { "negative length", blockWithText (validText, 0x21324356, 0x80000000u) },
        { "cut inside the XML", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "malformed XML", blockWithText ("<PARAMS><PARAM id=\"b0_gain\" value=\"3\"></PARAMS>") },
        { "not XML", blockWithText ("just some text") },
        { "unquoted attribute", blockWithText ("<PARAMS a=1/>") },
        { "self-referencing entity",
          blockWithText ("<!DOCTYPE a [<!ENTITY a \"&a;\">]><PARAMS><PARAM id=\"b0_gain\" value=\"&a;\"/></PARAMS>") },
        { "unknown entity", blockWithText ("<PARAMS><PARAM id=\"b0_gain\" value=\"&nbsp;\"/></PARAMS>") },
        { "instruction inside an element", blockWithText ("<PARAMS><?x?>text<PARAM id=\"b0_gain\" value=\"3\"/></PARAMS>") },
        { "nesting beyond any state", blockWithText (deep) },
        { "another plug-in's binary", juce::MemoryBlock ("CcnK\0\0\0\x10garbage", 15) },
    };

    // Known values set once. Every case must leave them exactly as they are, so any value a bad
    // block changes shows up here.
    VarnEQProcessor p;
    setPlain (p, "b0_gain", 12.0f);
    setPlain (p, "mix", 40.0f);
    p.addGrandAssign (2, "outGain", 0.0f);
    auto& root = p.getParameterState().state;
    root.setProperty ("skinIdx", 1, nullptr);

    for (const auto& c : cases)
    {
        // The model in memory drifts from the tree; a load of any block brings it back.
        p.editGrandAssigns().clear();
        // Waits 2 ms so the counter read next is later than the previous load. The hold-off check
        // below then proves that this load renewed it.
        juce::Thread::sleep (2);
        const auto before = juce::Time::getMillisecondCounter();

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), 12.0f) << c.what;
        EXPECT_FLOAT_EQ (plainOf (p, "mix"), 40.0f) << c.what;
        EXPECT_EQ ((int) p.getParameterState().state["skinIdx"], 1) << c.what;
        ASSERT_EQ (p.getGrandAssigns().size(), 1u) << c.what;
        EXPECT_EQ (p.getGrandAssigns()[0].param, "outGain") << c.what;
        // Each load, even a rejected one, pushes the hold-off at least one second past the moment
        // the load began.
        EXPECT_GE (p.getAutoSmoothHoldOff(), before + 1000) << c.what;
        EXPECT_TRUE (p.isKernelDirty()) << c.what;
    }

    // A null pointer with a nonzero size must load nothing.
    p.setStateInformation (nullptr, 100);
    EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), 12.0f);
}

TEST (PluginState, StoredLengthLargerThanTheBlockIsCutToTheBytesPresent)
{
    VarnEQProcessor source;
    fillState (source);
    auto block = saveState (source);
    // Points at the length field, which starts at offset 4. The bytes below make it 0x7fffffff,
    // the largest positive int, far more than the block holds.
    auto* length = static_cast<juce::uint8*> (block.getData()) + 4;
    length[0] = length[1] = length[2] = 0xff;
    length[3] = 0x7f;

    VarnEQProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (plainOf (p, "b0_freq"), 440.0f);

    // Also without the closing zero byte.
    VarnEQProcessor q;
    // Drops the closing zero, so the text runs to the very end of the data. The whole state must
    // still load.
    q.setStateInformation (block.getData(), (int) block.getSize() - 1);
    EXPECT_FLOAT_EQ (plainOf (q, "b7_gain"), -6.5f);
    EXPECT_EQ (q.getGrandAssigns().size(), 2u);
}

TEST (PluginState, ValuesTheBlockDoesNotHoldKeepTheirCurrentValue)
{
    VarnEQProcessor p;
    // Every band gain starts at 7, so any value the block changes or leaves alone is visible.
    for (int b = 0; b < 8; ++b)
        setPlain (p, VarnEQProcessor::bandParamID (b, "gain"), 7.0f);

    // The values run through NaN, text, overflow to infinity, underflow toward zero, out of range,
    // missing, absent, valid and an unknown id, in that order by band.
    const auto block = blockWithText ("<PARAMS>"
                                      "<PARAM id=\"b0_gain\" value=\"nan\"/>"
                                      "<PARAM id=\"b1_gain\" value=\"abc\"/>"
                                      "<PARAM id=\"b2_gain\" value=\"1e99999999999\"/>"
                                      "<PARAM id=\"b3_gain\" value=\"-1e-99999999999\"/>"
                                      "<PARAM id=\"b4_gain\" value=\"45\"/>"
                                      "<PARAM id=\"b5_gain\"/>"
                                      "<PARAM id=\"b7_gain\" value=\"-3.25\"/>"
                                      "<PARAM id=\"noSuchParameter\" value=\"1\"/>"
                                      "</PARAMS>");
    p.setStateInformation (block.getData(), (int) block.getSize());

    struct Expected
    {
        int band;
        float gain;
        const char* why;
    } expected[] = { { 0, 7.0f, "NaN is no value" },       { 1, 7.0f, "text is no value" },
                     { 2, 7.0f, "infinite is no value" },  { 3, 0.0f, "a number, however small" },
                     { 4, 30.0f, "held to the range" },    { 5, 7.0f, "no value stored" },
                     { 6, 7.0f, "not in the block" },      { 7, -3.25f, "stored" } };
    for (const auto& e : expected)
        EXPECT_FLOAT_EQ (plainOf (p, VarnEQProcessor::bandParamID (e.band, "gain")), e.gain) << e.why;
    // Parameters the block does not mention at all keep their values too.
    EXPECT_FLOAT_EQ (plainOf (p, "mix"), 100.0f);

    // And the next save holds them, so a reload elsewhere gives the same values.
    const auto saved = saveState (p);
    // A fresh processor loads the saved block. The values kept from before the bad load must come
    // back identical.
    VarnEQProcessor q;
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const auto& e : expected)
        EXPECT_FLOAT_EQ (plainOf (q, VarnEQProcessor::bandParamID (e.band, "gain")), e.gain) << e.why;
}

// The root element's tag is not checked: a PARAM child under any tag is applied, and the root's
// attributes become properties of the tree.
TEST (PluginState, RootTypeIsNotChecked)
{
    VarnEQProcessor p;
    const auto block = blockWithText ("<OTHERROOT flavour=\"x\"><PARAM id=\"b0_gain\" value=\"-4\"/></OTHERROOT>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), -4.0f);
    EXPECT_EQ (p.getParameterState().state["flavour"].toString(), "x");
}

TEST (PluginState, SerialOrderResolution)
{
    // Concatenates the given head of the order with the rest of the indices.
    auto upFrom = [] (std::vector<int> head, std::vector<int> rest)
    {
        head.insert (head.end(), rest.begin(), rest.end());
        return head;
    };
    std::vector<int> ascending;
    for (int i = 0; i < 20; ++i)
        ascending.push_back (i);

    juce::MemoryOutputStream many;
    for (int i = 0; i < 100000; ++i)
        many << "1,";

    struct Case
    {
        juce::String text;
        std::vector<int> order;
    } cases[] = {
        { "3,3,1", upFrom ({ 3, 1, 0, 2 }, { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }) },
        { "25,x,2", upFrom ({ 0, 2, 1, 3 }, { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }) },
        { "", ascending },
        { "banana", ascending },
        { "-1,20,99999999999999999999", ascending },
        { "19, 18 ,+17,007,5junk,-0", upFrom ({ 19, 18, 17, 7, 5, 0 }, { 1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16 }) },
        { many.toString(), upFrom ({ 1, 0 }, { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }) },
    };
    for (const auto& c : cases)
    {
        // The order is all twenty indices. Listed tokens come first in the order given, then the
        // rest in ascending order. Tokens outside 0..19 or seen before are dropped, and a token
        // with no leading digits counts as 0. For "25,x,2": 25 is dropped, x gives 0, then 2, so
        // the order starts 0,2,1,3.
        const auto order = varneq::state::resolveSerialOrder (c.text);
        // Cuts the failure message to 40 characters, since one input here is 200000 characters
        // long.
        EXPECT_EQ (std::vector<int> (order.begin(), order.end()), c.order) << c.text.substring (0, 40);
    }
}

TEST (PluginState, SerialOrderFollowsThePropertyOnTheMessageThreadTick)
{
    VarnEQProcessor p;
    // A new processor has no serialOrder property, so the text is empty.
    EXPECT_EQ (p.getSerialOrderStr(), "");

    p.getParameterState().state.setProperty ("serialOrder", "3,3,1", nullptr);
    // The text follows the property at once, but the resolved order only changes on the timer tick
    // below.
    EXPECT_EQ (p.getSerialOrderStr(), "3,3,1");
    p.runTimerTick (juce::Time::getMillisecondCounter());
    const int expected[] = { 3, 1, 0, 2, 4, 5 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (p.getSerialOrder (i), expected[i]) << i;
    // An index not listed in the text keeps its place at the end; here 19 stays 19.
    EXPECT_EQ (p.getSerialOrder (19), 19);

    // An offline tick runs on the audio thread, which never reads the state tree.
    p.getParameterState().state.setProperty ("serialOrder", "19", nullptr);
    p.runOfflineTick (1.0 / 30.0, 1000);
    EXPECT_EQ (p.getSerialOrder (0), 3);
    p.runTimerTick (juce::Time::getMillisecondCounter());
    // 19 leads after the tick, and 0 follows as the lowest index not listed.
    EXPECT_EQ (p.getSerialOrder (0), 19);
    EXPECT_EQ (p.getSerialOrder (1), 0);
}

TEST (PluginState, TextThatIsNotValidUtf8LoadsNothing)
{
    const juce::String valid ("<PARAMS><PARAM id=\"b0_gain\" value=\"5\"/></PARAMS>");
    const char* broken[] = {
        "<PARAMS><PARAM id=\"b0_gain\" value=\"5\"/></PARAMS>\xd8",          // sequence cut by the end
        "<PARAMS x=\"\xf0\x9f\"><PARAM id=\"b0_gain\" value=\"5\"/></PARAMS>", // cut inside
        "<PARAMS x=\"\xff\"><PARAM id=\"b0_gain\" value=\"5\"/></PARAMS>",      // no UTF-8 byte at all
    };

    VarnEQProcessor p;
    for (auto* text : broken)
    {
        // These blocks carry no closing zero, and the length equals strlen of the text.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) std::strlen (text));
        out.write (text, std::strlen (text));
        p.setStateInformation (out.getData(), (int) out.getDataSize());
        // 0 is the gain p started with, so nothing from the broken text was applied.
        EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), 0.0f) << text;
    }

    // The same document in valid UTF-8, with a four-byte character, loads.
    const auto block = blockWithText (valid.replace ("<PARAMS>", juce::String::fromUTF8 ("<PARAMS x=\"\xf0\x9f\x98\x80\">")));
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (plainOf (p, "b0_gain"), 5.0f);
}

// Inputs that once made the state fuzzer fail (fuzz/StateFuzzer.cpp), loaded the way the fuzzer
// loads them: as a block, and as the text of a block with a correct header.
TEST (PluginState, FuzzerRegressions)
{
    // VARNEQ_TEST_DATA_DIR comes from the build. An empty folder fails the test rather than
    // passing with no cases.
    const auto folder = juce::File (VARNEQ_TEST_DATA_DIR).getChildFile ("fuzz-regressions");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.bin");
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        juce::MemoryBlock input;
        ASSERT_TRUE (file.loadFileAsData (input));
        // Wraps the raw bytes in a header with the correct length and a closing zero, so the
        // parser is reached even when the raw file has no valid header.
        juce::MemoryOutputStream wrapped;
        wrapped.writeInt (0x21324356);
        wrapped.writeInt ((int) input.getSize());
        wrapped << input;
        wrapped.writeByte (0);
        const auto wrappedBlock = wrapped.getMemoryBlock();

        // Each file is loaded twice, raw and wrapped, each time into a new processor.
        for (const juce::MemoryBlock* block : std::initializer_list<const juce::MemoryBlock*> { &input, &wrappedBlock })
        {
            VarnEQProcessor p;
            setPlain (p, "b0_gain", 3.0f);
            p.setStateInformation (block->getData(), (int) block->getSize());
            // A timer tick after the load so values that are resolved only on the tick are checked
            // too.
            p.runTimerTick (juce::Time::getMillisecondCounter());
            for (auto* parameter : p.getParameters())
                EXPECT_TRUE (std::isfinite (parameter->getValue())) << file.getFileName();
            for (const auto& a : p.getGrandAssigns())
                EXPECT_TRUE (std::isfinite (p.effDepth (a))) << file.getFileName();
            EXPECT_TRUE (std::isfinite (p.getOutGainModDb())) << file.getFileName();
        }
    }
}
