// The built plug-in bundles, loaded through JUCE's VST3 and LV2 hosting: what a host sees of the
// plug-in's identity, parameters, latency and tail, and that audio, parameter changes and state
// pass through the plug-in formats intact.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

using namespace varneq::host;

namespace
{
constexpr int kNumProductParameters = 395;

// Names the bundles this build made before any test runs, and releases the hosted formats (and the
// temporary LV2 home) before JUCE shuts down.
class BundleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { PluginBundles::useBundles (VARNEQ_VST3_BUNDLE, VARNEQ_LV2_BUNDLE); }
    void TearDown() override { PluginBundles::release(); }
};

[[maybe_unused]] auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment (new BundleEnvironment);

// Every parameter the plug-in publishes, in publication order: identifier and display name.
std::vector<std::pair<juce::String, juce::String>> expectedParameters()
{
    static const std::pair<const char*, const char*> bandParameters[] = {
        { "used", "used" },
        { "on", "on" },
        { "freq", "freq" },
        { "gain", "gain" },
        { "q", "Q" },
        { "time", "time" },
        { "shape", "shape" },
        { "range", "fold range" },
        { "rangeMs", "custom range" },
        { "lfoWave", "LFO wave" },
        { "lfoRate", "LFO rate" },
        { "lfoDepth", "LFO depth" },
        { "aux1", "aux 1" },
        { "aux2", "aux 2" },
        { "foldMode", "fold mode" },
        { "parallel", "parallel fold" },
        { "smoothFold", "smooth fold" },
        { "fb", "fold feedback" },
        { "rangeHz", "custom fold value" },
    };
    static const std::pair<const char*, const char*> globalParameters[] = {
        { "outGain", "Output gain" },   { "inGain", "Input gain" },   { "agc", "Auto gain" },
        { "polarity", "Polarity flip" }, { "bypassAll", "Bypass" },   { "clipOn", "Clipper" },
        { "clipMode", "Clip mode" },     { "zeroLat", "Zero latency" }, { "linPhase", "Linear phase" },
        { "mix", "Mix" },                { "macro1", "Macro 1" },     { "macro2", "Macro 2" },
        { "macro3", "Macro 3" },         { "macro4", "Macro 4" },     { "bandsSerial", "Serial bands" },
    };

    std::vector<std::pair<juce::String, juce::String>> result;
    for (int slot = 0; slot < 20; ++slot)
        for (const auto& [id, suffix] : bandParameters)
            result.emplace_back ("b" + juce::String (slot) + "_" + id, "Band " + juce::String (slot + 1) + " " + suffix);
    for (const auto& [id, name] : globalParameters)
        result.emplace_back (id, name);
    return result;
}

// Gain of `output` against `reference` over [start, end) on one channel: the least-squares factor,
// so a sign flip shows as a negative gain.
double gainAgainst (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& reference, int channel,
                    int start, int end)
{
    double cross = 0.0, power = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double r = reference.getSample (channel, i);
        cross += output.getSample (channel, i) * r;
        power += r * r;
    }
    return power > 0.0 ? cross / power : 0.0;
}

// The input delayed by `latency` samples: what the plug-in with no band should put out.
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& input, int latency)
{
    juce::AudioBuffer<float> result (input.getNumChannels(), input.getNumSamples());
    result.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        if (latency < input.getNumSamples())
            result.copyFrom (c, latency, input, c, 0, input.getNumSamples() - latency);
    return result;
}

juce::AudioBuffer<float> stereoSine (double frequency, double sampleRate, float amplitude, int numSamples)
{
    juce::AudioBuffer<float> sine (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        sine.setSample (0, i, amplitude * (float) std::sin (phase));
        sine.setSample (1, i, amplitude * (float) std::cos (phase));
    }
    return sine;
}

class HostedPluginTest : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = PluginBundles::get().createInstance (GetParam(), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << formatName (GetParam()) << ": " << error;
        return instance;
    }
};

