#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace varneq
{
namespace delayglide
{
// One step of a delay time towards its target: exponential at `rate` per sample plus a constant
// 0.05 samples per sample, landing exactly on the target at the end. A delay time never jumps.
inline double step (double current, double target, double rate) noexcept
{
    const double delta = target - current;
    const double distance = std::abs (delta);
    const double move = distance * rate + 0.05;
    return distance <= move ? target : current + (delta > 0.0 ? move : -move);
}

// Smallest power of two not below n.
inline int ringSizeFor (int n) noexcept
{
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}
} // namespace delayglide

// A two-channel delay line whose delay time glides (the slot's fold and alignment delays). The
// sample is written first and then read, so a delay of 0 returns the sample itself; reads
// interpolate linearly between the two neighbouring samples. The channels share the write index
// and are stored interleaved.
class GlidingDelay
{
public:
    // Sizes the ring for `maxSeconds` at the rate (allocates), zeroes it and resets the indices.
    void prepare (double sampleRate, double maxSeconds)
    {
        fs = sampleRate;
        size = delayglide::ringSizeFor ((int) (maxSeconds * sampleRate) + 8);
        mask = size - 1;
        ring.assign ((size_t) size * 2, 0.0f);
        write = 0;
        rate = 13.0 / sampleRate;
        current = target = 0.0;
        updateRead();
    }

    void setTargetMs (double ms) noexcept { target = std::clamp (ms * 0.001 * fs, 0.0, (double) (size - 4)); }
    void snap() noexcept
    {
        current = target;
        updateRead();
    }

    // Zeroes the newest `samples` cells: the history a read of up to that delay can reach.
    void clearRecent (int samples) noexcept
    {
        const int count = std::min (samples + 2, size);
        for (int i = 0; i < count; ++i)
        {
            const int index = (write - i) & mask;
            ring[(size_t) index * 2] = ring[(size_t) index * 2 + 1] = 0.0f;
        }
    }

    // Writes the channel's sample at the write index and reads it back at the current delay.
    float writeRead (int channel, float x) noexcept
    {
        ring[(size_t) write * 2 + (size_t) channel] = x;
        const int i0 = (write - readOffset) & mask;
        const int i1 = (i0 - 1) & mask;
        return ring[(size_t) i0 * 2 + (size_t) channel] * (1.0f - frac)
               + ring[(size_t) i1 * 2 + (size_t) channel] * frac;
    }

    // After every channel of a sample: glide the delay and advance the write index.
    void advance() noexcept
    {
        if (current != target)
        {
            current = delayglide::step (current, target, rate);
            updateRead();
        }
        write = (write + 1) & mask;
    }

    double getCurrentDelay() const noexcept { return current; }
    double getTargetDelay() const noexcept { return target; }
    int getSize() const noexcept { return size; }

private:
    void updateRead() noexcept
    {
        const double whole = std::floor (current);
        readOffset = (int) whole;
        frac = (float) (current - whole);
    }

    std::vector<float> ring; // interleaved channel pairs
    double fs = 48000.0, rate = 13.0 / 48000.0;
    double current = 0.0, target = 0.0;
    int size = 0, mask = 0, write = 0, readOffset = 0;
    float frac = 0.0f;
};
} // namespace varneq
