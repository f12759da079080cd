#pragma once

#include "dsp/DryDelayRing.h"
#include "dsp/KernelShareRamp.h"
#include "dsp/fir/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace varneq
{
// The FIR engine's audio side: one partitioned convolution with two kernel slots. The control tick
// transforms a new kernel into the slot that is not playing and posts it; the audio thread picks it
// up at its next block and cross-fades from the playing kernel to the new one, both running on the
// same input history, so the new kernel sounds from the next sample with nothing to wait for. Also
// skips the convolution during long silence and, when no band is in the kernel, blends to the dry
// signal delayed by the latency and stops convolving.
//
// The convolution and its slots are sized for the kernels in use, not for the longest the engine
// allows: a post that needs a longer kernel (or fits a far shorter one) builds a new convolution on
// the tick's thread, with the playing kernel made again in it, and hands it over with the new
// kernel. The audio thread moves the input history across, carries on with the playing kernel and
// cross-fades as usual; the old convolution goes back to the tick's thread to be freed.
//
// Threads: prepare on the host's thread while nothing else runs; post() and the setters from the
// control tick; process() from the audio thread. The slot a post writes is never the one playing:
// nothing is posted while a kernel is pending (posted and not yet faded in), and only one plays then.
class XfadeConvolution
{
public:
    // The longest kernel the engine plays, and the shortest it sizes a convolution for.
    static constexpr int kMaxKernelLength = 262144;
    static constexpr int kMinEngineLength = 4096;

    // What the control tick decides about one new kernel.
    struct Crossfade
    {
        int length = 256; // crossfade samples
    };

    XfadeConvolution();
    ~XfadeConvolution();

    // Plans the convolution and starts from a kernel that is the pure delay of `latencySamples`, so
    // the engine passes the delayed input until its first kernel arrives. When the convolution cannot
    // be planned (out of memory), the engine passes the delayed dry signal instead.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels, int latencySamples);

    // Control tick --------------------------------------------------------------------------------
    // A kernel has been posted and its crossfade has not finished: nothing new may be posted.
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }
    // Transforms taps[0, length) into the idle slot and hands it to the audio thread. Only call when
    // isPending() is false. Allocates only when the kernel needs a convolution of another size (when
    // that fails, the kernel is cut to the one there is).
    void post (const float* taps, int length, const Crossfade& crossfade, bool kernelHasNoBand);
    // Frees a convolution the audio thread has handed back.
    void collectRetired() noexcept;
    // The longest kernel the current convolution holds (tick's thread).
    int getEngineLength() const noexcept { return posted != nullptr ? posted->convolver.getMaxKernelLength() : 0; }
    // The last checked design contained no band (the output fades to the delayed dry signal).
    void setNoFirBands (bool none) noexcept { noFirBands.store (none, std::memory_order_release); }
    bool hasNoFirBands() const noexcept { return noFirBands.load (std::memory_order_acquire); }
    // Length of the current kernel; the silence skip waits for it to decay.
    void setKernelLength (int samples) noexcept { kernelLength.store (samples, std::memory_order_relaxed); }

    // Audio thread --------------------------------------------------------------------------------
    // Processes channels [0, numChannels) of `buffer` in place. `dry` holds this block's input (its
    // last writeBlock was this block), read `latencySamples` back for the dry blend.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const DryDelayRing& dry,
                  int latencySamples) noexcept;

    // The stage was not run for a while (bypass): the convolution still holds input from before the
    // pause, which must not sound again. It restarts from silence; a crossfade under way goes on.
    void forgetHistory() noexcept;

    // Crossfade position for the band slots: 1 when no crossfade runs, 0 when posted but not yet
    // picked up, then rising.
    float getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    // The same position as the atomic the band slots follow.
    const std::atomic<float>& positionSource() const noexcept { return position; }
    int getCrossfadeLength() const noexcept { return xfadeLength.load (std::memory_order_relaxed); }
    // Completed kernel swaps and blocks in which the convolution ran (diagnostics for the editor and tests).
    int64_t getSwapCount() const noexcept { return swapCount.load (std::memory_order_relaxed); }
    int64_t getConvolvedBlocks() const noexcept { return convolvedBlocks.load (std::memory_order_relaxed); }
    float getDryBlend() const noexcept { return dryBlendOut.load (std::memory_order_relaxed); }
    const std::atomic<float>& dryBlendSource() const noexcept { return dryBlendOut; }
    // The position and the dry blend over the last block, sample by sample, for the band slots.
    const KernelShareRamp& shareRamp() const noexcept { return ramp; }
    // Whether the convolution could be planned at the last preparation.
    bool isReady() const noexcept { return usable; }
    // Bytes of the convolution and its kernel slots (message or tick thread).
    std::size_t allocatedBytes() const noexcept;

