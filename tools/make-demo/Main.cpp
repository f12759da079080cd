// varneq-make-demo: writes the project's demo clip (stereo, 48 kHz, 16-bit WAV).

#include "DemoClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: varneq-make-demo OUT.wav\n");
        return 2;
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto clip = varneq::demo::synthesiseDemoClip();
    const auto fail = [&target] {
        std::fprintf (stderr, "varneq-make-demo: error: cannot write '%s'\n", target.getFullPathName().toRawUTF8());
        return 1;
    };

    // Written beside the target and renamed at the end, so a failed run leaves no partial file.
    juce::TemporaryFile temp (target);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (stream->openedOk())
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), varneq::demo::kSampleRate,
                                                                  (unsigned int) clip.getNumChannels(), 16, {}, 0));
        if (writer == nullptr)
            return fail();
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples()))
            return fail();
    }

    return temp.overwriteTargetFileWithTemporary() ? 0 : fail();
}
