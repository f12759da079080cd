/*
 * Converts the modulation model to and from the GRANDMOD value tree. write lays assignments out as
 * ASSIGN children and the follower and LFO settings as numbered properties on the tree itself,
 * while read rebuilds the model from such a tree, holding numbers to their ranges and falling back
 * to defaults for anything missing. completeTree and initialisedTree pass a tree through a fresh
 * model with its own tick lock, reading and then writing, so the result carries every property in
 * a normalised form. Each LFO's custom table travels as comma-separated text through tableToText
 * and textToTable.
 */
#include "GrandModState.h"

#include "StateValues.h"

#include <vector>

namespace varneq::grandmod
{
const juce::Identifier grandModType ("GRANDMOD");
const juce::Identifier assignType ("ASSIGN");

namespace
{
const juce::Identifier lfoKey ("lfo");
const juce::Identifier paramKey ("param");
const juce::Identifier depthKey ("depth");
const juce::Identifier auxSrcKey ("auxSrc");
const juce::Identifier auxAmtKey ("auxAmt");

// Builds the per-source keys, e.g. stem "rate" with k = 2 gives "rate2".
juce::Identifier indexed (const char* stem, int k) { return juce::Identifier (stem + juce::String (k)); }

float readFloat (const juce::var& v, float fallback, float minimum, float maximum)
{
    // Clamped in double before narrowing, so a stored rate above the maximum comes back as the
    // maximum instead of an out-of-range float.
    return (float) juce::jlimit ((double) minimum, (double) maximum, statevalues::readNumber (v, fallback));
}

// A stored float that is taken as stored, only kept finite in single precision.
float readUnclampedFloat (const juce::var& v, float fallback)
{
    // Without this clamp a stored double such as 1e300 would overflow in the cast to float.
    const double largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, statevalues::readNumber (v, fallback));
}
} // namespace

juce::String tableToText (const GrandLfo& lfo)
{
    juce::String text;
    // About six characters for a value like 0.1234 plus its comma, times 64 entries.
    text.preallocateBytes (GrandLfo::kTableSize * 7);
    for (int i = 0; i < GrandLfo::kTableSize; ++i)
    {
        if (i > 0)
            text << ',';
        // Entries are held to 0..1 on the way out as well, so an out-of-range entry is written at
        // the boundary.
        text << juce::String (juce::jlimit (0.0f, 1.0f, lfo.table[(size_t) i].load()), 4);
    }
    return text;
}

int textToTable (const juce::String& text, GrandLfo& lfo)
{
    // Empty text writes no entry, so the table keeps the values it had.
    if (text.isEmpty())
        return 0;

    // Walks the text instead of splitting it, so a table of a million tokens costs no more than 64.
    int count = 0;
    auto p = text.getCharPointer();
    for (;;)
    {
        const auto tokenStart = p;
        while (! p.isEmpty() && *p != ',')
            ++p;

        double value = 0.0;
        // Each token is parsed on its own; one that parseNumber rejects stores 0 rather than
        // stopping the walk.
        if (! statevalues::parseNumber (juce::String (tokenStart, p).getCharPointer(), value))
            value = 0.0;
        lfo.table[(size_t) count].store ((float) juce::jlimit (0.0, 1.0, value));

        // Stops after 64 values, ignoring any surplus tokens, or at the end of the text. A
        // trailing comma, as in "0.5,", leaves an empty last token that still writes entry 1 and
        // is counted.
        if (++count == GrandLfo::kTableSize || p.isEmpty())
            break;
        ++p; // the comma
    }
    return count;
}

void write (const ModulationModel& model, juce::ValueTree& grandMod, juce::UndoManager* undoManager)
{
    // Removing from the back keeps the remaining indices valid; going through undoManager lets an
    // undo restore the old rows.
    for (int i = grandMod.getNumChildren(); --i >= 0;)
        grandMod.removeChild (i, undoManager);

    for (const auto& a : model.assignments())
    {
        juce::ValueTree row (assignType);
        // The new row is not yet in the tree, so its properties need no undo; appending it is the
        // undoable step.
        row.setProperty (lfoKey, a.source, nullptr);
        row.setProperty (paramKey, a.param, nullptr);
        row.setProperty (depthKey, (double) a.depth, nullptr);
        // The auxiliary pair is written only when a source is set; read then finds void and falls
        // back to -1 and 0.
        if (a.auxSrc >= 0)
        {
            row.setProperty (auxSrcKey, a.auxSrc, nullptr);
            row.setProperty (auxAmtKey, (double) a.auxAmt, nullptr);
        }
        grandMod.appendChild (row, undoManager);
    }

    for (int k = 0; k < mod::kNumFollowers; ++k)
    {
        const auto& f = model.follower (k);
        // Source settings bypass the undo manager, so undoing an assignment change leaves them as
        // they are.
        grandMod.setProperty (indexed ("envAtk", k), (double) f.attack.load(), nullptr);
        grandMod.setProperty (indexed ("envRel", k), (double) f.release.load(), nullptr);
        grandMod.setProperty (indexed ("envMode", k), f.mode.load(), nullptr);
        grandMod.setProperty (indexed ("envSC", k), f.sidechain.load() ? 1 : 0, nullptr);
    }

    for (int k = 0; k < mod::kNumLfos; ++k)
    {
        const auto& l = model.lfo (k);
        grandMod.setProperty (indexed ("wave", k), l.wave.load(), nullptr);
        grandMod.setProperty (indexed ("rate", k), (double) l.rate.load(), nullptr);
        grandMod.setProperty (indexed ("sync", k), l.sync.load(), nullptr);
        grandMod.setProperty (indexed ("smod", k), l.smod.load(), nullptr);
        grandMod.setProperty (indexed ("pts", k), l.pts, nullptr);
        grandMod.setProperty (indexed ("table", k), tableToText (l), nullptr);
    }
}

