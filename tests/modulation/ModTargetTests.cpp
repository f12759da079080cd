// Assignment targets resolved once from their strings: exactly the spellings the engine reads, and
// the source each target would modulate itself through.

#include "modulation/GrandAssignList.h"
#include "modulation/ModTarget.h"
#include "params/Parameters.h"

#include <gtest/gtest.h>

using varneq::ModTarget;
using Kind = varneq::ModTarget::Kind;
namespace params = varneq::params;

TEST (ModTarget, ResolvesExactlyTheEngineSpellings)
{
    struct Case
    {
        const char* text;
        Kind kind;
        int band, index, selfSource;
    };
    const Case cases[] = {
        { "b0_freq", Kind::band, 0, params::freq, -1 },
        { "b19_rangeHz", Kind::band, 19, params::rangeHz, -1 },
        { "b7_smoothFold", Kind::band, 7, params::smoothFold, -1 },
        { "b20_freq", Kind::none, -1, -1, -1 },   // no slot 20
        { "b03_freq", Kind::none, -1, -1, -1 },   // leading zero: not how a slot is spelled
        { "b3_frequency", Kind::none, -1, -1, -1 },
        { "b_freq", Kind::none, -1, -1, -1 },
        { "outGain", Kind::global, -1, (int) params::Global::outGain, -1 },
        { "mix", Kind::global, -1, (int) params::Global::mix, -1 },
        { "macro2", Kind::global, -1, (int) params::Global::macro2, 6 },
        { "macro01", Kind::none, -1, -1, 5 },     // not a target, yet it names macro 1's source
        { "grate0", Kind::lfoRate, -1, 0, 0 },
        { "grate4", Kind::lfoRate, -1, 4, 4 },
        { "grate5", Kind::none, -1, -1, 5 },
        { "envatk2", Kind::followerAttack, -1, 2, 11 },
        { "envrel0", Kind::followerRelease, -1, 0, 9 },
        { "envrel3", Kind::none, -1, -1, 12 },
        { "", Kind::none, -1, -1, -1 },
        { "OUTGAIN", Kind::none, -1, -1, -1 },
    };
    for (const auto& c : cases)
    {
        const auto t = ModTarget::resolve (c.text);
        EXPECT_TRUE (t.resolved);
        EXPECT_EQ (t.kind, c.kind) << c.text;
        EXPECT_EQ (t.band, c.band) << c.text;
        EXPECT_EQ (t.index, c.index) << c.text;
        EXPECT_EQ (t.selfSource, c.selfSource) << c.text;
    }
}

TEST (ModTarget, TheListResolvesEveryRowItPublishes)
{
    varneq::TickLock lock;
    varneq::GrandAssignList list (lock);
    varneq::GrandAssign a;
    a.param = "b5_gain";
    list.append (a);
    a.param = "grate2";
    list.append (a);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_TRUE (list[0].target.isBand (5, params::gain));
    EXPECT_TRUE (list[1].target.is (Kind::lfoRate, 2));

    // A row edited to another target is resolved again.
    a.param = "mix";
    list.set (0, a);
    EXPECT_TRUE (list[0].target.is (Kind::global, (int) params::Global::mix));
}
