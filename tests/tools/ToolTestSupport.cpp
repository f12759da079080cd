/*
 * Provides the helpers shared by the tests that run the command-line tools: launching the
 * executables whose paths come from the VARNEQ_* macros and capturing what they print, reading and
 * writing audio through JUCE's formats, a seeded test signal, sample-by-sample comparisons, the
 * tail a directly driven processor reports, and a per-process temporary folder. Every child
 * process goes through run; runRender and runMakeDemo differ only in the executable and the
 * streams captured. A TempFolder creates its folder when built and deletes it recursively when
 * destroyed, so files placed in it last exactly as long as the object.
 */
#include "ToolTestSupport.h"

#include "PluginProcessor.h"

#include <cmath>
#include <unistd.h>

namespace varneq::test::tools
{
namespace
{
// exitCode stays -1 when the process can't start or doesn't finish within 120000 ms; output is
// read until the stream closes, before waiting.
ToolRun run (const juce::String& executable, const juce::StringArray& arguments, int streams)
{
    juce::StringArray command (arguments);
    command.insert (0, executable);

    juce::ChildProcess process;
    ToolRun result;
    if (! process.start (command, streams))
        return result;

    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace

ToolRun runRender (const juce::StringArray& arguments, int streams)
{
    return run (VARNEQ_RENDER_EXE, arguments, streams);
}

ToolRun runMakeDemo (const juce::StringArray& arguments)
{
    // make-demo's runs capture only stderr.
    return run (VARNEQ_MAKE_DEMO_EXE, arguments, juce::ChildProcess::wantStdErr);
}

juce::File demoAsset()
{
    return juce::File (VARNEQ_DEMO_ASSET);
}

// Returns a default AudioFile (no channels, rate 0) when no registered format can read the file.
AudioFile readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    AudioFile audio;
    if (reader == nullptr)
        return audio;

    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = (int) reader->bitsPerSample;
    audio.floatingPoint = reader->usesFloatingPointData;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (audio.samples.getArrayOfWritePointers(), audio.samples.getNumChannels(), 0,
                  audio.samples.getNumSamples());
    return audio;
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("aif;aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    // FileOutputStream writes at the end of an existing file, so the old file is removed first to
    // avoid appending to it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    jassert (writer != nullptr);
    if (writer == nullptr)
        return;
    // Ownership passes to the writer only once it exists; on failure the unique_ptr deletes the
    // stream. The writer's destructor completes the file at return.
    stream.release();
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

juce::AudioBuffer<float> testSignal (int numChannels, int length, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    juce::AudioBuffer<float> signal (numChannels, length);
    // Channels draw from the one generator in turn; each sample is noise within ±0.25 plus
    // 0.25·sin(0.01·(c+1)·i), so the peak stays at or below 0.5 and channel 1's sine moves twice
    // as fast as channel 0's.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            signal.setSample (c, i,
                              0.25f * (2.0f * random.nextFloat() - 1.0f)
                                  + 0.25f * (float) std::sin (0.01 * (c + 1) * i));
    return signal;
}

float maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart,
                     int length, float gain)
{
    // The caller must keep start plus length inside both buffers; only the smaller channel count
    // is compared.
    jassert (a.getNumChannels() == b.getNumChannels());
    float worst = 0.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, aStart + i) - gain * b.getSample (c, bStart + i)));
    return worst;
}

float peakFrom (const juce::AudioBuffer<float>& a, int start)
{
    // A start at or past the end gives 0.
    return start < a.getNumSamples() ? a.getMagnitude (start, a.getNumSamples() - start) : 0.0f;
}

int reportedTailSamples (double sampleRate, int numChannels)
{
    VarnEQProcessor processor;
    processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, 512);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, 512);

    juce::AudioBuffer<float> block (numChannels, 512);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    // One silent block is processed before the tail is read; the 1e-6 keeps float error such as
    // 480.0000001 from rounding up, so 0.01 s at 48000 gives 480.
    return (int) std::ceil (processor.getTailLengthSeconds() * sampleRate - 1.0e-6);
}

// The process id in the name keeps parallel test processes apart; if the name is taken, a number
// is appended without brackets.
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("varneq-tool-test-" + juce::String ((int) ::getpid()), "", false))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

juce::StringArray TempFolder::names() const
{
    juce::StringArray result;
    // Hidden files count too: the renderer's unfinished output is a hidden file.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        result.add (entry.getFile().getFileName());
    // The sort is case-sensitive.
    result.sort (false);
    return result;
}

juce::StringArray args (std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (const auto& item : items)
        result.add (item);
    return result;
}
} // namespace varneq::test::tools
