/*
 * Renders an audio file through a freshly built VarnEQProcessor block by block, the way a host
 * bounces offline. renderFile validates the output container, the input and every destination
 * before creating anything, then setUpProcessor configures and prepares the processor, and
 * renderBlocks streams the input through it into a writer aimed at a hidden temporary file. The
 * optional state block is written to a second temporary file only after rendering, so it captures
 * the state the render ended in. Both targets are replaced only once every step has succeeded.
 */
#include "Renderer.h"

#include "AudioFiles.h"
#include "Console.h"
#include "ParameterControl.h"
#include "PluginProcessor.h"

#include <cmath>
#include <filesystem>

namespace varneq::render
{
namespace
{
constexpr double kLongestTailSeconds = 60.0; // an endless tail is cut here
constexpr double kProgressFromSeconds = 10.0; // shorter files render too quickly to need a progress bar

// When both paths exist, filesystem equivalence also catches two different spellings of one file;
// otherwise the two normalized path texts are compared.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path pathA (a.getFullPathName().toStdString()), pathB (b.getFullPathName().toStdString());
    if (fs::exists (pathA, error) && fs::exists (pathB, error))
        return fs::equivalent (pathA, pathB, error);
    return fs::weakly_canonical (pathA, error) == fs::weakly_canonical (pathB, error);
}

// Refuses to write to the input file, to a folder, or into a folder that does not exist.
juce::Result checkDestination (const juce::File& file, const RenderOptions& options)
{
    if (isSameFile (file, options.input))
        return juce::Result::fail ("refusing to overwrite the input file '" + options.input.getFullPathName() + "'");
    if (file.isDirectory())
        return juce::Result::fail ("cannot write '" + file.getFullPathName() + "': it is a folder");
    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write '" + file.getFullPathName() + "': the folder does not exist");
    return juce::Result::ok();
}

juce::Result checkDestinations (const RenderOptions& options)
{
    if (auto result = checkDestination (options.output, options); result.failed())
        return result;

    // The state file is checked against the output and, through checkDestination, against the
    // input.
    if (options.saveStateFile != juce::File())
    {
        if (isSameFile (options.saveStateFile, options.output))
            return juce::Result::fail ("the state file and the output file are the same file");
        return checkDestination (options.saveStateFile, options);
    }
    return juce::Result::ok();
}

// Everything a host does between creating the plug-in and the first block of a bounce.
juce::Result setUpProcessor (VarnEQProcessor& processor, const RenderOptions& options, int numChannels,
                             double sampleRate)
{
    // Main input and output both get the file's channel count; the checks below catch a layout the
    // processor refuses, or an enabled sidechain bus.
    processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, options.blockSize);

    const auto* sidechain = processor.getBus (true, 1);
    if (processor.getMainBusNumInputChannels() != numChannels || processor.getMainBusNumOutputChannels() != numChannels
        || (sidechain != nullptr && sidechain->isEnabled()))
        return juce::Result::fail ("the processor does not accept a " + juce::String (numChannels) + "-channel layout");

    // Order matters: a preset file, then a factory preset, then a state file, each overriding the
    // one before. The A/B slot is chosen next, and the --set values come last so they win over
    // everything loaded.
    if (options.presetFile != juce::File())
        if (auto result = loadPreset (processor, options.presetFile); result.failed())
            return result;
    if (options.factoryPreset.isNotEmpty())
        if (auto result = loadFactoryPreset (processor, options.factoryPreset); result.failed())
            return result;

    if (options.stateFile != juce::File())
        if (auto result = loadState (processor, options.stateFile); result.failed())
            return result;

    if (options.abSlot.isNotEmpty())
        processor.selectSoundSlot (options.abSlot == "B" ? VarnEQProcessor::SoundSlot::b : VarnEQProcessor::SoundSlot::a);

    if (auto result = applySettings (processor, options.settings); result.failed())
        return result;