std::string formatParamName (const ::testing::TestParamInfo<Format>& info)
{
    return formatName (info.param);
}
} // namespace

//==================================================================================================
TEST_P (HostedPluginTest, DescribesAnAudioEffectNamedVarnEQByBraskSound)
{
    const auto* description = PluginBundles::get().getDescription (GetParam());
    ASSERT_NE (description, nullptr) << PluginBundles::get().getLoadError (GetParam());

    EXPECT_EQ (description->name, "Varn EQ");
    EXPECT_EQ (description->manufacturerName, "Brask Sound");
    EXPECT_EQ (description->pluginFormatName, juce::String (formatName (GetParam())));
    EXPECT_FALSE (description->isInstrument);

    auto instance = create();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Varn EQ");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    // A second input bus, the sidechain, which VST3 leaves off until the host switches it on.
    EXPECT_EQ (instance->getBusCount (true), 2);
    EXPECT_EQ (instance->getBusCount (false), 1);
    if (GetParam() == Format::vst3)
    {
        ASSERT_NE (instance->getBus (true, 1), nullptr);
        EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
        EXPECT_FALSE (instance->getBus (true, 1)->isEnabled());
    }
}

TEST_P (HostedPluginTest, PublishesThe395ParametersWithTheirDisplayNames)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    const auto expected = expectedParameters();
    ASSERT_EQ ((int) expected.size(), kNumProductParameters);

    // Besides the plug-in's own parameters a format may add its host-bypass switch and, where the
    // host's preset list is a parameter (VST3), its program switch.
    const auto product = productParameters (*instance);
    const int hostBypass = instance->getBypassParameter() != nullptr ? 1 : 0;
    int programSwitches = 0;
    for (auto* parameter : instance->getParameters())
        programSwitches += isProgramSwitch (*parameter) ? 1 : 0;
    EXPECT_EQ (programSwitches, GetParam() == Format::vst3 ? 1 : 0);
    EXPECT_EQ (instance->getParameters().size(), kNumProductParameters + hostBypass + programSwitches)
        << parameterNames (*instance).joinIntoString (", ");
    ASSERT_EQ ((int) product.size(), kNumProductParameters);

    if (GetParam() == Format::vst3)
    {
        // VST3 keeps the plug-in's order; the wrapper's program switch and host bypass come after
        // all of them.
        for (int i = 0; i < kNumProductParameters; ++i)
            EXPECT_EQ (product[(size_t) i]->getName (1024), expected[(size_t) i].second) << "parameter " << i;
        for (int i = kNumProductParameters; i < instance->getParameters().size(); ++i)
        {
            auto* added = instance->getParameters()[i];
            EXPECT_TRUE (added == instance->getBypassParameter() || isProgramSwitch (*added)) << added->getName (64);
        }
    }
    else
    {
        // LV2 parameters are an unordered set of URIs (JUCE's host sorts them), so each one is
        // checked by its identifier: the plug-in's URI, a colon, and the parameter identifier.
        std::map<juce::String, juce::String> nameOf (expected.begin(), expected.end());
        std::map<juce::String, int> seen;
        const juce::String pluginUri = "https://brasksound.com/plugins/varneq:";

        for (auto* parameter : product)
        {
            auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parameter);
            ASSERT_NE (hosted, nullptr);
            const auto uri = hosted->getParameterID();
            ASSERT_TRUE (uri.contains (pluginUri)) << uri;
            const auto id = uri.fromLastOccurrenceOf (pluginUri, false, false);
            ASSERT_EQ (nameOf.count (id), 1u) << "unexpected parameter " << uri;
            EXPECT_EQ (parameter->getName (1024), nameOf[id]) << uri;
            ++seen[id];
        }
        EXPECT_EQ ((int) seen.size(), kNumProductParameters);
    }
}

