#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Loads the built plug-in bundles through JUCE's own VST3 and LV2 hosting and drives the hosted
// instances the way a host does: prepare, process blocks, set parameters, save and restore state.
namespace varneq::host
{
enum class Format
{
    vst3,
    lv2
};

std::string formatName (Format format);

// Lets GoogleTest show a format by name in test output.
inline void PrintTo (Format format, std::ostream* os)
{
    *os << formatName (format);
}

// The bundle formats, loaded once per test program and released by the test environment before
// JUCE shuts down. The LV2 bundle is installed into ~/.lv2 of a temporary home folder, because
// JUCE's LV2 host only searches ~/.lv2, /usr/local/lib/lv2 and /usr/lib/lv2.
class PluginBundles
{
public:
    static PluginBundles& get();
    static void release();
    // Names the bundles to load (an empty path leaves that format out); the test programs know theirs
    // from the build. Releases bundles loaded before.
    static void useBundles (const juce::String& vst3Bundle, const juce::String& lv2Bundle);

    ~PluginBundles();

    // The plug-in's description, or nullptr if the format did not find it (error says why).
    const juce::PluginDescription* getDescription (Format format) const;
    juce::String getLoadError (Format format) const;

    std::unique_ptr<juce::AudioPluginInstance> createInstance (Format format, double sampleRate, int blockSize,
                                                               juce::String& error);

private:
    PluginBundles();

    struct Loaded
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        std::unique_ptr<juce::PluginDescription> description;
        juce::String error;
    };

    Loaded& loaded (Format format) { return format == Format::vst3 ? vst3 : lv2; }
    const Loaded& loaded (Format format) const { return format == Format::vst3 ? vst3 : lv2; }

    juce::File temporaryHome;
    Loaded vst3, lv2;
};

// Sets HOME for the lifetime of the object and puts the previous value (or its absence) back.
class ScopedHomeFolder
{
public:
    explicit ScopedHomeFolder (const juce::File& folder);
    ~ScopedHomeFolder();

private:
    bool hadHome = false;
    std::string previousHome;
};

// Delivers the host side's pending messages (timers, async updates) for the given time, or until
// the condition holds. The plug-in runs its own message thread; what it tells the host from there
// (a latency change, for one) reaches a JUCE host through the host's message loop.
void pumpMessages (int milliseconds);
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs);

// Host parameter helpers. The parameters are the hosted ones, as the instance reports them.
juce::StringArray parameterNames (const juce::AudioPluginInstance& instance);
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

// The hosted parameters minus the format's own host-bypass parameter (VST3 requires one and LV2
// has its "enabled" port; the processor's own "Bypass" parameter is a different one).
// The program switch a format adds for the plug-in's program list (VST3: "Program").
bool isProgramSwitch (const juce::AudioProcessorParameter& parameter);
std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance);

// Sets the main buses to stereo and prepares; false if the plug-in refuses the layout.
bool prepareStereo (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

// Processes a short block and runs the message loop until the host sees `expected` samples of
// latency (true) or two seconds have passed (false). A VST3 host learns the latency set in the
// plug-in's prepareToPlay through an asynchronous restart message; an LV2 host reads the latency
// port after each run.
bool awaitLatency (juce::AudioPluginInstance& instance, int expected);

// Feeds `input` (one or two channels) through the instance in blocks of `blockSize` and returns
// the first two output channels. `beforeBlock` runs before each block with the block's index.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                 int blockSize, const std::function<void (int)>& beforeBlock = {});

// Processes `numSamples` of silence, a few blocks at a time with short pauses, so that the
// plug-in's own timer-driven control clock runs as it would in a host and the host's messages
// are delivered.
void warmUp (juce::AudioPluginInstance& instance, int numSamples, int blockSize);
} // namespace varneq::host
