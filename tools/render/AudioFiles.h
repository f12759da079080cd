#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace varneq::render
{
enum class Container
{
    wav,
    aiff
};

// The container an output file gets from its extension (.wav, .aif, .aiff, any case).
juce::Result containerForOutput (const juce::File& file, Container& container);

// Opens a WAV or AIFF file for reading; the failure says why in one line. A file that ends before the
// sample frames its header declares is refused, with both lengths in the message.
juce::Result openInput (juce::AudioFormatManager& formats, const juce::File& file,
                        std::unique_ptr<juce::AudioFormatReader>& reader);

// A writer on `destination` (created or truncated). 32 bits means floating point in both containers.
juce::Result createOutputWriter (Container container, const juce::File& destination, double sampleRate,
                                 int numChannels, int bitDepth, std::unique_ptr<juce::AudioFormatWriter>& writer);
} // namespace varneq::render
