#include "DryDelayRing.h"

#include <algorithm>

namespace varneq
{
void DryDelayRing::prepare (double sampleRate, int maximumBlockSize)
{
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

    for (int i = 0; i < n; ++i)
    {
        ring[0][writePos] = left[i];
        ring[1][writePos] = right[i];
        writePos = (writePos + 1) & mask;
    }
}
} // namespace varneq
