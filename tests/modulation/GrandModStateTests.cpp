// The GRANDMOD tree: its exact layout, round trips to 4 decimals, defaults and unusable values when
// reading, and the tree listeners that follow undo and redo but not the model's own writes.

#include "PluginProcessor.h"
#include "modulation/GrandModState.h"

#include "support/AssignRows.h"

#include <gtest/gtest.h>

using varneq::GrandAssign;
using varneq::test::row;

namespace
{
// Gives an invalid tree when the state has no GRANDMOD child, which is what the tests that check
// for a missing node rely on.
juce::ValueTree grandModOf (VarnEQProcessor& p) { return p.getParameterState().state.getChildWithName ("GRANDMOD"); }

// Puts a GRANDMOD node built by a test into a processor and reads it, as a state load would.
void loadGrandMod (VarnEQProcessor& p, const juce::ValueTree& grandMod)
{
    auto& state = p.getParameterState().state;
    // Any node already there is dropped first, so the state never holds two GRANDMOD children. The
    // copy keeps the test's own tree apart from the processor's, and the null undo manager leaves
    // no history.
    state.removeChild (state.getChildWithName ("GRANDMOD"), nullptr);
    state.appendChild (grandMod.createCopy(), nullptr);
    // The read is called explicitly, as a state load would do, rather than relying on a tree
    // listener to pick up the appended node.
    p.readGrandFromState();
}

// A model with something non-default in every field.
void fillModel (VarnEQProcessor& p)
{
    // These rows cover a follower as main source, auxiliary sources, an LFO-rate target, a
    // negative auxiliary amount, a zero depth and a target name that resolves to nothing. All of
    // them must still be stored and read back as they are.
    p.editGrandAssigns().replaceAll ({ row (0, "b3_freq", 0.75f), row (10, "outGain", -0.3f, 6, 0.6f),
                                       row (4, "grate1", 1.0f, 9, -1.0f), row (2, "someUnknownTarget", 0.0f) });
    for (int k = 0; k < 3; ++k)
    {
        auto& f = p.getEnvFollower (k);
        // This gives attacks of 0.002, 0.004 and 0.006, releases of 1.5, 2.5 and 3.5, modes
        // alternating 0, 1, 0, and sidechain on, off, on.
        f.attack.store (0.002f * (k + 1));
        f.release.store (1.5f + k);
        f.mode.store (k % 2);
        f.sidechain.store (k != 1);
    }
    for (int k = 0; k < 5; ++k)
    {
        auto& l = p.getGrandLfo (k);
        // This gives waves 5 down to 1, rates 0.5 to 4.5, syncs 0, 2, 4, 6, 8 and smods 0, 1, 2,
        // 0, 1. Each pts string differs by the digit k.
        l.wave.store (5 - k);
        l.rate.store (0.5f + k);
        l.sync.store (k * 2);
        l.smod.store (k % 3);
        l.pts = "0.0000,0." + juce::String (k) + "000,0.000;1.0000,0.2500,0.500";
        // Each entry is the fractional part of 0.123456789 × (i + 1) × (k + 1), which spreads over
        // 0..1 with more than four decimals, so the writer's rounding is exercised.
        for (int i = 0; i < 64; ++i)
            l.table[(size_t) i].store ((float) std::fmod (0.123456789 * (i + 1) * (k + 1), 1.0));
    }
}
} // namespace

