#pragma once

#include <array>
#include <cstddef>
#include <atomic>

namespace varneq
{
// The last 4096 output samples of channel 0, for the editor's spectrum analyser. The audio thread
// writes without synchronisation; the editor tolerates a torn read of the samples, and the write
// index is atomic so it always knows where the newest sample is.
class AnalyserRing
{
public:
    static constexpr int kSize = 4096;

    void push (const float* samples, int n) noexcept
    {
        auto pos = writeIndex.load (std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
        {
            data[(size_t) pos] = samples[i];
            pos = (pos + 1) & (kSize - 1);
        }
        writeIndex.store (pos, std::memory_order_release);
    }

    // Copies the ring oldest-first into dest (kSize samples).
    void copyOrdered (float* dest) const noexcept
    {
        const auto pos = writeIndex.load (std::memory_order_acquire);
        for (int i = 0; i < kSize; ++i)
            dest[i] = data[(size_t) ((pos + i) & (kSize - 1))];
    }

    int getWriteIndex() const noexcept { return writeIndex.load(); }

private:
    std::array<float, kSize> data {};
    std::atomic<int> writeIndex { 0 };
};
} // namespace varneq
