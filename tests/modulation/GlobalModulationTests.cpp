// The control tick's modulation of the targets outside the bands: output gain and mix offsets, and
// which envelope followers have to run.

#include "PluginProcessor.h"

#include "support/AssignRows.h"

#include <gtest/gtest.h>

using varneq::GrandAssign;
using varneq::test::row;

namespace
{
void setPlain (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

void tick (VarnEQProcessor& p) { p.runTimerTick (juce::Time::getMillisecondCounter()); }
} // namespace

TEST (GlobalModulation, OutputGainAndMixOffsets)
{
    VarnEQProcessor p;
    // Both macros sit at their top plain value of 1, so a macro row below contributes exactly its
    // depth, which makes the expected offsets easy to read off.
    setPlain (p, "macro1", 1.0f);
    setPlain (p, "macro2", 1.0f);
    // LFO 1 as a flat custom curve: it outputs 0 (unipolar 0.5) however the tick advances it.
    auto& lfo = p.getGrandLfo (0);
    for (auto& point : lfo.table)
        point.store (0.5f);
    // The custom wave is chosen only after every table point is set, so whatever phase the tick
    // reaches, it reads the same flat value.
    lfo.wave.store (varneq::GrandLfo::custom);

    // The expected values imply 24 dB of output gain per unit of summed depth and a clamp at ±18
    // dB. Examples: LFO unipolar 0.5 × depth 0.5 × 24 = 6 dB; two macros at depth 1 give 48 dB,
    // clamped to 18. Mix sums come out unscaled: -0.3 × 1 + 0.2 × 0.5 = -0.2. The auxiliary case
    // is depth 0 + macro 2 (1) × 0.5 = 0.5. The huge depths clamp to 1 for mix and to -18 dB for
    // gain.
    struct Case
    {
        const char* what;
        std::vector<GrandAssign> rows;
        float gainDb;
        float mix;
    } cases[] = {
        { "no assignments", {}, 0.0f, 0.0f },
        { "two macros at 1 with depth 1: +48 dB before the clamp", { row (5, "outGain", 1.0f), row (6, "outGain", 1.0f) }, 18.0f, 0.0f },
        { "negative depth, clamped below", { row (5, "outGain", -1.0f) }, -18.0f, 0.0f },
        { "LFO is unipolar", { row (0, "outGain", 0.5f) }, 24.0f * 0.25f, 0.0f },
        { "inactive rows count nothing", { row (5, "outGain", 0.0f), row (6, "mix", 0.0f) }, 0.0f, 0.0f },
        { "mix sums unscaled", { row (5, "mix", -0.3f), row (0, "mix", 0.2f) }, 0.0f, -0.3f + 0.1f },
        { "auxiliary source acts on an otherwise inactive row", { row (5, "mix", 0.0f, 6, 0.5f) }, 0.0f, 0.5f },
        { "other targets are not summed", { row (5, "b0_gain", 1.0f), row (5, "inGain", 1.0f) }, 0.0f, 0.0f },
        { "absurd stored depths stay finite", { row (5, "mix", 3.0e38f), row (6, "mix", 3.0e38f), row (5, "outGain", -3.0e38f) }, -18.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        // One processor serves every case, so each case replaces the whole list rather than adding
        // to the rows of the case before.
        p.editGrandAssigns().replaceAll (c.rows);
        tick (p);
        // The offsets are read only after a tick has run over the new rows.
        EXPECT_NEAR (p.getOutGainModDb(), c.gainDb, 1e-5) << c.what;
        EXPECT_NEAR (p.getMixModSum(), c.mix, 1e-6) << c.what;
    }
}

TEST (GlobalModulation, FollowersRunWhenUsedOrShown)
{
    VarnEQProcessor p;
    struct Case
    {
        const char* what;
        std::vector<GrandAssign> rows;
        bool editorOpen;
        // Follower k is the source numbered 9 + k, so source 10 marks follower 1 and source 11
        // marks follower 2.
        std::array<bool, 3> inUse;
    } cases[] = {
        { "nothing uses them", {}, false, { false, false, false } },
        { "the editor shows them", {}, true, { true, true, true } },
        { "follower 2 as source", { row (10, "mix", 0.4f) }, false, { false, true, false } },
        { "depth 0 is no use", { row (10, "mix", 0.0f) }, false, { false, false, false } },
        { "follower 3 as auxiliary source", { row (0, "mix", 0.0f, 11, -0.2f) }, false, { false, false, true } },
        { "auxiliary amount 0 is no use", { row (0, "mix", 0.5f, 11, 0.0f) }, false, { false, false, false } },
    };
    for (const auto& c : cases)
    {
        p.editGrandAssigns().replaceAll (c.rows);
        // The editor flag is set again in every case, because it would otherwise carry over from
        // the case before on this shared processor.
        p.setEditorOpen (c.editorOpen);
        tick (p);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (p.getEnvFollower (k).inUse.load(), c.inUse[(size_t) k]) << c.what << " follower " << k;
    }
}