TEST_P (HostedPluginTest, ReportsTenMillisecondsOfLatencyAtEverySampleRate)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    // The same instance re-prepared, as a host does when the session's sample rate changes.
    const struct
    {
        double sampleRate;
        int latency;
    } cases[] = { { 48000.0, 480 }, { 44100.0, 441 }, { 96000.0, 960 }, { 48000.0, 480 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        instance->releaseResources();
        ASSERT_TRUE (prepareStereo (*instance, c.sampleRate, 512));

        EXPECT_TRUE (awaitLatency (*instance, c.latency)) << "the host sees " << instance->getLatencySamples();
    }
}

TEST_P (HostedPluginTest, PassesAnImpulseDelayedByTheReportedLatencyAtUnitGain)
{
    // Blocks as prepared, and shorter odd-sized blocks as some hosts send them.
    for (const int blockSize : { 512, 300 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (prepareStereo (*instance, 48000.0, 512));
        warmUp (*instance, 12000, blockSize);
        ASSERT_TRUE (awaitLatency (*instance, 480)) << "latency " << instance->getLatencySamples();
        const int latency = instance->getLatencySamples();

        // Different positions per channel, so that a swap or a leak between channels shows.
        const int position[2] = { 100, 357 };
        juce::AudioBuffer<float> impulse (2, 4096);
        impulse.clear();
        impulse.setSample (0, position[0], 1.0f);
        impulse.setSample (1, position[1], 1.0f);

        const auto output = render (*instance, impulse, blockSize);

        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE ("channel " + std::to_string (c));
            const int expectedAt = position[c] + latency;
            EXPECT_NEAR (output.getSample (c, expectedAt), 1.0f, 1.0e-4f);

            double residual = 0.0;
            for (int i = 0; i < output.getNumSamples(); ++i)
                if (i != expectedAt)
                    residual += (double) output.getSample (c, i) * output.getSample (c, i);
            EXPECT_LT (residual, 1.0e-8);
        }
    }
}

TEST_P (HostedPluginTest, HostParameterChangesTakeEffectAfterTheirSmoothing)
{
    const double sampleRate = 48000.0;
    const int blockSize = 512;
    const int changeBlock = 20;
    const int change = changeBlock * blockSize;
    const int ramp = (int) (0.03 * sampleRate);

    const struct
    {
        const char* name;
        float normalised;
        double gainAfter;
    } cases[] = {
        { "Output gain", 0.25f, std::pow (10.0, -6.0 / 20.0) }, // -6 dB of -12..12 dB
        { "Polarity flip", 1.0f, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (prepareStereo (*instance, sampleRate, blockSize));
        warmUp (*instance, 12000, blockSize);
        ASSERT_TRUE (awaitLatency (*instance, 480)) << "latency " << instance->getLatencySamples();

        auto* parameter = findParameter (*instance, c.name);
        ASSERT_NE (parameter, nullptr);

        const int latency = instance->getLatencySamples();
        const auto input = stereoSine (997.0, sampleRate, 0.5f, change + 8192);
        const auto expected = delayed (input, latency);

        const auto output = render (*instance, input, blockSize, [&] (int block) {
            if (block == changeBlock)
                parameter->setValueNotifyingHost (c.normalised);
        });

        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch));
            const double before = gainAgainst (output, expected, ch, latency + 1024, change);
            const double start = gainAgainst (output, expected, ch, change, change + 48);
            const double after = gainAgainst (output, expected, ch, change + ramp + 16, output.getNumSamples());

            EXPECT_NEAR (before, 1.0, 1.0e-4);
            EXPECT_NEAR (after, c.gainAfter, 1.0e-3);
            // The change ramps in rather than jumping: its first millisecond has barely moved.
            EXPECT_LT (std::abs (start - before), 0.1 * std::abs (c.gainAfter - before));
        }
    }
}