TEST (GrandModState, WritesTheTabledLayout)
{
    VarnEQProcessor p;
    fillModel (p);
    p.writeGrandToState (nullptr);
    const auto g = grandModOf (p);
    ASSERT_TRUE (g.isValid());

    // There is one ASSIGN child per row, in the model's order.
    ASSERT_EQ (g.getNumChildren(), 4);
    const auto first = g.getChild (0);
    EXPECT_TRUE (first.hasType ("ASSIGN"));
    EXPECT_TRUE (first["lfo"].isInt());
    EXPECT_EQ ((int) first["lfo"], 0);
    EXPECT_TRUE (first["param"].isString());
    EXPECT_EQ (first["param"].toString(), "b3_freq");
    EXPECT_TRUE (first["depth"].isDouble());
    EXPECT_EQ ((double) first["depth"], 0.75);
    // The first row has no auxiliary source, so neither auxiliary key is written.
    EXPECT_FALSE (first.hasProperty ("auxSrc")); // only with an auxiliary source
    EXPECT_FALSE (first.hasProperty ("auxAmt"));
    const auto second = g.getChild (1);
    EXPECT_TRUE (second["auxSrc"].isInt());
    EXPECT_EQ ((int) second["auxSrc"], 6);
    EXPECT_TRUE (second["auxAmt"].isDouble());
    // The float 0.6f widened to a double is not exactly 0.6, hence the tolerance here while
    // whole-ish values above compare exactly.
    EXPECT_NEAR ((double) second["auxAmt"], 0.6, 1e-7);

    // This is follower 1's attack, 0.002 × 2. Follower 1 also gives mode 1 % 2 = 1, and follower
    // 0's sidechain flag true is stored as the int 1.
    EXPECT_NEAR ((double) g["envAtk1"], 0.004, 1e-7);
    EXPECT_TRUE (g["envRel2"].isDouble());
    EXPECT_EQ ((int) g["envMode1"], 1);
    EXPECT_TRUE (g["envSC0"].isInt());
    EXPECT_EQ ((int) g["envSC0"], 1);
    EXPECT_EQ ((int) g["envSC1"], 0);
    // LFO 0 has wave 5 − 0 = 5. LFO 3 has rate 0.5 + 3 = 3.5, exact in binary. LFO 4 has sync 4 ×
    // 2 = 8, and LFO 2 has smod 2 % 3 = 2.
    EXPECT_EQ ((int) g["wave0"], 5);
    EXPECT_TRUE (g["rate3"].isDouble());
    EXPECT_EQ ((double) g["rate3"], 3.5);
    EXPECT_EQ ((int) g["sync4"], 8);
    EXPECT_EQ ((int) g["smod2"], 2);
    EXPECT_EQ (g["pts1"].toString(), "0.0000,0.1000,0.000;1.0000,0.2500,0.500");

    // 64 values, each with exactly 4 decimals.
    const auto table = juce::StringArray::fromTokens (g["table0"].toString(), ",", "");
    ASSERT_EQ (table.size(), 64);
    // For LFO 0, entry 0 is 0.123456789, rounded to 0.1235, and entry 1 is 0.246913578, rounded to
    // 0.2469.
    EXPECT_EQ (table[0], "0.1235");
    EXPECT_EQ (table[1], "0.2469");
    for (const auto& token : table)
        EXPECT_TRUE (token.matchesWildcard ("?.????", true)) << token;

    // No property beyond the table's keys.
    EXPECT_EQ (g.getNumProperties(), 3 * 4 + 5 * 6);
}