    // If both are given, solo wins. The band is 1-based on the command line, so "--solo 3" reads
    // parameter band index 2.
    if (options.soloBand != 0 || options.deltaBand != 0)
    {
        const bool solo = options.soloBand != 0;
        const int band = (solo ? options.soloBand : options.deltaBand) - 1;
        if (processor.paramValue (band, "used") <= 0.5f)
            return juce::Result::fail (juce::String (solo ? "--solo " : "--delta ") + juce::String (band + 1) + ": band "
                                       + juce::String (band + 1) + " is not in use (" + VarnEQProcessor::bandParamID (band, "used")
                                       + " is off)");
        // Set before preparation, the render plays the listening from its first sample.
        processor.setBandListen (band, solo ? varneq::ListenMode::solo : varneq::ListenMode::delta);
    }

    // Non-realtime mode is set before prepareToPlay, so preparation already sees the offline
    // context.
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, options.blockSize);
    return juce::Result::ok();
}

juce::int64 reportedTailSamples (const juce::AudioProcessor& processor, double sampleRate, bool& wasCut)
{
    double seconds = processor.getTailLengthSeconds();
    // wasCut stays true once any block has reported a tail longer than the cap.
    if (! (seconds > 0.0)) // also rejects NaN
        return 0;
    wasCut = wasCut || seconds > kLongestTailSeconds;
    seconds = std::min (seconds, kLongestTailSeconds);
    // The tail is given in seconds; a whole number of samples must not gain one from rounding noise.
    return (juce::int64) std::ceil (seconds * sampleRate - 1.0e-6);
}

// Counts NaN and infinite samples in every channel over [start, start + count).
juce::int64 countNonFinite (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    juce::int64 found = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < start + count; ++i)
            found += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
    return found;
}

// The block loop. The latency is read once blocks are running, because the processor settles it
// in its first control tick (inside the first block). The output window starts at that latency when
// compensating, and always reaches far enough to hold the input, the largest latency seen and the tail.
juce::Result renderBlocks (VarnEQProcessor& processor, juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer,
                           const RenderOptions& options)
{
    // The reader's sample rate and channel count are the ones the processor was prepared with.
    const int blockSize = options.blockSize;
    const int numChannels = (int) reader.numChannels;
    const double sampleRate = reader.sampleRate;
    const juce::int64 inputLength = reader.lengthInSamples;

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress ((double) inputLength >= kProgressFromSeconds * sampleRate);

    juce::int64 inputRead = 0, rendered = 0, skip = 0, nonFinite = 0;
    int startLatency = -1, maxLatency = 0;
    juce::int64 tail = 0;
    bool tailWasCut = false, latencyChanged = false;

    for (;;)
    {
        // The block is cleared every time, so any part the input no longer fills is silence. This
        // includes the zero-padded rest of the last partial block and every block after the input,
        // which flush the latency and the tail.
        block.clear();
        if (inputRead < inputLength)
        {
            const int count = (int) std::min<juce::int64> (blockSize, inputLength - inputRead);
            if (! reader.read (block.getArrayOfWritePointers(), numChannels, inputRead, count))
                return juce::Result::fail ("cannot read '" + options.input.getFullPathName()
                                           + "': the file ends early or is damaged");
            inputRead += count;
        }

        processor.processBlock (block, midi);
        const juce::int64 blockStart = rendered;
        // Stream positions advance by whole blocks even when the input filled only part of one.
        rendered += blockSize;

        const int latency = processor.getLatencySamples();
        // startLatency < 0 marks the first block, the first point where the processor has settled
        // its latency. Only then is the compensation skip fixed, and it never moves afterwards.
        if (startLatency < 0)
        {
            startLatency = latency;
            skip = options.compensate ? latency : 0;
        }
        else if (latency != startLatency && ! latencyChanged)
        {
            latencyChanged = true;
            printWarning ("the reported latency changed from " + juce::String (startLatency) + " to "
                          + juce::String (latency) + " samples during the render"
                          + (options.compensate ? "; the output stays aligned to the first value" : ""));
        }
        // Both values only grow, so the end position can move later from block to block but never
        // earlier.
        maxLatency = std::max (maxLatency, latency);
        tail = std::max (tail, reportedTailSamples (processor, sampleRate, tailWasCut));

        // Output samples are stream positions [skip, end).
        const juce::int64 end = inputLength + maxLatency + tail;
        const juce::int64 from = std::max (blockStart, skip), to = std::min (rendered, end);
        if (to > from)
        {
            // Both values fit in int because the window lies inside one block.
            const int offset = (int) (from - blockStart), count = (int) (to - from);
            nonFinite += countNonFinite (block, offset, count);
            if (! writer.writeFromAudioSampleBuffer (block, offset, count))
                return juce::Result::fail ("cannot write '" + options.output.getFullPathName()
                                           + "': the disk is full or the file is too large");
        }

        progress.update (rendered, end);
        // The loop ends in the first block that reaches end, after that block's share has been
        // written.
        if (rendered >= end)
            break;
    }
    progress.finish();

    if (tailWasCut)
        printWarning ("the processor reports a tail longer than " + juce::String (kLongestTailSeconds)
                      + " s; the render stops there");
    if (nonFinite > 0)
        printWarning (juce::String (nonFinite) + " samples of the output are not finite numbers");
    return juce::Result::ok();
}

