#include "XfadeConvolution.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
constexpr int kCountCap = 1 << 28;
constexpr float kSilenceLevel = 1.0e-7f;
constexpr uint32_t kOfflineWaitLimitMs = 400;
constexpr int kLargestConvolutionBlock = 8192;

void loadKernel (juce::dsp::Convolution& convolution, juce::AudioBuffer<float>&& kernel, double sampleRate)
{
    convolution.loadImpulseResponse (std::move (kernel), sampleRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
}
} // namespace

XfadeConvolution::XfadeConvolution() = default;

void XfadeConvolution::prepare (double newSampleRate, int maximumBlockSize, int numChannels, int latencySamples)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // The convolutions work in blocks of at most 8192 (longer host blocks go in pieces): JUCE's FFT
    // keeps its scratch on the stack up to 32768 points and allocates beyond, and a convolution's
    // transform is twice its block.
    maxBlock = juce::jlimit (1, kLargestConvolutionBlock, maximumBlockSize);
    preparedChannels = std::max (1, numChannels);

    const int scratchLength = std::max (8192, 4 * maxBlock);
    scratch.setSize (preparedChannels, scratchLength, false, false, true);

    // Convolution::prepare runs queued loads on this thread before it builds its engine, so the
    // pure delay is in place when prepare returns.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, (juce::uint32) preparedChannels };
    const int delay = std::max (0, latencySamples);
    for (size_t c = 0; c < convolutions.size(); ++c)
    {
        juce::AudioBuffer<float> pureDelay (1, delay + 1);
        pureDelay.clear();
        pureDelay.setSample (0, delay, 1.0f);
        loadKernel (convolutions[c], std::move (pureDelay), sampleRate);
        convolutions[c].prepare (spec);
        convolutions[c].reset();
        loadedSize[c] = delay + 1;
    }

    mailboxFull.store (false);
    mailbox = juce::AudioBuffer<float>();
    pending.store (false);
    active.store (0);
    position.store (1.0f);
    xfadeLength.store (0);
    progress = 0;
    length = 0;
    wait = 0;
    keepAliveLength = (int) (0.3 * sampleRate);
    keepAlive = keepAliveLength;
    fed = 0;
    installed = false;
    loading = false;
    sinceInstall = 0;
    settle = 0;
    silence = 0;
    dryBlend = 0.0f;
    dryBlendOut.store (0.0f);
}

void XfadeConvolution::post (juce::AudioBuffer<float>&& kernel, const Crossfade& crossfade, bool kernelHasNoBand)
{
    const int idle = 1 - active.load (std::memory_order_acquire);

    // The idle convolution reports the length of the kernel it plays; giving each kernel a length
    // different from the one before (the last sample is zero after the fade-out) tells the audio
    // thread exactly when the background load has been installed.
    int size = kernel.getNumSamples();
    if (size == loadedSize[(size_t) idle] && size > 1)
        kernel.setSize (1, --size, true, false, true);
    loadedSize[(size_t) idle] = size;

    pending.store (true, std::memory_order_release);
    noFirBands.store (kernelHasNoBand, std::memory_order_release);
    mailbox = std::move (kernel);
    mailboxCrossfade = crossfade;
    mailboxFull.store (true, std::memory_order_release);
}

void XfadeConvolution::forgetHistory() noexcept
{
    // Both at once, so that the active and the idle convolution keep the same history and a
    // crossfade between them stays seamless.
    for (auto& convolution : convolutions)
        convolution.reset();
}

void XfadeConvolution::takeMailbox() noexcept
{
    const int idle = 1 - active.load (std::memory_order_relaxed);
    expectedSize = mailbox.getNumSamples();
    // Wait-free and allocation-free: the buffer moves into the convolution's background queue.
    loadKernel (convolutions[(size_t) idle], std::move (mailbox), sampleRate);

    const auto& xf = mailboxCrossfade;
    length = std::max (256, xf.length);
    xfadeLength.store (length, std::memory_order_relaxed);
    progress = 0;
    wait = std::max ({ 0, expectedSize - fed + 4096, xf.loadSamples });
    // The idle convolution cross-fades internally for 50 ms from its old kernel to the new one, and
    // the new one starts without input history: wait for both before the outer crossfade.
    settle = std::max ((int) (0.05 * sampleRate), xf.settleSamples);
    installed = false;
    sinceInstall = 0;
    loading = true;

    const auto now = juce::Time::getMillisecondCounter();
    deadlineMs = now + (uint32_t) std::ceil (xf.loadSamples / sampleRate * 1000.0);
    offlineSleepLimitMs = now + kOfflineWaitLimitMs;
    mailboxFull.store (false, std::memory_order_release);
}

void XfadeConvolution::waitOffline (uint32_t untilMs) noexcept
{
    const auto target = std::min (untilMs, offlineSleepLimitMs);
    const auto now = juce::Time::getMillisecondCounter();
    if (now < target)
        juce::Thread::sleep ((int) (target - now));
}

void XfadeConvolution::convolve (int which, float* const* channels, int numChannels, int numSamples) noexcept
{
    juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) numSamples);
    juce::dsp::ProcessContextReplacing<float> context (block);
    convolutions[(size_t) which].process (context);
}