TEST (GrandModState, RoundTripGivesTheIdenticalModel)
{
    VarnEQProcessor source;
    fillModel (source);
    source.writeGrandToState (nullptr);
    // A copy is taken so that the later comparison of text is against the tree as first written.
    const auto written = grandModOf (source).createCopy();

    // Through the XML text form, which turns every property into text.
    const auto viaXml = juce::ValueTree::fromXml (written.toXmlString());
    VarnEQProcessor target;
    loadGrandMod (target, viaXml);

    // The rows are compared with the row type's own equality, one index at a time, so a difference
    // names its position.
    ASSERT_EQ (target.getGrandAssigns().size(), source.getGrandAssigns().size());
    for (size_t i = 0; i < source.getGrandAssigns().size(); ++i)
        EXPECT_TRUE (target.getGrandAssigns()[i] == source.getGrandAssigns()[i]) << i;
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (target.getEnvFollower (k).attack.load(), source.getEnvFollower (k).attack.load());
        EXPECT_EQ (target.getEnvFollower (k).release.load(), source.getEnvFollower (k).release.load());
        EXPECT_EQ (target.getEnvFollower (k).mode.load(), source.getEnvFollower (k).mode.load());
        EXPECT_EQ (target.getEnvFollower (k).sidechain.load(), source.getEnvFollower (k).sidechain.load());
    }
    for (int k = 0; k < 5; ++k)
    {
        const auto& a = source.getGrandLfo (k);
        const auto& b = target.getGrandLfo (k);
        EXPECT_EQ (b.wave.load(), a.wave.load());
        EXPECT_EQ (b.rate.load(), a.rate.load());
        EXPECT_EQ (b.sync.load(), a.sync.load());
        EXPECT_EQ (b.smod.load(), a.smod.load());
        EXPECT_EQ (b.pts, a.pts);
        for (size_t i = 0; i < 64; ++i)
            EXPECT_NEAR (b.table[i].load(), std::round (a.table[i].load() * 10000.0) / 10000.0, 1e-7) << k << ":" << i;
    }

    // Written again, the tree is the same, text for text.
    target.writeGrandToState (nullptr);
    // A second write of the read model gives identical text, so a load followed by a save does not
    // drift.
    EXPECT_EQ (grandModOf (target).toXmlString(), written.toXmlString());
}

TEST (GrandModState, MissingNodeAndPropertiesReadAsDefaultsTablesStay)
{
    VarnEQProcessor p;
    fillModel (p);
    // An entry is kept from before the read, to show that a read without table text leaves the
    // table alone.
    const float tableEntry = p.getGrandLfo (2).table[7].load();

    // Without a node, the followers return to attack 0.01, release 0.2, mode 0 and no sidechain.
    // The LFOs return to wave 0, rate 0.25, sync 0, smod 0 and an empty pts, while the tables keep
    // their values.
    p.readGrandFromState(); // no GRANDMOD node at all
    EXPECT_TRUE (p.getGrandAssigns().empty());
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (p.getEnvFollower (k).attack.load(), 0.01f);
        EXPECT_EQ (p.getEnvFollower (k).release.load(), 0.2f);
        EXPECT_EQ (p.getEnvFollower (k).mode.load(), 0);
        EXPECT_FALSE (p.getEnvFollower (k).sidechain.load());
    }
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ (p.getGrandLfo (k).wave.load(), 0);
        EXPECT_EQ (p.getGrandLfo (k).rate.load(), 0.25f);
        EXPECT_EQ (p.getGrandLfo (k).sync.load(), 0);
        EXPECT_EQ (p.getGrandLfo (k).smod.load(), 0);
        EXPECT_TRUE (p.getGrandLfo (k).pts.isEmpty());
    }
    EXPECT_EQ (p.getGrandLfo (2).table[7].load(), tableEntry);

    // An ASSIGN with nothing in it takes every default; other child types are ignored.
    juce::ValueTree g ("GRANDMOD");
    g.appendChild (juce::ValueTree ("ASSIGN"), nullptr);
    g.appendChild (juce::ValueTree ("SOMETHING"), nullptr);
    // Empty table text leaves LFO 2's table as it was; entry 7 still holds the value kept above.
    g.setProperty ("table2", "", nullptr);
    loadGrandMod (p, g);
    ASSERT_EQ (p.getGrandAssigns().size(), 1u);
    // The empty row reads as source 0, an empty target and depth 0.5, the same defaults the row
    // helper uses.
    EXPECT_TRUE (p.getGrandAssigns()[0] == row (0, "", 0.5f));
    EXPECT_EQ (p.getGrandLfo (2).table[7].load(), tableEntry);
}

