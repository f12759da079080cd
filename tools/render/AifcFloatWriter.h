#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace varneq::render
{
// Writes 32-bit floating-point AIFF-C ("fl32"), which JUCE's own AIFF writer does not offer: it
// writes 32-bit integers, which would clip the render's overs and cost precision.
class AifcFloatWriter : public juce::AudioFormatWriter
{
public:
    // Takes ownership of the stream, which must be able to seek back to its start.
    AifcFloatWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels);
    ~AifcFloatWriter() override;

    bool write (const int** samples, int numSamples) override;

private:
    void writeHeader();

    juce::int64 headerPosition = 0;
    juce::uint64 framesWritten = 0;
    std::vector<char> scratch;
    bool writeFailed = false;
};
} // namespace varneq::render
