#pragma once

#include "SlotSettings.h"

#include <array>
#include <complex>
#include <vector>

namespace varneq
{
// FFT fold (engine kind 6): short-time Fourier processing of the band's bins, frames of N = 128 ..
// 16384 samples with hop N/4, Hann windows on both sides. A positive fold amount a keeps only the
// strongest (1 - a)^3 share of the band's bins (spectral thinning); a negative one scales each
// bin's phase deviation from its bin frequency by 1 + a, down to a frozen, bin-locked sound at -1.
// The output is the processed band minus the original band, gained inside the frame, and it lags
// the input by N samples (the slot takes that from the fold delay).
//
// Both channels' frames are due at the same sample; they share one complex transform each way
// (left in the real part, right in the imaginary part), which halves the transform work.
class FftFold
{
public:
    static constexpr int minOrder = 7, maxOrder = 14;
    static constexpr int maxSize = 1 << maxOrder;

    // The fold's rings, phase memories, transform and windows for frames up to 2^order, made off
    // the audio thread (the band's storage owns them) and handed to the fold with use().
    struct Buffers
    {
        int order = 0; // 0: no buffers
        struct Channel
        {
            std::vector<float> input, output;       // N and 2N
            std::vector<float> lastPhase, outPhase; // N/2 + 1
        };
        std::array<Channel, 2> channels;
        std::vector<std::complex<double>> work; // N
        std::vector<float> magnitudes;          // both channels' band magnitudes, for thinning
        std::vector<float> windows;             // the Hann windows of every order up to N, one after the other

        // Allocates (throws std::bad_alloc when it cannot) for frames of up to 2^maxFrameOrder.
        void make (int maxFrameOrder);
        std::size_t bytes() const noexcept;
    };

    FftFold();

    void prepare (double sampleRate) noexcept;
    // Plays from these buffers from now on (nullptr: none, the fold is silent). With keepState the
    // buffers hold this fold's own frames (handed over whole) and it carries on; otherwise the frames
    // restart. Audio thread; nothing is allocated or freed.
    void use (Buffers* buffers, bool keepState) noexcept;
    bool hasBuffers() const noexcept { return buffers != nullptr && buffers->order >= minOrder; }
    // Clears the rings, phase memories, indices and the hop counter.
    void reset() noexcept;
    // A change of frame length clears the rings and restarts the frames.
    void beginBlock (const SlotSettings& s) noexcept;
    // How many channels the following samples carry (1 or 2).
    void setChannelCount (int count) noexcept { channelCount = count > 1 ? 2 : 1; }

    // A frame due after the previous sample is processed now, before this sample's input is
    // written: the rings are exactly as they were at the end of the previous sample.
    void beginSample (float) noexcept
    {
        if (framePending)
        {
            framePending = false;
            processFrames();
        }
    }

    float process (int c, float x, float) noexcept
    {
        auto& ch = buffers->channels[(size_t) c];
        ch.input[(size_t) write] = x;
        const float o = ch.output[(size_t) read];
        ch.output[(size_t) read] = 0.0f;
        if (c + 1 >= channelCount)
        {
            write = (write + 1) & (size - 1);
            read = (read + 1) & (2 * size - 1);
            if (++hop >= size / 4)
            {
                hop = 0;
                framePending = true;
            }
        }
        return o < -4.0f ? -4.0f : (o > 4.0f ? 4.0f : o);
    }


private:
    using Channel = Buffers::Channel;

    void processFrames() noexcept;
    void findBand (int& lo, int& hi) const noexcept;
    float thinningThreshold (float* bandMagnitudes, int count) noexcept;
    std::complex<double> processBin (Channel& ch, int m, std::complex<double> bin, float threshold) const noexcept;
    const float* windowFor (int o) const noexcept { return buffers->windows.data() + (1 << o) - (1 << minOrder); }

    double fs = 48000.0;
    int order = 11, size = 2048;
    int channelCount = 2;
    int write = 0, read = 0, hop = 0; // shared by the channels, whose frames fall due together
    bool phasesKnown = false; // a frame has set the phase memories since the last restart
    bool framePending = false;
    float freq = 1000.0f, q = 1.0f, amount = 0.0f, gain = 1.0f;
    int requestedOrder = 11; // the frame the settings ask for; the buffers may hold less
    Buffers* buffers = nullptr;
};
} // namespace varneq
