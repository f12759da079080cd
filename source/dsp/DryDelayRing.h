#pragma once

#include <cstddef>
#include <vector>

namespace varneq
{
// Two-channel ring of the input after input gain, from which the bypass, the FIR stage's dry blend
// and the dry/wet mix read the input delayed by exactly the reported latency. Both channels share
// one write index. Sized for a little more than one second plus a block, and never grown.
class DryDelayRing
{
public:
    // Allocates and clears the ring: the smallest power of two >= int(1.1 * sampleRate) + maxBlock.
    void prepare (double sampleRate, int maximumBlockSize);

    int size() const noexcept { return (int) mask + 1; }
    int writeIndex() const noexcept { return (int) writePos; }

    // Writes one frame and returns the frame written `delay` samples before it (bypass path).
    void pushAndReadDelayed (float& left, float& right, int delay) noexcept
    {
        ring[0][writePos] = left;
        ring[1][writePos] = right;
        const auto readPos = (writePos - (unsigned) clampDelay (delay)) & mask;
        left = ring[0][readPos];
        right = ring[1][readPos];
        writePos = (writePos + 1) & mask;
    }

    // Appends a block of n samples for up to two channels (one channel fills both rings).
    void writeBlock (const float* left, const float* right, int n) noexcept;

    // Sample i of the block last written by writeBlock, delayed by `delay` samples.
    float alignedSample (int channel, int blockLength, int i, int delay) const noexcept
    {
        const auto pos = (writePos - (unsigned) blockLength + (unsigned) i - (unsigned) clampDelay (delay)) & mask;
        return ring[(std::size_t) (channel & 1)][pos];
    }

    // The whole block last written by writeBlock (blockLength samples), delayed by `delay`, into out:
    // alignedSample for every i, copied in at most two pieces.
    void copyAligned (int channel, int blockLength, int delay, float* out) const noexcept;

private:
    int clampDelay (int delay) const noexcept { return delay < 0 ? 0 : (delay > (int) mask ? (int) mask : delay); }

    std::vector<float> ring[2];
    unsigned mask = 0;
    unsigned writePos = 0;
};
} // namespace varneq
