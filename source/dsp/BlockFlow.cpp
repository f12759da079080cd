#include "dsp/BlockFlow.h"

#include <cmath>

namespace varneq
{
namespace
{
float gainFromDb (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

BlockFlow::BlockFlow()
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        slots[i] = std::make_unique<BandSlot>();
        slots[i]->setSlotIndex ((int) i);
        slots[i]->setKernelShare (&firEngine.shareRamp());
    }
}

void BlockFlow::prepare (double newSampleRate, int maximumBlockSize, int numChannels, float inGainDb,
                         const OutputStage::Settings& output, int latencySamples)
{
    sampleRate = newSampleRate;
    const int channels = std::max (1, numChannels);
    const int length = std::max (8192, 4 * maximumBlockSize);

    for (auto* buffer : { &inputCopy, &contributions, &listening, &deltaAdded, &kernelDelta })
    {
        if (buffer->getNumChannels() != channels || buffer->getNumSamples() != length)
            buffer->setSize (channels, length, false, true, false);
        buffer->clear();
    }

    for (auto& slot : slots)
        slot->prepare (sampleRate);

    dryRing.prepare (sampleRate, maximumBlockSize);

    inputGain.reset ((int) std::floor (0.03 * sampleRate));
    inputGain.setCurrentAndTargetValue (gainFromDb (inGainDb));
    outputStage.prepare (sampleRate, output);

    firEngine.prepare (sampleRate, maximumBlockSize, channels, latencySamples);

    // A render that asks to listen from its start plays the listening from its first sample.
    solo.prepare (sampleRate);
    kernelPartOfDelta.prepare (sampleRate, maximumBlockSize, channels);
    listenFader.prepare (sampleRate);
    listenFader.snapTo (listenAsked.get());
    playingListen.store (listenFader.getCurrent().encode());
    outputDuck.prepare (sampleRate);
}

std::size_t BlockFlow::allocatedBytes() const noexcept
{
    std::size_t bytes = (std::size_t) inputCopy.getNumChannels() * (std::size_t) inputCopy.getNumSamples() * sizeof (float)
                        + (std::size_t) contributions.getNumChannels() * (std::size_t) contributions.getNumSamples()
                              * sizeof (float)
                        + (std::size_t) dryRing.size() * 2 * sizeof (float) + firEngine.allocatedBytes()
                        + (std::size_t) (listening.getNumChannels() * listening.getNumSamples()
                                         + deltaAdded.getNumChannels() * deltaAdded.getNumSamples()
                                         + kernelDelta.getNumChannels() * kernelDelta.getNumSamples())
                              * sizeof (float)
                        + solo.allocatedBytes() + kernelPartOfDelta.allocatedBytes();
    for (const auto& slot : slots)
        bytes += slot->getStorageBytes();
    return bytes;
}

void BlockFlow::applyInputGain (juce::AudioBuffer<float>& buffer, int numChannels, int n, float inGainDb) noexcept
{
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    inputGain.setTargetValue (gainFromDb (inGainDb));
    if (! inputGain.isSmoothing())
    {
        // Steady: the same products without the per-sample step, and nothing at unity.
        const float g = inputGain.getCurrentValue();
        if (g != 1.0f)
            for (float* channel : { left, right })
                if (channel != nullptr)
                    for (int i = 0; i < n; ++i)
                        channel[i] *= g;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float g = inputGain.getNextValue();
        left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
    }
}

void BlockFlow::passDelayed (float* const* ch, int numChannels, int n, int latencySamples) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float left = ch[0][i];
        float right = numChannels > 1 ? ch[1][i] : left;
        dryRing.pushAndReadDelayed (left, right, latencySamples);
        ch[0][i] = left;
        if (numChannels > 1)
            ch[1][i] = right;
    }
}

