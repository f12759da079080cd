// The fader between the mix and what is listened to: which target plays when, and the two gains it
// gives sample by sample on the way (a crossfade that sums to one, or a fade through silence when the
// bands' order changes), never faster than a raised-cosine ramp of the fade's length.
#include "dsp/ListenFader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using varneq::ListenFader;
using varneq::ListenMode;
using varneq::ListenTarget;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
const int kFade = (int) (0.015 * kRate);

struct Trace
{
    std::vector<float> mix, listen;
    std::vector<ListenTarget> playing; // per block
};

// Runs `blocks` blocks asking for `requested`, with the request ready from block `readyFrom` on.
void play (ListenFader& fader, Trace& trace, ListenTarget requested, int blocks, int readyFrom = 0)
{
    float mix[kBlock], listen[kBlock];
    for (int b = 0; b < blocks; ++b)
    {
        trace.playing.push_back (fader.beginBlock (requested, b >= readyFrom));
        fader.gains (mix, listen, kBlock);
        trace.mix.insert (trace.mix.end(), mix, mix + kBlock);
        trace.listen.insert (trace.listen.end(), listen, listen + kBlock);
    }
}

float largestStep (const std::vector<float>& g)
{
    float worst = 0.0f;
    for (size_t i = 1; i < g.size(); ++i)
        worst = std::max (worst, std::abs (g[i] - g[i - 1]));
    return worst;
}
} // namespace

TEST (ListenFader, SwitchesOnlyWhenTheOldTargetIsUnheardAndFadesSmoothly)
{
    const auto soloA = ListenTarget::of (ListenMode::solo, 2), soloB = ListenTarget::of (ListenMode::solo, 5);
    const auto delta = ListenTarget::of (ListenMode::delta, 2);
    struct Case
    {
        const char* name;
        ListenTarget from, to;
        bool throughSilence; // the mix and the listening are never heard at once
    };
    const Case cases[] = {
        { "mix to solo", ListenTarget::none(), soloA, false },  { "solo to mix", soloA, ListenTarget::none(), false },
        { "mix to delta", ListenTarget::none(), delta, true },  { "delta to mix", delta, ListenTarget::none(), true },
        { "solo to another solo", soloA, soloB, true },         { "solo to delta", soloA, delta, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ListenFader fader;
        fader.prepare (kRate);
        fader.snapTo (c.from);

        // Not ready for ten blocks: what played before goes on (or fades out), the new one waits.
        Trace trace;
        play (fader, trace, c.to, 40, 10);
        if (! c.to.isOff())
            for (size_t b = 0; b < 10; ++b)
                EXPECT_NE (trace.playing[b], c.to) << "block " << b;
        if (c.from.isOff() && c.to.isSolo()) // the mix plays on, whole, while the solo gets ready
            for (size_t i = 0; i < 10 * kBlock; ++i)
                ASSERT_EQ (trace.mix[i], 1.0f) << "sample " << i;
        EXPECT_EQ (trace.playing.back(), c.to);
        EXPECT_EQ (fader.getListenPosition(), c.to.isOff() ? 0.0f : 1.0f);
        EXPECT_EQ (fader.getMixPosition(), c.to.isOff() ? 1.0f : 0.0f);

        // The new target takes over only once the old listening is silent (and, through silence,
        // the mix as well).
        for (size_t b = 0; b < trace.playing.size(); ++b)
            if (trace.playing[b] == c.to && (b == 0 || trace.playing[b - 1] != c.to))
            {
                const size_t at = b * kBlock;
                if (! c.from.isOff())
                    EXPECT_EQ (trace.listen[at - 1], 0.0f) << "block " << b;
                if (c.throughSilence)
                    EXPECT_EQ (trace.mix[at - 1], 0.0f) << "block " << b;
            }

        for (size_t i = 0; i < trace.mix.size(); ++i)
        {
            if (c.throughSilence)
                ASSERT_EQ (trace.mix[i] * trace.listen[i], 0.0f) << "sample " << i;
            else
                ASSERT_NEAR (trace.mix[i] + trace.listen[i], 1.0f, 5.0e-5f) << "sample " << i;
        }
        const float steepest = (float) (M_PI / 2.0 / kFade) * 1.01f; // a raised cosine's steepest step
        EXPECT_LE (largestStep (trace.mix), steepest);
        EXPECT_LE (largestStep (trace.listen), steepest);
    }
}

TEST (ListenFader, AMixOnlyBlockNeedsNoListeningAndASnapPlaysAtOnce)
{
    ListenFader fader;
    fader.prepare (kRate);
    fader.snapTo (ListenTarget::none());
    EXPECT_EQ (fader.beginBlock (ListenTarget::none(), true), ListenTarget::none());
    EXPECT_TRUE (fader.isMixOnly());
    EXPECT_FALSE (fader.isListenHeard());

    // Asked for a solo that is not ready: still the mix alone, at full gain.
    fader.beginBlock (ListenTarget::of (ListenMode::solo, 1), false);
    EXPECT_FALSE (fader.isListenHeard());

    fader.snapTo (ListenTarget::of (ListenMode::delta, 3));
    EXPECT_EQ (fader.beginBlock (ListenTarget::of (ListenMode::delta, 3), false), ListenTarget::of (ListenMode::delta, 3));
    EXPECT_FALSE (fader.isMixOnly());
    float mix[4], listen[4];
    fader.gains (mix, listen, 4);
    EXPECT_EQ (mix[0], 0.0f);
    EXPECT_EQ (listen[0], 1.0f);

    // Encoding: what crosses threads in one int.
    for (const auto target : { ListenTarget::none(), ListenTarget::of (ListenMode::solo, 0),
                               ListenTarget::of (ListenMode::delta, 19), ListenTarget::of (ListenMode::solo, 20) })
        EXPECT_EQ (ListenTarget::decode (target.encode()), target);
    EXPECT_TRUE (ListenTarget::of (ListenMode::solo, 20).isOff());
    EXPECT_TRUE (ListenTarget::decode (3 * 32 + 1).isOff());
}
