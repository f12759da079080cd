/*
 * Holds the two-channel delay ring and copies delayed blocks out of it. The size is a power of
 * two, so every index wraps by masking with size - 1, and an unsigned index that goes below zero
 * still lands on the right slot.
 */
#include "DryDelayRing.h"

#include <algorithm>

namespace varneq
{
void DryDelayRing::prepare (double sampleRate, int maximumBlockSize)
{
    // At 48000 Hz with 512-sample blocks, needed is 52800 + 512 = 53312, so the loop below stops
    // at 65536 and mask becomes 65535.
    const auto needed = (unsigned) ((int) (1.1 * sampleRate) + std::max (0, maximumBlockSize));
    unsigned size = 1;
    while (size < needed)
        size <<= 1;

    for (auto& channel : ring)
        channel.assign (size, 0.0f);

    mask = size - 1;
    writePos = 0;
}

void DryDelayRing::writeBlock (const float* left, const float* right, int n) noexcept
{
    if (right == nullptr)
        right = left;

    // In at most two pieces per channel: up to the ring's end, then from its start.
    const auto size = mask + 1;
    for (int done = 0; done < n;)
    {
        const int piece = (int) std::min<unsigned> ((unsigned) (n - done), size - writePos);
        std::copy (left + done, left + done + piece, ring[0].data() + writePos);
        std::copy (right + done, right + done + piece, ring[1].data() + writePos);
        writePos = (writePos + (unsigned) piece) & mask;
        done += piece;
    }
}

void DryDelayRing::copyAligned (int channel, int blockLength, int delay, float* out) const noexcept
{
    const auto& source = ring[(std::size_t) (channel & 1)];
    const auto size = mask + 1;
    // Start of the block just written, moved back by the clamped delay: writePos 100, blockLength
    // 256, delay 0 and size 65536 give 65380, copied as 156 samples and then 100 from the start.
    auto pos = (writePos - (unsigned) blockLength - (unsigned) clampDelay (delay)) & mask;
    for (int done = 0; done < blockLength;)
    {
        const int piece = (int) std::min<unsigned> ((unsigned) (blockLength - done), size - pos);
        std::copy (source.data() + pos, source.data() + pos + piece, out + done);
        pos = (pos + (unsigned) piece) & mask;
        done += piece;
    }
}
} // namespace varneq