void BlockFlow::process (juce::AudioBuffer<float>& buffer, int k, int n, const BlockSettings& settings) noexcept
{
    float* ch[2] = { buffer.getWritePointer (0), k > 1 ? buffer.getWritePointer (1) : nullptr };

    if (settings.bypass)
    {
        engineSkipped = true;
        passDelayed (ch, k, n, settings.latencySamples);
    }
    else
    {
        dryRing.writeBlock (ch[0], ch[1], n);

        // Grow only when a host sends a block longer than it prepared for.
        for (auto* copy : { &inputCopy, &contributions, &listening, &deltaAdded, &kernelDelta })
            if (copy->getNumSamples() < n || copy->getNumChannels() < k)
                copy->setSize (std::max (k, copy->getNumChannels()), std::max (n, copy->getNumSamples()), false, false,
                               true);
        for (int c = 0; c < k; ++c)
            inputCopy.copyFrom (c, 0, buffer, c, 0, n);

        if (engineSkipped)
        {
            // The engine missed the bypassed input; what it still holds from before must not sound
            // again, so it goes on as if the bypass had been silence.
            firEngine.forgetHistory();
            for (auto& slot : slots)
                slot->pause();
            solo.stop();
            kernelPartOfDelta.pause();
            engineSkipped = false;
        }

        // What the block plays besides the mix: the fader takes a new target once the old one is no
        // longer heard (and a solo once its selection has settled).
        const auto requested = listenAsked.get();
        const bool ready = requested.isSolo()    ? solo.isWarmFor (requested.band)
                           : requested.isDelta() ? kernelPartOfDelta.isReadyFor (requested.band)
                                                 : true;
        const auto playing = listenFader.beginBlock (requested, ready);
        playingListen.store (playing.encode(), std::memory_order_relaxed);
        const bool mixOnly = listenFader.isMixOnly();
        if (! mixOnly)
            for (int c = 0; c < k; ++c)
                listening.clear (c, 0, n);

        firEngine.process (buffer, k, n, dryRing, settings.latencySamples);

        if (settings.serial != previousSerialRouting)
        {
            for (auto& slot : slots)
                slot->resetFoldGlide();
            previousSerialRouting = settings.serial;
        }
        runBandSlots (buffer, k, n, settings, playing.isDelta() ? playing.band : -1);
        runSolo (playing, requested, k, n, settings.latencySamples);
        runDeltaKernel (playing, requested, k, n);

        auto output = settings.output;
        output.latencySamples = settings.latencySamples;
        OutputStage::Listening listen;
        if (! mixOnly)
        {
            listen.channels = listening.getArrayOfWritePointers();
            listen.followsMix = playing.isDelta();
        }
        outputStage.process (ch, k, n, dryRing, output, listen);
        if (! mixOnly)
            crossfadeListening (ch, k, n);
    }

    outputDuck.process (ch, k, n);

    if (settings.feedAnalyser)
        analyser.push (ch[0], n);
}

void BlockFlow::processBypassed (juce::AudioBuffer<float>& buffer, int k, int n, int latencySamples) noexcept
{
    engineSkipped = true;
    float* ch[2] = { buffer.getWritePointer (0), k > 1 ? buffer.getWritePointer (1) : nullptr };
    passDelayed (ch, k, n, latencySamples);
    // A sound switch waits for the output to go silent, also while the host bypasses the plug-in.
    outputDuck.process (ch, k, n);
}

