// The dry ring's block copy against its sample-by-sample read, across the ring's end and for
// delays from none to the longest it holds.

#include "dsp/DryDelayRing.h"

#include <gtest/gtest.h>

#include <vector>

TEST (DryDelayRing, BlockCopiesMatchSampleReadsAcrossTheRingsEnd)
{
    varneq::DryDelayRing ring;
    ring.prepare (8000.0, 512); // a ring of 16384 samples
    ASSERT_EQ (ring.size(), 16384);

    float next = 1.0f;
    std::vector<float> left (3001), right (3001), out (3001);
    for (int block = 0; block < 30; ++block) // 30 blocks of 1..3001 samples wrap the ring several times
    {
        const int n = 1 + (block * 977) % 3001;
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = next;
            right[(size_t) i] = -next;
            next += 1.0f;
        }
        ring.writeBlock (left.data(), right.data(), n);
        for (const int delay : { 0, 1, 700, 16383 - n, 20000 })
            for (int c = 0; c < 2; ++c)
            {
                ring.copyAligned (c, n, delay, out.data());
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (out[(size_t) i], ring.alignedSample (c, n, i, delay))
                        << "block " << block << ", delay " << delay << ", channel " << c << ", sample " << i;
            }
        // Without delay the copy is the block itself.
        ring.copyAligned (1, n, 0, out.data());
        ASSERT_EQ (out[(size_t) n - 1], right[(size_t) n - 1]);
    }
}
