// libFuzzer target for preset files: users swap them, download them and edit them by hand. Each input
// goes through the checked parser presets use, as text and as a file, and what it accepts is loaded
// into one processor that starts every round from the same saved state. After each load the state
// must hold only usable values; text the parser refuses must change nothing.

#include "ProcessorChecks.h"
#include "PluginProcessor.h"
#include "presets/PresetState.h"

#include <vector>

namespace
{
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    VarnEQProcessor processor;
    juce::ValueTree baseline;
    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("varneq-preset-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + ".xml");

    Harness()
    {
        auto& params = processor.getParameterState();
        params.getParameter ("b3_gain")->setValueNotifyingHost (0.7f);
        params.getParameter ("mix")->setValueNotifyingHost (0.5f);
        processor.addGrandAssign (1, "b3_freq", 0.0f);
        baseline = params.copyState();
    }

    ~Harness() { file.deleteFile(); }

    void restoreBaseline()
    {
        processor.getParameterState().replaceState (baseline.createCopy());
        processor.readGrandFromState();
    }

    std::vector<float> parameterValues()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    void loadText (const uint8_t* data, size_t size)
    {
        restoreBaseline();
        const auto tree = varneq::presets::parsePresetText (juce::String::fromUTF8 ((const char*) data, (int) size));
        if (tree.isValid())
            varneq::presets::applyPreset (processor, tree, "fuzz");
        varneq::fuzz::checkUsable (processor);
    }

    void loadFile (const uint8_t* data, size_t size)
    {
        restoreBaseline();
        const auto before = parameterValues();
        const auto rowsBefore = processor.getGrandAssigns().items();
        if (! file.replaceWithData (data, size))
            return;
        if (! varneq::presets::loadPresetFile (processor, file))
        {
            varneq::fuzz::require (parameterValues() == before, "a refused preset changed a parameter");
            varneq::fuzz::require (processor.getGrandAssigns().items() == rowsBefore, "a refused preset changed the model");
        }
        varneq::fuzz::checkUsable (processor);
    }
};

Harness* harness = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness(); // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    harness->loadText (data, size);
    harness->loadFile (data, size);
    return 0;
}