void BlockFlow::runBandSlots (juce::AudioBuffer<float>& buffer, int k, int n, const BlockSettings& settings,
                              int deltaBand) noexcept
{
    const bool serial = previousSerialRouting && settings.serialOrder != nullptr;
    float* out[2] = { buffer.getWritePointer (0), k > 1 ? buffer.getWritePointer (1) : nullptr };
    float* delta[2] = { listening.getWritePointer (0), k > 1 ? listening.getWritePointer (1) : nullptr };

    if (serial)
    {
        // Each band reads the signal as the bands before it left it, and shapes and adds to it in place.
        const float* serialIn[2] = { out[0], k > 1 ? out[1] : out[0] };
        for (int position = 0; position < kNumBands; ++position)
        {
            const int index = juce::jlimit (0, kNumBands - 1, (*settings.serialOrder)[(size_t) position].load());
            // Kind-0 slots return at once, but they note the pause, so a band that comes back starts clean.
            if (index != deltaBand)
                slots[(size_t) index]->process (serialIn, out, out, k, n);
        }
        if (deltaBand >= 0)
        {
            // The band last, on the output of all the others: what it changes is its delta.
            for (int c = 0; c < k; ++c)
                juce::FloatVectorOperations::copy (delta[c], out[c], n);
            slots[(size_t) deltaBand]->process (serialIn, out, out, k, n);
            for (int c = 0; c < k; ++c)
                juce::FloatVectorOperations::subtract (delta[c], out[c], delta[c], n);
        }
        return;
    }

    // Parallel: the smooth bands shape the kernel's output one after the other, in band order, as the
    // curve composes them (a fold joins the chain where its band takes its region out). What the other
    // kinds add is read from the input and summed apart, so that no band shapes another's addition.
    const float* parallelIn[2] = { inputCopy.getReadPointer (0), inputCopy.getReadPointer (k > 1 ? 1 : 0) };
    float* added[2] = { contributions.getWritePointer (0), k > 1 ? contributions.getWritePointer (1) : nullptr };
    for (int c = 0; c < k; ++c)
        juce::FloatVectorOperations::clear (added[c], n);
    for (int b = 0; b < kNumBands; ++b)
        if (b != deltaBand)
            slots[(size_t) b]->process (parallelIn, out, added, k, n);
    if (deltaBand >= 0)
    {
        // The band last, on the chain all the others have shaped (bands in a linear chain commute, so
        // the output is the same): its delta is what it changes in the chain plus what it adds beside.
        float* own[2] = { deltaAdded.getWritePointer (0), k > 1 ? deltaAdded.getWritePointer (1) : nullptr };
        for (int c = 0; c < k; ++c)
        {
            juce::FloatVectorOperations::copy (delta[c], out[c], n);
            juce::FloatVectorOperations::clear (own[c], n);
        }
        slots[(size_t) deltaBand]->process (parallelIn, out, own, k, n);
        for (int c = 0; c < k; ++c)
        {
            juce::FloatVectorOperations::subtract (delta[c], out[c], delta[c], n);
            juce::FloatVectorOperations::add (delta[c], own[c], n);
            juce::FloatVectorOperations::add (added[c], own[c], n);
        }
    }
    for (int c = 0; c < k; ++c)
        juce::FloatVectorOperations::add (out[c], added[c], n);
}

void BlockFlow::runSolo (ListenTarget playing, ListenTarget requested, int k, int n, int latencySamples) noexcept
{
    // The selection runs for the solo that plays while it is heard; otherwise for the one asked for,
    // so that it has settled by the time it fades in.
    int band = -1;
    if (playing.isSolo() && listenFader.isListenHeard())
        band = playing.band;
    else if (requested.isSolo())
        band = requested.band;
    if (band < 0)
    {
        solo.stop();
        return;
    }

    // The control tick writes the settings of the band asked for; a solo still fading out keeps the
    // settings it last had.
    const auto fresh = soloSettings.load();
    if (fresh.band == band)
        soloPlaying = fresh;
    else if (solo.getRunningBand() != band || soloPlaying.band != band)
    {
        solo.stop(); // nothing for this band yet: the next tick brings it
        return;
    }

    if (solo.getRunningBand() != band)
        solo.start (soloPlaying, latencySamples);
    // Getting ready, it plays into scratch: a delta may still be fading out of `listening`.
    auto& out = playing.isSoloOf (band) ? listening : deltaAdded;
    const float* in[2] = { inputCopy.getReadPointer (0), inputCopy.getReadPointer (k > 1 ? 1 : 0) };
    solo.process (in, out.getArrayOfWritePointers(), k, n, soloPlaying, latencySamples);
}

void BlockFlow::runDeltaKernel (ListenTarget playing, ListenTarget requested, int k, int n) noexcept
{
    const bool plays = playing.isDelta() && listenFader.isListenHeard();
    if (! plays && ! requested.isDelta())
    {
        kernelPartOfDelta.pause();
        return;
    }
    for (int c = 0; c < k; ++c)
        kernelDelta.copyFrom (c, 0, inputCopy, c, 0, n);
    kernelPartOfDelta.process (kernelDelta, k, n, dryRing);
    if (playing.isDelta())
        for (int c = 0; c < k; ++c)
            listening.addFrom (c, 0, kernelDelta, c, 0, n);
}

void BlockFlow::crossfadeListening (float* const* ch, int k, int n) noexcept
{
    constexpr int chunk = 256;
    float mixGains[chunk], listenGains[chunk];
    for (int start = 0; start < n; start += chunk)
    {
        const int count = std::min (chunk, n - start);
        listenFader.gains (mixGains, listenGains, count);
        for (int c = 0; c < k; ++c)
        {
            float* y = ch[c] + start;
            const float* l = listening.getReadPointer (c, start);
            for (int i = 0; i < count; ++i)
                y[i] = mixGains[i] * y[i] + listenGains[i] * l[i];
        }
    }
}
} // namespace varneq