TEST_P (HostedPluginTest, StateSavedFromOneInstanceRestoresIntoAnother)
{
    // Values on each parameter's own grid, of every kind: float, choice and switch.
    const std::pair<const char*, float> changes[] = {
        { "Band 1 used", 1.0f },     { "Band 3 freq", 0.7f },     { "Band 7 shape", 0.3f },
        { "Band 20 fold feedback", 0.5f }, { "Output gain", 0.25f }, { "Clip mode", 1.0f },
        { "Linear phase", 0.0f },    { "Macro 4", 0.625f },       { "Serial bands", 1.0f },
    };

    auto source = create();
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (prepareStereo (*source, 48000.0, 512));
    for (const auto& [name, value] : changes)
    {
        auto* parameter = findParameter (*source, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }
    warmUp (*source, 4096, 512);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = create();
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (prepareStereo (*restored, 48000.0, 512));
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // A restored instance tells its host the new values while it runs and through messages.
    warmUp (*restored, 4096, 512);

    for (const auto& [name, value] : changes)
    {
        auto* parameter = findParameter (*restored, name);
        ASSERT_NE (parameter, nullptr) << name;
        EXPECT_NEAR (parameter->getValue(), value, 1.0e-4f) << name;
    }

    const auto sourceParameters = productParameters (*source);
    const auto restoredParameters = productParameters (*restored);
    ASSERT_EQ (sourceParameters.size(), restoredParameters.size());
    for (size_t i = 0; i < sourceParameters.size(); ++i)
    {
        ASSERT_EQ (sourceParameters[i]->getName (1024), restoredParameters[i]->getName (1024));
        EXPECT_NEAR (restoredParameters[i]->getValue(), sourceParameters[i]->getValue(), 1.0e-4f)
            << sourceParameters[i]->getName (1024);
    }
}

TEST_P (HostedPluginTest, ABounceFasterThanRealTimeSoundsLikeTheOfflineRender)
{
    // Host automation of a band's gain, 0 to +12 dB over two seconds of noise, rendered three ways:
    // offline as the host flags it; unflagged as fast as the machine goes (a DAW's bounce); and at the
    // wall clock's pace. The bounce is the offline render; real time follows the automation within
    // about a tick or two (every 100 ms stretch within -25 dB of the offline render). The LV2's own
    // message thread ticks on its timer between preparation and the render, so its offline render
    // takes the band at its first block and its bounce a tick later: from the second stretch on it
    // is held to the real-time bound. (Real time too starts with the band a timer tick late.)
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, total = 96000;
    juce::AudioBuffer<float> input (2, total);
    juce::Random random (1234);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            input.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));

    enum class Pace
    {
        offline,
        unflagged,
        wallClock
    };
    const auto renderAt = [&] (Pace pace) {
        juce::AudioBuffer<float> output;
        auto instance = create (rate, blockSize);
        if (instance == nullptr)
            return output;
        EXPECT_TRUE (prepareStereo (*instance, rate, blockSize));
        instance->setNonRealtime (pace == Pace::offline);
        instance->prepareToPlay (rate, blockSize);
        auto* used = findParameter (*instance, "Band 1 used");
        auto* gain = findParameter (*instance, "Band 1 gain");
        EXPECT_TRUE (used != nullptr && gain != nullptr);
        if (used == nullptr || gain == nullptr)
            return output;
        used->setValueNotifyingHost (1.0f);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        output = render (*instance, input, blockSize, [&] (int block) {
            const double dB = 12.0 * block * blockSize / total;
            gain->setValueNotifyingHost ((float) ((dB + 30.0) / 60.0));
            if (pace == Pace::wallClock)
            {
                const double due = start + block * blockSize * 1000.0 / rate;
                pumpMessagesUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= due; }, 1000);
            }
        });
        return output;
    };
    const auto residualDb = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to) {
        double difference = 0.0, power = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < to; ++i)
            {
                difference += juce::square ((double) a.getSample (c, i) - b.getSample (c, i));
                power += juce::square ((double) b.getSample (c, i));
            }
        return 10.0 * std::log10 ((difference + 1.0e-30) / (power + 1.0e-30));
    };

    const auto offline = renderAt (Pace::offline);
    const auto bounce = renderAt (Pace::unflagged);
    const auto realTime = renderAt (Pace::wallClock);
    ASSERT_EQ (offline.getNumSamples(), total);
    ASSERT_EQ (bounce.getNumSamples(), total);
    ASSERT_EQ (realTime.getNumSamples(), total);

    // The automation is heard: the last stretch is louder than the first (the same noise, with the
    // band at about +11 dB against 0).
    const auto levelDb = [] (const juce::AudioBuffer<float>& b, int from, int to) {
        double power = 0.0;
        for (int i = from; i < to; ++i)
            power += juce::square ((double) b.getSample (0, i));
        return 10.0 * std::log10 (power + 1.0e-30);
    };
    EXPECT_GT (levelDb (offline, total - 9600, total) - levelDb (offline, 1000, 10600), 0.5);
    if (GetParam() == Format::vst3)
        EXPECT_LT (residualDb (bounce, offline, 0, total), -90.0);
    else
        EXPECT_LT (residualDb (bounce, offline, 4800, total), -30.0);
    EXPECT_LT (residualDb (realTime, offline, 4800, total), -30.0);
    for (int from = 4800; from + 4800 <= total; from += 4800)
        EXPECT_LT (residualDb (realTime, offline, from, from + 4800), -25.0) << "from sample " << from;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPluginTest, ::testing::Values (Format::vst3, Format::lv2), formatParamName);

