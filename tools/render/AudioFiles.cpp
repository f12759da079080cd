#include "AudioFiles.h"

#include "AifcFloatWriter.h"

#include <algorithm>

namespace varneq::render
{
namespace
{
// Where a file's sample frames start and how many its header declares, read from the chunks themselves:
// the decoders trust the header and fill whatever is missing with silence.
struct SampleData
{
    juce::int64 start = -1;
    juce::int64 declaredFrames = 0;
    int bytesPerFrame = 0;

    bool found() const noexcept { return start >= 0 && bytesPerFrame > 0; }
};

int fourCC (const char* name)
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

// Calls visit (id, bodyStart, bodySize) for each chunk from the stream's position on, until visit returns
// false or the next chunk header would lie past the end of the file. Chunk bodies are padded to even sizes.
template <typename Visit>
void walkChunks (juce::InputStream& in, bool bigEndianSizes, Visit&& visit)
{
    const auto fileLength = in.getTotalLength();
    for (auto position = in.getPosition(); position + 8 <= fileLength && in.setPosition (position);)
    {
        const auto id = in.readInt();
        const auto size = (juce::int64) (juce::uint32) (bigEndianSizes ? in.readIntBigEndian() : in.readInt());
        if (! visit (id, position + 8, size))
            return;
        position += 8 + size + (size & 1);
    }
}

// RIFF or RF64: the 'fmt ' chunk gives the frame size, the first 'data' chunk the sample bytes (for RF64
// their count is in the 'ds64' chunk, as the 32-bit field cannot hold it).
SampleData findWavData (juce::InputStream& in)
{
    SampleData data;
    const auto riff = in.readInt();
    in.readInt();
    if ((riff != fourCC ("RIFF") && riff != fourCC ("RF64")) || in.readInt() != fourCC ("WAVE"))
        return data;

    juce::int64 rf64DataBytes = 0;
    walkChunks (in, false, [&] (int id, juce::int64 start, juce::int64 size)
    {
        if (id == fourCC ("ds64") && size >= 28)
        {
            in.readInt64(); // the RIFF size
            rf64DataBytes = in.readInt64();
        }
        else if (id == fourCC ("fmt ") && size >= 16)
        {
            in.skipNextBytes (12); // format tag, channels, sample rate, bytes per second
            data.bytesPerFrame = (juce::uint16) in.readShort(); // block align
        }
        else if (id == fourCC ("data"))
        {
            data.start = start;
            if (data.bytesPerFrame > 0)
                data.declaredFrames = (riff == fourCC ("RF64") ? rf64DataBytes : size) / data.bytesPerFrame;
            return false;
        }
        return true;
    });
    return data;
}

// AIFF or AIFC: 'COMM' declares the frame count and sample size, 'SSND' holds the frames after its
// offset and block size fields and `offset` bytes more. The two chunks may come in either order.
SampleData findAiffData (juce::InputStream& in)
{
    SampleData data;
    const auto form = in.readInt();
    in.readInt();
    const auto type = in.readInt();
    if (form != fourCC ("FORM") || (type != fourCC ("AIFF") && type != fourCC ("AIFC")))
        return data;

    walkChunks (in, true, [&] (int id, juce::int64 start, juce::int64)
    {
        if (id == fourCC ("COMM"))
        {
            const int channels = in.readShortBigEndian();
            data.declaredFrames = (juce::uint32) in.readIntBigEndian();
            const int bitsPerSample = in.readShortBigEndian();
            data.bytesPerFrame = channels * ((bitsPerSample + 7) / 8);
        }
        else if (id == fourCC ("SSND"))
        {
            data.start = start + 8 + (juce::uint32) in.readIntBigEndian();
        }
        return true;
    });
    return data;
}

// Refuses a file that ends before the sample frames its header declares. Bytes after them (further
// chunks, padding) are fine; a layout these readers do not know is left to the decoder.
juce::Result checkComplete (const juce::File& file, const juce::String& failurePrefix)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return juce::Result::fail (failurePrefix + in.getStatus().getErrorMessage());

    auto data = findWavData (in);
    if (! data.found() && in.setPosition (0))
        data = findAiffData (in);
    if (! data.found())
        return juce::Result::ok();

    const auto presentFrames = std::max<juce::int64> (0, in.getTotalLength() - data.start) / data.bytesPerFrame;
    if (presentFrames >= data.declaredFrames)
        return juce::Result::ok();
    return juce::Result::fail (failurePrefix + "the file is truncated: its header declares "
                               + juce::String (data.declaredFrames) + " sample frames but only "
                               + juce::String (presentFrames) + " are present");
}
} // namespace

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
    return checkComplete (file, name);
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
