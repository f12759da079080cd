#include "dsp/fir/XfadeConvolution.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
constexpr int kCountCap = 1 << 28;
constexpr float kSilenceLevel = 1.0e-7f;
constexpr int kPiece = 2048; // the stage works through longer blocks in pieces of this size
} // namespace

XfadeConvolution::XfadeConvolution() = default;

XfadeConvolution::~XfadeConvolution() { freeEngines(); }

bool XfadeConvolution::Engine::make (int maxLength, int numChannels, PartitionedConvolver::History& history)
{
    if (! convolver.prepare (maxLength, numChannels, &history))
        return false;
    try
    {
        slots[0] = convolver.makeKernel();
        slots[1] = convolver.makeKernel();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

std::size_t XfadeConvolution::Engine::bytes() const noexcept
{
    std::size_t total = convolver.allocatedBytes();
    for (const auto& slot : slots)
        if (slot != nullptr)
            total += slot->bytes();
    return total;
}

int XfadeConvolution::engineLengthFor (int kernelLength) noexcept
{
    int length = kMinEngineLength;
    while (length < kernelLength && length < kMaxKernelLength)
        length *= 2;
    return length;
}

void XfadeConvolution::freeEngines() noexcept
{
    delete retiredEngine.exchange (nullptr);
    auto* waiting = incomingEngine.exchange (nullptr);
    if (waiting != live)
        delete waiting;
    delete live;
    live = posted = nullptr;
    usable = false;
}

void XfadeConvolution::collectRetired() noexcept
{
    delete retiredEngine.exchange (nullptr, std::memory_order_acq_rel);
}

void XfadeConvolution::prepare (double newSampleRate, int, int numChannels, int latencySamples)
{
    sampleRate = newSampleRate;
    if (sampleRate <= 0.0)
        sampleRate = 48000.0;
    channelCount = std::clamp (numChannels, 1, PartitionedConvolver::kMaxChannels);

    freeEngines();
    // The pure delay: the engine passes the delayed input until its first kernel arrives.
    const int delay = std::clamp (latencySamples, 0, kMaxKernelLength - 1);
    try
    {
        incoming.setSize (channelCount, kPiece, false, true, false);
        playingTaps.assign ((size_t) delay + 1, 0.0f);
        playingTaps.back() = 1.0f;
        // The input is kept for the longest kernel from the start: a convolution of another size
        // takes over from the one playing without losing any of it.
        history = PartitionedConvolver::makeHistory (kMaxKernelLength, channelCount);
        auto engine = std::make_unique<Engine>();
        if (engine->make (engineLengthFor (delay + 1), channelCount, *history))
        {
            engine->slots[0]->set (playingTaps.data(), delay + 1);
            engine->convolver.setKernel (0, engine->slots[0].get());
            live = posted = engine.release();
            usable = true;
        }
    }
    catch (const std::bad_alloc&)
    {
    }

    mailbox.store (-1);
    pending.store (false);
    playingSlot.store (0);
    playingVoice = 0;
    fadingSlot = -1;
    position.store (1.0f);
    xfadeLength.store (0);
    progress = 0;
    length = 0;
    silence = 0;
    skipped = false;
    skippedSound = false;
    refill = 0;
    // Without a convolution (no plan could be made) the stage is the delayed dry signal from the start.
    dryBlend = usable ? 0.0f : 1.0f;
    dryBlendOut.store (dryBlend);
}

std::size_t XfadeConvolution::allocatedBytes() const noexcept
{
    std::size_t historyBytes = 0;
    if (history != nullptr)
        for (const auto& channel : history->channels)
            historyBytes += channel.size() * sizeof (float);
    return historyBytes + (posted != nullptr ? posted->bytes() : 0) + playingTaps.capacity() * sizeof (float)
           + (std::size_t) incoming.getNumChannels() * (std::size_t) incoming.getNumSamples() * sizeof (float);
}

void XfadeConvolution::post (const float* taps, int tapCount, const Crossfade& crossfade, bool kernelHasNoBand)
{
    noFirBands.store (kernelHasNoBand, std::memory_order_release);
    collectRetired();
    if (posted == nullptr)
        return;

    tapCount = std::clamp (tapCount, 0, kMaxKernelLength);
    const int playingLength = (int) playingTaps.size();
    const int wanted = engineLengthFor (std::max (tapCount, playingLength));
    const int have = posted->convolver.getMaxKernelLength();

    int slot = 1 - playingSlot.load (std::memory_order_acquire);
    if (wanted > have || wanted * 4 <= have)
    {
        // Another size: a new convolution with the playing kernel made again in one slot and the new
        // kernel in the other. Without memory for it, the kernel plays cut to the one there is.
        try
        {
            auto engine = std::make_unique<Engine>();
            if (engine->make (wanted, channelCount, *history))
            {
                slot = 1;
                engine->slots[0]->set (playingTaps.data(), playingLength);
                engine->slots[1]->set (taps, tapCount);
                posted = engine.release();
                incomingEngine.store (posted, std::memory_order_release);
            }
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    if (incomingEngine.load (std::memory_order_relaxed) != posted)
        posted->slots[(size_t) slot]->set (taps, tapCount);

    try
    {
        playingTaps.assign (taps, taps + tapCount);
    }
    catch (const std::bad_alloc&)
    {
        playingTaps.clear(); // a later new size starts its playing slot silent rather than fail
    }
    mailboxCrossfade.store (crossfade.length, std::memory_order_relaxed);
    pending.store (true, std::memory_order_release);
    position.store (0.0f, std::memory_order_relaxed); // the slots hold their fades until it is picked up
    mailbox.store (slot, std::memory_order_release);
}

void XfadeConvolution::resumeAfterSkip() noexcept
{
    // After silence everything the convolution missed was silence, as was a kernel's length before
    // it: starting from an empty history is exact. Behind the dry signal the input was not silent;
    // the convolution needs a kernel's length of it again before it may be heard.
    if (live != nullptr)
        live->convolver.reset();
    if (skippedSound)
        refill = std::max (refill, std::max (kernelLength.load (std::memory_order_relaxed), 1));
    skipped = false;
    skippedSound = false;
}

void XfadeConvolution::forgetHistory() noexcept
{
    if (live != nullptr)
        live->convolver.reset();
}

void XfadeConvolution::takeMailbox (bool drySilent) noexcept
{
    // A kernel that comes with a new convolution waits until the last one handed back is freed.
    if (incomingEngine.load (std::memory_order_acquire) != nullptr && retiredEngine.load (std::memory_order_acquire) != nullptr)
        return;
    const int slot = mailbox.exchange (-1, std::memory_order_acq_rel);
    if (slot < 0)
        return;

    if (auto* fresh = incomingEngine.exchange (nullptr, std::memory_order_acq_rel))
    {
        // The new convolution takes over the input history and the playing kernel (made again in
        // its other slot), then goes on exactly as the old one would have.
        fresh->convolver.continueFrom (live->convolver);
        fresh->convolver.setKernel (playingVoice, fresh->slots[(size_t) (1 - slot)].get());
        retiredEngine.store (live, std::memory_order_release);
        live = fresh;
        playingSlot.store (1 - slot, std::memory_order_release);
    }
    auto& convolver = live->convolver;
    auto& slots = live->slots;

    if (refill > 0 || ! convolver.hasHeardInput())
    {
        // Nothing has sounded since preparation or the last silence, or the convolution restarts
        // behind the dry signal after it was left out: the new kernel simply takes over. In the
        // second case it stays pending (the dry signal stays up) until it has heard a kernel's
        // length of input.
        convolver.setKernel (playingVoice, slots[(size_t) slot].get());
        playingSlot.store (slot, std::memory_order_release);
        xfadeLength.store (0, std::memory_order_relaxed);
        if (refill > 0)
        {
            refill = std::max (refill, slots[(size_t) slot]->getLength());
            return;
        }
        swapCount.fetch_add (1, std::memory_order_relaxed);
        position.store (1.0f, std::memory_order_relaxed);
        pending.store (false, std::memory_order_release);
        // Neither the kernel nor the delayed dry signal has sounded yet: the blend between them can
        // stand where the new kernel wants it at once.
        if (drySilent)
        {
            dryBlend = noFirBands.load (std::memory_order_acquire) ? 1.0f : 0.0f;
            dryBlendOut.store (dryBlend, std::memory_order_relaxed);
        }
        return;
    }

    // The other voice plays the new kernel from the next sample on, from the same input history.
    convolver.setKernel (1 - playingVoice, slots[(size_t) slot].get());
    fadingSlot = slot;
    length = std::max (256, mailboxCrossfade.load (std::memory_order_relaxed));
    xfadeLength.store (length, std::memory_order_relaxed);
    progress = 0;
    position.store (0.0f, std::memory_order_relaxed);
}

void XfadeConvolution::convolve (float* const* out, int k, int n) noexcept
{
    auto& convolver = live->convolver;
    if (fadingSlot < 0)
    {
        float* const* outs[2] = { nullptr, nullptr };
        outs[playingVoice] = out;
        convolver.process (out, outs[0], outs[1], k, n);
        return;
    }

    float* next[2] = { incoming.getWritePointer (0), incoming.getWritePointer (k > 1 ? 1 : 0) };
    float* const* outs[2] = { nullptr, nullptr };
    outs[playingVoice] = out;
    outs[1 - playingVoice] = next;
    convolver.process (out, outs[0], outs[1], k, n);

    const float invLength = 1.0f / (float) length;
    for (int c = 0; c < k; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float g = std::clamp ((float) (progress + i) * invLength, 0.0f, 1.0f);
            out[c][i] = g * next[c][i] + (1.0f - g) * out[c][i];
        }
    progress += n;
    position.store (std::clamp ((float) progress * invLength, 0.0f, 1.0f), std::memory_order_relaxed);

    if (progress >= length)
    {
        // The new kernel plays alone from here; the old voice stops working.
        convolver.setKernel (playingVoice, nullptr);
        playingVoice = 1 - playingVoice;
        playingSlot.store (fadingSlot, std::memory_order_release);
        fadingSlot = -1;
        swapCount.fetch_add (1, std::memory_order_relaxed);
        pending.store (false, std::memory_order_release);
    }
}

void XfadeConvolution::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                const DryDelayRing& dry, int latencySamples) noexcept
{
    const int k = std::min ({ numChannels, buffer.getNumChannels(), 2 });
    const int n = numSamples;
    if (n <= 0 || k <= 0)
        return;

    float* out[2] = { buffer.getWritePointer (0), buffer.getWritePointer (k > 1 ? 1 : 0) };

    const int silenceBefore = silence;
    bool loud = false;
    for (int c = 0; c < k && ! loud; ++c)
        for (int i = 0; i < n; ++i)
            if (std::abs (out[c][i]) >= kSilenceLevel)
            {
                loud = true;
                break;
            }
    silence = loud ? 0 : std::min (silence + n, kCountCap);

    if (fadingSlot < 0 && mailbox.load (std::memory_order_acquire) >= 0)
    {
        if (skipped)
            resumeAfterSkip();
        takeMailbox (silenceBefore >= std::max (0, latencySamples));
    }

    const bool pendingNow = pending.load (std::memory_order_acquire);
    const int kernel = kernelLength.load (std::memory_order_relaxed);
    const bool skip = silence > std::max (0, latencySamples) + kernel + 8192 && ! pendingNow;
    const bool needDry = (noFirBands.load (std::memory_order_acquire) && ! pendingNow) || ! usable;

    KernelShareRamp::Values share;
    if ((dryBlend >= 0.9999f && needDry) || skip)
    {
        // Left out: after silence the history is silence, behind the dry signal it is simply missing.
        if (! skip)
            skippedSound = true;
        skipped = true;
        position.store (1.0f, std::memory_order_relaxed);
    }
    else
    {
        if (skipped)
            resumeAfterSkip();
        convolvedBlocks.fetch_add (1, std::memory_order_relaxed);
        const bool fadingAtStart = fadingSlot >= 0;
        if (fadingAtStart)
        {
            share.positionStart = (float) progress / (float) length;
            share.positionStep = 1.0f / (float) length;
        }
        for (int start = 0; start < n; start += kPiece)
        {
            float* piece[2] = { out[0] + start, out[1] + start };
            convolve (piece, k, std::min (kPiece, n - start));
        }
        if (refill > 0)
        {
            refill = std::max (0, refill - n);
            if (refill == 0 && pendingNow && fadingSlot < 0)
            {
                swapCount.fetch_add (1, std::memory_order_relaxed);
                pending.store (false, std::memory_order_release);
            }
        }
        if (fadingSlot < 0)
            position.store (refill > 0 ? 0.0f : 1.0f, std::memory_order_relaxed);
        if (! fadingAtStart)
            share.positionStart = position.load (std::memory_order_relaxed);
    }
    share.blendStart = share.blendTarget = dryBlend;

    if (needDry || dryBlend > 1.0e-4f)
    {
        const float target = (needDry || (dryBlend > 0.999f && pendingNow)) ? 1.0f : 0.0f;
        const float step = (float) (1.0 / (0.03 * sampleRate));
        if (dryBlend == 1.0f && target == 1.0f)
        {
            // All dry, and staying so (no kernel band, or the first kernel still to come): the
            // delayed input as it is.
            for (int c = 0; c < k; ++c)
                dry.copyAligned (c, n, latencySamples, out[c]);
            dryBlendOut.store (dryBlend, std::memory_order_relaxed);
            ramp.write (share);
            return;
        }
        share.blendTarget = target;
        share.blendStep = step;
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
    ramp.write (share);
}
} // namespace varneq
