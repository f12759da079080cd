// The preset library's two costs the user waits for on the message thread (where a host stalls
// while they run): building the preset menu from a large library (2,000 presets in 50 folders; the
// disk is scanned at every opening, nothing is cached), and loading one preset.
#include "PluginEditor.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetState.h"

#include <benchmark/benchmark.h>

namespace
{
struct LargeLibrary
{
    LargeLibrary()
    {
        root.createDirectory();
        for (int folder = 0; folder < 50; ++folder)
            for (int i = 0; i < 40; ++i)
                root.getChildFile ("Folder " + juce::String (folder))
                    .getChildFile ("Preset " + juce::String (i) + ".xml")
                    .create();
        // Real content for the file the load benchmark reads.
        loadable = root.getChildFile ("Folder 0/Slow Sweep.xml");
        loadable.replaceWithText (varneq::presets::findFactoryPreset ("Slow Sweep")->text);
    }
    ~LargeLibrary() { root.deleteRecursively(); }

    juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varneq-bench", "") };
    juce::File loadable;
};

void presetMenuWith2000Files (benchmark::State& state)
{
    LargeLibrary library;
    varneq::presets::PresetLibrary::overrideDefaultRoot (library.root);
    {
        VarnEQProcessor processor;
        VarnEQEditor editor (processor);
        auto& bar = editor.getContent()->getPresetBar();
        for (auto _ : state)
        {
            juce::Array<juce::File> files;
            auto menu = bar.buildPresetMenu (files);
            benchmark::DoNotOptimize (menu.getNumItems());
            if (files.size() != 2001)
                state.SkipWithError ("unexpected preset count");
        }
    }
    varneq::presets::PresetLibrary::overrideDefaultRoot ({});
}

void loadOnePreset (benchmark::State& state)
{
    LargeLibrary library;
    VarnEQProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    for (auto _ : state)
        if (! varneq::presets::loadPresetFile (processor, library.loadable))
            state.SkipWithError ("preset did not load");
}
} // namespace

BENCHMARK (presetMenuWith2000Files)->Unit (benchmark::kMillisecond);
BENCHMARK (loadOnePreset)->Unit (benchmark::kMillisecond);
