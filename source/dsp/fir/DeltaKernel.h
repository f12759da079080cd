#pragma once

#include "FirKernelCheck.h"
#include "FirKernelDesign.h"
#include "XfadeConvolution.h"

#include <atomic>
#include <vector>

namespace varneq
{
// The part of one band's delta that the FIR kernel carries: the kernel as it plays minus the same
// kernel designed without the band, convolved with the input. Exactly what the kernel's output
// gains from the band, folds and linear phase included; zero for a band the kernel does not hold.
//
// The control tick designs the difference kernel from the kernel check's last design whenever the
// listened band or that design changes, and posts it into a convolution of its own, which cross-fades
// to it as the main one does to its kernel. The audio thread runs that convolution only while a
// delta is listened to (or about to be).
class DeltaKernel
{
public:
    // Host thread, audio stopped: sizes the convolution. Nothing is designed yet.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    // Control tick: makes the convolution play the difference kernel for `band` (-1: for none, which
    // leaves it as it is), after the kernel check has run. Waits while a post is still fading in.
    void update (int band, const FirKernelCheck& check, double sampleRate);

    // Any thread: the convolution plays the difference kernel of `band`, its crossfade done.
    bool isReadyFor (int band) const noexcept
    {
        return band >= 0 && readyBand.load (std::memory_order_acquire) == band && ! convolution.isPending();
    }

    // Audio thread: convolves channels [0, numChannels) of `buffer` in place (the input in, the
    // kernel's part of the delta out). A run after a pause starts from silence.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const DryDelayRing& dry) noexcept;
    // Audio thread: the convolution is not run this block; the next run starts from silence.
    void pause() noexcept { running = false; }

    // Bytes of the convolution and the design's buffers (tick thread, or with the audio stopped).
    std::size_t allocatedBytes() const noexcept
    {
        return convolution.allocatedBytes() + designer.allocatedBytes() + (taps.capacity() + without.capacity()) * sizeof (float);
    }

private:
    XfadeConvolution convolution;
    FirKernelDesigner designer;    // tick's thread
    std::vector<float> taps, without; // tick's thread
    std::vector<Band> others;      // tick's thread: the design bands without the listened one
    int postedBand = -1;           // tick's thread: the band of the last post
    int64_t postedDesign = -1;     // tick's thread: the kernel check's design count at that post
    double postedRate = 0.0;
    std::atomic<int> readyBand { -1 }; // tick writes the band its last post is for, anyone reads
    bool running = false;          // audio thread
};
} // namespace varneq
