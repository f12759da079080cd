// Memory of one plug-in instance where users pay it: the built LV2 bundle in the lilv host. Run once
// per scene and rate (a fresh process each time, so earlier scenes leave nothing behind):
//
//   varneq_memory RATE SCENE            the LV2 instance's resident memory
//   varneq_memory RATE SCENE --engine   the bytes the engine holds, counted by its parts
//   SCENE: none | bells | wide | fft
//
// The first prints the host's resident set before the instance exists, the peak over two seconds
// of stereo noise after the scene is set, and the difference (what the instance costs), in MB. The
// second runs the processor itself offline over the same noise and prints what its parts hold.
// none: no band used. bells: 20 Bells at the default range. wide: 20 bands at +-1000 ms.
// fft: 20 bands in FFT fold mode at the largest frame.

#include "Lv2Host.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace
{
constexpr const char* kUri = "https://brasksound.com/plugins/varneq";

// A field of /proc/self/status in kB (VmRSS, VmHWM).
double statusMb (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::atof (line.c_str() + field.size() + 1) / 1024.0;
    return -1.0;
}

// Sets the scene's parameters through `set (id, plain value)`; false for an unknown scene.
template <typename Set>
bool applyScene (Set&& set, const std::string& scene)
{
    if (scene == "none")
        return true;
    if (scene != "bells" && scene != "wide" && scene != "fft")
        return false;
    for (int b = 0; b < 20; ++b)
    {
        const std::string p = "b" + std::to_string (b) + "_";
        set (p + "used", 1.0f);
        set (p + "freq", 40.0f * (float) (b + 1));
        set (p + "gain", 3.0f);
        if (scene == "wide")
        {
            set (p + "range", 4.0f); // Custom
            set (p + "rangeMs", 1000.0f);
            set (p + "time", 500.0f);
        }
        else if (scene == "fft")
        {
            set (p + "foldMode", 3.0f); // FFT
            set (p + "range", 4.0f);    // Custom frame
            set (p + "rangeHz", 16384.0f);
            set (p + "time", 0.5f);
        }
    }
    return true;
}
std::vector<std::vector<float>> noiseSecond (double rate)
{
    std::vector<std::vector<float>> noise (2, std::vector<float> ((size_t) rate));
    std::mt19937 random (1);
    std::uniform_real_distribution<float> amplitude (-0.25f, 0.25f);
    for (auto& channel : noise)
        for (auto& x : channel)
            x = amplitude (random);
    return noise;
}

int engineBytes (double rate, const std::string& scene)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    VarnEQProcessor processor;
    auto set = [&processor] (const std::string& id, float value) {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == juce::String (id))
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
    };
    if (! applyScene (set, scene))
        return 2;
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, 512);
    const auto noise = noiseSecond (rate);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int second = 0; second < 2; ++second)
        for (int start = 0; start + 512 <= (int) rate; start += 512)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise[(size_t) c].data() + start, 512);
            processor.processBlock (buffer, midi);
        }
    std::printf ("%s %.0f Hz: engine %.1f MB\n", scene.c_str(), rate, (double) processor.getEngineBytes() / (1024.0 * 1024.0));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 && ! (argc == 4 && std::string (argv[3]) == "--engine"))
    {
        std::fprintf (stderr, "usage: varneq_memory RATE none|bells|wide|fft [--engine]\n");
        return 2;
    }
    const double rate = std::atof (argv[1]);
    const std::string scene = argv[2];
    if (argc == 4)
        return engineBytes (rate, scene);

    varneq::lv2host::Lv2Host host (VARNEQ_LV2_BUNDLE, kUri);
    if (! host.error().empty())
    {
        std::fprintf (stderr, "%s\n", host.error().c_str());
        return 1;
    }
    const double before = statusMb ("VmRSS");
    if (! host.start (rate, 512))
    {
        std::fprintf (stderr, "the plug-in did not start\n");
        return 1;
    }
    if (! applyScene ([&host] (const std::string& id, float value) { host.setParameter (id, value); }, scene))
    {
        std::fprintf (stderr, "unknown scene %s\n", scene.c_str());
        return 2;
    }

    // Rendered offline, so the control ticks run with the audio however fast the host goes.
    host.setFreeWheeling (true);
    const auto noise = noiseSecond (rate);
    for (int i = 0; i < 2; ++i)
        host.run (noise, 512);

    const double peak = statusMb ("VmHWM");
    std::printf ("%s %.0f Hz: host %.1f MB, peak %.1f MB, instance %.1f MB\n", scene.c_str(), rate, before, peak,
                 peak - before);
    return 0;
}