juce::Result writeStateBlock (VarnEQProcessor& processor, const juce::TemporaryFile& target)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The data goes to the temporary file, not to the target.
    if (! target.getFile().replaceWithData (state.getData(), state.getSize()))
        return juce::Result::fail ("cannot write '" + target.getTargetFile().getFullPathName() + "'");
    return juce::Result::ok();
}

std::unique_ptr<juce::TemporaryFile> temporaryBeside (const juce::File& target)
{
    // Hidden, and named after its target, so a stray one (after a crash) explains itself.
    const auto name = "." + target.getFileName() + "."
                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".part";
    // The TemporaryFile removes its temporary file when destroyed, so any early return below
    // leaves nothing behind.
    return std::make_unique<juce::TemporaryFile> (target, target.getSiblingFile (name));
}
} // namespace

juce::Result renderFile (const RenderOptions& options)
{
    // The container is settled from the output name first, so an unusable extension fails before
    // any file is opened.
    Container container {};
    if (auto result = containerForOutput (options.output, container); result.failed())
        return result;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto result = openInput (formats, options.input, reader); result.failed())
        return result;

    const int numChannels = (int) reader->numChannels;
    if (numChannels < 1 || numChannels > 2)
        return juce::Result::fail ("'" + options.input.getFullPathName() + "' has " + juce::String (numChannels)
                                   + " channels; only mono and stereo files can be rendered");

    // Destinations are checked only after the input has opened, because the checks compare them
    // with it.
    if (auto result = checkDestinations (options); result.failed())
        return result;

    VarnEQProcessor processor;
    if (auto result = setUpProcessor (processor, options, numChannels, reader->sampleRate); result.failed())
        return result;

    const auto audioTemp = temporaryBeside (options.output);
    {
        // The writer lives in this scope so it is destroyed, finishing the file, before the
        // temporary file is renamed.
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (auto result = createOutputWriter (container, audioTemp->getFile(), reader->sampleRate, numChannels,
                                              options.bitDepth, writer);
            result.failed())
            return result;

        if (auto result = renderBlocks (processor, *reader, *writer, options); result.failed())
            return result;
    } // the writer completes the file's header as it closes

    std::unique_ptr<juce::TemporaryFile> stateTemp;
    if (options.saveStateFile != juce::File())
    {
        // The state is taken after rendering, so it reflects the processor as the render left it.
        stateTemp = temporaryBeside (options.saveStateFile);
        if (auto result = writeStateBlock (processor, *stateTemp); result.failed())
            return result;
    }

    // The audio is renamed before the state file, so a failed state rename leaves the new audio
    // already in place.
    if (! audioTemp->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write '" + options.output.getFullPathName() + "'");
    if (stateTemp != nullptr && ! stateTemp->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write '" + options.saveStateFile.getFullPathName() + "'");
    return juce::Result::ok();
}
} // namespace varneq::render