TEST (GrandModState, RowsAreTakenAsStoredInOrder)
{
    VarnEQProcessor p;
    juce::ValueTree g ("GRANDMOD");
    for (auto* param : { "mix", "mix", "b0_gain" })
    {
        juce::ValueTree a ("ASSIGN");
        a.setProperty ("lfo", 14, nullptr); // no such source: kept, evaluates to 0
        a.setProperty ("param", param, nullptr);
        a.setProperty ("depth", 1.75, nullptr); // beyond -1..1: kept
        g.appendChild (a, nullptr);
    }
    loadGrandMod (p, g);
    ASSERT_EQ (p.getGrandAssigns().size(), 3u); // duplicates stay
    EXPECT_EQ (p.getGrandAssigns()[2].param, "b0_gain");
    EXPECT_EQ (p.getGrandAssigns()[0].source, 14);
    EXPECT_EQ (p.getGrandAssigns()[0].depth, 1.75f);
    // The stored source number 14 is kept on the row, but reading that source gives 0.
    EXPECT_EQ (p.grandValue (14), 0.0f);
}

TEST (GrandModState, UnusableValuesTakeTheirDefaults)
{
    // Each case overwrites one of four valid values with unusable text. Only that field falls back
    // (lfo to 0, depth to 0.5, auxSrc to -1, auxAmt to 0), and the other three keep 3, 0.25, 9 and
    // 0.5. "1e99999999999" counts as unusable because it overflows to infinity.
    struct Case
    {
        const char* key;
        const char* text;
    } cases[] = { { "depth", "abc" }, { "depth", "nan" }, { "depth", "-inf" }, { "depth", "1e99999999999" },
                  { "depth", "" },    { "lfo", "x" },     { "auxSrc", "" },    { "auxAmt", "NaN" } };
    for (const auto& c : cases)
    {
        VarnEQProcessor p;
        juce::ValueTree a ("ASSIGN");
        a.setProperty ("lfo", 3, nullptr);
        a.setProperty ("depth", 0.25, nullptr);
        a.setProperty ("auxSrc", 9, nullptr);
        a.setProperty ("auxAmt", 0.5, nullptr);
        a.setProperty (c.key, c.text, nullptr);
        juce::ValueTree g ("GRANDMOD");
        g.appendChild (a, nullptr);
        loadGrandMod (p, g);

        ASSERT_EQ (p.getGrandAssigns().size(), 1u);
        const auto& r = p.getGrandAssigns()[0];
        const juce::String key (c.key);
        EXPECT_EQ (r.source, key == "lfo" ? 0 : 3) << c.key << "=" << c.text;
        EXPECT_EQ (r.depth, key == "depth" ? 0.5f : 0.25f) << c.key << "=" << c.text;
        EXPECT_EQ (r.auxSrc, key == "auxSrc" ? -1 : 9) << c.key << "=" << c.text;
        EXPECT_EQ (r.auxAmt, key == "auxAmt" ? 0.0f : 0.5f) << c.key << "=" << c.text;
    }

    // Numbers in other spellings still read; integers saturate instead of overflowing.
    VarnEQProcessor p;
    juce::ValueTree a ("ASSIGN");
    // A leading blank and twenty digits still parse, saturating at the largest int. "-2147483649"
    // is one below the smallest int and saturates there.
    a.setProperty ("lfo", " 99999999999999999999", nullptr);
    a.setProperty ("depth", "-2.5e-1", nullptr);
    a.setProperty ("auxSrc", "-2147483649", nullptr);
    // A depth too large for a double is not finite, so auxAmt takes its default of 0 rather than a
    // clamp.
    a.setProperty ("auxAmt", "1e400", nullptr);
    juce::ValueTree g ("GRANDMOD");
    g.appendChild (a, nullptr);
    // From the expectations below: rates are held to 0.02..20, attack to at least 0.001, release
    // to at least 0.05, and sync to 0..11. A non-finite attack ("inf") takes the default 0.01
    // instead of being clamped.
    g.setProperty ("rate0", "1e-300", nullptr);
    g.setProperty ("rate1", 400.0, nullptr);
    g.setProperty ("envAtk0", "0", nullptr);
    g.setProperty ("envRel0", "-3", nullptr);
    g.setProperty ("envAtk1", "inf", nullptr);
    g.setProperty ("sync0", 40, nullptr);
    g.setProperty ("sync1", -3, nullptr);
    g.setProperty ("wave2", 17, nullptr); // any wave number is kept (it plays as a sine)
    loadGrandMod (p, g);
    const auto& r = p.getGrandAssigns()[0];
    EXPECT_EQ (r.source, std::numeric_limits<int>::max());
    EXPECT_EQ (r.depth, -0.25f);
    EXPECT_EQ (r.auxSrc, std::numeric_limits<int>::min());
    EXPECT_EQ (r.auxAmt, 0.0f);
    // Source settings are held to the ranges the editor writes.
    EXPECT_EQ (p.getGrandLfo (0).rate.load(), 0.02f);
    EXPECT_EQ (p.getGrandLfo (1).rate.load(), 20.0f);
    EXPECT_EQ (p.getEnvFollower (0).attack.load(), 0.001f);
    EXPECT_EQ (p.getEnvFollower (0).release.load(), 0.05f);
    EXPECT_EQ (p.getEnvFollower (1).attack.load(), 0.01f);
    EXPECT_EQ (p.getGrandLfo (0).sync.load(), 11);
    EXPECT_EQ (p.getGrandLfo (1).sync.load(), 0);
    EXPECT_EQ (p.getGrandLfo (2).wave.load(), 17);
}

