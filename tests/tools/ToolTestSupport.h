#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <initializer_list>

// Helpers for the tests that run the command-line tools as separate processes, the way a user or a
// script runs them, and look at the files they leave behind.
namespace varneq::test::tools
{
struct ToolRun
{
    int exitCode = -1;
    juce::String output; // what the tool printed on the streams that were asked for
};

// Runs varneq-render / varneq-make-demo with these arguments; by default only stderr is captured.
ToolRun runRender (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdErr);
ToolRun runMakeDemo (const juce::StringArray& args);

// The project's committed demo clip.
juce::File demoAsset();

struct AudioFile
{
    juce::AudioBuffer<float> samples; // no channels when the file could not be read
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

AudioFile readAudio (const juce::File& file);

// Writes WAV or AIFF (by extension) at the given bit depth; 32 bits is floating point for WAV.
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits = 32);

// Noise plus a sine, peak about 0.5, a different signal on each channel.
juce::AudioBuffer<float> testSignal (int numChannels, int length, juce::uint32 seed = 1);

// Largest |a[aStart + i] - gain * b[bStart + i]| over all channels and i in [0, length).
float maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart,
                     int length, float gain = 1.0f);

// Largest |a[i]| over all channels from `start` to the end.
float peakFrom (const juce::AudioBuffer<float>& a, int start);

// The tail, in samples, that a freshly prepared processor reports at this rate once it is rendering.
int reportedTailSamples (double sampleRate, int numChannels);

// A fresh folder under the system's temporary folder, deleted with everything in it afterwards.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& path() const noexcept { return folder; }

    // The names of everything in the folder (hidden files included), sorted.
    juce::StringArray names() const;

private:
    juce::File folder;
};

juce::StringArray args (std::initializer_list<juce::String> items);
} // namespace varneq::test::tools