void XfadeConvolution::runChunk (float* const* out, int k, int n, bool pendingNow, bool offline) noexcept
{
    const int current = active.load (std::memory_order_relaxed);
    const int idle = 1 - current;

    float* idleData[2] = { scratch.getWritePointer (0), scratch.getWritePointer (k > 1 ? 1 : 0) };
    for (int c = 0; c < k; ++c)
        std::copy (out[c], out[c] + n, idleData[c]);

    convolve (current, out, k, n);

    if (pendingNow)
    {
        keepAlive = keepAliveLength;
        if (offline && loading)
        {
            // Rendering offline runs faster than the background load: give it the time it would
            // have had in real time before the crossfade needs it.
            if (wait >= 1 && wait <= n)
                waitOffline (deadlineMs);
            else if (wait < 1 && ! installed)
                waitOffline (juce::Time::getMillisecondCounter() + 2);
        }
    }
    else
    {
        if (keepAlive < 1)
        {
            fed = 0;
            position.store (1.0f, std::memory_order_relaxed);
            return;
        }
        keepAlive -= n;
    }

    const bool ready = loading && wait < 1 && installed && sinceInstall >= settle;

    convolve (idle, idleData, k, n);
    fed = std::min (fed + n, kCountCap);

    if (! pendingNow)
    {
        position.store (1.0f, std::memory_order_relaxed); // the idle convolution is only kept warm
        return;
    }
    if (! loading)
    {
        position.store (0.0f, std::memory_order_relaxed); // posted, not yet picked up
        return;
    }

    if (installed)
        sinceInstall = std::min (sinceInstall + n, kCountCap);
    else if (convolutions[(size_t) idle].getCurrentIRSize() == expectedSize)
    {
        installed = true;
        sinceInstall = n; // the new kernel was installed at the start of this chunk
    }

    if (! ready)
    {
        wait = std::max (0, wait - n);
        position.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const float invLength = 1.0f / (float) length;
    for (int c = 0; c < k; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float g = std::clamp ((float) (progress + i) * invLength, 0.0f, 1.0f);
            out[c][i] = g * idleData[c][i] + (1.0f - g) * out[c][i];
        }
    progress += n;
    position.store (std::clamp ((float) progress * invLength, 0.0f, 1.0f), std::memory_order_relaxed);

    if (progress >= length)
    {
        active.store (idle, std::memory_order_release);
        loading = false;
        keepAlive = keepAliveLength;
        fed = kCountCap;
        swapCount.fetch_add (1, std::memory_order_relaxed);
        pending.store (false, std::memory_order_release);
    }
}

void XfadeConvolution::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                const DryDelayRing& dry, int latencySamples, bool offline) noexcept
{
    const int k = std::min ({ numChannels, buffer.getNumChannels(), scratch.getNumChannels(), 2 });
    const int n = numSamples;
    if (n <= 0 || k <= 0)
        return;

    if (mailboxFull.load (std::memory_order_acquire))
        takeMailbox();

    float* out[2] = { buffer.getWritePointer (0), buffer.getWritePointer (k > 1 ? 1 : 0) };

    bool loud = false;
    for (int c = 0; c < k && ! loud; ++c)
        for (int i = 0; i < n; ++i)
            if (std::abs (out[c][i]) >= kSilenceLevel)
            {
                loud = true;
                break;
            }
    silence = loud ? 0 : std::min (silence + n, kCountCap);

    const bool pendingNow = pending.load (std::memory_order_acquire);
    const int kernel = kernelLength.load (std::memory_order_relaxed);
    const bool skip = silence > std::max (0, latencySamples) + kernel + 8192 && ! pendingNow;
    const bool needDry = noFirBands.load (std::memory_order_acquire) && ! pendingNow;

    if ((dryBlend >= 0.9999f && needDry) || skip)
        position.store (1.0f, std::memory_order_relaxed);
    else
    {
        convolvedBlocks.fetch_add (1, std::memory_order_relaxed);
        // The convolutions were prepared for blocks of maxBlock samples; longer host blocks go in pieces.
        for (int start = 0; start < n; start += maxBlock)
        {
            const int len = std::min (maxBlock, n - start);
            float* piece[2] = { out[0] + start, out[1] + start };
            runChunk (piece, k, len, pending.load (std::memory_order_acquire), offline);
        }
    }

    if (needDry || dryBlend > 1.0e-4f)
    {
        const float target = (needDry || (dryBlend > 0.999f && pendingNow)) ? 1.0f : 0.0f;
        const float step = (float) (1.0 / (0.03 * sampleRate));
        for (int i = 0; i < n; ++i)
        {
            const float delta = target - dryBlend;
            dryBlend = std::abs (delta) <= step ? target : dryBlend + (delta > 0.0f ? step : -step);
            for (int c = 0; c < k; ++c)
            {
                const float d = dry.alignedSample (c, n, i, latencySamples);
                out[c][i] = dryBlend * d + (1.0f - dryBlend) * out[c][i];
            }
        }
        dryBlendOut.store (dryBlend, std::memory_order_relaxed);
    }
}
} // namespace varneq