TEST (GrandModState, TableTextReading)
{
    struct Case
    {
        const char* what;
        juce::String text;
        std::vector<float> expectedStart; // the first entries after reading
        int keptFrom;                     // entries from here on keep their previous value
    } cases[] = {
        { "short table keeps the rest", "0.1,0.2,0.3", { 0.1f, 0.2f, 0.3f }, 3 },
        { "tokens that are not numbers read 0", "x,0.5,,nan,inf,0.25abc", { 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.25f }, 6 },
        { "values held to 0..1", "-0.5,1.5,1e30", { 0.0f, 1.0f, 1.0f }, 3 },
        { "blanks around numbers", " 0.75 , 0.5", { 0.75f, 0.5f }, 2 },
        { "trailing comma gives an empty token", "0.5,", { 0.5f, 0.0f }, 2 },
    };
    for (const auto& c : cases)
    {
        varneq::GrandLfo lfo;
        // Every entry is first set to 0.625, a value no case writes, so entries the text did not
        // reach can be told apart.
        for (auto& v : lfo.table)
            v.store (0.625f);
        // In the expected values, a token that starts with a number reads that number, so
        // "0.25abc" gives 0.25. Tokens that are not numbers, empty, nan or inf read 0, and values
        // clamp into 0..1.
        varneq::grandmod::textToTable (c.text, lfo);
        for (size_t i = 0; i < c.expectedStart.size(); ++i)
            EXPECT_NEAR (lfo.table[i].load(), c.expectedStart[i], 1e-7) << c.what << " @" << i;
        for (int i = c.keptFrom; i < 64; ++i)
            EXPECT_EQ (lfo.table[(size_t) i].load(), 0.625f) << c.what << " @" << i;
    }

    // A huge table: only the first 64 tokens count.
    juce::MemoryOutputStream text;
    // Here 200000 tokens are written: the first 64 are 0.5 and the rest 0.9. A table made only of
    // 0.5 and a return count of 64 show that nothing past the 64th token is read.
    for (int i = 0; i < 200000; ++i)
        text << (i < 64 ? "0.5," : "0.9,");
    const auto huge = text.toString();
    varneq::GrandLfo lfo;
    EXPECT_EQ (varneq::grandmod::textToTable (huge, lfo), 64);
    for (const auto& v : lfo.table)
        EXPECT_EQ (v.load(), 0.5f);
}

