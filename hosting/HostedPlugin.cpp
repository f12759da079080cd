/*
 * Hosts the built plug-in through JUCE's VST3 and LV2 formats and drives the hosted instances for
 * test programs. A PluginBundles singleton is created on the first get and owns one format object,
 * description and error per format. useBundles names the bundle paths that the constructor reads
 * once, and release destroys the singleton. For LV2 the constructor copies the bundle into ~/.lv2
 * of a temporary home and creates the LV2 format while ScopedHomeFolder points HOME there. The
 * free functions set a stereo layout, render blocks through processBlock and pump the message
 * loop, so that asynchronous host notifications such as latency changes arrive.
 */
#include "HostedPlugin.h"

#include <cstdlib>
#include <unistd.h>

namespace juce
{
// JUCE's Linux message loop step, as JUCE's own plug-in wrappers use it to run a host-driven loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace varneq::host
{
namespace
{
// The plug-in's LV2 URI, which LV2 hosts use as its identifier; it must never change.
constexpr const char* kLv2Uri = "https://brasksound.com/plugins/varneq";

// A function-local static, so the singleton is built on first use; release and useBundles reset
// it.
std::unique_ptr<PluginBundles>& instanceHolder()
{
    static std::unique_ptr<PluginBundles> bundles;
    return bundles;
}

// Kept outside the instance because the constructor reads it, so a new path takes effect only when
// the next get builds a new instance.
juce::String& vst3BundlePath()
{
    static juce::String path; // named by the program with PluginBundles::useBundles
    return path;
}

juce::String& lv2BundlePath()
{
    static juce::String path;
    return path;
}

// Accepts exactly one type. Zero (not found) and two or more (ambiguous) both set error, e.g.
// "VST3 found 0 plug-ins in <path>", and return null. The result is copied out because the
// OwnedArray deletes its elements on return.
std::unique_ptr<juce::PluginDescription> findDescription (juce::AudioPluginFormat& format,
                                                          const juce::String& fileOrIdentifier, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);

    if (found.size() != 1)
    {
        error = format.getName() + " found " + juce::String (found.size()) + " plug-ins in " + fileOrIdentifier;
        return {};
    }
    return std::make_unique<juce::PluginDescription> (*found[0]);
}
} // namespace

std::string formatName (Format format)
{
    // Any value other than vst3 is named LV2.
    return format == Format::vst3 ? "VST3" : "LV2";
}

//==================================================================================================
ScopedHomeFolder::ScopedHomeFolder (const juce::File& folder)
{
    // The text is copied into previousHome at once, because the setenv below may overwrite the
    // string getenv returned.
    if (const char* home = std::getenv ("HOME"))
    {
        hadHome = true;
        previousHome = home;
    }
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

ScopedHomeFolder::~ScopedHomeFolder()
{
    // Restores the exact earlier state: a HOME that was unset is unset again rather than left
    // holding the temporary folder.
    if (hadHome)
        ::setenv ("HOME", previousHome.c_str(), 1);
    else
        ::unsetenv ("HOME");
}

//==================================================================================================
PluginBundles& PluginBundles::get()
{
    // No lock guards the check and the creation, so the first get must not race another call.
    auto& holder = instanceHolder();
    if (holder == nullptr)
        holder.reset (new PluginBundles());
    return *holder;
}

void PluginBundles::release()
{
    // Destroying the instance also deletes its temporary home; the next get rebuilds it from the
    // current paths.
    instanceHolder().reset();
}

void PluginBundles::useBundles (const juce::String& vst3Bundle, const juce::String& lv2Bundle)
{
    // Releasing first makes the next get construct a new instance with these paths, instead of
    // keeping the bundles loaded from the old ones.
    release();
    vst3BundlePath() = vst3Bundle;
    lv2BundlePath() = lv2Bundle;
}

PluginBundles::PluginBundles()
{
    // The VST3 format object exists even without a bundle; only the description stays null then.
    vst3.format = std::make_unique<juce::VST3PluginFormat>();
    if (vst3BundlePath().isNotEmpty())
        vst3.description = findDescription (*vst3.format, vst3BundlePath(), vst3.error);
    else
        vst3.error = "no VST3 bundle given";

    // Without an LV2 path, lv2.format stays null and no temporary home is chosen, so the
    // destructor deletes nothing.
    if (lv2BundlePath().isEmpty())
    {
        lv2.error = "no LV2 bundle given";
        return;
    }

    // A fresh home whose ~/.lv2 holds a copy of the built bundle, so that the LV2 host finds this
    // build and not a copy installed for the user.
    // The process id keeps test programs that CTest runs side by side out of each other's folder.
    temporaryHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getNonexistentChildFile ("varneq-host-home-" + juce::String ((int) ::getpid()), {}, false);
    const juce::File builtBundle (lv2BundlePath());
    // The copy keeps the bundle's folder name: a built X.lv2 lands in <temporaryHome>/.lv2/X.lv2.
    const auto installedBundle = temporaryHome.getChildFile (".lv2").getChildFile (builtBundle.getFileName());

    if (! builtBundle.isDirectory())
    {
        lv2.error = "the LV2 bundle was not built: " + builtBundle.getFullPathName();
        return;
    }
    // createDirectory also makes the missing .lv2 parent; on either failure lv2.format stays null
    // and the description is never looked up.
    if (! installedBundle.createDirectory() || ! builtBundle.copyDirectoryTo (installedBundle))
    {
        lv2.error = "could not copy the LV2 bundle to " + installedBundle.getFullPathName();
        return;
    }

    // Checked after copying, so the temporary home already exists and the destructor still deletes
    // it when this check refuses the load.
    for (const auto* systemFolder : { "/usr/lib/lv2", "/usr/local/lib/lv2" })
        if (juce::File (systemFolder).getChildFile (builtBundle.getFileName()).exists())
        {
            lv2.error = juce::String ("a Varn EQ bundle is installed in ") + systemFolder
                        + ", so the LV2 host could load it instead of this build";
            return;
        }

    {
        // The LV2 host scans its search folders once, when the format object is created.
        const ScopedHomeFolder home (temporaryHome);
        // Created inside this scope so that its scan sees the temporary HOME; HOME is put back
        // when the block ends, before the lookup below.
        lv2.format = std::make_unique<juce::LV2PluginFormat>();
    }
    // Found by URI rather than by path, because the LV2 format identifies plug-ins by their URI.
    lv2.description = findDescription (*lv2.format, kLv2Uri, lv2.error);
}

PluginBundles::~PluginBundles()
{
    // Both formats are reset first, so everything loaded from the copied bundle is released before
    // its files are deleted.
    vst3 = {};
    lv2 = {};
    // A default File means the LV2 branch returned before a temporary home was chosen.
    if (temporaryHome != juce::File())
        temporaryHome.deleteRecursively();
}

const juce::PluginDescription* PluginBundles::getDescription (Format format) const
{
    return loaded (format).description.get();
}

juce::String PluginBundles::getLoadError (Format format) const
{
    return loaded (format).error;
}

std::unique_ptr<juce::AudioPluginInstance> PluginBundles::createInstance (Format format, double sampleRate,
                                                                          int blockSize, juce::String& error)
{
    auto& l = loaded (format);
    // A null description means loading failed, so the stored load error is handed back without
    // touching the format.
    if (l.description == nullptr)
    {
        error = l.error;
        return {};
    }
    // On failure the format fills error and returns null, and the LV2 bus step below is skipped.
    auto instance = l.format->createInstanceFromDescription (*l.description, sampleRate, blockSize, error);

    // JUCE's LV2 host leaves the ports of a bus that is off unconnected, and the sidechain ports are
    // declared optional, but JUCE 7.0.5's LV2 plug-in wrapper reads every input port and crashes
    // on a null one. So this host connects all of them, as most LV2 hosts do.
    if (instance != nullptr && format == Format::lv2)
        instance->enableAllBuses();
    return instance;
}

//==================================================================================================
void pumpMessages (int milliseconds)
{
    // A condition that never holds makes this wait for the full time.
    pumpMessagesUntil ([] { return false; }, milliseconds);
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked before the deadline, so one that already holds returns true even
    // when timeoutMs is 0.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        if (condition())
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        // Dispatches at most one waiting message per pass; when the queue is empty it sleeps 1 ms
        // instead of spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

juce::StringArray parameterNames (const juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    // Unlike productParameters, this includes the format's bypass and program parameters.
    for (auto* parameter : instance.getParameters())
        names.add (parameter->getName (1024));
    return names;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Searches only product parameters, so the host bypass and the program switch are never found
    // by name; when names repeat, the first match wins.
    for (auto* parameter : productParameters (instance))
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

bool isProgramSwitch (const juce::AudioProcessorParameter& parameter)
{
    // Both the exact name and a discrete parameter are required, so a continuous parameter called
    // "Program" still counts as a product parameter.
    return parameter.getName (64) == "Program" && parameter.isDiscrete();
}

std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    // When getBypassParameter returns null, no parameter equals it and only program switches are
    // dropped.
    auto* hostBypass = instance.getBypassParameter();
    for (auto* parameter : instance.getParameters())
        if (parameter != hostBypass && ! isProgramSwitch (*parameter))
            result.push_back (parameter);
    return result;
}

bool prepareStereo (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    // Only the main buses are set; the sidechain stays as the format declares it (off by default
    // in VST3; always present in LV2, whose ports a host connects).
    auto layout = instance.getBusesLayout();
    // A plug-in without an input or an output bus cannot be given stereo main buses.
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! instance.setBusesLayout (layout))
        return false;

    // Realtime mode is set before prepareToPlay, so the plug-in prepares for live processing.
    instance.setNonRealtime (false);
    instance.prepareToPlay (sampleRate, blockSize);
    return true;
}

bool awaitLatency (juce::AudioPluginInstance& instance, int expected)
{
    // The block length is the instance's block size clamped to 1..64: 512 gives 64, and 0 gives 1.
    juce::AudioBuffer<float> silence (2, std::max (1, std::min (64, instance.getBlockSize())));
    silence.clear();
    // The buffer's own length is passed as the block size, so exactly one block is processed
    // before the wait.
    render (instance, silence, silence.getNumSamples());
    return pumpMessagesUntil ([&] { return instance.getLatencySamples() == expected; }, 2000);
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                 int blockSize, const std::function<void (int)>& beforeBlock)
{
    const int total = input.getNumSamples();
    // processBlock works in place on one buffer, so the buffer gets room for every input and
    // output channel and at least two. A stereo plug-in with a stereo sidechain gives 4.
    const int numChannels =
        std::max ({ instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels(), 2 });
    // Only the first two main input channels receive input; sidechain channels keep the zeros from
    // clear.
    const int mainInputs = std::min (2, instance.getMainBusNumInputChannels());

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::AudioBuffer<float> output (2, total);
    juce::MidiBuffer midi;

    // The last block may be short: a total of 1000 in blocks of 256 gives 256, 256, 256 and 232.
    for (int start = 0, index = 0; start < total; start += blockSize, ++index)
    {
        const int n = std::min (blockSize, total - start);
        if (beforeBlock)
            beforeBlock (index);

        // avoidReallocating is true, so the short last block reuses the existing storage.
        block.setSize (numChannels, n, false, false, true);
        block.clear();
        for (int c = 0; c < mainInputs; ++c)
            block.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), start, n);

        instance.processBlock (block, midi);
        // Any MIDI the plug-in wrote is dropped, so each block starts with an empty buffer.
        midi.clear();

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, std::min (c, instance.getMainBusNumOutputChannels() - 1), 0, n);
    }
    return output;
}

void warmUp (juce::AudioPluginInstance& instance, int numSamples, int blockSize)
{
    // Falls back to 48 kHz when the instance reports no rate; the rate is used only to size the
    // pauses.
    const double sampleRate = instance.getSampleRate() > 0.0 ? instance.getSampleRate() : 48000.0;
    // Each pause is the block's duration in whole milliseconds, at least 1: 512 samples at 48 kHz
    // give 10 ms (10.67 truncated), and 32 samples give 1.
    const int blockMs = std::max (1, (int) (1000.0 * blockSize / sampleRate));
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();

    // Only whole blocks are processed, so 1000 samples in blocks of 512 process 1024.
    for (int done = 0; done < numSamples; done += blockSize)
    {
        render (instance, silence, blockSize);
        pumpMessages (blockMs);
    }
}
} // namespace varneq::host
