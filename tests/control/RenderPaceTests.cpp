// Telling a render that runs ahead of the wall clock (a bounce the host does not flag) from real-time
// playback, with the wall clock given by the test.
#include "control/RenderPace.h"

#include <gtest/gtest.h>

#include <functional>

using varneq::RenderPace;

namespace
{
constexpr double rate = 48000.0;

// Calls the pace for `blocks` blocks of `size`, block i starting at the wall time `startOf (i)`
// (ms); returns the first block found ahead (-1 for none) and leaves `pace` as it ended.
int firstAhead (RenderPace& pace, int blocks, int size, const std::function<double (int)>& startOf)
{
    int first = -1;
    for (int i = 0; i < blocks; ++i)
    {
        if (pace.beginBlock (startOf (i), size) && first < 0)
            first = i;
        pace.endBlock (size);
    }
    return first;
}
} // namespace

TEST (RenderPace, RealTimeHostsStayInRealTimeWhateverTheirJitter)
{
    const double period = 512 * 1000.0 / rate;
    const struct
    {
        const char* what;
        int size;
        std::function<double (int)> startOf;
    } cases[] = {
        { "steady periods", 512, [=] (int i) { return 1000.0 + i * period; } },
        { "called late and then early by 3 ms", 512, [=] (int i) { return 1000.0 + i * period + (i % 2 ? 3.0 : -3.0); } },
        { "two blocks per period, back to back", 256, [=] (int i) { return 1000.0 + (i / 2) * period + (i % 2) * 0.1; } },
        { "a device clock 200 ppm fast, ten minutes", 512, [=] (int i) { return 1000.0 + i * period * (1.0 - 2.0e-4); } },
        { "a stall of 80 ms, then catching up", 512,
          [=] (int i) { return 1000.0 + i * period + (i >= 100 && i < 108 ? 80.0 - (i - 100) * 10.0 : 0.0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderPace pace;
        pace.prepare (rate);
        const int blocks = (int) (600.0 * rate / 512) + 1; // ten minutes of audio
        EXPECT_EQ (firstAhead (pace, std::min (blocks, 60000), c.size, c.startOf), -1);
    }
}

TEST (RenderPace, ABounceShowsWithinItsFirstBlocksAndEndsWithRealTimePace)
{
    // Fifty times faster than real time from the first block: ahead by the third block of 512 (at
    // sample 1024, before the first control tick falls due at 1600).
    RenderPace pace;
    pace.prepare (rate);
    const double period = 512 * 1000.0 / rate;
    EXPECT_EQ (firstAhead (pace, 400, 512, [=] (int i) { return 5000.0 + i * period / 50.0; }), 2);
    EXPECT_TRUE (pace.isAhead());

    // Back to real-time pace: still ahead for a moment, real time again within half a second.
    const double resume = 5000.0 + 400 * period / 50.0;
    double lastAheadMs = -1.0;
    for (int i = 0; i < 100; ++i)
    {
        if (pace.beginBlock (resume + i * period, 512))
            lastAheadMs = i * period;
        pace.endBlock (512);
    }
    EXPECT_GE (lastAheadMs, 0.0);
    EXPECT_LT (lastAheadMs, 500.0);

    // A host that stopped calling for a while and then bounces: found again just as fast.
    const double later = resume + 100 * period + 10000.0;
    EXPECT_EQ (firstAhead (pace, 50, 512, [=] (int i) { return later + i * 0.2; }), 2);

    // Blocks of 256 are judged by their own size: ahead by the fourth (sample 768).
    RenderPace small;
    small.prepare (rate);
    EXPECT_EQ (firstAhead (small, 20, 256, [] (int i) { return 100.0 + i * 0.1; }), 3);
}
