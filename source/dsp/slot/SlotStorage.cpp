#include "SlotStorage.h"

#include "dsp/GlidingDelay.h"

namespace varneq
{
namespace
{
// Ring frames for a reach: a power of two with room for the interpolation and the write.
int ringFramesFor (int reach) noexcept { return reach > 0 ? delayglide::ringSizeFor (reach + 8) : 0; }

std::size_t fftBytesFor (int order)
{
    if (order <= 0)
        return 0;
    const auto n = (std::size_t) 1 << order;
    // input N, output 2N, two phase memories N/2 + 1 per channel; magnitudes, windows; the transform.
    return (2 * (3 * n + 2 * (n / 2 + 1)) + 2 * (n / 2 + 1) + 2 * n) * sizeof (float) + n * 16;
}
} // namespace

SlotStorage::SlotStorage (const SlotStorageNeed& need)
    : foldFrames (ringFramesFor (need.foldFrames)), alignFrames (ringFramesFor (need.alignFrames))
{
    foldRing.assign ((std::size_t) foldFrames * 2, 0.0f);
    alignRing.assign ((std::size_t) alignFrames * 2, 0.0f);
    if (need.fftOrder > 0)
        fft.make (need.fftOrder);
}

bool SlotStorage::covers (const SlotStorageNeed& need) const noexcept
{
    return foldFrames >= ringFramesFor (need.foldFrames) && alignFrames >= ringFramesFor (need.alignFrames)
           && (need.fftOrder <= 0 || fft.order >= need.fftOrder);
}

bool SlotStorage::isOversizedFor (const SlotStorageNeed& need) const
{
    const auto needed = ((std::size_t) ringFramesFor (need.foldFrames) + (std::size_t) ringFramesFor (need.alignFrames))
                            * 2 * sizeof (float)
                        + fftBytesFor (need.fftOrder);
    return bytes() > 4 * needed + 65536;
}

std::size_t SlotStorage::bytes() const noexcept
{
    return (foldRing.size() + alignRing.size()) * sizeof (float) + fft.bytes();
}
} // namespace varneq