TEST (GrandModState, ListenersFollowUndoAndOthersButNotTheModelsOwnWrites)
{
    VarnEQProcessor p;
    auto& lfo = p.getGrandLfo (0);

    // The model's own write does not re-read: a table entry finer than 4 decimals survives.
    lfo.table[0].store (0.123456f);
    p.writeGrandToState (nullptr);
    EXPECT_EQ (lfo.table[0].load(), 0.123456f);

    // Anyone else's change of GRANDMOD or of a row is read back into the model.
    auto g = grandModOf (p);
    // A change made by anyone else re-reads the whole node. That brings in the new rate and also
    // resets table entry 0 to its stored four-decimal value.
    g.setProperty ("rate0", 3.0, nullptr);
    EXPECT_EQ (lfo.rate.load(), 3.0f);
    EXPECT_EQ (lfo.table[0].load(), 0.1235f);

    juce::ValueTree a ("ASSIGN");
    a.setProperty ("lfo", 1, nullptr);
    a.setProperty ("param", "mix", nullptr);
    // Appending a row child to the live node is enough for the model to gain the row.
    g.appendChild (a, nullptr);
    ASSERT_EQ (p.getGrandAssigns().size(), 1u);
    a.setProperty ("depth", -0.5, nullptr);
    EXPECT_EQ (p.getGrandAssigns()[0].depth, -0.5f);
    g.removeChild (a, nullptr);
    EXPECT_TRUE (p.getGrandAssigns().empty());

    // Removing the whole node reads defaults; other parts of the tree do not touch the model.
    p.addGrandAssign (0, "mix", 0.0f);
    p.editGrandAssigns().clear(); // in memory only: a re-read would bring the row back
    // An unrelated state property and a band parameter change must not trigger a GRANDMOD re-read;
    // the model stays empty.
    p.getParameterState().state.setProperty ("skinIdx", 2, nullptr);
    p.getParameterState().getParameter ("b0_gain")->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (p.getGrandAssigns().empty());
    p.readGrandFromState();
    EXPECT_EQ (p.getGrandAssigns().size(), 1u);
    // Removing the node is itself a change the listener follows, reading defaults such as the rate
    // of 0.25.
    p.getParameterState().state.removeChild (grandModOf (p), nullptr);
    EXPECT_TRUE (p.getGrandAssigns().empty());
    EXPECT_EQ (lfo.rate.load(), 0.25f);
}

TEST (GrandModState, ListenersFollowTheTreeALoadInstalls)
{
    VarnEQProcessor source;
    source.addGrandAssign (2, "mix", 0.0f);
    juce::MemoryBlock block;
    // The source's whole state, including its GRANDMOD row, is serialised for the load below.
    source.getStateInformation (block);

    VarnEQProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_EQ (p.getGrandAssigns().size(), 1u);

    // Before any tick has run: the listener already follows the new tree object.
    auto g = grandModOf (p);
    g.setProperty ("rate2", 5.0, nullptr);
    EXPECT_EQ (p.getGrandLfo (2).rate.load(), 5.0f);

    // An add after the load is undoable on its own; the load itself left no history.
    p.getUndoManager().beginNewTransaction();
    p.addGrandAssign (3, "outGain", 0.0f);
    ASSERT_EQ (p.getGrandAssigns().size(), 2u);
    // A tick between the add and the undo must not merge the add into the load or lose its
    // history.
    p.runTimerTick (juce::Time::getMillisecondCounter());
    EXPECT_TRUE (p.getUndoManager().undo());
    ASSERT_EQ (p.getGrandAssigns().size(), 1u);
    EXPECT_EQ (p.getGrandAssigns()[0].param, "mix");
    EXPECT_FALSE (p.getUndoManager().canUndo());
}
