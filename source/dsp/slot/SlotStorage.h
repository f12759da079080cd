#pragma once

#include "FftFold.h"

#include <cstddef>
#include <vector>

namespace varneq
{
// What one band's slot must be able to reach, in frames at the current rate: its fold delay (or
// the taps of a bell-family smooth fold, which share that ring), its alignment delay, and the
// FFT fold's largest frame (log2; 0 for none). All zero for a band that is not used.
struct SlotStorageNeed
{
    int foldFrames = 0;
    int alignFrames = 0;
    int fftOrder = 0;

    bool any() const noexcept { return foldFrames > 0 || alignFrames > 0 || fftOrder > 0; }
};

// The memory one band's slot plays from, made on the control tick's thread for what the band
// needs and handed to the audio thread whole. The fold delay and the taps never play at once, so
// they share one ring.
class SlotStorage
{
public:
    // Allocates and zeroes everything `need` asks for; throws std::bad_alloc when it cannot.
    explicit SlotStorage (const SlotStorageNeed& need);

    // Whether this storage reaches everything `need` asks for.
    bool covers (const SlotStorageNeed& need) const noexcept;
    // Whether it holds far more than `need` asks for (worth giving back).
    bool isOversizedFor (const SlotStorageNeed& need) const;
    bool isEmpty() const noexcept { return foldFrames == 0 && alignFrames == 0 && fft.order == 0; }
    std::size_t bytes() const noexcept;

    int foldFrames = 0, alignFrames = 0; // ring sizes, powers of two (0: none)
    std::vector<float> foldRing, alignRing; // interleaved channel pairs
    FftFold::Buffers fft;
};
} // namespace varneq