private:
    // One convolution with its two kernel slots, sized for kernels up to one length.
    struct Engine
    {
        PartitionedConvolver convolver;
        std::array<std::unique_ptr<PartitionedConvolver::Kernel>, 2> slots;
        // Allocates and plans; false when memory or a plan is missing.
        bool make (int maxLength, int numChannels, PartitionedConvolver::History& history);
        std::size_t bytes() const noexcept;
    };

    static int engineLengthFor (int kernelLength) noexcept;
    void takeMailbox (bool drySilent) noexcept;
    void resumeAfterSkip() noexcept;
    void convolve (float* const* out, int numChannels, int numSamples) noexcept;
    void freeEngines() noexcept;

    std::unique_ptr<PartitionedConvolver::History> history; // the input, for the longest kernel: every convolution plays from it
    Engine* live = nullptr;                      // audio thread: the convolution playing (none: all dry)
    Engine* posted = nullptr;                    // tick's thread: the newest convolution handed over
    std::atomic<Engine*> incomingEngine { nullptr }; // tick -> audio, ahead of the mailbox that uses it
    std::atomic<Engine*> retiredEngine { nullptr };  // audio -> tick
    std::vector<float> playingTaps;              // tick's thread: the kernel posted last, to make again
    int channelCount = 2;
    bool usable = false; // a convolution exists (else the stage is the delayed dry signal)
    juce::AudioBuffer<float> incoming;           // audio thread: the new kernel's output
    double sampleRate = 48000.0;

    // Crossed between the threads.
    std::atomic<float> position { 1.0f };       // audio writes, slots and editor read
    std::atomic<int> playingSlot { 0 };         // audio writes, tick reads (to write the other one)
    std::atomic<bool> pending { false };        // tick sets, audio clears after the crossfade
    std::atomic<bool> noFirBands { false };     // tick writes, audio reads
    std::atomic<int> kernelLength { 4096 };     // tick writes, audio reads
    std::atomic<int> mailbox { -1 };            // tick writes the slot it filled, audio takes it (-1: empty)
    std::atomic<int> mailboxCrossfade { 256 };  // tick writes before the mailbox, audio reads after it
    std::atomic<int> xfadeLength { 0 };         // audio writes, tests read
    std::atomic<int64_t> swapCount { 0 };       // audio writes
    std::atomic<int64_t> convolvedBlocks { 0 }; // audio writes
    std::atomic<float> dryBlendOut { 0.0f };    // audio writes
    KernelShareRamp ramp;                       // audio writes, the slots read in the same block

    // Audio thread only.
    int playingVoice = 0;  // the convolver voice playing the current kernel
    int fadingSlot = -1;   // the slot fading in, or -1
    int progress = 0;
    int length = 0;
    int silence = 0;
    bool skipped = false;      // the convolution was left out (silence, or all dry); its history is stale
    bool skippedSound = false; // ... while the input was not silent (behind the dry signal)
    int refill = 0;            // input still to hear before the convolution's output is complete
    float dryBlend = 0.0f;
};
} // namespace varneq
