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

// Moves a ring of interleaved channel pairs to new memory: the newest `keep` frames (those up to
// `write`) land at the same distance from the write index, which stays where it is modulo the new
// size; every other frame of the new ring is silence (new rings arrive zeroed). Returns the new
// write index.
inline int moveRing (const float* from, int fromSize, float* to, int toSize, int write, int keep) noexcept
{
    const int newWrite = write & (toSize - 1);
    keep = std::min ({ keep, fromSize, toSize });
    if (from == nullptr || to == nullptr || keep <= 0)
        return newWrite;
    // In up to two pieces on each side: frames [write - keep + 1, write] wrap in both rings.
    for (int done = 0; done < keep;)
    {
        const int src = (write - done) & (fromSize - 1);
        const int dst = (newWrite - done) & (toSize - 1);
        const int piece = std::min ({ keep - done, src + 1, dst + 1 });
        std::memcpy (to + 2 * (dst - piece + 1), from + 2 * (src - piece + 1), sizeof (float) * 2 * (size_t) piece);
        done += piece;
    }
    return newWrite;
}
} // namespace delayglide

// A two-channel delay line whose delay time glides (the slot's fold and alignment delays). The
// sample is written first and then read, so a delay of 0 returns the sample itself; reads
// interpolate linearly between the two neighbouring samples. The channels share the write index
// and are stored interleaved, in a ring the delay does not own (the band's storage does).
class GlidingDelay
{
public:
    // Takes the rate and starts at delay 0. Without a ring (attach) the delay passes nothing.
    void prepare (double sampleRate) noexcept
    {
        fs = sampleRate;
        rate = 13.0 / sampleRate;
        current = target = 0.0;
        updateRead();
    }

    // Plays from a new ring of `frames` frames (a power of two, 2 x frames floats, zeroed), keeping
    // all the history both rings hold when keepHistory is set (a delay that then glides longer still
    // reads what it would have read). A delay longer than the ring holds is cut to it. Audio thread
    // (or with the audio stopped); copies, never allocates.
    void attach (float* cells, int frames, bool keepHistory) noexcept
    {
        const int keep = keepHistory ? size : 0;
        write = delayglide::moveRing (ring, size, cells, frames, write, keep);
        ring = cells;
        size = cells != nullptr ? frames : 0;
        mask = std::max (size - 1, 0);
        target = std::clamp (target, 0.0, (double) std::max (size - 4, 0));
        current = std::clamp (current, 0.0, (double) std::max (size - 4, 0));
        updateRead();
    }
    bool hasRing() const noexcept { return ring != nullptr; }

    void setTargetMs (double ms) noexcept { target = std::clamp (ms * 0.001 * fs, 0.0, (double) std::max (size - 4, 0)); }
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
    [[gnu::always_inline]] float writeRead (int channel, float x) noexcept
    {
        ring[(size_t) write * 2 + (size_t) channel] = x;
        const int i0 = (write - readOffset) & mask;
        const int i1 = (i0 - 1) & mask;
        return ring[(size_t) i0 * 2 + (size_t) channel] * (1.0f - frac)
               + ring[(size_t) i1 * 2 + (size_t) channel] * frac;
    }

    // After every channel of a sample: glide the delay and advance the write index.
    [[gnu::always_inline]] void advance() noexcept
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

    float* ring = nullptr; // interleaved channel pairs
    double fs = 48000.0, rate = 13.0 / 48000.0;
    double current = 0.0, target = 0.0;
    int size = 0, mask = 0, write = 0, readOffset = 0;
    float frac = 0.0f;
};
} // namespace varneq