void read (ModulationModel& model, const juce::ValueTree& grandMod)
{
    // An invalid tree answers every property with void, which reads as the default.
    std::vector<GrandAssign> rows;
    for (const auto& child : grandMod)
    {
        if (! child.hasType (assignType))
            continue;
        // Rows beyond kMaxAssignRows are dropped; the ASSIGN children before them are kept.
        if ((int) rows.size() >= kMaxAssignRows)
            break;

        GrandAssign a;
        a.source = statevalues::readInt (child[lfoKey], 0);
        a.param = child[paramKey].toString();
        // Depth and auxiliary amount are kept as stored, with no -1..1 limit; effDepth clamps only
        // when an auxiliary source applies.
        a.depth = readUnclampedFloat (child[depthKey], 0.5f);
        a.auxSrc = statevalues::readInt (child[auxSrcKey], -1);
        a.auxAmt = readUnclampedFloat (child[auxAmtKey], 0.0f);
        rows.push_back (std::move (a));
    }
    // The list is replaced in one call rather than edited row by row.
    model.assignments().replaceAll (std::move (rows));

    for (int k = 0; k < mod::kNumFollowers; ++k)
    {
        auto& f = model.follower (k);
        f.attack.store (readFloat (grandMod[indexed ("envAtk", k)], EnvFollower::kDefaultAttack, EnvFollower::kMinAttack,
                                   EnvFollower::kMaxAttack));
        f.release.store (readFloat (grandMod[indexed ("envRel", k)], EnvFollower::kDefaultRelease,
                                    EnvFollower::kMinRelease, EnvFollower::kMaxRelease));
        f.mode.store (statevalues::readInt (grandMod[indexed ("envMode", k)], EnvFollower::level));
        f.sidechain.store (statevalues::readInt (grandMod[indexed ("envSC", k)], 0) != 0);
    }

    for (int k = 0; k < mod::kNumLfos; ++k)
    {
        auto& l = model.lfo (k);
        l.wave.store (statevalues::readInt (grandMod[indexed ("wave", k)], GrandLfo::sine));
        l.rate.store (readFloat (grandMod[indexed ("rate", k)], GrandLfo::kDefaultRate, GrandLfo::kMinRate,
                                 GrandLfo::kMaxRate));
        // Sync is held to 0..kMaxSync here.
        l.sync.store (juce::jlimit (0, GrandLfo::kMaxSync, statevalues::readInt (grandMod[indexed ("sync", k)], 0)));
        l.smod.store (statevalues::readInt (grandMod[indexed ("smod", k)], 0));
        l.pts = grandMod[indexed ("pts", k)].toString();
        // The token count is ignored; entries past the last supplied token keep whatever l.table
        // held, which in completeTree is the fresh model's initial curve.
        textToTable (grandMod[indexed ("table", k)].toString(), l);
    }
}

juce::ValueTree completeTree (const juce::ValueTree& grandMod)
{
    // A local lock and model, so the conversion never touches a live model and starts from initial
    // values.
    const TickLock lock;
    ModulationModel model { lock };
    read (model, grandMod);
    juce::ValueTree out (grandModType);
    write (model, out, nullptr);
    return out;
}

juce::ValueTree initialisedTree (const juce::ValueTree& grandMod)
{
    const TickLock lock;
    ModulationModel model { lock };
    read (model, grandMod);
    // Clears the assignments and resets the LFOs after reading, so the followers keep the values
    // read from the tree.
    model.resetLfos();
    juce::ValueTree out (grandModType);
    write (model, out, nullptr);
    return out;
}
} // namespace varneq::grandmod
