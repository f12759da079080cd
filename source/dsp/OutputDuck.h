#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

namespace varneq
{
// Silences the output for a moment while the whole sound state changes at once (an A/B switch), so
// that nothing the change does to the engine (bands changing engine, a new latency, a bypass) is
// heard as a click: the output fades out on a raised-cosine ramp, says when it is silent, and fades
// back in when released.
class OutputDuck
{
public:
    // Message thread (or any) ----------------------------------------------------------------------
    void duck() noexcept { wanted.store (true, std::memory_order_release); }
    void release() noexcept { wanted.store (false, std::memory_order_release); }
    bool isDuckRequested() const noexcept { return wanted.load (std::memory_order_acquire); }
    // True once the output has faded out completely after duck(), until release().
    bool isSilent() const noexcept { return silent.load (std::memory_order_acquire); }

    // Host thread, audio stopped -------------------------------------------------------------------
    void prepare (double sampleRate, double fadeOutSeconds = 0.01, double fadeInSeconds = 0.02) noexcept
    {
        outStep = (float) (1.0 / std::max (1.0, fadeOutSeconds * sampleRate));
        inStep = (float) (1.0 / std::max (1.0, fadeInSeconds * sampleRate));
        position = wanted.load() ? 0.0f : 1.0f;
        silent.store (wanted.load());
    }

    // Audio thread ---------------------------------------------------------------------------------
    // Applies the duck to channels [0, numChannels) in place.
    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        const bool down = wanted.load (std::memory_order_acquire);
        if (! down && position >= 1.0f)
            return;
        if (down && position <= 0.0f)
        {
            for (int c = 0; c < numChannels; ++c)
                std::fill (channels[c], channels[c] + numSamples, 0.0f);
            silent.store (true, std::memory_order_release);
            return;
        }
        silent.store (false, std::memory_order_release);
        for (int i = 0; i < numSamples; ++i)
        {
            position = down ? std::max (position - outStep, 0.0f) : std::min (position + inStep, 1.0f);
            const float g = 0.5f - 0.5f * std::cos (3.14159265f * position);
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= g;
        }
        if (down && position <= 0.0f)
            silent.store (true, std::memory_order_release);
    }

    float getPosition() const noexcept { return position; }

private:
    std::atomic<bool> wanted { false }; // message thread writes, audio thread reads
    std::atomic<bool> silent { false }; // audio thread writes, message thread reads
    float position = 1.0f;               // audio thread: 1 heard, 0 silent
    float outStep = 1.0f / 480.0f, inStep = 1.0f / 960.0f;
};
} // namespace varneq
