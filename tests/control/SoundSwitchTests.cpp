// The A/B change sequence: at once without audio; with audio, the output ducks, the change is made
// once it is silent, and the duck lets go once a control tick has taken the change to the engine (or
// after a few ticks at most).
#include "control/SoundSwitch.h"

#include <gtest/gtest.h>

#include <vector>

using varneq::OutputDuck;
using varneq::SoundSwitch;

namespace
{
struct Rig
{
    Rig()
    {
        duck.prepare (48000.0);
        sw.apply = [this] (SoundSwitch::Change change) { made.push_back (change); };
    }

    // One block of audio through the duck; returns its last sample (the duck's gain on ones).
    float audioBlock (int n = 256)
    {
        std::vector<float> ones ((size_t) n, 1.0f);
        float* channels[1] = { ones.data() };
        duck.process (channels, 1, n);
        return ones.back();
    }

    OutputDuck duck;
    SoundSwitch sw { duck };
    std::vector<SoundSwitch::Change> made;
    int64_t ticks = 0;
};
} // namespace

TEST (SoundSwitch, WithoutAudioTheChangeIsMadeAtOnce)
{
    Rig rig;
    rig.sw.request (SoundSwitch::Change::toggle, false);
    ASSERT_EQ (rig.made.size(), 1u);
    EXPECT_FALSE (rig.sw.isBusy());
    EXPECT_FALSE (rig.duck.isDuckRequested());
}

TEST (SoundSwitch, WithAudioTheChangeWaitsForSilenceAndTheDuckForTheEngine)
{
    Rig rig;
    rig.sw.request (SoundSwitch::Change::toggle, true);
    EXPECT_TRUE (rig.sw.isBusy());
    EXPECT_EQ (rig.sw.pendingToggles(), 1);

    // Not yet silent: nothing is made.
    rig.audioBlock (64);
    rig.sw.step (true, rig.ticks, true);
    EXPECT_TRUE (rig.made.empty());

    // Silent (10 ms later): made at the next step, and the output stays down.
    for (int i = 0; i < 4; ++i)
        rig.audioBlock();
    ASSERT_TRUE (rig.duck.isSilent());
    rig.sw.step (true, rig.ticks, true);
    ASSERT_EQ (rig.made.size(), 1u);
    EXPECT_EQ (rig.audioBlock(), 0.0f);

    // No control tick since: still down. A tick that took it, the kernel in: up again, on a ramp.
    rig.sw.step (true, rig.ticks, true);
    EXPECT_TRUE (rig.duck.isDuckRequested());
    rig.sw.step (true, ++rig.ticks, true);
    EXPECT_FALSE (rig.sw.isBusy());
    const float first = rig.audioBlock (64);
    EXPECT_GT (first, 0.0f);
    EXPECT_LT (first, 0.1f);
    for (int i = 0; i < 8; ++i)
        rig.audioBlock();
    EXPECT_EQ (rig.audioBlock(), 1.0f);
}

TEST (SoundSwitch, ChangesAskedForWhileDuckingAreMadeInOrderAndTwoTogglesCancel)
{
    struct Case
    {
        const char* name;
        std::vector<SoundSwitch::Change> asked;
        std::vector<SoundSwitch::Change> made;
    };
    using C = SoundSwitch::Change;
    const Case cases[] = {
        { "two toggles", { C::toggle, C::toggle }, {} },
        { "three toggles", { C::toggle, C::toggle, C::toggle }, { C::toggle } },
        { "a toggle and a copy", { C::toggle, C::copyAToB }, { C::toggle, C::copyAToB } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        for (auto change : c.asked)
            rig.sw.request (change, true);
        for (int i = 0; i < 4; ++i)
            rig.audioBlock();
        rig.sw.step (true, rig.ticks, true);
        EXPECT_EQ (rig.made, c.made);
        rig.sw.step (true, ++rig.ticks, true);
        EXPECT_FALSE (rig.duck.isDuckRequested());
    }
}

TEST (SoundSwitch, StoppedAudioOrAnEngineThatNeverSettlesDoesNotHoldItUp)
{
    // The host stops calling while the output ducks: the change is made anyway.
    Rig stopped;
    stopped.sw.request (SoundSwitch::Change::toggle, true);
    stopped.sw.step (false, stopped.ticks, true);
    EXPECT_EQ (stopped.made.size(), 1u);

    // A kernel that never finishes its crossfade: the output comes back after a few ticks.
    Rig stuck;
    stuck.sw.request (SoundSwitch::Change::toggle, true);
    for (int i = 0; i < 4; ++i)
        stuck.audioBlock();
    stuck.sw.step (true, stuck.ticks, false);
    ASSERT_EQ (stuck.made.size(), 1u);
    int steps = 0;
    while (stuck.sw.isBusy() && steps < 100)
    {
        stuck.sw.step (true, ++stuck.ticks, false);
        ++steps;
    }
    EXPECT_FALSE (stuck.sw.isBusy());
    EXPECT_LE (steps, 10);
}
