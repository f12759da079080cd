#include "AudioFiles.h"

#include "AifcFloatWriter.h"

namespace varneq::render
{
juce::Result containerForOutput (const juce::File& file, Container& container)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        container = Container::wav;
    else if (extension == ".aif" || extension == ".aiff")
        container = Container::aiff;
    else
        return juce::Result::fail ("cannot write '" + file.getFullPathName()
                                   + "': unsupported output format (use .wav, .aif or .aiff)");
    return juce::Result::ok();
}

juce::Result openInput (juce::AudioFormatManager& formats, const juce::File& file,
                        std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto name = "cannot read '" + file.getFullPathName() + "': ";
    if (file.isDirectory())
        return juce::Result::fail (name + "it is a folder");
    if (! file.existsAsFile())
        return juce::Result::fail (name + "no such file");

    juce::FileInputStream probe (file);
    if (probe.failedToOpen())
        return juce::Result::fail (name + probe.getStatus().getErrorMessage());

    reader.reset (formats.createReaderFor (file));
    if (reader == nullptr)
        return juce::Result::fail (name + "not a WAV or AIFF file this tool can decode");
    if (reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        return juce::Result::fail (name + "the file's header is damaged");
    return juce::Result::ok();
}

juce::Result createOutputWriter (Container container, const juce::File& destination, double sampleRate,
                                 int numChannels, int bitDepth, std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    const auto failure = juce::Result::fail ("cannot write '" + destination.getFullPathName() + "'");

    auto stream = std::make_unique<juce::FileOutputStream> (destination);
    if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
        return juce::Result::fail ("cannot write '" + destination.getFullPathName()
                                   + "': " + stream->getStatus().getErrorMessage());

    if (container == Container::aiff && bitDepth == 32)
    {
        writer = std::make_unique<AifcFloatWriter> (stream.release(), sampleRate, (unsigned int) numChannels);
        return juce::Result::ok();
    }

    std::unique_ptr<juce::AudioFormat> format;
    if (container == Container::wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    // On success the writer owns the stream; on failure the stream is still ours.
    writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitDepth, {}, 0));
    if (writer == nullptr)
        return failure;
    stream.release();
    return juce::Result::ok();
}
} // namespace varneq::render
