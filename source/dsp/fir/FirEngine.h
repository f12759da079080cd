#pragma once

#include "FirKernelCheck.h"
#include "XfadeConvolution.h"

namespace varneq
{
// The FIR engine as the processor sees it: the bands that stand still, rendered by one kernel that
// carries the latency as a pure delay and the bands' folds as group delay. Three calls:
//   prepare   from prepareToPlay (message thread),
//   check     from the control tick, after band control (the tick's thread),
//   process   from the block flow, after the dry ring has been written (audio thread).
class FirEngine
{
public:
    // Sizes everything and starts from a kernel that is the pure latency; the next check redesigns.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels, int latencySamples)
    {
        convolution.prepare (sampleRate, maximumBlockSize, numChannels, latencySamples);
        kernelCheck.forgetFingerprint();
    }

    // The control tick's kernel check. Returns the fade directions to write into the band slots.
    FirCheckResult check (const FirCheckInputs& in, std::atomic<bool>& kernelDirty)
    {
        convolution.collectRetired();
        return kernelCheck.run (in, kernelDirty, convolution);
    }

    // The block flow's FIR stage: processes channels [0, numChannels) of `buffer` in place.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const DryDelayRing& dry,
                  int latencySamples) noexcept
    {
        convolution.process (buffer, numChannels, numSamples, dry, latencySamples);
    }

    // After a pause of the stage (bypass): nothing the convolutions held before it sounds again.
    void forgetHistory() noexcept { convolution.forgetHistory(); }

    bool isPending() const noexcept { return convolution.isPending(); }
    // Bytes the engine holds: the convolution, its kernels and the design's buffers (tick thread).
    std::size_t allocatedBytes() const noexcept { return convolution.allocatedBytes() + kernelCheck.allocatedBytes(); }
    bool hasNoFirBands() const noexcept { return convolution.hasNoFirBands(); }
    float getPosition() const noexcept { return convolution.getPosition(); }
    // How far the stage has faded to the delayed dry signal (0..1), as of its last block.
    const std::atomic<float>& dryBlendSource() const noexcept { return convolution.dryBlendSource(); }
    // The kernel's share and the dry blend over the last block, sample by sample.
    const KernelShareRamp& shareRamp() const noexcept { return convolution.shareRamp(); }
    int getKernelLength() const noexcept { return kernelCheck.getKernelLength(); }
    // Kernels posted since construction (the rebuild rate), and completed crossfades to them.
    int64_t getPostedKernelCount() const noexcept { return kernelCheck.getPostedKernelCount(); }
    int64_t getSwapCount() const noexcept { return convolution.getSwapCount(); }

    XfadeConvolution& getConvolution() noexcept { return convolution; }
    const XfadeConvolution& getConvolution() const noexcept { return convolution; }
    FirKernelCheck& getKernelCheck() noexcept { return kernelCheck; }
    const FirKernelCheck& getKernelCheck() const noexcept { return kernelCheck; }

private:
    XfadeConvolution convolution;
    FirKernelCheck kernelCheck;
};
} // namespace varneq