//==================================================================================================
// JUCE's LV2 host has no notion of a tail (it always answers 0), so only VST3 can carry it.
TEST (HostedVst3, ReportsTheKernelTailWhateverTheSampleRate)
{
    juce::String error;
    auto instance = PluginBundles::get().createInstance (Format::vst3, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    // VST3 carries the tail in samples at the current rate: the same count of samples at every rate
    // (the default kernel, which does not depend on the rate), in seconds at that rate.
    double samplesAt48k = 0.0;
    for (const double sampleRate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        instance->releaseResources();
        ASSERT_TRUE (prepareStereo (*instance, sampleRate, 512));
        const double samples = instance->getTailLengthSeconds() * sampleRate;
        if (sampleRate == 48000.0)
            samplesAt48k = samples;
        EXPECT_GE (samples, 4096.0);
        EXPECT_NEAR (samples, samplesAt48k, 0.5);
    }
}

//==================================================================================================
// A host process often holds several JUCE plug-ins at once, here this VST3 and this LV2. Each
// carries its own copy of JUCE; none may reach into the other's (state loading is where shared
// JUCE internals showed first, as a crash).
TEST (HostedFormatsTogether, RunSideBySideInOneProcess)
{
    std::unique_ptr<juce::AudioPluginInstance> instances[2];
    const Format formats[2] = { Format::vst3, Format::lv2 };

    for (int i = 0; i < 2; ++i)
    {
        juce::String error;
        instances[i] = PluginBundles::get().createInstance (formats[i], 48000.0, 512, error);
        ASSERT_NE (instances[i], nullptr) << formatName (formats[i]) << ": " << error;
        ASSERT_TRUE (prepareStereo (*instances[i], 48000.0, 512));
        findParameter (*instances[i], "Output gain")->setValueNotifyingHost (0.25f);
        warmUp (*instances[i], 2048, 512);
    }

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (formatName (formats[i]));
        juce::MemoryBlock state;
        instances[i]->getStateInformation (state);
        instances[i]->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (awaitLatency (*instances[i], 480));

        juce::AudioBuffer<float> impulse (2, 2048);
        impulse.clear();
        impulse.setSample (0, 10, 1.0f);
        impulse.setSample (1, 10, 1.0f);
        const auto output = render (*instances[i], impulse, 512);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (output.getSample (c, 10 + 480), std::pow (10.0f, -6.0f / 20.0f), 1.0e-4f);
    }
}
