#pragma once

#include "dsp/DryDelayRing.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace varneq
{
// The FIR engine's audio side: two juce::dsp::Convolution instances, one playing the current kernel
// while the other receives the next one, then a crossfade from the first to the second. Also skips
// the convolutions during long silence and, when no band is in the kernel, blends to the dry signal
// delayed by the latency and stops convolving.
//
// Threads: post() and the setters are called by the control tick; process() by the audio thread.
// A posted kernel waits in a one-slot mailbox until the audio thread loads it into the idle
// convolution, because a Convolution may only be told to load while nothing processes it.
class XfadeConvolution
{
public:
    // What the control tick decides about one new kernel.
    struct Crossfade
    {
        int length = 256;       // crossfade samples
        int loadSamples = 0;    // expected time for the background load, in samples
        int settleSamples = 0;  // input the new kernel needs before its output is complete
    };

    XfadeConvolution();

    // Prepares both convolutions with a pure delay of `latencySamples`, loaded synchronously, so the
    // engine passes the delayed input until its first kernel arrives. Clears every crossfade state.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels, int latencySamples);

    // Control tick --------------------------------------------------------------------------------
    // A kernel has been posted and its crossfade has not finished: nothing new may be posted.
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }
    // Hands a one-channel kernel to the audio thread. Only call when isPending() is false.
    void post (juce::AudioBuffer<float>&& kernel, const Crossfade& crossfade, bool kernelHasNoBand);
    // The last checked design contained no band (the output fades to the delayed dry signal).
    void setNoFirBands (bool none) noexcept { noFirBands.store (none, std::memory_order_release); }
    bool hasNoFirBands() const noexcept { return noFirBands.load (std::memory_order_acquire); }
    // Length of the current kernel; the silence skip waits for it to decay.
    void setKernelLength (int samples) noexcept { kernelLength.store (samples, std::memory_order_relaxed); }

    // Audio thread --------------------------------------------------------------------------------
    // Processes channels [0, numChannels) of `buffer` in place. `dry` holds this block's input (its
    // last writeBlock was this block), read `latencySamples` back for the dry blend. Offline, the
    // call may sleep (at most 400 ms per kernel) so the background load finishes in time.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const DryDelayRing& dry,
                  int latencySamples, bool offline) noexcept;

    // The stage was not run for a while (bypass): the convolutions still hold input from before the
    // pause, which must not sound again. Both restart from silence; a crossfade under way goes on.
    void forgetHistory() noexcept;

    // Crossfade position for the band slots: 1 when no crossfade runs, 0 while waiting, then rising.
    float getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    // The same position as the atomic the band slots follow.
    const std::atomic<float>& positionSource() const noexcept { return position; }
    int getCrossfadeLength() const noexcept { return xfadeLength.load (std::memory_order_relaxed); }
    // Completed kernel swaps and blocks in which a convolution ran (diagnostics for the editor and tests).
    int64_t getSwapCount() const noexcept { return swapCount.load (std::memory_order_relaxed); }
    int64_t getConvolvedBlocks() const noexcept { return convolvedBlocks.load (std::memory_order_relaxed); }
    float getDryBlend() const noexcept { return dryBlendOut.load (std::memory_order_relaxed); }

private:
    void takeMailbox() noexcept;
    void runChunk (float* const* out, int numChannels, int numSamples, bool pendingNow, bool offline) noexcept;
    void convolve (int which, float* const* channels, int numChannels, int numSamples) noexcept;
    void waitOffline (uint32_t untilMs) noexcept;

    std::array<juce::dsp::Convolution, 2> convolutions;
    juce::AudioBuffer<float> scratch;   // audio thread: copy of the input for the idle convolution
    double sampleRate = 48000.0;
    int maxBlock = 512;
    int preparedChannels = 1;

    // Crossed between the threads.
    std::atomic<float> position { 1.0f };       // audio writes, slots and editor read
    std::atomic<int> active { 0 };              // audio writes, tick reads (to address the idle one)
    std::atomic<bool> pending { false };        // tick sets, audio clears after the crossfade
    std::atomic<bool> noFirBands { false };     // tick writes, audio reads
    std::atomic<int> kernelLength { 4096 };     // tick writes, audio reads
    std::atomic<bool> mailboxFull { false };    // tick fills, audio empties
    std::atomic<int> xfadeLength { 0 };         // audio writes (from the mailbox), tests read
    std::atomic<int64_t> swapCount { 0 };       // audio writes
    std::atomic<int64_t> convolvedBlocks { 0 }; // audio writes
    std::atomic<float> dryBlendOut { 0.0f };    // audio writes

    // Mailbox: written by the tick while mailboxFull is false, read by the audio thread while true.
    juce::AudioBuffer<float> mailbox;
    Crossfade mailboxCrossfade;
    std::array<int, 2> loadedSize { { 0, 0 } }; // tick: kernel length last sent to each convolution

    // Audio thread only.
    int progress = 0;
    int length = 0;
    int wait = 0;
    int keepAlive = 14400;
    int keepAliveLength = 14400;
    int fed = 0;
    uint32_t deadlineMs = 0;
    uint32_t offlineSleepLimitMs = 0;
    int expectedSize = 0;      // kernel size that tells the idle convolution has installed the new kernel
    bool loading = false;      // the mailbox kernel went to the idle convolution; its crossfade is to come
    bool installed = false;
    int sinceInstall = 0;
    int settle = 0;
    int silence = 0;
    float dryBlend = 0.0f;
};
} // namespace varneq
