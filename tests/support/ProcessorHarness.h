/*
 * ProcessorHarness owns one processor and sets its input and output buses to mono or stereo on
 * construction; a test then sets parameters with setParam, calls prepare itself, and feeds whole
 * signals through run, which cuts them into host-sized blocks and stitches the output back
 * together. noise and sine build inputs in the same one-vector-per-channel form that run takes and
 * returns.
 */
#pragma once

#include "PluginProcessor.h"

#include <vector>

namespace varneq::test
{
// Drives a VarnEQProcessor the way a host does: fixed layout, prepareToPlay, then blocks of audio.
// Signals are kept per channel as whole vectors, so tests can compare the complete output.
struct ProcessorHarness
{
    explicit ProcessorHarness (int channels = 2, double rate = 48000.0, int block = 512) : sampleRate (rate),
                                                                                           blockSize (block)
    {
        auto layout = processor.getBusesLayout();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        processor.setBusesLayout (layout);
        numChannels = channels;
    }

    void setParam (const char* id, float plainValue)
    {
        auto* p = processor.getParameterState().getParameter (id);
        // setValueNotifyingHost takes a normalised value, so the plain value is mapped through the
        // parameter's own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    void prepare() { processor.prepareToPlay (sampleRate, blockSize); }

    // Processes `input` (one vector per channel) in blocks of blockSize and returns the output.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input)
    {
        // The length comes from channel 0; every input channel is taken to be that long.
        const int total = (int) input[0].size();
        std::vector<std::vector<float>> output (input.size(), std::vector<float> ((size_t) total));
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += blockSize)
        {
            // The last block may be short: 1000 samples at blockSize 512 run as 512 then 488.
            const int n = std::min (blockSize, total - start);
            // The last argument avoids reallocating when the block shrinks, so the buffer made
            // above is reused.
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            // Cleared each time so channels with no input vector carry silence, not the previous
            // block's output.
            buffer.clear();
            for (size_t c = 0; c < input.size(); ++c)
                buffer.copyFrom ((int) c, 0, input[c].data() + start, n);
            processor.processBlock (buffer, midi);
            for (size_t c = 0; c < input.size(); ++c)
                std::copy (buffer.getReadPointer ((int) c), buffer.getReadPointer ((int) c) + n,
                           output[c].begin() + start);
        }
        return output;
    }

    static std::vector<std::vector<float>> noise (int channels, int length, float amplitude = 0.5f, int seed = 1)
    {
        // The fixed seed makes the same call return the same samples; each lies in [-amplitude,
        // amplitude).
        juce::Random random (seed);
        std::vector<std::vector<float>> signal ((size_t) channels, std::vector<float> ((size_t) length));
        for (auto& channel : signal)
            for (auto& x : channel)
                x = amplitude * (2.0f * random.nextFloat() - 1.0f);
        return signal;
    }

    static std::vector<std::vector<float>> sine (int channels, int length, double frequency, double rate,
                                                 float amplitude = 1.0f)
    {
        std::vector<std::vector<float>> signal ((size_t) channels, std::vector<float> ((size_t) length));
        for (auto& channel : signal)
            for (int i = 0; i < length; ++i)
                channel[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi
                                                                    * frequency * i / rate);
        return signal;
    }

    VarnEQProcessor processor;
    double sampleRate;
    int blockSize;
    int numChannels = 2;
};
} // namespace varneq::test
