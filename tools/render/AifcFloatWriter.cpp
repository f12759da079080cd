#include "AifcFloatWriter.h"

#include <cmath>
#include <cstring>

namespace varneq::render
{
namespace
{
constexpr juce::uint32 kAifcVersion1 = 0xa2805140;
constexpr const char* kCompressionName = "32-bit floating point";
constexpr int kCompressionNameLength = 21; // with its length byte the Pascal string has an even size

// A chunk identifier for writeInt, which writes little-endian: the four characters in file order.
int chunkName (const char* name)
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

// The sample rate as an 80-bit IEEE extended number, big-endian, as AIFF's COMM chunk stores it.
void writeExtended (juce::OutputStream& out, double value)
{
    juce::uint8 bytes[10] = {};
    if (value > 0.0)
    {
        int exponent = 0;
        const double fraction = std::frexp (value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
        const auto mantissa = (juce::uint64) std::ldexp (fraction, 64);
        const int biased = 16383 + exponent - 1;
        bytes[0] = (juce::uint8) ((biased >> 8) & 0x7f);
        bytes[1] = (juce::uint8) (biased & 0xff);
        for (int i = 0; i < 8; ++i)
            bytes[2 + i] = (juce::uint8) (mantissa >> (56 - 8 * i));
    }
    out.write (bytes, sizeof (bytes));
}
} // namespace

AifcFloatWriter::AifcFloatWriter (juce::OutputStream* stream, double rate, unsigned int numChannels)
    : AudioFormatWriter (stream, "AIFF file", rate, numChannels, 32)
{
    usesFloatingPointData = true;
    headerPosition = output->getPosition();
    writeHeader();
}

AifcFloatWriter::~AifcFloatWriter()
{
    writeHeader();
    output->flush();
}

bool AifcFloatWriter::write (const int** samples, int numSamples)
{
    if (writeFailed || numSamples < 0)
        return false;

    // With floating-point data the base class hands over float channels behind int pointers.
    const auto channels = (size_t) numChannels;
    scratch.resize ((size_t) numSamples * channels * 4);
    auto* dest = scratch.data();

    for (int i = 0; i < numSamples; ++i)
        for (size_t c = 0; c < channels; ++c)
        {
            const auto* channel = reinterpret_cast<const float*> (samples[c]);
            const float value = channel != nullptr ? channel[i] : 0.0f;
            juce::uint32 bits = 0;
            std::memcpy (&bits, &value, 4);
            bits = juce::ByteOrder::swapIfLittleEndian (bits);
            std::memcpy (dest, &bits, 4);
            dest += 4;
        }

    const auto audioBytes = (framesWritten + (juce::uint64) numSamples) * channels * 4;
    if (audioBytes >= 0xfff00000ull || ! output->write (scratch.data(), scratch.size()))
    {
        writeFailed = true;
        return false;
    }

    framesWritten += (juce::uint64) numSamples;
    return true;
}

void AifcFloatWriter::writeHeader()
{
    // FORM 'AIFC' { FVER, COMM (with the fl32 compression type), SSND }. Written once with no audio
    // and again with the final sizes when the writer closes.
    constexpr int fverSize = 4;
    constexpr int commSize = 18 + 4 + 1 + kCompressionNameLength;
    const auto audioBytes = (juce::uint32) (framesWritten * numChannels * 4);
    const juce::uint32 ssndSize = 8 + audioBytes;
    const juce::uint32 formSize = 4 + (8 + fverSize) + (8 + commSize) + (8 + ssndSize);

    if (! output->setPosition (headerPosition))
    {
        writeFailed = true;
        return;
    }

    output->writeInt (chunkName ("FORM"));
    output->writeIntBigEndian ((int) formSize);
    output->writeInt (chunkName ("AIFC"));

    output->writeInt (chunkName ("FVER"));
    output->writeIntBigEndian (fverSize);
    output->writeIntBigEndian ((int) kAifcVersion1);

    output->writeInt (chunkName ("COMM"));
    output->writeIntBigEndian (commSize);
    output->writeShortBigEndian ((short) numChannels);
    output->writeIntBigEndian ((int) framesWritten);
    output->writeShortBigEndian (32);
    writeExtended (*output, sampleRate);
    output->writeInt (chunkName ("fl32"));
    output->writeByte ((char) kCompressionNameLength);
    output->write (kCompressionName, (size_t) kCompressionNameLength);

    output->writeInt (chunkName ("SSND"));
    output->writeIntBigEndian ((int) ssndSize);
    output->writeIntBigEndian (0); // offset
    output->writeIntBigEndian (0); // block size

    output->setPosition (output->getPosition() + (juce::int64) audioBytes);
}
} // namespace varneq::render
