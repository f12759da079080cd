#pragma once

#include "dsp/Float4.h"
#include "dsp/GlidingDelay.h"

#include <array>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace varneq
{
// The fold delay of a bell-family band: one two-channel ring read by four taps, one per sub-band,
// each with its own gliding delay time. Same write-then-read and glide rules as GlidingDelay.
class MultiTapBandDelay
{
public:
    static constexpr int numTaps = 4;

    // Takes the rate and starts every tap at delay 0. The ring comes with attach, as for GlidingDelay.
    void prepare (double sampleRate) noexcept
    {
        fs = sampleRate;
        rate = 13.0 / sampleRate;
        current.fill (0.0);
        target.fill (0.0);
        gliding = false;
        updateReads();
    }

    // As GlidingDelay::attach.
    void attach (float* cells, int frames, bool keepHistory) noexcept
    {
        const int keep = keepHistory ? size : 0;
        write = delayglide::moveRing (ring, size, cells, frames, write, keep);
        ring = cells;
        size = cells != nullptr ? frames : 0;
        mask = std::max (size - 1, 0);
        const double limit = (double) std::max (size - 4, 0);
        for (size_t k = 0; k < (size_t) numTaps; ++k)
        {
            target[k] = std::clamp (target[k], 0.0, limit);
            current[k] = std::clamp (current[k], 0.0, limit);
        }
        updateReads();
    }

    void setTargetMs (int tap, double ms) noexcept
    {
        target[(size_t) tap] = std::clamp (ms * 0.001 * fs, 0.0, (double) std::max (size - 4, 0));
        gliding = gliding || target[(size_t) tap] != current[(size_t) tap];
    }

    void snap() noexcept
    {
        current = target;
        gliding = false;
        updateReads();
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

    // One sample: writes in[0] (and in[1] with two channels), reads the four taps into out[tap][channel],
    // glides the tap delays and advances the write index. With no channel only the glide and the
    // index move.
    void processFrame (const float* in, int numChannels, float (*out)[2]) noexcept
    {
        Float4 byChannel[2];
        processFrame (in, numChannels, byChannel);
        for (int c = 0; c < std::min (numChannels, 2); ++c)
            for (int k = 0; k < numTaps; ++k)
                out[k][c] = byChannel[c][k];
    }

    // The same with the taps of each channel side by side: out[channel][tap]. Always inlined: it runs
    // once per sample inside the smooth fold's loop, which the compiler would otherwise call out of.
    [[gnu::always_inline]] void processFrame (const float* in, int numChannels, Float4* out) noexcept
    {
        if (numChannels >= 1)
        {
            const int channels = numChannels >= 2 ? 2 : 1;
            for (int c = 0; c < channels; ++c)
                ring[(size_t) write * 2 + (size_t) c] = in[c];

            const float* r = ring;
#if defined(__SSE__)
            // Two channels: a tap's two neighbouring frames are four consecutive floats (older left,
            // older right, newer left, newer right), so each tap is one load and a transpose puts the
            // taps side by side. A tap whose newer frame is the ring's first falls to the general path.
            if (channels == 2)
            {
                __m128 rows[numTaps];
                bool contiguous = true;
                for (int k = 0; k < numTaps; ++k)
                {
                    const int i0 = (write - readOffset[(size_t) k]) & mask;
                    if (i0 == 0)
                    {
                        contiguous = false;
                        break;
                    }
                    rows[k] = _mm_loadu_ps (r + (size_t) (i0 - 1) * 2);
                }
                if (contiguous)
                {
                    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
                    const Float4 older0 = (Float4) rows[0], older1 = (Float4) rows[1];
                    const Float4 newer0 = (Float4) rows[2], newer1 = (Float4) rows[3];
                    out[0] = newer0 + (older0 - newer0) * frac;
                    out[1] = newer1 + (older1 - newer1) * frac;
                    finishFrame();
                    return;
                }
            }
#endif
            for (int c = 0; c < channels; ++c)
            {
                Float4 newer, older;
                for (int k = 0; k < numTaps; ++k)
                {
                    const int i0 = (write - readOffset[(size_t) k]) & mask;
                    newer[k] = r[(size_t) i0 * 2 + (size_t) c];
                    older[k] = r[(size_t) ((i0 - 1) & mask) * 2 + (size_t) c];
                }
                out[c] = newer + (older - newer) * frac;
            }
        }
        finishFrame();
    }

    double getCurrentDelay (int tap) const noexcept { return current[(size_t) tap]; }
    int getSize() const noexcept { return size; }

private:
    // After a frame's reads: one glide step for the tap delays, then the write index moves on.
    [[gnu::always_inline]] void finishFrame() noexcept
    {
        if (gliding)
        {
            gliding = false;
            for (size_t k = 0; k < (size_t) numTaps; ++k)
            {
                current[k] = delayglide::step (current[k], target[k], rate);
                gliding = gliding || current[k] != target[k];
            }
            updateReads();
        }
        write = (write + 1) & mask;
    }

    void updateReads() noexcept
    {
        for (size_t k = 0; k < (size_t) numTaps; ++k)
        {
            const double whole = std::floor (current[k]);
            readOffset[k] = (int) whole;
            frac[(int) k] = (float) (current[k] - whole);
        }
    }

    float* ring = nullptr; // interleaved channel pairs (the band's storage owns them)
    double fs = 48000.0, rate = 13.0 / 48000.0;
    std::array<double, numTaps> current {}, target {};
    std::array<int, numTaps> readOffset {};
    Float4 frac {};
    bool gliding = false; // some tap is not at its target yet
    int size = 0, mask = 0, write = 0;
};
} // namespace varneq
